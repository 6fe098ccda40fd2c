// Source downloads and the source memory against the fake backend over HTTPS.

#include "platform/quillary/quillary_repository.h"

#include "controller/source_memory.h"
#include "fake_backend/backend_state.h"
#include "fake_backend/demo_data.h"
#include "fake_backend/fake_backend.h"
#include "reader_backend_fixture.h"
#include "testing/qt_test_support.h"
#include "utils/crypto.h"
#include "utils/json.h"
#include "utils/shared_task.h"
#include "utils/virtual_clock.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace talvo {
namespace {

using namespace std::chrono_literals;
using fake_backend::FakeBackend;
using fake_backend::ScriptedFailure;
using testing::pdfOf;
using testing::runTask;

// Downloads book sources through QuillaryRepository and checks the bytes, error codes, progress
// reports and requests that result, with one fake backend shared by the whole suite. A test
// usually writes its own source to the backend, opens the book so that the document names that
// source's hash and size, and only then scripts how the route misbehaves. Repositories built in
// one test share one source memory, whose entry count tells whether a download was kept. Tests
// about time-outs move a virtual clock by hand while the bytes travel in real time.
constexpr const char* kSourceRoute = "GET /api/v2/quillary/books/{id}/source";
constexpr int kSourceMember = fake_backend::demo::kMemberId;

// Turns a refusal into its code so that it can be compared as text; "(accepted)" stands for no
// exception at all. Only QuillaryAccessException is caught, so an exception of another type leaves
// the helper and fails the test.
template <typename F>
QString sourceCodeOf(F&& action) {
  try {
    action();
  } catch (const QuillaryAccessException& error) {
    return error.code();
  }
  return QStringLiteral("(accepted)");
}

// The backend and the list of books live as long as the suite, while credentials, memory and
// repository belong to the fixture object, which GoogleTest builds anew for each test. Every test
// therefore starts with an empty source memory.
class QuillarySourceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::ensureApp();
    backend_ = new FakeBackend();
    backend_->start();
    backend_->withState([](fake_backend::BackendState& s) {
      // openable_ is static, so this lambda can fill it without a capture, and the tests need not
      // read the backend's state again.
      openable_ = testing::openableBooks(s, kSourceMember);
    });
  }
  static void TearDownTestSuite() {
    backend_->stop();
    delete backend_;
  }

  void SetUp() override {
    // The backend outlives a test, so a script left over from the previous one would otherwise
    // answer this test's requests.
    backend().clearFailures();
    credentials_ = QuillaryCredentials{QString::number(kSourceMember),
                                       QString::fromStdString(backend().issueToken(kSourceMember))};
    QuillaryRepositorySettings settings;
    settings.sourceMemory = memory_;
    settings.extraCaFile = QString::fromStdString(FakeBackend::testCaFile());
    // The callback reads credentials_ when it is called, not when the repository is built. A test
    // can thus swap the token later and keep the same repository.
    books_ = std::make_unique<QuillaryRepository>(
        QUrl(QString::fromStdString(backend().origin()) + QStringLiteral("/api/v2/")),
        [this] { return credentials_; }, settings);
  }

  // An object document (one head request re-authorises a cached source) with `pdf`.
  QuillaryRemoteDocument objectDocument(int index, const std::string& pdf) {
    // Each test writes its own source first, so books may be shared between tests.
    const int book = openable_.at(size_t(index) % openable_.size());
    // The index wraps around the list: with six books, index 7 gives the second one. The list must
    // not be empty, since its size is the divisor.
    backend().moveReaderToObjects("book", book, kSourceMember);
    backend().replaceReaderSource("book", book, kSourceMember, pdf);
    // Opened last, because the document has to carry the hash and size of the source written just
    // above.
    return runTask(books_->open(book));
  }

  // The reply is a plain 200 with the given body, so as far as HTTP goes it succeeded, and only
  // the repository's own checks can turn it down.
  static ScriptedFailure replyBody(std::string body) {
    ScriptedFailure reply;
    reply.status = 200;
    reply.body = std::move(body);
    return reply;
  }

  // Lists the requests with their real paths, such as "GET /api/v2/quillary/books/12/source". The
  // log's route field holds the pattern with {id} instead, which is what kSourceRoute is compared
  // with.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& entry : backend().requestLog()) out.push_back(entry.method + " " + entry.path);
    return out;
  }

  // A repository whose time-outs run on `clock`, so that the test says when time passes.
  std::unique_ptr<QuillaryRepository> repositoryOn(VirtualClock& clock) {
    QuillaryRepositorySettings settings;
    // The same memory as books_ uses, so retainedEntries() also counts what this repository
    // stores.
    settings.sourceMemory = memory_;
    settings.extraCaFile = QString::fromStdString(FakeBackend::testCaFile());
    // Only the address is handed over, so the clock must outlive the repository. The tests declare
    // the clock first, and locals are destroyed in reverse order.
    settings.timers = &clock;
    return std::make_unique<QuillaryRepository>(
        QUrl(QString::fromStdString(backend().origin()) + QStringLiteral("/api/v2/")),
        [this] { return credentials_; }, settings);
  }

  static FakeBackend& backend() { return *backend_; }

  std::optional<QuillaryCredentials> credentials_;
  // Shared ownership lets a timer callback hold the memory by itself while it waits to clear it.
  std::shared_ptr<quillary_vexa::QuillarySourceMemory> memory_ =
      std::make_shared<quillary_vexa::QuillarySourceMemory>();
  std::unique_ptr<QuillaryRepository> books_;
  static inline FakeBackend* backend_ = nullptr;
  static inline std::vector<int> openable_;
};

