// The source prefetch service against the fake backend over HTTPS, on a virtual clock for its
// own timers, with a scripted connectivity source, lifecycle and memory pressure.

#include "platform/quillary/talvo_quillary_prefetch.h"

#include "controller/source_memory.h"
#include "fake_backend/backend_state.h"
#include "fake_backend/demo_data.h"
#include "fake_backend/fake_backend.h"
#include "reader_backend_fixture.h"
#include "models/shared_value_helper.h"
#include "platform/quillary/memory_pressure.h"
#include "platform/quillary/quillary_credentials.h"
#include "platform/quillary/quillary_repository.h"
#include "state/user_cubit.h"
#include "storage/preferences.h"
#include "storage/secure_storage.h"
#include "testing/qt_test_support.h"
#include "utils/virtual_clock.h"
#include <QWidget>  // before the environment, whose inline members need it

#include "vexa/ui/environment.h"

#include <gtest/gtest.h>

namespace talvo {
namespace {

using namespace std::chrono_literals;
using fake_backend::FakeBackend;
using testing::pdfOf;
using testing::runTask;
using vexa::ui::AppLifecycleState;
using R = ConnectivityResult;

// Route templates, not concrete paths, are what the request log and the failure scripts are keyed
// by here, so `{id}` stays literal and covers whichever book is fetched.
constexpr const char* kPrefetchSourceRoute = "GET /api/v2/quillary/books/{id}/source";
constexpr int kPrefetchMember = fake_backend::demo::kMemberId;

// The table varies the links while the other arguments stay at their permitting values. The four
// calls after it start from the allowed case, wifi with nothing else in the way, and change one
// other argument at a time, so each of those arguments is shown to block on its own.
TEST(QuillaryPrefetchAllowed, OnlyWifiWithoutAMobileLinkInTheForegroundWithNothingOpen) {
  const struct {
    ConnectivityEvent kinds;
    // Wifi has to be present, and a second kind may veto it: vpn beside wifi is accepted, while
    // mobile or none beside wifi is refused. An empty list counts as no permission.
    bool allowed;
  } links[] = {
      {{R::wifi}, true},           {{R::wifi, R::vpn}, true},   {{R::wifi, R::mobile}, false},
      {{R::ethernet}, false},      {{R::none}, false},          {{}, false},
      {{R::wifi, R::none}, false}, {{R::mobile}, false},        {{R::other}, false},
  };
  for (const auto& link : links)
    EXPECT_EQ(quillaryPrefetchAllowed(true, true, link.kinds, false, 0), link.allowed)
        << link.kinds.size();
  EXPECT_FALSE(quillaryPrefetchAllowed(false, true, {R::wifi}, false, 0));
  EXPECT_FALSE(quillaryPrefetchAllowed(true, false, {R::wifi}, false, 0));
  EXPECT_FALSE(quillaryPrefetchAllowed(true, true, {R::wifi}, true, 0));
  EXPECT_FALSE(quillaryPrefetchAllowed(true, true, {R::wifi}, false, 1));
}

// Answers what the test says the system reports now.
class ScriptedConnectivity final : public ConnectivitySource {
 public:
  // Returns a copy of the current answer without suspending, so a later report() cannot alter a
  // result already handed out.
  QCoro::Task<ConnectivityEvent> checkConnectivity() override { co_return ConnectivityEvent(now); }
  void report(ConnectivityEvent kinds) {
    // Stored before the signal goes out, so a slot that asks again through checkConnectivity()
    // gets the same kinds it was just told about.
    now = kinds;
    emit changed(kinds);
  }
  ConnectivityEvent now;
};

class ManualPressure final : public MemoryPressureSource {
 public:
  Subscription onPressure(std::function<void()> listener) override {
    // ListenerList passes its listeners a pointer argument, which carries nothing here, so the
    // wrapper drops it and calls the plain function. The id ties the returned Subscription to this
    // one listener.
    const auto id = listeners_->add([fn = std::move(listener)](const void*) { fn(); });
    return Subscription(listeners_, id);
  }
  // Notifies on the caller's stack, which is why a test can check enabled() right after it without
  // pumping events.
  void report() { listeners_->notify(nullptr); }

