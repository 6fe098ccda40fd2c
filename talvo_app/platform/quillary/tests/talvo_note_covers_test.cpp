// Sealed note covers per member (image checks, file sizes, binding to the note and the
// account, storage faults) and the recorder that captures them on a virtual clock.

#include "platform/quillary/talvo_note_cover_recorder.h"
#include "platform/quillary/talvo_note_cover_store.h"

#include "controller/state.h"
#include "storage/secure_storage.h"
#include "testing/qt_test_support.h"
#include "utils/exceptions.h"
#include "utils/shared_task.h"
#include "utils/virtual_clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace talvo {
namespace {

using namespace std::chrono_literals;
using testing::runTask;

// Drives the cover store over a temporary folder and an in-memory key storage, and the recorder
// over scripted hooks and a virtual clock. The pictures are only the 8-byte PNG signature plus
// filler, so a length and a fill character tell them apart. Store tests change the credentials,
// the saved key or the rename step through their fixture, then look at files, errors and change
// notices. Recorder tests move the revision, call the recorder and advance the clock by hand, so
// no test waits in real time.
QByteArray png(qsizetype size, char fill = 'p') {
  QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
  if (size > 8) bytes.append(QByteArray(size - 8, fill));
  return bytes.left(size);
}

// The secure storage, counting reads and running a hook before each one.
class WatchedStorage final : public SecureStorage {
 public:
  // The hook runs before the inner storage is asked, so a test can change the account while the
  // store is in the middle of fetching its key.
  QCoro::Task<std::optional<QString>> read(QString key) override {
    ++reads;
    if (beforeRead) beforeRead();
    co_return co_await inner.read(key);
  }
  QCoro::Task<void> write(QString key, QString value) override {
    co_await inner.write(key, value);
  }
  QCoro::Task<void> remove(QString key) override { co_await inner.remove(key); }

  // Tests plant, inspect and remove keys here directly, which leaves the count and the hook alone.
  MemorySecureStorage inner;
  int reads = 0;
  std::function<void()> beforeRead;
};

// Runs the task and answers the text of its exception. An empty string means it finished normally,
// so comparing with a message also fails when the expected error never came.
template <typename T>
QString failureOf(QCoro::Task<T> task) {
  try {
    runTask(std::move(task));
  } catch (const std::exception& error) {
    return QString::fromUtf8(error.what());
  }
  return QString();
}

class NoteCoverStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureApp();
    ASSERT_TRUE(home_.isValid());
    // The process keeps one current store: a token of this test's own never meets it.
    static int run = 0;
    // The counter is raised before use: the first test gets tokens such as "run1-a", the next
    // "run2-a".
    prefix_ = QStringLiteral("run%1-").arg(++run);
    credentials_ = QuillaryCredentials{QStringLiteral("7"), token("a")};
    settings_.applicationSupport = [this] { return home_.path(); };
    settings_.secureStorage = storage_;
    // The hook fires just before the move. With renameWorks false the && stops there, so the real
    // rename is not tried and both files stay as they were.
    settings_.rename = [this](const QString& from, const QString& to) {
      if (onRename) onRename();
      return renameWorks && ::rename(QFile::encodeName(from), QFile::encodeName(to)) == 0;
    };
    subscription_ = TalvoNoteCoverStore::changes(
        [this](const TalvoNoteCoverChange& change) { changes_.push_back(change); });
  }

  // The store gets a callback, not a copy of the credentials, so assigning credentials_ also
  // changes what stores made earlier see.
  std::shared_ptr<TalvoNoteCoverStore> current() {
    return TalvoNoteCoverStore::current([this] { return credentials_; },
                                        QStringLiteral("https://api.test/api/v2"), settings_);
  }
  QString coverPath(const TalvoNoteCoverStore& store, int note) const {
    return store.folder() + QStringLiteral("/note-%1.cover").arg(note);
  }
  void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A fatal assertion leaves only this helper, and needs it to return void; the calling test
    // goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }
  QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  QTemporaryDir home_;
  std::shared_ptr<WatchedStorage> storage_ = std::make_shared<WatchedStorage>();
  TalvoNoteCoverSettings settings_;
  QString token(const char* name) const { return prefix_ + QLatin1String(name); }

  QString prefix_;
  std::optional<QuillaryCredentials> credentials_;
  bool renameWorks = true;
  std::function<void()> onRename;
  std::vector<TalvoNoteCoverChange> changes_;
  // Declared after changes_, so it is destroyed before the vector its callback appends to.
  Subscription subscription_;
};