TEST_F(QuillarySourceTest, DownloadsAreVerifiedAgainstTheManifest) {
  const std::string pdf = pdfOf(4000, 'p');
  const QuillaryRemoteDocument document = objectDocument(0, pdf);
  std::string badHeader = pdf;
  // Index 4 is the dash of "%PDF-". The length stays at 4000 bytes, so the size alone cannot give
  // this body away.
  badHeader[4] = '_';
  const struct {
    const char* name;
    std::string body;
    const char* code;
  } cases[] = {
      {"one byte short", pdf.substr(0, pdf.size() - 1), "source_integrity"},
      {"one byte long", pdf + "x", "response_too_large"},
      {"fifth byte", badHeader, "source_integrity"},
      {"other bytes", pdfOf(4000, 'q'), "source_integrity"},
  };
  // A body of 3999 bytes fails as source_integrity, but one of 4001 has a code of its own,
  // response_too_large, because it goes past the size the document names.
  for (const auto& c : cases) {
    backend().scriptFailure(kSourceRoute, replyBody(c.body));
    EXPECT_EQ(sourceCodeOf([&] { runTask(books_->source(document)); }), c.code) << c.name;
    // A refused body must leave nothing behind, or a later open could be served from it.
    EXPECT_EQ(memory_->retainedEntries(), 0) << c.name;
  }
  // Without the scripts the backend sends the real source, which shows that the refusals came from
  // the bodies and not from the document.
  backend().clearFailures();
  const QByteArray bytes = runTask(books_->source(document));
  EXPECT_EQ(bytes.toStdString(), pdf);
  EXPECT_EQ(memory_->retainedEntries(), 1);

  // The bytes the server sent must be the file the manifest named, down to its header.
  const QuillaryRemoteDocument dashless = objectDocument(1, "%PDF_" + std::string(100, 'z'));
  // The backend names this very file, so its size and hash agree with the document, and the
  // missing dash is the only thing left to refuse.
  EXPECT_EQ(sourceCodeOf([&] { runTask(books_->source(dashless)); }), "source_integrity");

  // The source of this document is in memory by now, yet the altered copies are still refused: a
  // cached source does not get round the checks of kind and member.
  QuillaryRemoteDocument note = document;
  note.kind = QuillaryDocumentKind::note;
  EXPECT_EQ(sourceCodeOf([&] { runTask(books_->source(note)); }), "document_kind_mismatch");
  QuillaryRemoteDocument stranger = document;
  stranger.memberId = QStringLiteral("2");
  EXPECT_EQ(sourceCodeOf([&] { runTask(books_->source(stranger)); }), "authentication_changed");
}

