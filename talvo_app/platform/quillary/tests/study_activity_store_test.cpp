// Recent study per member on a real preferences file: order, limits, refused input, bad
// stored text and the member binding.

#include "platform/quillary/study_activity_store.h"

#include "storage/preferences.h"
#include "testing/qt_test_support.h"
#include "utils/exceptions.h"
#include "utils/json.h"
#include "utils/virtual_clock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace talvo {
namespace {

using testing::runTask;

// Records studied books through StudyActivityStore and reads them back, mostly over a preferences
// file in a temporary directory. The store asks for its preferences and the current member through
// callbacks, so a test can change the member while the store lives. Some tests write text under
// the member's key directly, to see what loading makes of entries that recording would not
// produce. The change counter is static and outlives each test, so it is compared with a value
// taken beforehand.
const QString kActivityHash = QString(64, QLatin1Char('a'));

// The texts are derived from the id, so an expected entry can be written out by hand. canOpen is
// true by default, which makes a stored false the store's own doing.
Books book(qint64 id, bool canOpen = true) {
  Books b;
  b.id = id;
  b.name = QStringLiteral("Book %1").arg(id);
  b.description = QStringLiteral("About %1").arg(id);
  b.coverImage = QStringLiteral("https://cdn.test/%1.png").arg(id);
  b.price = QStringLiteral("12.50");
  b.subjectId = 3;
  b.canOpen = canOpen;
  return b;
}

// Gives each test its own folder, file, clock and store, with a member already signed in.
class StudyActivityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureApp();
    // A fatal failure in SetUp keeps the test body from running, so no test works without its
    // folder.
    ASSERT_TRUE(folder_.isValid());
    preferences_ = std::make_shared<FilePreferencesStore>(folder_.filePath("preferences.json"));
    store_ = std::make_unique<StudyActivityStore>(StudyActivityStore::Sources{
        [this] { return preferences_; }, [this] { return member_; }, &clock_});
  }

  // Needs a member: member_ must not be empty when this is called.
  QString key() const { return StudyActivityStore::keyFor(*member_); }
  // Reads through load(), so it shows only the entries that loading accepts, in their order.
  std::vector<qint64> ids() {
    std::vector<qint64> result;
    for (const StudyActivityEntry& e : runTask(store_->load())) result.push_back(e.book.id);
    return result;
  }
  // The stored list read back from the file itself.
  Json storedOnDisk() {
    // A second store on the same path sees only what reached the file, not what preferences_ holds
    // in its own memory.
    FilePreferencesStore reread(preferences_->filePath());
    return parseJson(reread.getString(key()).value_or(QString()).toUtf8());
  }
  // Goes past record() and its checks, so malformed text can be put in place.
  void store(const QString& text) { preferences_->setString(key(), text); }

  // Members are destroyed in reverse order: the store goes first, then the clock and preferences
  // it reaches, and the folder last.
  QTemporaryDir folder_;
  std::shared_ptr<FilePreferencesStore> preferences_;
  std::optional<QString> member_ = QStringLiteral("https://api.test/api/v2|7");
  VirtualClock clock_;
  std::unique_ptr<StudyActivityStore> store_;
};

TEST_F(StudyActivityTest, KeepsOneEntryPerBookNewestFirstAndAtMostTwenty) {
  const qint64 before = StudyActivityStore::changes().value();
  runTask(store_->record(book(1), 3, 10, kActivityHash));
  clock_.advance(std::chrono::seconds(1));
  runTask(store_->record(book(2), 1, 5, kActivityHash));
  // The clock has not moved since book 2 was recorded, so both entries carry the same time and the
  // order comes from recording, not from the time stamp.
  runTask(store_->record(book(1), 4, 10, kActivityHash));
  EXPECT_EQ(ids(), (std::vector<qint64>{1, 2}));
  const QList<StudyActivityEntry> entries = runTask(store_->load());
  // Recording book 1 again replaced its page 3 instead of adding a second entry.
  EXPECT_EQ(entries[0].page, 4);
  EXPECT_EQ(entries[0].updated, clock_.now().toMSecsSinceEpoch());
  // Three records make three changes, including the one that only updated an entry.
  EXPECT_EQ(StudyActivityStore::changes().value(), before + 3);

  // Books 3 to 21 add 19 entries to the two present, one more than the list holds.
  for (qint64 id = 3; id <= 21; ++id) runTask(store_->record(book(id), 1, 1, kActivityHash));
  const std::vector<qint64> kept = ids();
  ASSERT_EQ(kept.size(), 20u);
  EXPECT_EQ(kept.front(), 21);
  EXPECT_EQ(kept.back(), 1);  // book 2, the oldest, went
  // The list is cut when it is written, not merely when it is read.
  EXPECT_EQ(storedOnDisk().size(), 20u);
}

