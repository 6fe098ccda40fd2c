#include "monitoring/quillary_failure_reporter.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QVariantMap>

#include <nlohmann/json.hpp>

#include <vector>

#include "config/package_info.h"
#include "monitoring/tests/monitoring_test_support.h"
#include "utils/exceptions.h"
#include "utils/virtual_clock.h"

namespace talvo {
namespace {

using testing::runTask;

const QuillaryCredentials kCredentials{QStringLiteral("7"), QStringLiteral("token-7")};

Json windowsMetadata() {
  return Json{{"platform", "windows"}, {"app_version", "2.2.8"}, {"build_number", "59"}};
}

std::exception_ptr platformError(QString code, std::optional<QString> message,
                                 QVariantMap details = {}) {
  return std::make_exception_ptr(PlatformException(std::move(code), std::move(message), details));
}

// A reporter whose server post and monitoring sink record what they get, with fixed metadata,
// fixed random bytes and virtual time.
class ReporterTest : public ::testing::Test {
 protected:
  std::unique_ptr<QuillaryFailureReporter> make(Json metadata = windowsMetadata()) {
    QuillaryFailureReporter::Seams seams;
    seams.monitoring = [this](Json details) -> QCoro::Task<void> {
      captured.push_back(std::move(details));
      co_return;
    };
    seams.metadata = [this, metadata]() -> SharedTask<Json> {
      if (metadataGate) return metadataGate->future();
      return SharedTask<Json>::fromValue(metadata);
    };
    seams.random = [] {
      std::array<uint8_t, 16> bytes{};
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0xF0 + i);
      return bytes;
    };
    seams.timers = &clock;
    return std::make_unique<QuillaryFailureReporter>(
        [this](int id, Json report, QuillaryCredentials credentials) -> QCoro::Task<void> {
          posted.push_back({id, std::move(report), credentials.memberId});
          if (postGate) co_await postGate->future();
          if (failPosts) throw StateError(QStringLiteral("server said no"));
        },
        std::move(seams));
  }

  Json reportFor(std::exception_ptr error, QString phase = QStringLiteral("opening")) {
    auto reporter = make();
    runTask(reporter->report(42, std::move(error), kCredentials, QuillaryDocumentKind::book,
                             std::move(phase)));
    return posted.empty() ? Json() : posted.back().report;
  }

  struct Post {
    int documentId;
    Json report;
    QString memberId;
  };
  std::vector<Post> posted;
  std::vector<Json> captured;
  std::optional<Completer<void>> postGate;
  std::optional<Completer<Json>> metadataGate;
  bool failPosts = false;
  VirtualClock clock;
};

TEST_F(ReporterTest, ErrorsBecomeFixedWords) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    const char* reason;
    const char* errorType;
    const char* nativePhase;
    const char* nativeException;
  };
  const std::vector<Case> cases = {
      {"timeout", std::make_exception_ptr(TimeoutException(QStringLiteral("slow"))),
       "network_failed", "timeout", "none", "none"},
      {"geometry", platformError(QStringLiteral("quillary_error"),
                                 QStringLiteral("Session page geometry mismatch")),
       "snapshot_geometry", "platform", "none", "none"},
      {"access allowed code",
       std::make_exception_ptr(QuillaryAccessException(QStringLiteral("revision_conflict"))),
       "revision_conflict", "access", "none", "none"},
      {"access unknown code",
       std::make_exception_ptr(QuillaryAccessException(QStringLiteral("manifest_weird"))),
       "unknown", "access", "none", "none"},
      {"xfdf", std::make_exception_ptr(QuillaryXfdfError(QStringLiteral("bad_xml"))),
       "legacy_import", "legacy", "none", "none"},
      {"sync", std::make_exception_ptr(QuillarySyncConflict()), "sync_conflict", "sync", "none",
       "none"},
      {"format", std::make_exception_ptr(FormatException(QStringLiteral("bad"))),
       "snapshot_format", "unknown", "none", "none"},
      {"unavailable", platformError(QStringLiteral("unavailable"), std::nullopt),
       "native_unavailable", "platform", "none", "none"},
      {"state", std::make_exception_ptr(StateError(QStringLiteral("x"))), "unknown", "state",
       "none", "none"},
      {"details win over the type",
       platformError(QStringLiteral("quillary_error"), QStringLiteral("Session page geometry mismatch"),
                     {{"reason", "pdf_open"}, {"phase", "native_create"},
                      {"exception", "IOException"}}),
       "pdf_open", "platform", "native_create", "IOException"},
      {"details outside their sets fall back",
       platformError(QStringLiteral("unavailable"), std::nullopt,
                     {{"reason", "/home/alice"}, {"phase", 3}, {"exception", "Boom"}}),
       "native_unavailable", "platform", "none", "none"},
      {"anything else", std::make_exception_ptr(std::runtime_error("x")), "unknown", "unknown",
       "none", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    posted.clear();
    const Json report = reportFor(c.error);
    ASSERT_TRUE(report.is_object());
    EXPECT_EQ(report["reason"], c.reason);
    EXPECT_EQ(report["error_type"], c.errorType);
    EXPECT_EQ(report["native_phase"], c.nativePhase);
    EXPECT_EQ(report["native_exception"], c.nativeException);
  }
}