TEST_F(QuillarySourceTest, ASecondOpenIsServedFromMemoryAfterOneHeadRequest) {
  const std::string pdf = pdfOf(3000, 'r');
  const QuillaryRemoteDocument document = objectDocument(2, pdf);
  std::vector<std::pair<qint64, qint64>> progress;
  auto record = [&progress](qint64 received, qint64 total) { progress.emplace_back(received, total); };
  int verifying = 0;
  runTask(books_->source(document, record, [&verifying] { ++verifying; }));
  // Fatal on failure, because front() and back() below need a filled list.
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.front(), (std::pair<qint64, qint64>(0, 3000)));
  EXPECT_EQ(progress.back(), (std::pair<qint64, qint64>(3000, 3000)));
  // Equal neighbours are allowed; the count may pause but must not fall.
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i].first, progress[i - 1].first);
  EXPECT_EQ(verifying, 1);

  backend().clearRequestLog();
  progress.clear();
  verifying = 0;
  const QByteArray again = runTask(books_->source(document, record, [&verifying] { ++verifying; }));
  EXPECT_EQ(again.toStdString(), pdf);
  const std::string head =
      "GET /api/v3/quillary/books/" + std::to_string(document.bookId) + "/head";
  // Comparing the whole log proves that the head was the only request and that no source was
  // fetched along with it.
  EXPECT_EQ(paths(), std::vector<std::string>{head});
  // A hit reports once, already complete, and skips the verifying callback, so a progress bar sees
  // 3000 of 3000 straight away.
  EXPECT_EQ(progress, (std::vector<std::pair<qint64, qint64>>{{3000, 3000}}));
  EXPECT_EQ(verifying, 0);

  // The prefetch service reads the head itself: a preauthorised hit sends nothing.
  backend().clearRequestLog();
  QuillarySourceOptions preauthorized;
  preauthorized.preauthorized = true;
  EXPECT_EQ(runTask(books_->loadSource(document.bookId, document.memberId, document.sourceSha256,
                                       document.sourceBytes, preauthorized))
                .toStdString(),
            pdf);
  EXPECT_TRUE(paths().empty());

  // Another token is another key: the source is downloaded again.
  credentials_->accessToken = QString::fromStdString(backend().issueToken(kSourceMember));
  backend().clearRequestLog();
  // The member is unchanged, so the document itself is still accepted; only the lookup in memory
  // misses.
  runTask(books_->source(document));
  // Only the last request is pinned down: it has to be the download, not a head check.
  EXPECT_EQ(paths().back(),
            "GET /api/v2/quillary/books/" + std::to_string(document.bookId) + "/source");
}

TEST_F(QuillarySourceTest, ACachedSourceTheHeadNoLongerNamesIsAConflict) {
  const QuillaryRemoteDocument document = objectDocument(3, pdfOf(2000, 's'));
  runTask(books_->source(document));
  ASSERT_EQ(memory_->retainedEntries(), 1);
  // The new source has the same 2000 bytes in length, so only its hash can show that the cached
  // one is out of date.
  backend().replaceReaderSource("book", document.bookId, kSourceMember, pdfOf(2000, 't'));
  EXPECT_EQ(sourceCodeOf([&] { runTask(books_->source(document)); }), "revision_conflict");
  // The conflict also drops the entry, so the outdated bytes cannot be offered again.
  EXPECT_EQ(memory_->retainedEntries(), 0);
}

TEST_F(QuillarySourceTest, AClearDuringReauthorisationInvalidatesTheCachedSource) {
  const QuillaryRemoteDocument document = objectDocument(4, pdfOf(2000, 'u'));
  runTask(books_->source(document));
  ASSERT_EQ(memory_->retainedEntries(), 1);
  ScriptedFailure slowHead;
  // The clear comes at 100 ms and the head's answer at 400 ms, so the memory is emptied while the
  // request is still under way. This repository was given no virtual clock, so these are real
  // milliseconds.
  slowHead.delay = 400ms;
  backend().scriptFailure("GET /api/v3/quillary/books/{id}/head", slowHead);
  QTimer::singleShot(100ms, [memory = memory_] { memory->clear(); });
  // The bytes were in memory when the call began, but they are not handed out once a clear has
  // come in between.
  EXPECT_EQ(sourceCodeOf([&] { runTask(books_->source(document)); }), "source_memory_invalidated");
  EXPECT_EQ(memory_->retainedEntries(), 0);

  // A download that overlaps a clear stores nothing.
  backend().clearFailures();
  ScriptedFailure slowSource;
  slowSource.delay = 400ms;
  backend().scriptFailure(kSourceRoute, slowSource);
  QTimer::singleShot(100ms, [memory = memory_] { memory->clear(); });
  // The caller still gets all 2000 bytes; the clear only keeps them from being stored.
  EXPECT_EQ(runTask(books_->source(document)).size(), 2000);
  EXPECT_EQ(memory_->retainedEntries(), 0);
}