TEST_F(NoteCoverStoreTest, StoresSealedPngsAndRefusesEverythingElse) {
  auto store = current();
  ASSERT_TRUE(store);
  runTask(store->write(5, png(8)));
  EXPECT_EQ(runTask(store->read(5)), png(8));
  // Sealing adds 28 bytes, so 8 become 36. The largest picture, 1048576 bytes, becomes 1048604.
  EXPECT_EQ(readFile(coverPath(*store, 5)).size(), 8 + 28);
  // The picture's bytes must not lie in plain form after the first 12 bytes of the file.
  EXPECT_NE(readFile(coverPath(*store, 5)).mid(12, 8), png(8));
  ASSERT_EQ(changes_.size(), 1u);
  EXPECT_EQ(changes_[0].memberId, "7");
  EXPECT_EQ(changes_[0].noteId, 5);
  // The key is kept as text: 32 bytes take 44 characters in base64, 11 groups of four.
  EXPECT_EQ(storage_->inner.values().value(store->keyName()).size(), 44);
  EXPECT_TRUE(store->keyName().startsWith(QStringLiteral("talvo.note.covers.")));

  // The first is one byte short of the signature, the second one byte over the size limit.
  const QByteArray refused[] = {png(7), png(1048577), QByteArray("\xff\xd8\xff\xe0JFIF....", 14)};
  for (const QByteArray& image : refused)
    EXPECT_EQ(failureOf(store->write(6, image)), "Invalid cover image");
  // Exactly the limit is still accepted.
  runTask(store->write(6, png(1048576)));
  EXPECT_EQ(runTask(store->read(6))->size(), 1048576);
  // Note 0 is not a valid number: writing it throws, while reading it answers none, just as for
  // note 9, which has no file.
  EXPECT_THROW(runTask(store->write(0, png(8))), ArgumentError);
  EXPECT_FALSE(runTask(store->read(0)));
  EXPECT_FALSE(runTask(store->read(9)));
  // Only the two successful writes, notes 5 and 6, sent a notice.
  EXPECT_EQ(changes_.size(), 2u);
}

TEST_F(NoteCoverStoreTest, ForeignOversizedShortAndDamagedFilesReadAsNone) {
  auto store = current();
  runTask(store->write(5, png(100)));
  const QByteArray sealed = readFile(coverPath(*store, 5));

  writeFile(coverPath(*store, 6), sealed);  // bound to note 5
  EXPECT_FALSE(runTask(store->read(6)));
  QByteArray flipped = sealed;
  flipped[40] = char(flipped[40] ^ 1);
  writeFile(coverPath(*store, 6), flipped);
  EXPECT_FALSE(runTask(store->read(6)));

  // The size alone decides: the key is not even looked up.
  for (qsizetype size : {qsizetype(1048605), qsizetype(27)}) {
    writeFile(coverPath(*store, 7), QByteArray(size, 'x'));
    // 1048605 is one byte more than the largest sealed file and 27 one less than the sealing alone
    // adds. An unchanged count shows that both were turned away before the key storage was asked.
    const int reads = storage_->reads;
    EXPECT_FALSE(runTask(store->read(7))) << size;
    EXPECT_EQ(storage_->reads, reads) << size;
  }
  EXPECT_EQ(runTask(store->read(5)), png(100));
}

TEST_F(NoteCoverStoreTest, AReadBeforeAnyWriteCreatesNoKey) {
  auto store = current();
  // No write has run yet, so the folder must be made by hand. The 60-byte file has an acceptable
  // size, which takes the read past the size check to the missing key.
  QDir().mkpath(store->folder());
  writeFile(coverPath(*store, 3), QByteArray(60, 'x'));
  EXPECT_FALSE(runTask(store->read(3)));
  EXPECT_TRUE(storage_->inner.values().isEmpty());
}