TEST_F(StudyActivityTest, StoresTheBookInItsShortFormWithCanOpenFalse) {
  runTask(store_->record(book(9, true), 2, 7, kActivityHash));
  // The whole text is compared, so the order of the fields and the absence of others are fixed
  // too. The price stays text and keeps its trailing zero.
  const std::string expected =
      "[{\"book\":{\"id\":9,\"name\":\"Book 9\",\"description\":\"About 9\","
      "\"cover_image\":\"https://cdn.test/9.png\",\"subject_id\":3,\"can_open\":false,"
      "\"price\":\"12.50\"},\"page\":2,\"pages\":7,\"source\":\"" +
      kActivityHash.toStdString() +
      "\",\"updated\":" + std::to_string(clock_.now().toMSecsSinceEpoch()) + "}]";
  EXPECT_EQ(writeJson(storedOnDisk()), expected);
  EXPECT_FALSE(runTask(store_->load()).front().book.canOpen);
}

TEST_F(StudyActivityTest, RefusedInputWritesNothingAndRaisesNothing) {
  Books local = book(4);
  local.annotationOwnership = BookAnnotationOwnership::local;
  // Each row breaks one rule: a local book, a page beyond the count, page 0, book id 0, an
  // upper-case hash and a hash of 63 characters.
  const struct {
    Books book;
    qint64 page, pages;
    QString hash;
  } refused[] = {
      {local, 1, 2, kActivityHash},
      {book(4), 3, 2, kActivityHash},
      {book(4), 0, 2, kActivityHash},
      {book(0), 1, 2, kActivityHash},
      {book(4), 1, 2, kActivityHash.toUpper()},
      {book(4), 1, 2, kActivityHash.left(63)},
  };
  const qint64 before = StudyActivityStore::changes().value();
  for (const auto& r : refused) runTask(store_->record(r.book, r.page, r.pages, r.hash));
  // The file started empty, so a missing key proves that none of the rows was written.
  EXPECT_FALSE(preferences_->contains(key()));
  EXPECT_EQ(StudyActivityStore::changes().value(), before);
  // The page count is not bounded when recording; reading back drops it.
  runTask(store_->record(book(5), 1, 10001, kActivityHash));
  EXPECT_TRUE(preferences_->contains(key()));
  // 10001 pages is one over the limit for reading; the next test keeps an entry of 10000.
  EXPECT_TRUE(ids().empty());
}