TEST_F(ReporterTest, MonitoringGetsTheNativeWordsOfTheError) {
  (void)reportFor(std::make_exception_ptr(TimeoutException(QStringLiteral("slow"))));
  ASSERT_EQ(captured.size(), 1u);
  EXPECT_EQ(captured[0]["native_code"], "none");
  EXPECT_EQ(captured[0]["native_diagnostic"], "none");

  captured.clear();
  (void)reportFor(platformError(QStringLiteral("quillary_error"),
                                QStringLiteral("Session page geometry mismatch"),
                                {{"operation", "document_open"}, {"stage", "pdf_open"}}));
  ASSERT_EQ(captured.size(), 1u);
  EXPECT_EQ(captured[0]["native_code"], "quillary_error");
  EXPECT_EQ(captured[0]["native_diagnostic"], "unknown");
  EXPECT_EQ(captured[0]["native_operation"], "document_open");
  EXPECT_EQ(captured[0]["native_stage"], "pdf_open");

  captured.clear();
  QuillaryTransportDiagnostic diagnostic;
  diagnostic.operation = QuillaryTransportOperation::source;
  diagnostic.stage = QuillaryTransportStage::body;
  diagnostic.failure = QuillaryTransportFailure::unknown;
  diagnostic.statusCode = 200;
  (void)reportFor(std::make_exception_ptr(
      QuillaryAccessException(QStringLiteral("network_failed"), diagnostic)));
  ASSERT_EQ(captured.size(), 1u);
  EXPECT_EQ(captured[0]["transport_operation"], "source");
  EXPECT_EQ(captured[0]["transport_stage"], "body");
  EXPECT_EQ(captured[0]["transport_status"], "200");
  EXPECT_EQ(captured[0]["reason"], "network_failed");
}

TEST_F(ReporterTest, TheBodyIsTheFixedFormByteForByte) {
  auto reporter = make();
  runTask(reporter->report(42, std::make_exception_ptr(TimeoutException(QStringLiteral("slow"))),
                           kCredentials, QuillaryDocumentKind::note, QStringLiteral("sync")));
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].documentId, 42);
  EXPECT_EQ(posted[0].memberId, "7");
  EXPECT_EQ(posted[0].report.dump(),
            R"({"event_id":"f0f1f2f3-f4f5-46f7-b8f9-fafbfcfdfeff","document_kind":"note",)"
            R"("document_id":42,"phase":"sync","native_phase":"none","reason":"network_failed",)"
            R"("error_type":"timeout","native_exception":"none","platform":"windows",)"
            R"("app_version":"2.2.8","build_number":"59","os_version":"0","os_api":0,)"
            R"("device_model":"unknown"})");
}