// The same credentials give the same store object; a new token gives another one, and the old
// object refuses both reads and writes from then on.
TEST_F(NoteCoverStoreTest, ARenewedTokenRetiresTheOldStore) {
  auto first = current();
  EXPECT_EQ(current(), first);
  runTask(first->write(5, png(20)));
  credentials_->accessToken = token("b");
  auto second = current();
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_FALSE(first->isCurrent());
  EXPECT_EQ(failureOf(first->read(5)), "Cover account changed");
  EXPECT_EQ(failureOf(first->write(5, png(20))), "Cover account changed");
  EXPECT_EQ(runTask(second->read(5)), png(20));  // the namespace ignores the token
  // Without credentials there is no store at all, so callers must expect a null pointer.
  credentials_.reset();
  EXPECT_FALSE(current());
}

// A write goes to a ".partial" file first and is then moved over the cover, so a failed move can
// lose only the new picture.
TEST_F(NoteCoverStoreTest, AFailedMoveLeavesNoPartialAndKeepsThePreviousCover) {
  auto store = current();
  runTask(store->write(5, png(20, 'a')));
  renameWorks = false;
  EXPECT_THROW(runTask(store->write(5, png(20, 'b'))), StateError);
  EXPECT_FALSE(QFile::exists(coverPath(*store, 5) + ".partial"));
  EXPECT_EQ(runTask(store->read(5)), png(20, 'a'));
  // The one notice belongs to the first write; the failed one sent none.
  EXPECT_EQ(changes_.size(), 1u);
}

TEST_F(NoteCoverStoreTest, AnAccountChangeDuringAWriteDecidesByWhenItCame) {
  auto store = current();
  runTask(store->write(5, png(20, 'a')));
  // Before the move: the write fails and the old cover stays.
  storage_->beforeRead = [this] { credentials_->accessToken = token("b"); };
  // The key is read before the move, so the hook changes the token while the old cover is still in
  // place.
  EXPECT_EQ(failureOf(store->write(5, png(20, 'b'))), "Cover account changed");
  EXPECT_FALSE(QFile::exists(coverPath(*store, 5) + ".partial"));
  // Cleared before the next store reads its key, or the token would be assigned again during that
  // read.
  storage_->beforeRead = nullptr;

  auto renewed = current();
  // The renewed store has another token but the same member, so it opens what the first one
  // sealed.
  EXPECT_EQ(runTask(renewed->read(5)), png(20, 'a'));
  // After the move: stored, but nobody is told.
  onRename = [this] { credentials_->accessToken = token("c"); };
  runTask(renewed->write(5, png(20, 'c')));
  onRename = nullptr;
  EXPECT_EQ(changes_.size(), 1u);
  // Token "c" has retired the renewed store too, so a current one must be asked for before
  // reading.
  EXPECT_EQ(runTask(current()->read(5)), png(20, 'c'));
}

TEST_F(NoteCoverStoreTest, BadKeysAndLinkedStorageAreRefused) {
  auto store = current();
  runTask(store->write(5, png(20)));
  // Valid base64 of the wrong length: 16 bytes instead of 32. The write reports it, the read just
  // answers none.
  runTask(storage_->inner.write(store->keyName(), QString::fromLatin1(QByteArray(16, 'k').toBase64())));
  EXPECT_EQ(failureOf(store->write(5, png(20))), "Invalid cover key");
  EXPECT_FALSE(runTask(store->read(5)));
  runTask(storage_->inner.write(store->keyName(), QStringLiteral("not base64 !")));
  // Text that is not base64 fails earlier, in decoding, and therefore with another exception type.
  EXPECT_THROW(runTask(store->write(5, png(20))), FormatException);
  EXPECT_FALSE(runTask(store->read(5)));
  // With the bad key gone, the next refusal can only come from the planted link.
  runTask(storage_->inner.remove(store->keyName()));

  // A partial path planted as a link: nothing is written through it or deleted.
  const QString target = home_.filePath("elsewhere");
  writeFile(target, "keep");
  ASSERT_EQ(::symlink(QFile::encodeName(target), QFile::encodeName(coverPath(*store, 5) + ".partial")), 0);
  EXPECT_EQ(failureOf(store->write(5, png(20))), "Invalid cover storage");
  EXPECT_EQ(readFile(target), "keep");
  EXPECT_TRUE(QFileInfo(coverPath(*store, 5) + ".partial").isSymLink());

  // A cover folder that is a link.
  credentials_ = QuillaryCredentials{QStringLiteral("8"), token("t")};
  auto other = current();
  // Only the parent is created, because the link has to take the place of the folder itself.
  QDir().mkpath(QFileInfo(other->folder()).path());
  // The link leads to an existing, writable folder, so the refusal is about the link and not about
  // a missing target.
  ASSERT_EQ(::symlink(QFile::encodeName(home_.path()), QFile::encodeName(other->folder())), 0);
  EXPECT_EQ(failureOf(other->write(5, png(20))), "Invalid cover storage");
  EXPECT_FALSE(runTask(other->read(5)));
}