 private:
  std::shared_ptr<ListenerList> listeners_ = std::make_shared<ListenerList>();
};

UserModel member(qint64 id, const std::string& token) {
  UserModel user;
  user.id = id;
  user.token = QString::fromStdString(token);
  return user;
}

// One HTTPS backend serves the whole suite, while the service, its memory, clock, preferences and
// signed-in member are new for each test. Tests drive the service by changing what its sources
// report, by advancing the virtual clock, or by scripting backend failures. They then judge it by
// enabled(), candidates(), the entries held in memory and the backend's request log. Changes to a
// book's source stay in the shared backend, so a test that needs a certain source sets it up
// itself through bookWithSource().
class TalvoPrefetchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::ensureApp();
    backend_ = new FakeBackend();
    backend_->start();
    backend_->withState([](fake_backend::BackendState& s) {
      openable_ = testing::openableBooks(s, kPrefetchMember);
    });
    // Tests index books 0, 1 and 2 through bookWithSource(), so fewer than three openable books
    // would make their at() calls throw.
    ASSERT_GE(openable_.size(), 3u);
  }
  static void TearDownTestSuite() {
    backend_->stop();
    delete backend_;
  }

  void SetUp() override {
    // The backend outlives each test, so a failure script left unused or an old log entry would
    // otherwise leak into the next test's behaviour and counts.
    backend().clearFailures();
    backend().clearRequestLog();
    SharedValueHelper::init(preferences_, std::make_shared<MemorySecureStorage>());
    token_ = backend().issueToken(kPrefetchMember);
    runTask(users_.onSaveUser(member(kPrefetchMember, token_)));
    environment_.setLifecycleState(AppLifecycleState::resumed);
    connectivity_.now = {R::wifi};
    TalvoQuillaryPrefetchSources sources;
    // The service gets plain pointers to fixture members here, so it must be destroyed before
    // them. TearDown() resets it explicitly, and its late place in the member list gives the same
    // order.
    sources.connectivity = &connectivity_;
    sources.users = &users_;
    sources.environment = &environment_;
    sources.pressure = &pressure_;
    sources.memory = memory_;
    // Evaluated on every call rather than captured once, so a sign-out or a change of member is
    // seen by the next request without rebuilding the service.
    sources.credentials = [this] { return quillaryCredentialsOf(users_.state()); };
    sources.preferences = [this] { return preferences_; };
    sources.apiBase = apiBase();
    sources.extraCaFile = QString::fromStdString(FakeBackend::testCaFile());
    // The same virtual clock serves as timer source and as time of day. One advance() therefore
    // moves both, and timestamps written by the service can be compared exactly.
    sources.timers = &clock_;
    sources.clock = &clock_;
    service_ = std::make_unique<TalvoQuillaryPrefetch>(std::move(sources));
  }
  void TearDown() override {
    // The service goes first, while the shared preferences and the sources it points to still
    // exist.
    service_.reset();
    SharedValueHelper::reset();
  }

  static QString apiBase() {
    return QString::fromStdString(backend().origin()) + QStringLiteral("/api/v2/");
  }
  // An openable object book whose source is `size` bytes.
  Books bookWithSource(size_t index, qint64 size, char fill = 'p') {
    Books book;
    book.id = openable_.at(index);
    book.name = QStringLiteral("Book");
    book.canOpen = true;
    // The book is moved to object storage before its source is replaced, so the new bytes belong
    // to the object version that the reader will be given.
    backend().moveReaderToObjects("book", int(book.id), kPrefetchMember);
    // The fill character makes the contents of different books distinguishable, and `size` is the
    // full length of the PDF rather than of its filler.
    backend().replaceReaderSource("book", int(book.id), kPrefetchMember, pdfOf(size, fill));
    return book;
  }
  int sourceRequests() const {
    int count = 0;
    // The comparison yields 0 or 1, so requests on other routes, such as opening the book, add
    // nothing to the count.
    for (const auto& entry : backend().requestLog()) count += entry.route == kPrefetchSourceRoute;
    return count;
  }
  // Lets the queue's 2 s pass and the network answer.
  void runQueue(std::function<bool()> until = {}) {
    // The virtual clock covers the service's own delay, but the HTTPS exchange runs in real time.
    // That is why real event pumping follows: up to 10 s for a condition, or a flat 300 ms when
    // the caller names none.
    clock_.advance(2s);
    if (until)
      EXPECT_TRUE(testing::pumpUntil(until, 10s));
    else
      testing::pumpFor(300ms);
  }