TEST_F(ReporterTest, MetadataValuesAreCheckedWhole) {
  struct Case {
    Json metadata;
    const char* key;
    Json expected;
  };
  const std::vector<Case> cases = {
      {{{"app_version", "10.2.3.4"}}, "app_version", "10.2.3.4"},
      {{{"app_version", "2.2.8-beta"}}, "app_version", "0.0.0"},
      {{{"app_version", "2.2.8\n"}}, "app_version", "0.0.0"},
      {{{"build_number", "1234567890123456789012345"}}, "build_number", "0"},
      {{{"os_version", "10.0.19045"}}, "os_version", "10.0.19045"},
      {{{"os_version", "1111111111.2222222222.33333"}}, "os_version", "0"},  // 27 characters
      {{{"os_api", 250}}, "os_api", 100},
      {{{"os_api", -3}}, "os_api", 0},
      {{{"os_api", "31"}}, "os_api", 0},
      {{{"device_model", "  Surface <Pro> 9 (x64)\t"}}, "device_model", "Surface Pro 9 (x64)"},
      {{{"device_model", std::string(120, 'a')}}, "device_model", std::string(96, 'a')},
      {{{"device_model", "<<>>"}}, "device_model", "unknown"},
      {{{"platform", "Windows"}}, "platform", "windows"},
      {{{"platform", "haiku"}}, "platform", "unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.metadata.dump());
    posted.clear();
    auto reporter = make(c.metadata);
    runTask(reporter->report(1, std::make_exception_ptr(StateError(QStringLiteral("x"))),
                             kCredentials, QuillaryDocumentKind::book, QStringLiteral("prepare")));
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].report[c.key], c.expected);
  }
}

TEST_F(ReporterTest, AtMostFourDistinctReportsAndNoneWithoutCredentials) {
  auto reporter = make();
  const auto timeout = std::make_exception_ptr(TimeoutException(QStringLiteral("slow")));
  runTask(reporter->report(1, timeout, std::nullopt, QuillaryDocumentKind::book,
                           QStringLiteral("opening")));
  EXPECT_TRUE(posted.empty());
  EXPECT_TRUE(captured.empty());

  failPosts = true;  // a failed post still counts
  for (const char* phase : {"opening", "opening", "sync", "download", "verify", "prepare"}) {
    runTask(reporter->report(1, timeout, kCredentials, QuillaryDocumentKind::book,
                             QString::fromLatin1(phase)));
  }
  ASSERT_EQ(posted.size(), 4u);
  EXPECT_EQ(posted[3].report["phase"], "verify");
  EXPECT_EQ(captured.size(), 4u);
}

TEST_F(ReporterTest, AReportWhileAnotherIsSentIsDroppedWithoutUsingASlot) {
  auto reporter = make();
  postGate.emplace();
  const auto timeout = std::make_exception_ptr(TimeoutException(QStringLiteral("slow")));
  auto first = reporter->report(1, timeout, kCredentials, QuillaryDocumentKind::book,
                                QStringLiteral("opening"));
  runTask(reporter->report(1, timeout, kCredentials, QuillaryDocumentKind::book,
                           QStringLiteral("sync")));
  EXPECT_EQ(posted.size(), 1u);
  EXPECT_TRUE(reporter->busy());  // until the post has its answer, not when it was handed over
  postGate->complete();
  runTask(std::move(first));
  EXPECT_FALSE(reporter->busy());
  postGate.reset();
  // The dropped one never took a slot: three more distinct ones still go out.
  for (const char* phase : {"sync", "download", "verify", "prepare"}) {
    runTask(reporter->report(1, timeout, kCredentials, QuillaryDocumentKind::book,
                             QString::fromLatin1(phase)));
  }
  EXPECT_EQ(posted.size(), 4u);
  EXPECT_EQ(posted[1].report["phase"], "sync");
}

TEST_F(ReporterTest, MetadataThatNeverAnswersIsEmptyAfterTwoSeconds) {
  metadataGate.emplace();
  auto reporter = make();
  SharedTask<void> done(reporter->report(
      1, std::make_exception_ptr(StateError(QStringLiteral("x"))), kCredentials,
      QuillaryDocumentKind::book, QStringLiteral("prepare")));
  clock.advance(std::chrono::milliseconds(1999));
  EXPECT_TRUE(posted.empty());
  clock.advance(std::chrono::milliseconds(1));
  runTask(done);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].report["platform"], "unknown");
  EXPECT_EQ(posted[0].report["app_version"], "0.0.0");
  EXPECT_EQ(posted[0].report["build_number"], "0");
}

