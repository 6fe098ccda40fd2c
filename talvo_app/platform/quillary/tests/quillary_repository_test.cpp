/*
 * Sends real HTTPS requests through QuillaryRepository to one fake backend and checks what callers
 * and observers get back: bytes, error codes, diagnostics, change and answer signals, denials and
 * source memory clears. The backend lives for the whole suite, while credentials, source memory
 * and repository are new for each test. A test scripts a reply for a route before it makes the
 * call, since the script has to be in place when the request arrives. The repository asks for
 * credentials through a callback, so a test can change the token in the middle of a call. The
 * deadline test swaps in a virtual clock but still has to pump the Qt event loop for the network.
 */
#include "platform/quillary/quillary_repository.h"
#include "config/interface_language.h"

#include "controller/source_memory.h"

#include "fake_backend/demo_data.h"
#include "fake_backend/fake_backend.h"
#include "utils/exceptions.h"
#include "utils/json.h"
#include "utils/shared_task.h"
#include "testing/qt_test_support.h"
#include "utils/virtual_clock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace talvo {
namespace {

using namespace std::chrono_literals;
using fake_backend::FakeBackend;
using fake_backend::ScriptedFailure;
using testing::runTask;

// Replies are scripted by method and path template, so {id} stays a placeholder here although the
// tests request book 1.
constexpr const char* kHeadRoute = "GET /api/v2/quillary/books/{id}/head";

// Pumps the Qt event loop until done() holds or the limit passes. A timeout is not reported, so
// the caller has to check the result itself. With a predicate that stays false it is a plain wait
// of fixed length that keeps the network running.
void repositorySpinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) {
    // Returns as soon as no event is pending, so without the short sleep below this loop would
    // keep a core busy.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(2ms);
  }
}

// Sets just the status and body; callers add chunking, stalls, delays or a use count afterwards.
// Despite the type's name the status may be 200, which lets a test choose the body of a successful
// reply.
ScriptedFailure replyWith(int status, std::string body = {}) {
  ScriptedFailure failure;
  failure.status = status;
  failure.body = std::move(body);
  return failure;
}

// Turns the expected exception into a value, so a test can compare its code and diagnostic.
// Exceptions of another type pass through and fail the test on their own.
QuillaryAccessException failureOf(QCoro::Task<QByteArray> task) {
  try {
    runTask(std::move(task));
  } catch (const QuillaryAccessException& error) {
    return error;
  }
  // ADD_FAILURE rather than FAIL, because FAIL returns without a value and this function has to
  // return an exception object.
  ADD_FAILURE() << "the request succeeded";
  return QuillaryAccessException(QStringLiteral("none"));
}

class QuillaryRepositoryTest : public ::testing::Test {
 protected:
  // The Qt application comes first, since Qt networking needs one. The backend is shared by the
  // tests of the suite, so scripts and logged requests outlive a test until SetUp clears them.
  static void SetUpTestSuite() {
    testing::ensureApp();
    backend_ = new FakeBackend();
    backend_->start();
  }
  static void TearDownTestSuite() {
    backend_->stop();
    delete backend_;
  }

  void SetUp() override {
    backend().clearFailures();
    backend().clearRequestLog();
    credentials_ = QuillaryCredentials{QString::number(fake_backend::demo::kMemberId),
                                       QString::fromStdString(backend().issueToken(
                                           fake_backend::demo::kMemberId))};
    repository_ = makeRepository(nullptr);
  }

  // The credentials callback reads the fixture's field on each call, so a token changed later is
  // seen without building a new repository. Repositories made here share memory_ and
  // updateSignals_; a test that builds several must reset both counts in between.
  std::unique_ptr<QuillaryRepository> makeRepository(TimerFactory* timers,
                                                     QuillaryDocumentKind kind =
                                                         QuillaryDocumentKind::book) {
    QuillaryRepositorySettings settings;
    settings.kind = kind;
    settings.sourceMemory = memory_;
    settings.updateRequired = [this] { ++updateSignals_; };
    // The fake backend presents a certificate from its own test authority, which the system's
    // trust store would not accept.
    settings.extraCaFile = QString::fromStdString(FakeBackend::testCaFile());
    settings.timers = timers;
    return std::make_unique<QuillaryRepository>(
        QUrl(QString::fromStdString(backend().origin()) + QStringLiteral("/api/v2/")),
        [this] { return credentials_; }, settings);
  }