  static FakeBackend& backend() { return *backend_; }

  std::shared_ptr<MemoryPreferencesStore> preferences_ = std::make_shared<MemoryPreferencesStore>();
  std::string token_;
  UserCubit users_;
  vexa::ui::Environment environment_;
  ScriptedConnectivity connectivity_;
  ManualPressure pressure_;
  VirtualClock clock_;
  std::shared_ptr<quillary_vexa::QuillarySourceMemory> memory_ =
      std::make_shared<quillary_vexa::QuillarySourceMemory>();
  // Declared after the sources it points into, because members are destroyed in reverse order.
  std::unique_ptr<TalvoQuillaryPrefetch> service_;
  static inline FakeBackend* backend_ = nullptr;
  static inline std::vector<int> openable_;
};

// The service downloads into `memory_`, and a separate repository then opens the same book over
// that same memory. The shared object is the only link between the two, so a source that arrives
// without a source request must have come from the prefetch.
TEST_F(TalvoPrefetchTest, APrefetchedBookOpensWithoutDownloadingItsSource) {
  const Books book = bookWithSource(0, 5000);
  service_->start();
  runTask(connectivity_.checkConnectivity());
  service_->offerBooks({book});
  // One retained entry shows that the download has finished and been stored, which a logged
  // request alone would not prove.
  runQueue([this] { return memory_->retainedEntries() == 1; });
  EXPECT_EQ(sourceRequests(), 1);

  backend().clearRequestLog();
  QuillaryRepositorySettings settings;
  settings.sourceMemory = memory_;
  settings.extraCaFile = QString::fromStdString(FakeBackend::testCaFile());
  QuillaryRepository reader(QUrl(apiBase()), [this] { return quillaryCredentialsOf(users_.state()); },
                            settings);
  const QuillaryRemoteDocument document = runTask(reader.open(int(book.id)));
  // Opening the book makes requests of its own. Clearing the log here leaves just those caused by
  // source(), so the expected size of 1 is exact.
  backend().clearRequestLog();
  const QByteArray bytes = runTask(reader.source(document));
  EXPECT_EQ(bytes.toStdString(), pdfOf(5000, 'p'));
  EXPECT_EQ(sourceRequests(), 0);
  EXPECT_EQ(backend().requestLog().size(), 1u);  // the head re-check only
  reader.dispose();
}

TEST_F(TalvoPrefetchTest, OnlyTheFirstSixOpenableServerBooksAreOffered) {
  QList<Books> books;
  for (qint64 id = 101; id <= 110; ++id) {
    Books b;
    b.id = id;
    b.canOpen = true;
    books.append(b);
  }
  // Books 101 to 104 are each ruled out for a different reason: not openable, local annotations, a
  // local PDF, and an id of 0. That leaves 105 to 110, six candidates in the order they were
  // offered.
  books[0].canOpen = false;
  books[1].annotationOwnership = BookAnnotationOwnership::local;
  books[2].pdfTransport = BookPdfTransport::local;
  books[3].id = 0;
  service_->offerBooks(books);  // starts the service
  EXPECT_TRUE(service_->started());
  EXPECT_EQ(service_->candidates(), (std::vector<int64_t>{105, 106, 107, 108, 109, 110}));
}