TEST_F(ReporterTest, DisposingDuringTheMetadataWaitSendsNothing) {
  metadataGate.emplace();
  auto reporter = make();
  SharedTask<void> done(reporter->report(
      1, std::make_exception_ptr(StateError(QStringLiteral("x"))), kCredentials,
      QuillaryDocumentKind::book, QStringLiteral("prepare")));
  reporter->dispose();
  reporter.reset();  // the screen is gone; the work in flight must not touch it
  clock.advance(std::chrono::seconds(2));
  runTask(done);
  EXPECT_TRUE(posted.empty());
  EXPECT_TRUE(captured.empty());
}

TEST_F(ReporterTest, APresentationIssueGoesToMonitoringOnceAndNeverToTheServer) {
  auto reporter = make();
  runTask(reporter->reportPresentation(QuillaryPresentationIssue::pencil));
  runTask(reporter->reportPresentation(QuillaryPresentationIssue::pencil));
  runTask(reporter->reportPresentation(QuillaryPresentationIssue::draftOverlay));
  EXPECT_TRUE(posted.empty());
  ASSERT_EQ(captured.size(), 2u);
  EXPECT_EQ(captured[0].dump(),
            R"({"phase":"native_state","reason":"validation","native_phase":"none",)"
            R"("error_type":"platform","native_exception":"none",)"
            R"("native_code":"presentation_fallback","native_diagnostic":"presentation_fallback",)"
            R"("native_operation":"render","native_stage":"pencil_material","platform":"windows",)"
            R"("app_version":"2.2.8","build_number":"59"})");
  EXPECT_EQ(captured[1]["native_stage"], "draft_overlay");
  // Presentation reports use no slot.
  const auto timeout = std::make_exception_ptr(TimeoutException(QStringLiteral("slow")));
  for (const char* phase : {"opening", "sync", "download", "verify"}) {
    runTask(reporter->report(1, timeout, kCredentials, QuillaryDocumentKind::book,
                             QString::fromLatin1(phase)));
  }
  EXPECT_EQ(posted.size(), 4u);
}

TEST(QuillaryEventId, IsVersionFourText) {
  std::array<uint8_t, 16> ones{};
  ones.fill(0xFF);
  EXPECT_EQ(quillaryEventId(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  std::array<uint8_t, 16> zeros{};
  EXPECT_EQ(quillaryEventId(zeros), "00000000-0000-4000-8000-000000000000");
}

TEST(QuillaryDeviceMetadata, DesktopSendsWindowsAndThePackageVersion) {
  const Json metadata = runTask(quillaryDeviceMetadata());
  EXPECT_EQ(metadata["platform"], "windows");
  EXPECT_EQ(metadata["app_version"], packageInfo().version.toStdString());
  EXPECT_TRUE(quillaryDeviceMetadata().sameAs(quillaryDeviceMetadata()));
}

class ReporterMonitoringTest : public testing::MonitoringSinkTest {};

TEST_F(ReporterMonitoringTest, TheEventThatLeavesCarriesOnlyAllowListedTags) {
  std::vector<Json> posted;
  QuillaryFailureReporter reporter([&posted](int, Json report, QuillaryCredentials) -> QCoro::Task<void> {
    posted.push_back(std::move(report));
    co_return;
  });
  runTask(reporter.report(42, platformError(QStringLiteral("quillary_error"),
                                            QStringLiteral("Session page geometry mismatch"),
                                            {{"operation", "document_open"}, {"stage", "pdf_open"}}),
                          kCredentials, QuillaryDocumentKind::book, QStringLiteral("opening")));
  ASSERT_EQ(posted.size(), 1u);
  const Json& tags = onlyEvent()["tags"];
  for (const char* never : {"reader.event_id", "reader.app_version", "reader.build_number",
                            "reader.os_version", "reader.os_api", "reader.device_model"}) {
    EXPECT_FALSE(tags.contains(never)) << never;
  }
  EXPECT_EQ(tags["reader.reason"], "snapshot_geometry");
  EXPECT_EQ(tags["reader.native_code"], "quillary_error");
  EXPECT_EQ(tags["reader.native_operation"], "document_open");
  EXPECT_EQ(tags["reader.native_stage"], "pdf_open");
  EXPECT_EQ(tags["reader.document_kind"], "book");
}

}  // namespace
}  // namespace talvo
