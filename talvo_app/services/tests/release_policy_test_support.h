#pragma once

// The fake backend's release policy as the update client's tests and those of the update
// screens over it use it: the policy a test serves, update-client options that ask that
// backend, and a suite fixture with one backend for all its tests.

#include "services/app_update_client.h"

#include "fake_backend/backend_state.h"
#include "fake_backend/fake_backend.h"
#include "utils/json.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace talvo::testing {

inline constexpr const char* kReleasePolicyRoute = "GET /api/v2/mobile-release-policy";

// Serves `policy` from now on; none serves an empty body.
inline void setReleasePolicy(fake_backend::FakeBackend& server, const std::optional<Json>& policy) {
  const std::string text = policy ? policy->dump() : std::string();
  server.withState([&](fake_backend::BackendState& s) { s.releasePolicy = text; });
}

// An update client for installed build `build` (version 2.2.8) that asks `server`, trusts its
// CA and takes `publisherHost` for the publisher's host.
inline TalvoAppUpdateClient::Options releasePolicyClient(
    const fake_backend::FakeBackend& server, QString build,
    QString publisherHost = QStringLiteral("127.0.0.1")) {
  TalvoAppUpdateClient::Options o;
  o.packageInfo = [build] {
    return PackageInfo{QStringLiteral("Talvo"), QStringLiteral("com.talvo.app"),
                       QStringLiteral("2.2.8"), build};
  };
  const QString origin = QString::fromStdString(server.origin());
  o.apiBase = [origin] { return origin + QStringLiteral("/api/v2"); };
  o.publisherHost = std::move(publisherHost);
  o.extraCaFile = QString::fromStdString(fake_backend::FakeBackend::testCaFile());
  return o;
}

// One fake backend for the whole suite; every test starts with no scripted failure and an
// empty request log.
class ReleasePolicyTest : public ::testing::Test {
 protected:
  static constexpr const char* kRoute = kReleasePolicyRoute;

  static void SetUpTestSuite() {
    server_ = new fake_backend::FakeBackend();
    server_->start();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    server_->clearFailures();
    server_->clearRequestLog();
  }

  static void setPolicy(const std::optional<Json>& policy) { setReleasePolicy(*server_, policy); }

  // How often the policy was asked for since the test began.
  static int requests() {
    int n = 0;
    for (const auto& r : server_->requestLog()) n += r.route == kRoute;
    return n;
  }

  static TalvoAppUpdateClient::Options client(QString build,
                                              QString publisherHost = QStringLiteral("127.0.0.1")) {
    return releasePolicyClient(*server_, std::move(build), std::move(publisherHost));
  }

  static inline fake_backend::FakeBackend* server_ = nullptr;
};

}  // namespace talvo::testing