TEST_F(TalvoPrefetchTest, AnOpenReaderPausesAndCancelsADownloadThatIsTriedAgainLater) {
  const Books book = bookWithSource(1, 6000, 'r');
  fake_backend::ScriptedFailure stall;
  // The first response stops after 100 of the 6000 bytes, which keeps the download in flight for
  // as long as the test needs. With `times` at 1 the retry gets a normal answer.
  stall.stallAfterBytes = 100;
  stall.times = 1;
  backend().scriptFailure(kPrefetchSourceRoute, stall);
  service_->start();
  service_->offerBooks({book});
  runQueue([this] { return sourceRequests() == 1; });
  testing::pumpFor(100ms);
  EXPECT_TRUE(service_->enabled());

  std::function<void()> release = service_->acquireReader();
  EXPECT_FALSE(service_->enabled());
  testing::pumpFor(300ms);
  // Nothing is retained from the interrupted download: a source is either held whole or not at
  // all.
  EXPECT_EQ(memory_->retainedEntries(), 0);
  // Holds overlap: two readers are open, the first release leaves one, and its repeat must not
  // take away the second's. If it did, enabled() would already be true before second() runs.
  std::function<void()> second = service_->acquireReader();
  release();
  release();  // a second call of the same release changes nothing
  EXPECT_FALSE(service_->enabled());
  second();
  EXPECT_TRUE(service_->enabled());
  // The cancelled book was not marked as tried: it is fetched now.
  runQueue([this] { return memory_->retainedEntries() == 1; });
  // One request is the stalled attempt and the other is the retry that succeeded.
  EXPECT_EQ(sourceRequests(), 2);

  // A release from before a stop and start changes nothing.
  std::function<void()> stale = service_->acquireReader();
  service_->stop();
  EXPECT_EQ(memory_->retainedEntries(), 0);
  service_->start();
  testing::pumpFor(50ms);
  // This hold belongs to the new run. Were the stale release counted against it, no reader would
  // seem to be open and prefetching would resume under an open reader.
  std::function<void()> current = service_->acquireReader();
  stale();
  EXPECT_FALSE(service_->enabled());
  current();
  EXPECT_TRUE(service_->enabled());
}

// Pressure acts as a latch. A new connectivity report does not clear it, nor does going inactive,
// and neither does reaching hidden by itself. Returning to resumed after hidden clears it.
TEST_F(TalvoPrefetchTest, MemoryPressureHoldsUntilTheAppLeftTheForegroundAndCameBack) {
  service_->start();
  testing::pumpFor(50ms);
  ASSERT_TRUE(service_->enabled());
  pressure_.report();
  EXPECT_FALSE(service_->enabled());
  connectivity_.report({R::wifi, R::vpn});
  EXPECT_FALSE(service_->enabled());
  environment_.setLifecycleState(AppLifecycleState::inactive);  // still the foreground
  EXPECT_FALSE(service_->enabled());
  environment_.setLifecycleState(AppLifecycleState::hidden);
  EXPECT_FALSE(service_->enabled());
  environment_.setLifecycleState(AppLifecycleState::resumed);
  EXPECT_TRUE(service_->enabled());

  // Links, unlike pressure, leave no latch: the latest report decides, so plain wifi enables
  // prefetching again at once.
  connectivity_.report({R::wifi, R::mobile});
  EXPECT_FALSE(service_->enabled());
  connectivity_.report({R::ethernet});
  EXPECT_FALSE(service_->enabled());
  connectivity_.report({R::wifi});
  EXPECT_TRUE(service_->enabled());
}

