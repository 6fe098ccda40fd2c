// the same unnamed namespace)
#include "platform/quillary/quillary_reader_selection.h"

#include "controller/source_memory.h"
#include "platform/quillary/quillary_repository.h"

#include "fake_backend/demo_data.h"
#include "fake_backend/fake_backend.h"
#include "testing/engine_host.h"
#include "testing/fake_editor.h"
#include "testing/qt_test_support.h"
#include "utils/base64.h"
#include "utils/crypto.h"
#include "utils/exceptions.h"
#include "utils/json.h"
#include "utils/shared_task.h"
#include "vexa/message_hub.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

TALVO_QT_TEST_APPLICATION(QGuiApplication);

namespace talvo {
namespace {

using namespace std::chrono_literals;
using fake_backend::FakeBackend;
using quillary_vexa::testing::FakeQuillaryEngine;
using quillary_vexa::testing::QuillaryEngineHost;
using testing::runTask;

// Route patterns as scriptFailure expects them, with {id} left in place rather than filled with a
// book number.
constexpr const char* kManifestV3 = "GET /api/v3/quillary/books/{id}";
constexpr const char* kManifestV2 = "GET /api/v2/quillary/books/{id}";
constexpr int kBook = 1;  // "Organic Chemistry Notes", which the demo student may open

// Runs the event loop by hand, because a selection in progress needs it to move on. At the limit
// it returns without a failure of its own, so the caller's next expectation has to show that the
// condition was not met.
void spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(2ms);
  }
}

// The outcome of a selection as one text: "quillary" or the failure's code.
std::string readerSelectionOutcomeOf(const std::function<void()>& run) {
  // Handlers are tried in order, so the general one must stay last or it could take exceptions
  // whose code the tests want. Its "other: " prefix keeps an unexpected exception from passing for
  // a known code. Whatever run returns is ignored: not throwing is what counts as "quillary".
  try {
    run();
    return "quillary";
  } catch (const QuillaryAccessException& error) {
    return error.code().toStdString();
  } catch (const PlatformException& error) {
    return error.code().toStdString();
  } catch (const std::exception& error) {
    return std::string("other: ") + error.what();
  }
}

// The delay holds the reply back, which gives a test time to change something while the request is
// still open.
fake_backend::ScriptedFailure selectionReplyWith(int status, std::string body = {},
                                                 std::chrono::milliseconds delay = 0ms) {
  fake_backend::ScriptedFailure failure;
  failure.status = status;
  failure.body = std::move(body);
  failure.delay = delay;
  return failure;
}

// The backend and the engine host are shared by the whole suite, while token, repository and log
// start anew for each test. Tests steer the outcome through three things: the eligible flag, the
// messenger, and failures scripted on the backend.
class ReaderSelectionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    backend_ = new FakeBackend();
    backend_->start();
    engine_ = new QuillaryEngineHost();
  }
  static void TearDownTestSuite() {
    delete engine_;
    backend_->stop();
    delete backend_;
  }

  void SetUp() override {
    // The backend outlives a single test, so failures scripted by the one before would otherwise
    // still apply.
    backend().clearFailures();
    credentials_ = QuillaryCredentials{
        QString::number(fake_backend::demo::kMemberId),
        QString::fromStdString(backend().issueToken(fake_backend::demo::kMemberId))};
    QuillaryRepositorySettings settings;
    settings.sourceMemory = std::make_shared<quillary_vexa::QuillarySourceMemory>();
    settings.extraCaFile = QString::fromStdString(FakeBackend::testCaFile());
    // The lambda reads credentials_ whenever the repository asks, so assigning to the field in the
    // middle of a test acts as signing out or in again.
    repository_ = std::make_unique<QuillaryRepository>(
        QUrl(QString::fromStdString(backend().origin()) + QStringLiteral("/api/v2/")),
        [this] { return credentials_; }, settings);
    // Done last, so that a test can take an empty log as proof that the selection itself sent
    // nothing.
    backend().clearRequestLog();
  }
  void TearDown() override { repository_->dispose(); }

  static FakeBackend& backend() { return *backend_; }

  // The readiness step handed to the selection. It keeps the prepared book in prepared_, where
  // tests can see that the step was completed. If preparing throws, the assignment is skipped and
  // an older value stays, so a test running several cases must reset it.
  QCoro::Task<bool> ready(int bookId) {
    QCoro::Task<std::optional<QuillaryPreparedBook>> preparing = prepareQuillaryBook(*repository_, bookId);
    std::optional<QuillaryPreparedBook> prepared = co_await std::move(preparing);
    prepared_ = prepared;
    co_return prepared.has_value();
  }

  // Readiness is passed as a callback and not started here; the server is asked only once the
  // selection calls it. The credentials are a callback too, so the selection can compare who is
  // signed in before and after a wait.
  QCoro::Task<QuillaryReader> select(int bookId, bool eligible, vexa::AppMessenger* messenger) {
    QuillaryAvailabilityChannel channel{messenger, nullptr};
    return selectQuillaryReader([this, bookId] { return ready(bookId); },
                                [this] { return credentials_; }, eligible, channel);
  }

  std::string outcome(int bookId, bool eligible, vexa::AppMessenger* messenger) {
    return readerSelectionOutcomeOf([&] { runTask(select(bookId, eligible, messenger)); });
  }

  // Empty means that nobody is signed in.
  std::optional<QuillaryCredentials> credentials_;
  std::unique_ptr<QuillaryRepository> repository_;
  std::optional<QuillaryPreparedBook> prepared_;
  static inline FakeBackend* backend_ = nullptr;
  static inline QuillaryEngineHost* engine_ = nullptr;
};