  static FakeBackend& backend() { return *backend_; }
  QuillaryRepository& repository() { return *repository_; }
  // Goes through the fixture's own repository; tests that build another one ask that one for its
  // identity. It throws once the repository is disposed.
  QuillaryCredentials signedIn() { return repository().identity(); }

  // Needs at least one request since SetUp emptied the log, because back() on an empty list is
  // undefined.
  fake_backend::Request lastRequest() const { return backend().rawRequests().back(); }

  std::optional<QuillaryCredentials> credentials_;
  // How often the repository emptied the source memory since the last reset.
  int64_t memoryClears() const { return memory_->generation() - clearsBefore_; }
  // The memory offers a running generation, not a resettable counter, so the count is a
  // difference: a generation of 3 at the reset and 4 now gives one clear.
  void resetMemoryClears() { clearsBefore_ = memory_->generation(); }

  std::shared_ptr<quillary_vexa::QuillarySourceMemory> memory_ =
      std::make_shared<quillary_vexa::QuillarySourceMemory>();
  int64_t clearsBefore_ = 0;
  int updateSignals_ = 0;
  // Declared after the fields its callbacks use, so it is destroyed before them.
  std::unique_ptr<QuillaryRepository> repository_;
  static inline FakeBackend* backend_ = nullptr;
};

TEST_F(QuillaryRepositoryTest, RefusesBasesThatAreNotAFixedHttpsFolder) {
  // Each base breaks one rule: plain HTTP, a query, a fragment, user info, no final slash, no
  // host.
  for (const char* base :
       {"http://127.0.0.1/api/v2/", "https://127.0.0.1/api/v2/?a=1", "https://127.0.0.1/api/v2/#x",
        "https://me:pw@127.0.0.1/api/v2/", "https://127.0.0.1/api/v2", "https:///api/v2/"}) {
    try {
      QuillaryRepository repository(QUrl(QString::fromLatin1(base)), [] {
        return std::optional<QuillaryCredentials>();
      });
      ADD_FAILURE() << base << " was accepted";
    } catch (const ArgumentError& error) {
      EXPECT_EQ(error.message(), "Quillary requires a fixed HTTPS API base ending in /.") << base;
    }
  }
  // The constructor takes this base, as it is an HTTPS folder. Its v9 segment is refused later,
  // when an address is built.
  QuillaryRepository other(QUrl(QStringLiteral("https://127.0.0.1/api/v9/")),
                           [] { return std::optional<QuillaryCredentials>(); });
  // The protocol number replaces the version in the base: v2 with protocol 3 gives /api/v3/.
  EXPECT_EQ(repository().addressOf(42, QStringLiteral("/head"), 3, std::nullopt).path(),
            "/api/v3/quillary/books/42/head");
  // Protocol 3 worked on the v2 base above, so for that number it is the v9 base that is refused
  // here.
  for (int protocol : {1, 3}) {
    try {
      (void)other.addressOf(42, QStringLiteral("/head"), protocol, std::nullopt);
      ADD_FAILURE() << "version " << protocol << " was accepted";
    } catch (const ArgumentError& error) {
      EXPECT_EQ(error.message(), "Unsupported Quillary API version or base.");
    }
  }
}

TEST_F(QuillaryRepositoryTest, SendsTheFixedHeadersWithTheCallersReplacingThem) {
  setInterfaceLanguage(QStringLiteral("ar"));
  QByteArray head = runTask(repository().request(1, QStringLiteral("/head"), signedIn(), 4096));
  // The language is a global setting, so it is put back at once, before a later request or test
  // can pick it up.
  setInterfaceLanguage(QStringLiteral("en"));
  Json data = parseJson(head.toStdString())["data"];
  EXPECT_EQ(data["document_id"], "book:1");
  fake_backend::Request seen = lastRequest();
  EXPECT_EQ(seen.path, "/api/v2/quillary/books/1/head");
  EXPECT_EQ(seen.header("Authorization"), "Bearer " + credentials_->accessToken.toStdString());
  EXPECT_EQ(seen.header("Accept"), "application/json");
  EXPECT_EQ(seen.header("Cache-Control"), "no-store");
  EXPECT_EQ(seen.header("Accept-Language"), "ar");  // the interface's, not the system's

  // A new token is the one sent next; the caller's Accept replaces the default.
  credentials_->accessToken =
      QString::fromStdString(backend().issueToken(fake_backend::demo::kMemberId));
  QuillaryRequestOptions options;
  // The lower-case "accept" must still replace the default "Accept", since HTTP header names
  // ignore case. If-Match takes the hash from the head reply, in the quotes an entity tag needs.
  options.headers = {{"If-Match", "\"" + QByteArray::fromStdString(data["source_sha256"]) + "\""},
                     {"accept", "application/pdf"}};
  // The cap is the exact size the head reply announced, so the whole PDF just fits.
  QByteArray pdf = runTask(repository().request(1, QStringLiteral("/source"), signedIn(),
                                                data["source_bytes"].get<qint64>(), options));
  EXPECT_TRUE(pdf.startsWith("%PDF-"));
  seen = lastRequest();
  EXPECT_EQ(seen.header("Accept"), "application/pdf");
  EXPECT_EQ(seen.header("Authorization"), "Bearer " + credentials_->accessToken.toStdString());
}

