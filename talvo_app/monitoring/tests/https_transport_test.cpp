#include "config/interface_language.h"
#include "monitoring/monitoring_transport.h"

#include "monitoring/talvo_monitoring.h"
#include "monitoring_test_support.h"
#include "testing/backend_fixture.h"
#include "utils/exceptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvo {
namespace {

using testing::runTask;

// The fake backend stands in for the monitoring service: its request log shows what left the
// app, and a scripted reply makes the service refuse.
class HttpsTransportTest : public testing::BackendTest {
 protected:
  void TearDown() override {
    MonitoringClient::instance().close();
    BackendTest::TearDown();
  }

  static QString caFile() { return QString::fromStdString(fake_backend::FakeBackend::testCaFile()); }
  static QString dsn() {
    QString origin = QString::fromStdString(backend_->origin());
    return origin.replace(QStringLiteral("https://"), QStringLiteral("https://publickey1@")) +
           QStringLiteral("/42");
  }
  static std::vector<fake_backend::LoggedRequest> events() {
    std::vector<fake_backend::LoggedRequest> received;
    for (auto& entry : backend_->requestLog())
      if (entry.route == "POST /api/{project}/events/") received.push_back(std::move(entry));
    return received;
  }
  void startWith(std::shared_ptr<MonitoringTransport> transport) {
    MonitoringOptions options;
    TalvoMonitoring::configure(options);
    options.transport = std::move(transport);
    MonitoringClient::instance().start(std::move(options));
  }
};

TEST_F(HttpsTransportTest, ASanitisedEventReachesTheDsnOverTls) {
  std::shared_ptr<MonitoringTransport> transport =
      transportForDsn(dsn(), caFile());
  ASSERT_NE(transport, nullptr);
  startWith(transport);
  setInterfaceLanguage(QStringLiteral("ar"));
  const CapturedEvent captured = MonitoringClient::instance().captureException(
      QStringLiteral("FormatException"), QStringLiteral("Unexpected 'alice@example.com'"),
      std::nullopt, true, [](MonitoringScope& scope) {
        scope.setTag(QStringLiteral("talvo.component"), QStringLiteral("bootstrap"));
        scope.setTag(QStringLiteral("user.email"), QStringLiteral("alice"));
      });
  ASSERT_EQ(captured.eventId.size(), 32);
  EXPECT_TRUE(runTask(captured.delivered));
  setInterfaceLanguage(QStringLiteral("en"));

  const auto received = events();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].path, "/api/42/events/");
  EXPECT_EQ(received[0].header("X-Talvo-Monitoring-Key"), "publickey1");
  EXPECT_EQ(received[0].header("Accept-Language"), "ar");  // a failure report asks in it too
  const std::string body = received[0].body;
  EXPECT_EQ(body.find("alice"), std::string::npos);
  const Json event = parseJson(body);
  EXPECT_EQ(event["event_id"], captured.eventId.toStdString());
  EXPECT_EQ(event["tags"], (Json{{"app.platform", "windows"},
                                 {"app.startup_stage", "app_entered"},
                                 {"talvo.component", "bootstrap"}}));
  EXPECT_EQ(event["exception"]["values"][0]["value"],
            "FormatException (details withheld for privacy)");
}

TEST_F(HttpsTransportTest, RefusedOrUntrustedDeliveriesAnswerFalse) {
  fake_backend::ScriptedFailure refusal;
  refusal.status = 500;
  refusal.times = 1;
  backend_->scriptFailure("POST /api/{project}/events/", refusal);
  const auto parsed = MonitoringDsn::parse(dsn());
  ASSERT_TRUE(parsed);
  HttpsMonitoringTransport trusting(*parsed, caFile());
  EXPECT_FALSE(runTask(trusting.send(Json{{"event_id", "a"}})));
  EXPECT_EQ(events().size(), 1u);

  EXPECT_TRUE(runTask(trusting.send(Json{{"event_id", "b"}})));
  // Without the test CA the service is not trusted and gets nothing.
  HttpsMonitoringTransport strict(*parsed);
  EXPECT_FALSE(runTask(strict.send(Json{{"event_id", "c"}})));
  EXPECT_EQ(events().size(), 2u);
}

TEST(MonitoringDsnTest, AcceptsOnlyHttpsAddressesWithKeyAndProject) {
  const auto dsn =
      MonitoringDsn::parse(QStringLiteral("https://abc123@events.example:8443/base/77"));
  ASSERT_TRUE(dsn);
  EXPECT_EQ(dsn->eventsEndpoint.toString(), "https://events.example:8443/base/api/77/events/");
  EXPECT_EQ(dsn->publicKey, "abc123");
  EXPECT_EQ(dsn->projectId, "77");
  EXPECT_EQ(MonitoringDsn::parse(QStringLiteral("https://k@host/9"))->eventsEndpoint.toString(),
            "https://host/api/9/events/");
  for (const char* bad :
       {"", "http://k@host/1", "https://host/1", "https://k:secret@host/1", "https://k@host/",
        "https://k@host/1?x=1", "https://k@host/1#f", "https://k@/1", "ftp://k@host/1"}) {
    EXPECT_FALSE(MonitoringDsn::parse(QString::fromLatin1(bad))) << bad;
  }
}

}  // namespace
}  // namespace talvo