TEST_F(QuillarySourceTest, ACancelledPrefetchIsRefusedAfterItsDownload) {
  const QuillaryRemoteDocument document = objectDocument(5, pdfOf(2000, 'v'));
  QuillarySourceOptions options;
  CancelToken token;
  options.cancelToken = token;
  // Cancels at the moment verification begins, when the download itself is over. The copies of the
  // token share one state, so cancelling the lambda's copy reaches the one in options; the lambda
  // is mutable because cancel() acts on its captured copy.
  options.onVerifying = [token]() mutable { token.cancel(); };
  EXPECT_EQ(sourceCodeOf([&] {
              runTask(books_->loadSource(document.bookId, document.memberId,
                                         document.sourceSha256, document.sourceBytes, options));
            }),
            "prefetch_cancelled");
  // The source was good, so without the cancellation it would have been stored.
  EXPECT_EQ(memory_->retainedEntries(), 0);
}

// A link that brings the book slowly but steadily: two virtual seconds pass for every 100 ms of
// it, far past any fixed limit a book of this size was once given (39 s), and the book arrives.
TEST_F(QuillarySourceTest, ASlowLinkBringsTheWholeBookWhileItsBytesKeepComing) {
  VirtualClock clock;
  std::unique_ptr<QuillaryRepository> slow = repositoryOn(clock);
  const std::string pdf = pdfOf(600000, 'x');
  const QuillaryRemoteDocument document = objectDocument(6, pdf);
  ScriptedFailure link;
  // 600000 bytes at 150000 a second take about 4 real seconds. That makes some 40 rounds of 100 ms
  // below, or about 80 virtual seconds.
  link.bytesPerSecond = 150000;
  backend().scriptFailure(kSourceRoute, link);
  qint64 received = 0;
  // A shared task can be polled with isDone() while the loop runs and still give its result
  // through toTask() afterwards.
  SharedTask<QByteArray> loading(
      slow->source(document, [&received](qint64 done, qint64) { received = done; }));
  // Virtual time stands still until the first bytes arrive, so connecting does not count against
  // the time-out.
  ASSERT_TRUE(testing::pumpUntil([&] { return received > 0 || loading.isDone(); }, 20s))
      << "the download did not begin";
  std::chrono::milliseconds passed{0};
  while (!loading.isDone() && passed < 600s) {
    // Bytes are let in before the clock moves, so each jump of 2 s follows a chance for progress.
    // The loop gives up after 300 rounds.
    testing::pumpFor(100ms);
    clock.advance(2s);
    passed += 2s;
  }
  ASSERT_TRUE(loading.isDone()) << "the download never ended";
  // Guards the test itself: a download finished within 30 rounds would prove nothing about slow
  // links.
  EXPECT_GT(passed, 60s) << "the link was not slow enough to show anything";
  EXPECT_EQ(runTask(loading.toTask()).toStdString(), pdf);
}

