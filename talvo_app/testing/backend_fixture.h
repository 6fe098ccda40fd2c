/*
 * Runs one fake backend for a whole test suite and gives each test its own HTTP manager, session
 * state and toast record. The manager asks the session double for its token and device through
 * hooks, while its origin and test CA come from the running backend. Because the backend is
 * shared, SetUp wipes scripted failures and the request log before building the manager, and
 * TearDown unhooks the global toast sink and API pointer before the manager goes away.
 */
#pragma once

// A fake backend over real HTTPS on 127.0.0.1, an HTTP manager that trusts its test CA, and
// the toasts shown meanwhile: the fixture of every test that talks to the backend.

#include "api/api.h"
#include "api/http_manager.h"
#include "api/toast_kind.h"
#include "fake_backend/fake_backend.h"
#include "testing/qt_test_support.h"
#include "utils/crypto.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace talvo::testing {

struct SessionDouble {
  std::optional<QString> token;
  std::optional<DeviceHeaderValues> device;
  int logouts = 0;
  int updateSignals = 0;

  // The hooks capture this, so the double must stay at the same address while they are in use.
  // They read token and device when called, so a test can change either one midway.
  HttpSessionHooks hooks() {
    HttpSessionHooks h;
    h.device = [this] { return device; };
    h.sessionToken = [this] { return token; };
    h.logout = [this] { ++logouts; };
    h.updateRequired = [this] { ++updateSignals; };
    return h;
  }
};

class BackendTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ensureApp();
    backend_ = new fake_backend::FakeBackend();
    backend_->start();
  }
  static void TearDownTestSuite() {
    backend_->stop();
    delete backend_;
    backend_ = nullptr;
  }

  void SetUp() override {
    backend_->clearFailures();
    backend_->clearRequestLog();
    manager_ = std::make_unique<HTTPManager>(settingsFor(backend_->origin()));
    manager_->setHooks(session_.hooks());
    Api::setHttpManagerForTesting(manager_.get());
    setToastSink([this](const QString& text, ToastKind kind) { toasts_.push_back({text, kind}); });
  }
  void TearDown() override {
    // The sink captures the fixture and the Api holds a raw pointer, so both are cleared before
    // the manager is destroyed.
    setToastSink({});
    Api::setHttpManagerForTesting(nullptr);
    manager_.reset();
  }

  static HTTPManager::Settings settingsFor(const std::string& origin) {
    HTTPManager::Settings settings;
    settings.backendOrigin = QString::fromStdString(origin);
    settings.extraCaFile = QString::fromStdString(fake_backend::FakeBackend::testCaFile());
    return settings;
  }

  static fake_backend::FakeBackend& backend() { return *backend_; }
  HTTPManager& manager() { return *manager_; }

  fake_backend::Request lastRequest() const {
    auto requests = backend_->rawRequests();
    // Calling back() on an empty vector is undefined, so an empty log becomes an exception, which
    // GoogleTest reports as a failure.
    if (requests.empty()) throw std::runtime_error("the server saw no request");
    return requests.back();
  }
  fake_backend::LoggedRequest lastLogged() const {
    auto entries = backend_->requestLog();
    if (entries.empty()) throw std::runtime_error("the server saw no request");
    return entries.back();
  }

  // Declared before manager_, so it is destroyed after the manager whose hooks point into it.
  SessionDouble session_;
  std::unique_ptr<HTTPManager> manager_;
  std::vector<std::pair<QString, ToastKind>> toasts_;  // every toast shown, in order
  static inline fake_backend::FakeBackend* backend_ = nullptr;
};

// A scripted reply of the fake backend: this status and body instead of the route's answer.
inline fake_backend::ScriptedFailure scriptedReply(int status, std::string body) {
  fake_backend::ScriptedFailure failure;
  failure.status = status;
  failure.body = std::move(body);
  return failure;
}

inline DeviceHeaderValues demoDevice() {
  DeviceHeaderValues device;
  device.deviceId = QStringLiteral("0f3c2a9e8d7b6a5c4d3e2f1a0b9c8d7e");
  device.deviceModel = QStringLiteral("Windows 11 Pro");
  device.deviceVersion = QStringLiteral("10.0.22631");
  device.type = QStringLiteral("windows");
  // Derived from deviceId, which must be set first because the optional is dereferenced here.
  device.deviceToken = hexSha256(device.deviceId->toUtf8());
  return device;
}

}  // namespace talvo::testing