// The recorder over a scripted state, thumbnail and store.
class NoteCoverRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureApp();
    state_.isOpen = true;
    state_.revision = 1;
  }

  // Turns a shared future into the task type the hook must return. The future is taken by value,
  // so the coroutine keeps it while suspended.
  static QCoro::Task<QByteArray> waitFor(SharedTask<QByteArray> picture) {
    co_return co_await picture;
  }
  static QCoro::Task<void> stored() { co_return; }
  static QCoro::Task<void> refused() {
    // The co_return below makes this a coroutine, so the exception is kept in the task and appears
    // when the recorder awaits it, not when the hook is called.
    throw ArgumentError(QStringLiteral("Invalid cover image"));
    co_return;
  }

  TalvoNoteCoverRecorder::Hooks hooks() {
    TalvoNoteCoverRecorder::Hooks h;
    h.state = [this] { return state_; };
    h.capture = [this]() -> QCoro::Task<QByteArray> {
      ++captures_;
      // Runs inside the call itself, before a picture exists, so a revision raised here counts as
      // moving during the capture.
      if (duringCapture) duringCapture();
      if (holdCapture) {
        // Each held capture gets a new completer; held_.complete() therefore answers the latest
        // capture.
        held_ = Completer<QByteArray>();
        return waitFor(held_.future());
      }
      return waitFor(SharedTask<QByteArray>::fromValue(picture_));
    };
    h.store = [this](QByteArray png) {
      // Noted before the outcome is chosen, so the list counts attempts, including refused ones.
      storedPictures_.push_back(png);
      return storeFails ? refused() : stored();
    };
    h.enabled = [this] { return enabled_; };
    h.timers = &clock_;
    return h;
  }

  VirtualClock clock_;
  quillary_vexa::QuillaryState state_;
  QByteArray picture_ = png(30, 'a');
  int captures_ = 0;
  bool holdCapture = false;
  bool storeFails = false;
  bool enabled_ = true;
  std::function<void()> duringCapture;
  Completer<QByteArray> held_;
  std::vector<QByteArray> storedPictures_;
  // Declared last: the fields its hooks refer to are built before it and destroyed after it.
  TalvoNoteCoverRecorder recorder_{hooks()};
};

// Changes come at 0, 500 and 1000 ms, and each restarts the wait. The loop ends at 1500 ms, so the
// capture is due at 1900: 399 ms more is one too few.
TEST_F(NoteCoverRecorderTest, CapturesOnce900msAfterTheLastChange) {
  for (int i = 0; i < 3; ++i) {
    state_.revision = 2 + i;
    recorder_.changed();
    clock_.advance(500ms);
  }
  EXPECT_EQ(captures_, 0);
  clock_.advance(399ms);
  EXPECT_EQ(captures_, 0);
  clock_.advance(1ms);
  EXPECT_EQ(captures_, 1);
  EXPECT_EQ(storedPictures_.size(), 1u);
  recorder_.changed();  // the revision is recorded now
  clock_.advance(5s);
  EXPECT_EQ(captures_, 1);

  // The same picture again: nothing written, the revision still recorded.
  state_.revision = 9;
  recorder_.changed();
  clock_.advance(900ms);
  EXPECT_EQ(captures_, 2);
  EXPECT_EQ(storedPictures_.size(), 1u);
  recorder_.changed();
  clock_.advance(5s);
  EXPECT_EQ(captures_, 2);
}