TEST_F(QuillaryRepositoryTest, MapsEveryStatusToItsCodeAndDiagnostic) {
  struct Case {
    int status;
    bool initialReadiness;
    const char* code;
    // Set for 401 and 403. It stands for three effects at once: one change signal, one clear of
    // the source memory and a book marked as denied.
    bool denies;
  } cases[] = {
      {204, false, "network_failed", false},    {301, false, "network_failed", false},
      {401, false, "access_denied", true},      {403, false, "access_denied", true},
      {404, false, "unavailable", false},       {409, true, "source_not_ready", false},
      {409, false, "revision_conflict", false}, {412, false, "revision_conflict", false},
      {426, false, "update_required", false},   {429, false, "rate_limited", false},
      {500, false, "network_failed", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // A denial stays with the repository, so a shared one would carry isDenied(1) from the 401
    // case into the later ones.
    auto repository = makeRepository(nullptr);
    int changes = 0, answers = 0;
    Subscription watching = repository->onChanges([&changes] { ++changes; });
    Subscription answered = repository->onAnswered([&answers] { ++answers; });
    // The source memory is shared by these repositories. Without the reset the 403 case would
    // count two clears, its own and the one from 401.
    resetMemoryClears();
    updateSignals_ = 0;
    // HTTP allows no body with a 204, so that case sends none.
    backend().scriptFailure(kHeadRoute, replyWith(c.status, c.status == 204 ? "" : "{}"));
    QuillaryRequestOptions options;
    // Decides how a 409 is read: source_not_ready when set, revision_conflict when not.
    options.initialReadiness = c.initialReadiness;
    auto error = failureOf(
        repository->request(1, QStringLiteral("/head"), repository->identity(), 4096, options));
    EXPECT_EQ(error.code(), c.code);
    ASSERT_TRUE(error.diagnostic());
    // The status alone settles these failures, so the stage is headers and the diagnostic keeps
    // the number.
    EXPECT_EQ(*error.diagnostic(),
              (QuillaryTransportDiagnostic{QuillaryTransportOperation::head,
                                           QuillaryTransportStage::headers,
                                           QuillaryTransportFailure::badResponse, c.status}));
    EXPECT_EQ(changes, c.denies ? 1 : 0);
    EXPECT_EQ(answers, 0);  // a refusal is no full answer
    EXPECT_EQ(memoryClears(), c.denies ? 1 : 0);
    EXPECT_EQ(repository->isDenied(1), c.denies);
    EXPECT_EQ(updateSignals_, c.status == 426 ? 1 : 0);
  }
}

TEST_F(QuillaryRepositoryTest, AFailureReportDeniedLeavesTheBookAlone) {
  int changes = 0;
  Subscription watching = repository().onChanges([&changes] { ++changes; });
  backend().scriptFailure("POST /api/v2/quillary/failures", replyWith(403));
  QuillaryRequestOptions options;
  options.method = "POST";
  options.relativePath = QStringLiteral("quillary/failures");
  // With this off, a 403 still fails the call as access_denied but does not touch book 1: no
  // change signal, no memory clear, no denial. In the status table above the same 403 does all
  // three.
  options.clearSourceOnDenial = false;
  options.data = QByteArray(R"({"reason":"x"})");
  options.headers = {{"Content-Type", "application/json"}};
  auto error = failureOf(repository().request(1, QString(), signedIn(), 1024, options));
  EXPECT_EQ(error.code(), "access_denied");
  EXPECT_EQ(error.diagnostic()->operation, QuillaryTransportOperation::manifest);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(memoryClears(), 0);
  EXPECT_FALSE(repository().isDenied(1));
}

TEST_F(QuillaryRepositoryTest, TheCapPassesExactlyAndRefusesOneByteMore) {
  const std::string atCap(4096, 'a');
  struct Case {
    const char* name;
    std::string body;
    bool chunked;
    // Bytes sent before the body stops; nullopt sends it whole and 0 sends nothing after the
    // headers.
    std::optional<int64_t> stallAfter;
    bool passes;
  } cases[] = {
      {"exactly the cap", atCap, false, std::nullopt, true},
      {"exactly the cap, chunked", atCap, true, std::nullopt, true},
      {"one more, announced", atCap + "b", false, std::nullopt, false},
      {"one more, chunked", atCap + "b", true, std::nullopt, false},
      // The announced length alone fails the call; the stalled body is never waited for.
      {"announced over the cap, body stalled", atCap + "b", false, 0, false},
  };
  int answers = 0;
  Subscription answered = repository().onAnswered([&answers] { ++answers; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answers = 0;
    ScriptedFailure reply = replyWith(200, c.body);
    // A chunked reply announces no length, so the extra byte can be noticed only while the body is
    // read.
    reply.chunked = c.chunked;
    reply.stallAfterBytes = c.stallAfter;
    backend().scriptFailure(kHeadRoute, reply);
    auto request = repository().request(1, QStringLiteral("/head"), signedIn(), 4096);
    if (c.passes) {
      EXPECT_EQ(runTask(std::move(request)).size(), 4096);
    } else {
      auto error = failureOf(std::move(request));
      EXPECT_EQ(error.code(), "response_too_large");
      // The transport worked and the size was the problem, so this error has no transport
      // diagnostic.
      EXPECT_FALSE(error.diagnostic());
    }
    // Only a reply read in full tells that the server is reachable.
    EXPECT_EQ(answers, c.passes ? 1 : 0);
  }
}

TEST_F(QuillaryRepositoryTest, DeadlinesFailAtTheStageTheyReached) {
  VirtualClock clock;
  auto repository = makeRepository(&clock);
  QuillaryRequestOptions options;
  options.deadline = 12s;
  bool bodyStarted = false;
  options.onProgress = [&bodyStarted](qint64, qint64) { bodyStarted = true; };
  options.progressTotal = 4096;

  ScriptedFailure late = replyWith(200, "{}");
  // Holds the reply back for longer than the 300 ms spent pumping events below, so the call is
  // still waiting for headers when the virtual deadline comes.
  late.delay = 1500ms;
  backend().scriptFailure(kHeadRoute, late);
  // A SharedTask can be polled with isDone() and still be awaited afterwards.
  SharedTask<QByteArray> beforeHeaders(
      repository->request(1, QStringLiteral("/head"), repository->identity(), 4096, options));
  repositorySpinUntil([] { return false; }, 300ms);
  // 11999 ms is one short of the 12 s deadline; the single millisecond after the check reaches it.
  clock.advance(11999ms);
  EXPECT_FALSE(beforeHeaders.isDone());
  clock.advance(1ms);
  try {
    runTask(beforeHeaders);
    ADD_FAILURE() << "no deadline";
  } catch (const QuillaryAccessException& error) {
    EXPECT_EQ(error.code(), "network_failed");
    // No status had arrived, so the diagnostic has none. The body case below reports 200.
    EXPECT_EQ(*error.diagnostic(),
              (QuillaryTransportDiagnostic{QuillaryTransportOperation::head,
                                           QuillaryTransportStage::headers,
                                           QuillaryTransportFailure::deadline, std::nullopt}));
  }

  ScriptedFailure stalled = replyWith(200, std::string(2000, 'x'));
  // Ten of the 2000 bytes arrive and then nothing more, which keeps the call in its body stage.
  stalled.stallAfterBytes = 10;
  backend().scriptFailure(kHeadRoute, stalled);
  SharedTask<QByteArray> inBody(
      repository->request(1, QStringLiteral("/head"), repository->identity(), 4096, options));
  // The deadline must not run out before the first bytes are in, or the failure would name the
  // headers stage.
  repositorySpinUntil([&bodyStarted] { return bodyStarted; });
  // The clock already stands at 12 s. The second call has a deadline of its own, so it takes
  // another full 12 s.
  clock.advance(12s);
  try {
    runTask(inBody);
    ADD_FAILURE() << "no deadline";
  } catch (const QuillaryAccessException& error) {
    EXPECT_EQ(*error.diagnostic(),
              (QuillaryTransportDiagnostic{QuillaryTransportOperation::head,
                                           QuillaryTransportStage::body,
                                           QuillaryTransportFailure::deadline, 200}));
  }
}

TEST_F(QuillaryRepositoryTest, PauseCancelsTheDownloadAndRefusesNewCallsUntilResumed) {
  ScriptedFailure stalled = replyWith(200, std::string(2000, 'x'));
  stalled.stallAfterBytes = 10;
  // This download uses up the script, so the request after the resume gets the backend's own
  // reply.
  stalled.times = 1;
  backend().scriptFailure(kHeadRoute, stalled);
  bool bodyStarted = false;
  QuillaryRequestOptions options;
  options.onProgress = [&bodyStarted](qint64, qint64) { bodyStarted = true; };
  options.progressTotal = 4096;
  SharedTask<QByteArray> download(
      repository().request(1, QStringLiteral("/head"), signedIn(), 4096, options));
  repositorySpinUntil([&bodyStarted] { return bodyStarted; });
  repository().cancelNetworkRequests(true);
  // Cancelling has to finish the task at once, without another turn of the event loop. An ASSERT,
  // because awaiting a download that is still stalled might not return.
  ASSERT_TRUE(download.isDone());
  try {
    runTask(download);
    ADD_FAILURE() << "not cancelled";
  } catch (const QuillaryAccessException& error) {
    EXPECT_EQ(error.code(), "network_failed");
    EXPECT_EQ(error.diagnostic()->failure, QuillaryTransportFailure::cancelled);
    EXPECT_EQ(error.diagnostic()->stage, QuillaryTransportStage::body);
  }
  // A paused repository fails the call without a status and with its own reason, paused, which
  // tells it apart from the cancelled download.
  auto paused = failureOf(repository().request(1, QStringLiteral("/head"), signedIn(), 4096));
  EXPECT_EQ(*paused.diagnostic(),
            (QuillaryTransportDiagnostic{QuillaryTransportOperation::head,
                                         QuillaryTransportStage::headers,
                                         QuillaryTransportFailure::paused, std::nullopt}));
  repository().resumeNetworkRequests();
  EXPECT_FALSE(runTask(repository().request(1, QStringLiteral("/head"), signedIn(), 4096)).isEmpty());
}

TEST_F(QuillaryRepositoryTest, ATokenChangeMidBodyOrADisposedRepositoryEndsTheCall) {
  ScriptedFailure chunked = replyWith(200, std::string(4000, 'x'));
  chunked.chunked = true;
  backend().scriptFailure(kHeadRoute, chunked);
  QuillaryRequestOptions options;
  // The token changes once body bytes have arrived, so the call began with one token and finds
  // another while it is reading.
  options.onProgress = [this](qint64 received, qint64) {
    if (received > 0) credentials_->accessToken = QStringLiteral("another-token");
  };
  options.progressTotal = 4096;
  resetMemoryClears();
  auto changed =
      failureOf(repository().request(1, QStringLiteral("/head"), signedIn(), 4096, options));
  EXPECT_EQ(changed.code(), "authentication_changed");
  // At least one clear is required; the exact number is left open.
  EXPECT_GE(memoryClears(), 1);

  // Removes the script and restores a valid token, so that the next failure can come from
  // dispose() alone.
  backend().clearFailures();
  credentials_->accessToken =
      QString::fromStdString(backend().issueToken(fake_backend::demo::kMemberId));
  // Taken before dispose(), because identity() throws afterwards.
  const QuillaryCredentials current = signedIn();
  repository().dispose();
  auto disposed = failureOf(repository().request(1, QStringLiteral("/head"), current, 4096));
  EXPECT_EQ(disposed.code(), "authentication_changed");
  EXPECT_THROW(repository().identity(), QuillaryAccessException);
}

}  // namespace
}  // namespace talvo