TEST(QuillaryIdentityCheckTest, PassesOnlyForTheSameUsableMemberAndToken) {
  const QuillaryCredentials member{QStringLiteral("5"), QStringLiteral("token")};
  struct Case {
    const char* name;
    std::optional<QuillaryCredentials> captured;
    std::optional<QuillaryCredentials> current;
    bool passes;
  };
  // In the last two rows captured and current are equal and still fail: with an empty member id or
  // token there is no usable identity, so equality alone is not enough.
  const Case cases[] = {
      {"same member and token", member, member, true},
      {"signed out since", member, std::nullopt, false},
      {"nobody was signed in", std::nullopt, member, false},
      {"another member", member, QuillaryCredentials{QStringLiteral("6"), member.accessToken}, false},
      {"a new token", member, QuillaryCredentials{member.memberId, QStringLiteral("other")}, false},
      {"captured without member id", QuillaryCredentials{QString(), member.accessToken},
       QuillaryCredentials{QString(), member.accessToken}, false},
      {"captured without token", QuillaryCredentials{member.memberId, QString()},
       QuillaryCredentials{member.memberId, QString()}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readerSelectionOutcomeOf([&] { checkIdentity(c.captured, c.current); }),
              c.passes ? "quillary" : "authentication_changed")
        << c.name;
  }
}

// The engine would answer yes, so the refusal comes from the eligible flag alone, ahead of both
// the probe and the server. The second round shows that a repeated attempt is refused in the same
// way.
TEST_F(ReaderSelectionTest, IneligibleBookFailsEveryTimeWithoutProbeOrRequest) {
  vexa::MessageHub hub;
  FakeQuillaryEngine engine(hub);
  engine.serve(FakeQuillaryEngine::kAvailability);
  engine.answerValue(FakeQuillaryEngine::kAvailability, "isAvailable", vexa::EncodableValue(true));
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(outcome(0, false, hub.appMessenger()), "source_not_ready") << attempt;
  }
  EXPECT_TRUE(engine.calls().empty());
  EXPECT_TRUE(backend().rawRequests().empty());
}

TEST_F(ReaderSelectionTest, EngineAnswersDecideBeforeTheServerIsAsked) {
  struct Case {
    const char* name;
    std::function<void(FakeQuillaryEngine&)> answer;  // none: no plug-in on the channel
    std::string outcome;
  };
  // Silence and a plain no give the same code, but a null reply is kept apart as a malformed
  // answer, and an engine error passes on its own code, here probe_failed.
  const Case cases[] = {
      {"no plug-in", nullptr, "sdk_unavailable"},
      {"engine says no",
       [](FakeQuillaryEngine& engine) {
         engine.answerValue(FakeQuillaryEngine::kAvailability, "isAvailable",
                            vexa::EncodableValue(false));
       },
       "sdk_unavailable"},
      {"null reply",
       [](FakeQuillaryEngine& engine) {
         engine.answerValue(FakeQuillaryEngine::kAvailability, "isAvailable", vexa::EncodableValue());
       },
       "invalid_availability_response"},
      {"engine failure",
       [](FakeQuillaryEngine& engine) {
         engine.fail(FakeQuillaryEngine::kAvailability, "isAvailable", "probe_failed", "no");
       },
       "probe_failed"},
  };
  for (const Case& c : cases) {
    vexa::MessageHub hub;
    FakeQuillaryEngine engine(hub);
    // Without serve nothing answers on the channel, which is how a missing plug-in looks to the
    // app.
    if (c.answer) {
      engine.serve(FakeQuillaryEngine::kAvailability);
      c.answer(engine);
    }
    EXPECT_EQ(outcome(kBook, true, hub.appMessenger()), c.outcome) << c.name;
    EXPECT_FALSE(prepared_) << c.name;
  }
  EXPECT_EQ(outcome(kBook, true, nullptr), "sdk_unavailable") << "no engine channel at all";
  // The log is not cleared between cases, so this covers the whole table and the call without a
  // messenger.
  EXPECT_TRUE(backend().rawRequests().empty());
}