// The capture begins at revision 2 and ends at revision 3, so its picture matches neither for
// certain and is dropped. The recorder then waits a full 900 ms again, without another changed().
TEST_F(NoteCoverRecorderTest, ARevisionMovingDuringTheCaptureRecordsNothingAndCapturesAgain) {
  holdCapture = true;
  state_.revision = 2;
  recorder_.changed();
  clock_.advance(900ms);
  ASSERT_EQ(captures_, 1);
  state_.revision = 3;
  held_.complete(picture_);
  EXPECT_TRUE(storedPictures_.empty());
  clock_.advance(899ms);
  EXPECT_EQ(captures_, 1);
  clock_.advance(1ms);
  EXPECT_EQ(captures_, 2);
  // Answers the second capture. Revision 3 has not moved since, so this picture is stored.
  held_.complete(picture_);
  EXPECT_EQ(storedPictures_.size(), 1u);
}

TEST_F(NoteCoverRecorderTest, AFailedStoreIsForgottenAndTheNextChangeTriesAgain) {
  storeFails = true;
  state_.revision = 2;
  recorder_.changed();
  clock_.advance(900ms);
  EXPECT_EQ(storedPictures_.size(), 1u);
  storeFails = false;
  recorder_.changed();  // same revision, but it was never recorded
  clock_.advance(900ms);
  // The picture is the same as in the failed attempt but is sent again, so a failed picture must
  // not be remembered as stored.
  EXPECT_EQ(storedPictures_.size(), 2u);
}

// Each capture raises the revision, 2 to 3, 3 to 4, 4 to 5, so without a limit flush() would never
// end. It also leaves no timer behind.
TEST_F(NoteCoverRecorderTest, FlushCapturesAtMostThreeTimesAndSkipsWhatNeedsNone) {
  state_.revision = 2;
  duringCapture = [this] { ++state_.revision; };  // every capture is overtaken
  runTask(recorder_.flush());
  EXPECT_EQ(captures_, 3);
  EXPECT_EQ(clock_.pendingTimers(), 0);
  duringCapture = nullptr;

  runTask(recorder_.flush());
  // Revision 5 now stands still, so one capture is enough.
  EXPECT_EQ(captures_, 4);
  runTask(recorder_.flush());  // already recorded
  EXPECT_EQ(captures_, 4);
  state_.revision = 50;
  // Revision 50 is new and would need a capture; text editing alone prevents it.
  state_.textEditing = true;
  runTask(recorder_.flush());
  EXPECT_EQ(captures_, 4);
}

TEST_F(NoteCoverRecorderTest, NothingIsCapturedWhileUnavailableOrAfterDispose) {
  const std::function<void()> unavailable[] = {
      [this] { enabled_ = false; },
      [this] { state_.isOpen = false; },
      [this] { state_.accessSuspended = true; },
      [this] { state_.error = QStringLiteral("quillary_error"); },
  };
  // Raised in every round, so a capture is due each time and only the condition under test can
  // stop it.
  int64_t revision = 10;
  for (const auto& make : unavailable) {
    enabled_ = true;
    // Clears what the previous case set, so the conditions are tested one at a time.
    state_ = {};
    state_.isOpen = true;
    state_.revision = ++revision;
    make();
    // The three ways to a capture are tried in turn: the timer, a direct call and flush().
    recorder_.changed();
    clock_.advance(2s);
    runTask(recorder_.capture());
    runTask(recorder_.flush());
  }
  EXPECT_EQ(captures_, 0);

  enabled_ = true;
  state_ = {};
  state_.isOpen = true;
  state_.revision = 500;
  holdCapture = true;
  recorder_.changed();
  clock_.advance(900ms);
  ASSERT_EQ(captures_, 1);
  recorder_.dispose();
  held_.complete(picture_);  // the capture in flight ends, its result is dropped
  EXPECT_TRUE(storedPictures_.empty());
  recorder_.changed();
  clock_.advance(2s);
  EXPECT_EQ(captures_, 1);
}

}  // namespace
}  // namespace talvo
