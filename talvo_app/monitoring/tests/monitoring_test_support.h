#pragma once

#include "monitoring/monitoring_client.h"
#include "monitoring/talvo_monitoring.h"
#include "monitoring/windows_startup_diagnostics.h"
#include "testing/qt_test_support.h"

#include <QByteArray>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace talvo::testing {

struct RecordFields {
  int64_t startedAtMicros = 1760000000000000;
  uint32_t version = 1;
  uint32_t stage = 7;
  uint32_t state = 3;
  uint32_t code = 0xC0000005u;
  uint32_t major = 2;
  uint32_t minor = 2;
  uint32_t patch = 8;
  uint32_t build = 59;
  uint32_t flag = 0;
};

// Writes the journal's 52-byte layout independently of the code under test.
inline QByteArray recordBytes(const RecordFields& f) {
  QByteArray bytes("VLAT");
  const auto put32 = [&bytes](uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.append(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  put32(f.version);
  const auto ts = static_cast<uint64_t>(f.startedAtMicros);
  for (int i = 0; i < 8; ++i) bytes.append(static_cast<char>((ts >> (8 * i)) & 0xFF));
  for (uint32_t v : {f.stage, f.state, f.code, f.major, f.minor, f.patch, f.build, f.flag})
    put32(v);
  uint32_t hash = 0x811C9DC5u;
  for (char c : bytes) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  put32(hash);
  return bytes;
}

// The app's monitoring configuration with a local sink in place of the service.
class MonitoringSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureApp();
    WindowsStartupDiagnostics::resetForTesting();
    sink_ = std::make_shared<TestMonitoringSink>();
    MonitoringOptions options;
    TalvoMonitoring::configure(options);
    options.transport = sink_;
    MonitoringClient::instance().start(std::move(options));
  }
  void TearDown() override { MonitoringClient::instance().close(); }

  const Json& onlyEvent() {
    EXPECT_EQ(sink_->events().size(), 1u);
    static const Json none = Json::object();
    return sink_->events().empty() ? none : sink_->events().back();
  }

  std::shared_ptr<TestMonitoringSink> sink_;
};

}  // namespace talvo::testing