TEST_F(ReaderSelectionTest, ServerReadinessWithTheRealEngine) {
  // The manifest as the server would send it, with notes saved against other older notes.
  QuillaryRequestOptions v2;
  v2.protocol = 2;
  // Starts from the backend's real manifest and changes only the fields about saved notes, so the
  // rest stays consistent with the book.
  Json conflicted = parseJson(runTask(repository_->request(kBook, QString(), *credentials_, 1 << 24, v2)));
  // The fields may sit under "data" or at the top level. Taken by reference, so the edits land in
  // conflicted itself, which is written out as the reply further down.
  Json& data = conflicted.contains("data") ? conflicted["data"] : conflicted;
  const QByteArray snapshot("QLRYANNO archive");
  data["revision"] = 3;
  data["snapshot_base64"] = encodeBase64(snapshot).toStdString();
  // The snapshot matches the current source, and its own hash below is the true one. What
  // disagrees is the legacy hash of 64 times 'a', so the saved notes belong to other older notes
  // and the outcome is revision_conflict.
  data["snapshot_source_sha256"] = data["source_sha256"];
  data["snapshot_legacy_sha256"] = std::string(64, 'a');
  data["snapshot_sha256"] = hexSha256(snapshot).toStdString();

  struct Case {
    const char* name;
    int book;
    std::vector<std::pair<const char*, fake_backend::ScriptedFailure>> script;
    std::string outcome;
  };
  // The missing book needs no script, as the backend itself does not know it. It ends in the same
  // code as a 409, so a caller cannot tell the two apart.
  const Case cases[] = {
      {"ready", kBook, {}, "quillary"},
      {"source not ready yet", kBook, {{kManifestV3, selectionReplyWith(409)}}, "source_not_ready"},
      {"no such document", 999999, {}, "source_not_ready"},
      {"app too old", kBook, {{kManifestV3, selectionReplyWith(426)}}, "update_required"},
      {"notes need reconciliation",
       kBook,
       {{kManifestV2, selectionReplyWith(200, writeJson(conflicted))}},
       "revision_conflict"},
  };
  for (const Case& c : cases) {
    backend().clearFailures();
    // The first case leaves a prepared book behind; without the reset, the failing cases after it
    // would seem to have prepared one.
    prepared_.reset();
    for (const auto& [route, failure] : c.script) backend().scriptFailure(route, failure);
    EXPECT_EQ(outcome(c.book, true, engine_->messenger()), c.outcome) << c.name;
    EXPECT_EQ(prepared_.has_value(), c.outcome == "quillary") << c.name;
  }
  // The last case left its conflicting manifest scripted, which would refuse the selection below.
  backend().clearFailures();
  ASSERT_TRUE(runTask(select(kBook, true, engine_->messenger())) == QuillaryReader::quillary);
  ASSERT_TRUE(prepared_);
  EXPECT_EQ(prepared_->document.documentId(), "book:1");
  // The demo book ships older hand-made notes; they come prepared for the import.
  ASSERT_TRUE(prepared_->migration);
  EXPECT_TRUE(prepared_->migration->inventory());
}

TEST_F(ReaderSelectionTest, SignOutDuringTheChecksNeverSelectsAReader) {
  {
    vexa::MessageHub hub;
    FakeQuillaryEngine engine(hub);
    engine.serve(FakeQuillaryEngine::kAvailability);
    // Holding the reply stops the selection in the middle of the probe, the moment at which the
    // sign-out has to happen.
    engine.hold(FakeQuillaryEngine::kAvailability, "isAvailable");
    SharedTask<QuillaryReader> selecting(select(kBook, true, hub.appMessenger()));
    // Waits until the probe has really been asked; signing out sooner would test the start of the
    // selection instead.
    spinUntil([&] { return engine.waiting(FakeQuillaryEngine::kAvailability, "isAvailable") == 1; });
    credentials_.reset();
    // The engine says yes, so only the lost identity can refuse the selection, and it must do so
    // before the server is asked.
    engine.release(FakeQuillaryEngine::kAvailability, "isAvailable",
                   vexa::MethodReply::Success(vexa::EncodableValue(true)));
    EXPECT_EQ(readerSelectionOutcomeOf([&] { runTask(selecting); }), "authentication_changed")
        << "probe";
    EXPECT_TRUE(backend().rawRequests().empty());
  }
  // A new token for the same member while the server is asked counts as another identity.
  credentials_ = QuillaryCredentials{
      QString::number(fake_backend::demo::kMemberId),
      QString::fromStdString(backend().issueToken(fake_backend::demo::kMemberId))};
  // Held for 400 ms so that the token can change while the request is open. The changed identity
  // must be what the caller hears of, whatever the late reply says.
  backend().scriptFailure(kManifestV3, selectionReplyWith(404, {}, 400ms));
  SharedTask<QuillaryReader> selecting(select(kBook, true, engine_->messenger()));
  // A logged request shows that the selection is past the probe and waiting for the server.
  spinUntil([&] { return !backend().rawRequests().empty(); });
  credentials_ = QuillaryCredentials{
      credentials_->memberId,
      QString::fromStdString(backend().issueToken(fake_backend::demo::kMemberId))};
  EXPECT_EQ(readerSelectionOutcomeOf([&] { runTask(selecting); }), "authentication_changed")
      << "readiness";
}

}  // namespace
}  // namespace talvo