TEST_F(StudyActivityTest, BadStoredEntriesAreSkippedAndBadTextReadsEmpty) {
  const auto entry = [](qint64 id, qint64 page, qint64 pages, const QString& hash) {
    return QStringLiteral("{\"book\":{\"id\":%1,\"name\":\"B\",\"can_open\":true},\"page\":%2,"
                          "\"pages\":%3,\"source\":\"%4\",\"updated\":5}")
        .arg(id).arg(page).arg(pages).arg(hash);
  };
  // Only books 4 and 5 survive. Book 5 sits exactly on the limit with page 10000 of 10000, and the
  // bare 7 is valid JSON but not an entry.
  const QStringList mixed{entry(1, 1, 10001, kActivityHash),       entry(2, 0, 3, kActivityHash),
                          entry(3, 1, 3, kActivityHash.toUpper()), entry(4, 1, 3, kActivityHash),
                          entry(0, 1, 3, kActivityHash),           QStringLiteral("7"),
                          entry(5, 10000, 10000, kActivityHash)};
  store(QStringLiteral("[") + mixed.join(QLatin1Char(',')) + QStringLiteral("]"));
  EXPECT_EQ(ids(), (std::vector<qint64>{4, 5}));

  QStringList twentyOne;
  // Every entry here is valid, but 21 are more than a list may hold, and such a list is dropped
  // whole rather than cut to 20.
  for (int i = 1; i <= 21; ++i) twentyOne << entry(i, 1, 1, kActivityHash);
  // The last text is a good entry followed by 262144 spaces. It is still valid JSON, so only its
  // length can make it read as empty.
  const QString texts[] = {
      QStringLiteral("[") + twentyOne.join(QLatin1Char(',')) + QStringLiteral("]"),
      QStringLiteral("not json"),
      QStringLiteral("{\"book\":1}"),
      // A book the reader cannot read at all ("name" is not text) empties the whole list.
      QStringLiteral("[%1,{\"book\":{\"id\":8,\"name\":5,\"can_open\":true},\"page\":1,"
                     "\"pages\":1,\"source\":\"%2\",\"updated\":1}]")
          .arg(entry(4, 1, 3, kActivityHash), kActivityHash),
      QStringLiteral("[%1]").arg(entry(4, 1, 3, kActivityHash)) + QString(262144, QLatin1Char(' ')),
  };
  for (const QString& text : texts) {
    store(text);
    EXPECT_TRUE(ids().empty()) << text.left(80).toStdString();
  }
  // A number under the key, where text is expected, also reads as an empty list and does not
  // throw.
  preferences_->setInt(key(), 3);
  EXPECT_TRUE(ids().empty());
}

TEST_F(StudyActivityTest, EachMemberSeesOnlyItsOwnListAndNobodyNone) {
  runTask(store_->record(book(1), 1, 1, kActivityHash));
  member_ = QStringLiteral("https://api.test/api/v2|8");
  EXPECT_TRUE(ids().empty());
  runTask(store_->record(book(2), 1, 1, kActivityHash));
  EXPECT_EQ(ids(), std::vector<qint64>{2});
  // With nobody signed in, recording is silently skipped: no change is counted and loading gives
  // an empty list.
  member_.reset();
  const qint64 before = StudyActivityStore::changes().value();
  runTask(store_->record(book(3), 1, 1, kActivityHash));
  EXPECT_TRUE(ids().empty());
  EXPECT_EQ(StudyActivityStore::changes().value(), before);
  member_ = QStringLiteral("https://api.test/api/v2|7");
  // The list of the first member is untouched by what was recorded under the second one or under
  // none.
  EXPECT_EQ(ids(), std::vector<qint64>{1});
  // The key is a stored format. A changed prefix or digest would leave the lists already saved
  // under the old key unread.
  EXPECT_EQ(StudyActivityStore::keyFor(*member_),
            "talvo.study-activity.v1.cf6101c6f10bed349589578261fb061b9949efc1abff020906ac5335f875670d");
}

TEST_F(StudyActivityTest, AStoreThatRefusesTheWriteFailsOnlyThatRecord) {
  auto refusing = std::make_shared<MemoryPreferencesStore>();
  refusing->setRefuseWrites(true);
  // Typed as the base class because the callback returns that type; refusing still points to the
  // same object and can switch the refusal off later.
  std::shared_ptr<PreferencesStore> current = refusing;
  StudyActivityStore store(StudyActivityStore::Sources{
      [&current] { return current; }, [this] { return member_; }, &clock_});
  const qint64 before = StudyActivityStore::changes().value();
  // Unlike refused input, a failed write reaches the caller as an exception, and the change
  // counter stays where it was.
  EXPECT_THROW(runTask(store.record(book(1), 1, 1, kActivityHash)), StateError);
  EXPECT_EQ(StudyActivityStore::changes().value(), before);
  refusing->setRefuseWrites(false);
  // The same store works again after the failure, and the total of one change shows that the
  // failed record was not counted.
  runTask(store.record(book(2), 1, 1, kActivityHash));
  EXPECT_EQ(StudyActivityStore::changes().value(), before + 1);
}

}  // namespace
}  // namespace talvo