// A download that stops coming ends as stalled; the next attempt asks for the rest only, and the
// book is verified whole.
TEST_F(QuillarySourceTest, AStalledDownloadEndsAndTheNextAttemptResumesWhereItStopped) {
  VirtualClock clock;
  std::unique_ptr<QuillaryRepository> stalling = repositoryOn(clock);
  const std::string pdf = pdfOf(300000, 'y');
  const QuillaryRemoteDocument document = objectDocument(7, pdf);
  ScriptedFailure stall;
  stall.stallAfterBytes = 120000;
  // The script applies once, so the second attempt gets an ordinary reply.
  stall.times = 1;
  backend().scriptFailure(kSourceRoute, stall);
  qint64 received = 0;
  SharedTask<QByteArray> loading(
      stalling->source(document, [&received](qint64 done, qint64) { received = done; }));
  // Waits for all 120000 bytes, because the range asked for later starts exactly where they end.
  ASSERT_TRUE(testing::pumpUntil([&] { return received >= 120000 || loading.isDone(); }, 20s))
      << "the first bytes did not come";
  // Moves at most 120 virtual seconds in four steps, and after each gives the failure up to 2 real
  // seconds to come through.
  for (int i = 0; i < 4 && !loading.isDone(); ++i) {
    clock.advance(30s);
    testing::pumpUntil([&] { return loading.isDone(); }, 2s);
  }
  ASSERT_TRUE(loading.isDone()) << "a stalled download went on";
  EXPECT_EQ(sourceCodeOf([&] { runTask(loading.toTask()); }), "network_failed");
  // The held part does not count as an entry, though the next attempt builds on it.
  EXPECT_EQ(memory_->retainedEntries(), 0);

  backend().clearRequestLog();
  std::vector<qint64> progress;
  const QByteArray bytes = runTask(
      stalling->source(document, [&progress](qint64 done, qint64) { progress.push_back(done); }));
  EXPECT_EQ(bytes.toStdString(), pdf);
  std::vector<fake_backend::LoggedRequest> sources;
  for (const auto& entry : backend().requestLog())
    if (entry.route == kSourceRoute) sources.push_back(entry);
  ASSERT_EQ(sources.size(), 1u);
  // Offsets count from zero: bytes 0 to 119999 are held, so the request starts at 120000 and
  // 180000 bytes remain. Status 206 confirms that the server sent a part, not the whole file.
  EXPECT_EQ(sources[0].header("Range").value_or("(none)"), "bytes=120000-");
  EXPECT_EQ(sources[0].status, 206);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), 120000);  // the bar goes on from what was held
  EXPECT_EQ(memory_->retainedEntries(), 1);

  // What a failed check leaves is never taken up: the next download starts afresh.
  backend().clearFailures();
  backend().scriptFailure(kSourceRoute, stall);
  QuillaryRemoteDocument other = objectDocument(8, pdfOf(300000, 'z'));
  SharedTask<QByteArray> cut(
      stalling->source(other, [&received](qint64 done, qint64) { received = done; }));
  // The first download left this at 120000 or more, which would end the wait below at once.
  received = 0;
  ASSERT_TRUE(testing::pumpUntil([&] { return received >= 120000 || cut.isDone(); }, 20s));
  for (int i = 0; i < 4 && !cut.isDone(); ++i) {
    clock.advance(30s);
    testing::pumpUntil([&] { return cut.isDone(); }, 2s);
  }
  ASSERT_TRUE(cut.isDone());
  // The new file has the same length, so a resumed download would reach the right size with 'z'
  // and 'w' bytes mixed.
  backend().replaceReaderSource("book", other.bookId, kSourceMember, pdfOf(300000, 'w'));
  EXPECT_EQ(sourceCodeOf([&] { runTask(stalling->source(other)); }), "revision_conflict");
  // The refused attempt may have asked for a range itself, so the log is emptied before the fresh
  // download is judged.
  backend().clearRequestLog();
  // The old document still names the replaced file; only a new open gives the hash that the next
  // download must match.
  const QuillaryRemoteDocument renewed = runTask(stalling->open(other.bookId));
  EXPECT_EQ(runTask(stalling->source(renewed)).toStdString(), pdfOf(300000, 'w'));
  for (const auto& entry : backend().requestLog())
    if (entry.route == kSourceRoute)
      EXPECT_FALSE(entry.header("Range")) << "a range of another file";
}

TEST_F(QuillarySourceTest, TheMemoryKeyHashesTheWholeIdentity) {
  const QuillaryCredentials credentials{QStringLiteral("1"), QStringLiteral("secret-token")};
  const QString key = books_->sourceKey(credentials, 9, QString(64, u'a'), 5000);
  // The order of the parts and their JSON types are part of the key: the size is a number, while
  // the member id is text.
  const QByteArray expected =
      writeJsonBytes(Json::array({books_->apiBase().toString().toStdString(), "1", "secret-token",
                                  "book:9", std::string(64, 'a'), 5000}));
  EXPECT_EQ(key, hexSha256(expected));
  // The token goes into the hash only, so the key can be held or printed without showing it.
  EXPECT_FALSE(key.contains(QStringLiteral("secret")));
  EXPECT_NE(key, books_->sourceKey({QStringLiteral("1"), QStringLiteral("other")}, 9,
                                   QString(64, u'a'), 5000));
}

}  // namespace
}  // namespace talvo
