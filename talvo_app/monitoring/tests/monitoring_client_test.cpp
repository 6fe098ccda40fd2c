#include "monitoring/monitoring_client.h"
#include "monitoring/talvo_monitoring.h"
#include "monitoring/windows_startup_record.h"
#include "monitoring_test_support.h"
#include "utils/error_reporting.h"
#include "utils/exceptions.h"

#include <QSysInfo>

#include <gtest/gtest.h>

namespace talvo {
namespace {

using testing::MonitoringSinkTest;
using testing::recordBytes;
using testing::RecordFields;
using testing::runTask;

using MonitoringClientTest = MonitoringSinkTest;

StackTrace diskStack() {
  StackTrace trace;
  trace.frames.push_back({QStringLiteral("main"), QStringLiteral("/home/alice/Talvo/Talvo"), 0x10});
  trace.frames.push_back(
      {QStringLiteral("talvo::load()"), QStringLiteral("/home/alice/Talvo/data/app.so"), 0x20});
  return trace;
}

TEST_F(MonitoringClientTest, CapturedErrorsLeaveWithTheirComponentOnly) {
  MonitoringClient::instance().addBreadcrumb(Json{{"message", "opened /home/alice/notes.pdf"}});
  runTask(TalvoMonitoring::capture(
      std::make_exception_ptr(FormatException(QStringLiteral("Unexpected 'alice@example.com'"))),
      diskStack(), QStringLiteral("bootstrap")));
  const Json& event = onlyEvent();
  EXPECT_EQ(event["event_id"].get<std::string>().size(), 32u);
  EXPECT_EQ(event["tags"], (Json{{"app.platform", "windows"},
                                 {"app.startup_stage", "app_entered"},
                                 {"talvo.component", "bootstrap"}}));
  const Json& exception = event["exception"]["values"][0];
  EXPECT_EQ(exception["type"], "FormatException");
  EXPECT_EQ(exception["value"], "FormatException (details withheld for privacy)");
  EXPECT_EQ(exception["stacktrace"]["frames"][0]["abs_path"], "Talvo");
  EXPECT_EQ(exception["stacktrace"]["frames"][1]["abs_path"], "app.so");
  EXPECT_EQ(event["environment"], "production");
  for (const char* key : {"breadcrumbs", "server_name", "user", "request", "message"}) {
    EXPECT_FALSE(event.contains(key)) << key;
  }
  for (const auto& [name, context] : event["contexts"].items()) {
    EXPECT_TRUE(name == "app" || name == "os" || name == "runtime" || name == "trace") << name;
    EXPECT_FALSE(context.contains("app_name"));
  }
  EXPECT_FALSE(event["contexts"].contains("device"));
  EXPECT_TRUE(event["contexts"]["app"].contains("app_version"));

  // A component that breaks the value rule is dropped, the event still sent.
  runTask(TalvoMonitoring::capture(std::make_exception_ptr(StateError(QStringLiteral("x"))),
                                   std::nullopt, QStringLiteral("two words")));
  ASSERT_EQ(sink_->events().size(), 2u);
  EXPECT_FALSE(sink_->events()[1]["tags"].contains("talvo.component"));
}

TEST_F(MonitoringClientTest, CurrentStackFramesLeaveAsFileNames) {
  runTask(TalvoMonitoring::capture(std::make_exception_ptr(StateError(QStringLiteral("x"))),
                                   StackTrace::current(), QStringLiteral("bootstrap")));
  const Json& frames = onlyEvent()["exception"]["values"][0]["stacktrace"]["frames"];
  ASSERT_FALSE(frames.empty());
  for (const Json& frame : frames) {
    if (frame.contains("abs_path")) {
      EXPECT_EQ(frame["abs_path"].get<std::string>().find('/'), std::string::npos);
    }
  }
}

TEST_F(MonitoringClientTest, ReaderFailuresCarryAllowListedDetailsAndGroupByWords) {
  runTask(TalvoMonitoring::readerFailure(Json{{"phase", "open"},
                                              {"reason", "native"},
                                              {"native_phase", "document_open"},
                                              {"native_code", "quillary_error"},
                                              {"native_diagnostic", "editor_disposed"},
                                              {"document_id", 42},
                                              {"message", "Could not open /home/alice/x.pdf"},
                                              {"document_kind", "book"}}));
  const Json& event = onlyEvent();
  EXPECT_EQ(event["tags"], (Json{{"app.platform", "windows"},
                                 {"app.startup_stage", "app_entered"},
                                 {"talvo.signal", "reader_failure"},
                                 {"reader.phase", "open"},
                                 {"reader.reason", "native"},
                                 {"reader.native_phase", "document_open"},
                                 {"reader.native_code", "quillary_error"},
                                 {"reader.native_diagnostic", "editor_disposed"},
                                 {"reader.document_id", "42"},
                                 {"reader.document_kind", "book"}}));
  EXPECT_EQ(event["fingerprint"],
            (Json::array({"talvo-reader", "open", "native", "document_open", "editor_disposed"})));
  EXPECT_EQ(event["exception"]["values"][0]["type"], "TalvoReaderFailure");
  EXPECT_EQ(event["exception"]["values"][0]["value"], "Reader failure: open/native");

  sink_->clear();
  runTask(TalvoMonitoring::readerFailure(
      Json{{"reason", "timeout"}, {"native_diagnostic", "unknown"}, {"phase", 7}}));
  EXPECT_EQ(onlyEvent()["fingerprint"], (Json::array({"talvo-reader", "7", "timeout", "null"})));
}

TEST_F(MonitoringClientTest, TheStartupRecordIsOneEventUnderItsId) {
  const auto record = WindowsStartupRecord::parse(recordBytes(RecordFields{}));
  ASSERT_TRUE(record);
  EXPECT_TRUE(runTask(TalvoMonitoring::previousWindowsExit(*record)));
  const Json& event = onlyEvent();
  EXPECT_EQ(event["event_id"], "d82ed160729e0068aa595665733bba2e");
  EXPECT_EQ(event["level"], "error");
  EXPECT_EQ(event["exception"]["values"].size(), 1u);
  EXPECT_EQ(event["exception"]["values"][0]["type"], "WindowsPreviousExit");
  EXPECT_EQ(event["exception"]["values"][0]["value"], "Previous Windows exit: native_exception");
  EXPECT_EQ(event["tags"], (Json{{"app.platform", "windows"},
                                 {"app.startup_stage", "app_entered"},
                                 {"startup.kind", "native_exception"},
                                 {"startup.stage", "local_storage"},
                                 {"startup.code", "c0000005"},
                                 {"startup.version", "2.2.8"},
                                 {"startup.build", "59"},
                                 {"talvo.signal", "windows_previous_exit"},
                                 {"talvo.component", "windows_startup"}}));
  EXPECT_EQ(event["fingerprint"],
            (Json::array({"talvo-windows-exit", "native_exception", "local_storage", "c0000005"})));
}

TEST_F(MonitoringClientTest, LevelsAndVerificationRecords) {
  struct Case {
    uint32_t state;
    uint32_t flag;
    const char* level;
    const char* type;
    const char* value;
  };
  const Case cases[] = {
      {0, 0, "warning", "WindowsPreviousExit", "Previous Windows exit: startup_incomplete"},
      {1, 0, "warning", "WindowsPreviousExit", "Previous Windows exit: unclean_exit"},
      {4, 0, "error", "WindowsPreviousExit", "Previous Windows exit: startup_failed"},
      {4, 1, "info", "WindowsStartupVerification", "Talvo monitoring verification"},
  };
  for (const Case& c : cases) {
    sink_->clear();
    RecordFields fields;
    fields.state = c.state;
    fields.flag = c.flag;
    ASSERT_TRUE(runTask(
        TalvoMonitoring::previousWindowsExit(*WindowsStartupRecord::parse(recordBytes(fields)))));
    const Json& event = onlyEvent();
    EXPECT_EQ(event["level"], c.level);
    EXPECT_EQ(event["exception"]["values"][0]["type"], c.type);
    EXPECT_EQ(event["exception"]["values"][0]["value"], c.value);
    EXPECT_EQ(event["tags"]["talvo.signal"],
              c.flag ? "setup_verification" : "windows_previous_exit");
    EXPECT_EQ(event["fingerprint"][0],
              c.flag ? "talvo-windows-verification" : "talvo-windows-exit");
  }
}

TEST_F(MonitoringClientTest, AStartupRecordNotDeliveredAnswersFalse) {
  const auto record = WindowsStartupRecord::parse(recordBytes(RecordFields{}));
  sink_->setAccepting(false);
  EXPECT_FALSE(runTask(TalvoMonitoring::previousWindowsExit(*record)));
  MonitoringClient::instance().close();
  EXPECT_FALSE(runTask(TalvoMonitoring::previousWindowsExit(*record)));
  EXPECT_EQ(sink_->attempts(), 1);
}

TEST_F(MonitoringClientTest, WithoutADsnNothingIsSent) {
  MonitoringOptions options;
  TalvoMonitoring::configure(options);
  options.dsn.clear();
  MonitoringClient::instance().start(std::move(options));
  const CapturedEvent captured = MonitoringClient::instance().captureException(
      QStringLiteral("StateError"), QStringLiteral("x"), std::nullopt, true);
  EXPECT_TRUE(captured.eventId.isEmpty());
  EXPECT_FALSE(runTask(captured.delivered));
  EXPECT_EQ(sink_->attempts(), 0);
  EXPECT_EQ(transportForDsn(QString(), QString()), nullptr);
  EXPECT_EQ(transportForDsn(QStringLiteral("http://key@127.0.0.1:1/2"), QString()), nullptr);
}

TEST_F(MonitoringClientTest, UncaughtErrorsAreCapturedByRun) {
  bool ran = false;
  runTask(TalvoMonitoring::run(
      [&ran]() -> QCoro::Task<void> {
        ran = true;
        co_return;
      },
      sink_));
  EXPECT_TRUE(ran);
  EXPECT_EQ(WindowsStartupDiagnostics::currentStage(), StartupStage::monitoringInitialized);
  sink_->clear();
  reportUnhandledError(std::make_exception_ptr(StateError(QStringLiteral("lost"))),
                       QStringLiteral("a slot"));
  const Json& event = onlyEvent();
  EXPECT_EQ(event["exception"]["values"][0]["mechanism"]["handled"], false);
  EXPECT_EQ(event["exception"]["values"][0]["value"], "StateError (details withheld for privacy)");
  setUnhandledErrorReporter({});

  EXPECT_THROW(runTask(TalvoMonitoring::run(
                   []() -> QCoro::Task<void> {
                     throw StateError(QStringLiteral("start failed"));
                     co_return;
                   },
                   sink_)),
               StateError);
  setUnhandledErrorReporter({});
}

TEST_F(MonitoringClientTest, TransactionsLeaveSanitisedWhenSampled) {
  MonitoringOptions options;
  TalvoMonitoring::configure(options);
  EXPECT_EQ(options.tracesSampleRate, 0.1);
  EXPECT_EQ(options.sampleRate, 1.0);
  options.transport = sink_;
  double draw = 0.05;
  options.random = [&draw] { return draw; };
  MonitoringClient& client = MonitoringClient::instance();
  client.start(std::move(options));
  client.addBreadcrumb(Json{{"message", "m"}});

  auto sampled = client.startTransaction(QStringLiteral("talvo.startup"),
                                         QStringLiteral("app.start"), QStringLiteral("manual"));
  client.finishTransaction(sampled);
  const Json& transaction = onlyEvent();
  EXPECT_EQ(transaction["type"], "transaction");
  EXPECT_EQ(transaction["transaction"], "talvo.operation");
  EXPECT_EQ(transaction["tags"], Json::object());
  EXPECT_EQ(transaction["breadcrumbs"], Json::array());
  ASSERT_EQ(transaction["contexts"].size(), 1u);
  const Json& trace = transaction["contexts"]["trace"];
  EXPECT_EQ(trace["op"], "app.start");
  EXPECT_EQ(trace["origin"], "manual");
  EXPECT_EQ(trace["trace_id"].get<std::string>().size(), 32u);
  for (const char* key : {"server_name", "user", "request"}) {
    EXPECT_FALSE(transaction.contains(key)) << key;
  }
  const std::string host = QSysInfo::machineHostName().toStdString();
  if (!host.empty()) {
    EXPECT_EQ(transaction.dump().find("\"" + host + "\""), std::string::npos) << transaction.dump();
  }

  draw = 0.1;  // at the rate: not sampled
  sink_->clear();
  client.finishTransaction(
      client.startTransaction(QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("manual")));
  client.finishTransaction(sampled);  // finishing twice sends nothing more
  EXPECT_TRUE(sink_->events().empty());
}

}  // namespace
}  // namespace talvo