// Calls the repository's prefetch directly, without the service, so the queue and the connectivity
// rules play no part. The result tells whether the source is now held, not whether it was
// downloaded.
TEST_F(TalvoPrefetchTest, OnlySourcesThatFitTheFreeRoomAreFetched) {
  const qint64 mib = 1024 * 1024;
  // One byte over the whole budget, so it is refused even though the memory is still empty.
  const Books huge = bookWithSource(0, quillary_vexa::QuillarySourceMemory::kByteBudget + 1);
  const Books medium = bookWithSource(1, 13 * mib, 'm');
  const Books small = bookWithSource(2, 3000, 's');
  QuillaryRepositorySettings settings;
  settings.sourceMemory = memory_;
  settings.extraCaFile = QString::fromStdString(FakeBackend::testCaFile());
  QuillaryRepository repository(QUrl(apiBase()),
                                [this] { return quillaryCredentialsOf(users_.state()); }, settings);
  EXPECT_FALSE(runTask(repository.prefetchSource(int(huge.id), CancelToken())));
  // With 20 MiB held, the 13 MiB book is refused while the 3000-byte one still goes in. The
  // current generation is passed along with the bytes so that they count as belonging to the
  // present contents.
  memory_->put(QStringLiteral("held"), QByteArray(20 * mib, 'h'), memory_->generation());
  EXPECT_FALSE(runTask(repository.prefetchSource(int(medium.id), CancelToken())));
  // Both refusals came before any source request, so the size is weighed without downloading the
  // file.
  EXPECT_EQ(sourceRequests(), 0);
  EXPECT_TRUE(runTask(repository.prefetchSource(int(small.id), CancelToken())));
  EXPECT_EQ(sourceRequests(), 1);
  // Held already: no new download, still prepared.
  EXPECT_TRUE(runTask(repository.prefetchSource(int(small.id), CancelToken())));
  EXPECT_EQ(sourceRequests(), 1);
  // Two held: nothing more, not even a small one.
  memory_->clear();
  memory_->put(QStringLiteral("a"), QByteArray(10, 'a'), memory_->generation());
  memory_->put(QStringLiteral("b"), QByteArray(10, 'b'), memory_->generation());
  // Just 20 bytes are held at this point, so it is the number of entries that refuses the book,
  // not the room left.
  EXPECT_FALSE(runTask(repository.prefetchSource(int(small.id), CancelToken())));
  EXPECT_EQ(sourceRequests(), 1);
  // A cancelled token fails the call before any download.
  CancelToken cancelled;
  cancelled.cancel(QStringLiteral("Prefetch paused"));
  // Emptied first, so that neither a full memory nor a held copy could settle the call before the
  // cancelled token does.
  memory_->clear();
  EXPECT_THROW(runTask(repository.prefetchSource(int(small.id), cancelled)),
               QuillaryAccessException);
  EXPECT_EQ(sourceRequests(), 1);
  repository.dispose();
}

TEST_F(TalvoPrefetchTest, ASignOutDropsEverythingAndTheNextMemberBringsItsOwnHistory) {
  const Books book = bookWithSource(2, 4000, 'q');
  // History entries are triples of book id, times opened and last opening in milliseconds, stored
  // under a key that ends in the member's id. Book 77 leads 78 both in count and in time.
  preferences_->setString(QStringLiteral("quillary_recent_2"), QStringLiteral("[[77,3,100],[78,1,50]]"));
  service_->start();
  service_->recordOpened(book.id);
  // A first opening gives a count of 1, stamped with the virtual clock's time. That clock has not
  // moved, so the whole text can be compared.
  EXPECT_EQ(preferences_->getString(QStringLiteral("quillary_recent_%1").arg(kPrefetchMember)),
            QStringLiteral("[[%1,1,%2]]").arg(book.id).arg(clock_.now().toMSecsSinceEpoch()));
  EXPECT_EQ(service_->candidates(), std::vector<int64_t>{book.id});
  runQueue([this] { return memory_->retainedEntries() == 1; });

  // Sign-out takes effect while the task runs: the held sources, the candidates and the permission
  // are checked with no further pumping.
  runTask(users_.onDeleteUser());
  EXPECT_EQ(memory_->retainedEntries(), 0);
  EXPECT_FALSE(service_->enabled());
  EXPECT_TRUE(service_->candidates().empty());
  service_->recordOpened(5);  // signed out: nothing is recorded
  EXPECT_TRUE(service_->candidates().empty());

  // The candidates now come from the preset history of member 2 and no longer contain the first
  // member's book. The clock is not advanced again, so the invented token is not put to use by the
  // queue.
  runTask(users_.onSaveUser(member(2, "token-of-two")));
  EXPECT_EQ(service_->candidates(), (std::vector<int64_t>{77, 78}));
  EXPECT_TRUE(service_->enabled());
}

}  // namespace
}  // namespace talvo
