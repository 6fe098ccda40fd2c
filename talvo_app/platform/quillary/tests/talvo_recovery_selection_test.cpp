// Recovery selection over an in-memory secure storage: the stored text's rules, reserve and
// select, the account test and the process-wide order.

#include "platform/quillary/talvo_recovery_selection.h"

#include "storage/secure_storage.h"
#include "testing/qt_test_support.h"
#include "utils/crypto.h"
#include "utils/exceptions.h"
#include "utils/json.h"

#include <QCoro/QCoroTimer>
#include <QRegularExpression>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace talvo {
namespace {

using testing::runTask;

// Both are lower-case version 4 ids: the third group starts with 4 and the fourth with 8 or 9.
// Only kB contains letters, so the upper-case refusal is tested with kB; upper-casing kA would
// leave it unchanged.
const QString kA = QStringLiteral("11111111-2222-4333-8444-555555555555");
const QString kB = QStringLiteral("aaaaaaaa-bbbb-4ccc-9ddd-eeeeeeeeeeee");

// Counts writes, so "writes nothing" is observable.
class CountingStorage final : public SecureStorage {
 public:
  // Logs a start and an end around the optional delay, so two reads that overlap would show as
  // start, start, end, end instead of strict pairs.
  QCoro::Task<std::optional<QString>> read(QString key) override {
    events.append(QStringLiteral("start ") + key);
    // Suspends only when a test asks for it, which leaves a gap where another selection's read
    // could slip in.
    if (slow) co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    events.append(QStringLiteral("end ") + key);
    co_return co_await inner.read(key);
  }
  // Counts the attempt before delegating, so a write that fails inside the inner storage is
  // counted as well.
  QCoro::Task<void> write(QString key, QString value) override {
    ++writes;
    return inner.write(std::move(key), std::move(value));
  }
  QCoro::Task<void> remove(QString key) override { return inner.remove(std::move(key)); }
  MemorySecureStorage inner;
  int writes = 0;
  bool slow = false;
  QStringList events;
};

// Turns an action's outcome into text, so success and each refusal can be compared in one table.
// Exceptions of other types are not caught here and fail the test.
template <typename F>
QString selectionFailureOf(F&& action) {
  try {
    action();
  } catch (const Exception& error) {
    return error.message();
  }
  return QStringLiteral("(succeeded)");
}

// Builds a valid document with no active branch and `count` distinct backups that share one saved
// time.
QString backupsText(int count, const char* extra = "") {
  QString list;
  for (int i = 0; i < count; ++i) {
    if (i) list += u',';
    // The index is padded to twelve digits to form the last group: 7 gives
    // 00000000-0000-4000-8000-000000000007, which has the version 4 shape and so passes the branch
    // rule.
    list += QStringLiteral(R"({"branch":"%1","saved":"2026-01-02T03:04:05.006Z"})")
                .arg(QStringLiteral("00000000-0000-4000-8000-") + QString::number(i).rightJustified(12, u'0'));
  }
  return QStringLiteral(R"({"schema":1,"active":null,"backups":[)") + list + u']' +
         QString::fromLatin1(extra) + u'}';
}

class RecoverySelectionTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureApp(); }
  // Each call makes a new selection over the same storage, and only the document differs between
  // calls. The account test captures the fixture, so flipping signedIn_ later also affects
  // selections that already exist.
  TalvoRecoverySelection selection(const QString& document = QStringLiteral("book:42")) {
    return TalvoRecoverySelection(QStringLiteral("https://reader.test/api/v2"), document,
                                  [this] { return signedIn_; }, QStringLiteral("7"),
                                  QString(64, u'a'), storage_);
  }
  // Writes to the inner storage directly, so preparing a text changes neither the write count nor
  // the event log.
  void store(const TalvoRecoverySelection& s, const QString& text) {
    runTask(storage_->inner.write(s.key(), text));
  }
  QString stored(const TalvoRecoverySelection& s) {
    return storage_->inner.values().value(s.key());
  }
  // Shared by the selections of one test. GoogleTest builds a new fixture for each test, so
  // counts, events and stored texts start out empty.
  std::shared_ptr<CountingStorage> storage_ = std::make_shared<CountingStorage>();
  bool signedIn_ = true;
};

TEST_F(RecoverySelectionTest, TheKeyHashesBaseMemberDocumentAndSource) {
  // The hashed text is a compact JSON array in the order base, member, document, source. A space
  // or a changed order would give another hash, and choices already stored would no longer be
  // found.
  const QString parts = QStringLiteral(R"(["https://reader.test/api/v2","7","book:42","%1"])").arg(QString(64, u'a'));
  EXPECT_EQ(selection().key(), QStringLiteral("talvo.recovery.selection.") + hexSha256(parts.toUtf8()));
  // The number 42 is the same in both documents, so the kind before the colon has to be part of
  // the key.
  EXPECT_NE(selection().key(), selection(QStringLiteral("note:42")).key());
}

TEST_F(RecoverySelectionTest, StoredTextsThatBreakTheRulesDoNotLoad) {
  auto s = selection();
  // Nothing is stored yet, and a missing text loads as empty choices instead of failing.
  EXPECT_FALSE(runTask(s.load()).active);
  EXPECT_TRUE(runTask(s.load()).backups.isEmpty());

  const QString invalid = QStringLiteral("Invalid recovery choices");
  // Trailing spaces are legal JSON whitespace, so padding this valid text changes its length and
  // nothing else. That isolates the limit: 64000 characters load, 64001 do not.
  const QString padded = backupsText(0);
  const struct {
    const char* name;
    QString text;
    QString failure;
  } cases[] = {
      {"64000 characters", padded + QString(64000 - padded.size(), u' '), QStringLiteral("(succeeded)")},
      {"64001 characters", padded + QString(64001 - padded.size(), u' '), invalid},
      {"schema 2", QStringLiteral(R"({"schema":2,"active":null,"backups":[]})"), invalid},
      {"upper-case active", QStringLiteral(R"({"schema":1,"active":"AAAAAAAA-bbbb-4ccc-9ddd-eeeeeeeeeeee","backups":[]})"), invalid},
      {"200 backups", backupsText(200), QStringLiteral("(succeeded)")},
      {"201 backups", backupsText(201), invalid},
      {"bad backup branch", QStringLiteral(R"({"schema":1,"active":null,"backups":[{"branch":"x","saved":"2026-01-02T03:04:05.006Z"}]})"), invalid},
      {"not JSON", QStringLiteral("{"), QStringLiteral("Invalid JSON")},
      {"saved not a time", QStringLiteral(R"({"schema":1,"active":null,"backups":[{"branch":null,"saved":"yesterday"}]})"),
       QStringLiteral("Invalid recovery backup time")},
  };
  // The cases reuse one key, each overwriting the text before it. The expected messages separate
  // text that does not parse, a broken rule and an unreadable time.
  for (const auto& c : cases) {
    store(s, c.text);
    EXPECT_EQ(selectionFailureOf([&] { runTask(s.load()); }), c.failure) << c.name;
  }
}

TEST_F(RecoverySelectionTest, SavedTimesReadWithOrWithoutMicroseconds) {
  auto s = selection();
  // A null branch in a backup stands for the default branch, so it has to load as an empty
  // optional and not be refused.
  store(s, QStringLiteral(R"({"schema":1,"active":"%1","backups":[{"branch":null,"saved":"2026-01-02T03:04:05.006789Z"},{"branch":"%2","saved":"2026-01-02T03:04:05.250Z"}]})")
               .arg(kA, kB));
  const TalvoRecoveryChoices choices = runTask(s.load());
  EXPECT_EQ(choices.active, kA);
  ASSERT_EQ(choices.backups.size(), 2);
  EXPECT_FALSE(choices.backups[0].branch);
  // The fraction .006789 loads as 6 ms: digits past the millisecond are cut off, since rounding
  // would give 7.
  EXPECT_EQ(choices.backups[0].saved, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6), QTimeZone::utc()));
  EXPECT_EQ(choices.backups[1].branch, kB);
  EXPECT_EQ(choices.backups[1].saved.time().msec(), 250);
}

TEST_F(RecoverySelectionTest, SelectMovesTheActiveBranchIntoTheBackups) {
  auto s = selection();
  runTask(s.select(kA, std::nullopt));  // from the default branch
  // Anchored at both ends, so it fixes the whole stored text: member order, no spaces, null for
  // the default branch and a UTC time with exactly three fraction digits.
  const QRegularExpression first(QStringLiteral(
      R"(^\{"schema":1,"active":"11111111-2222-4333-8444-555555555555","backups":\[\{"branch":null,"saved":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z"\}\]\}$)"));
  EXPECT_TRUE(first.match(stored(s)).hasMatch()) << stored(s).toStdString();

  // The branch being left goes to the front of the backups, and the one selected is taken out of
  // them. The backups go from [default] to [kA, default] here, and then to [kB, kA] after the next
  // call.
  runTask(s.select(kB, kA));
  runTask(s.select(std::nullopt, kB));  // back to the default branch, which was a backup
  TalvoRecoveryChoices choices = runTask(s.load());
  EXPECT_FALSE(choices.active);
  ASSERT_EQ(choices.backups.size(), 2);
  EXPECT_EQ(choices.backups[0].branch, kB);
  EXPECT_EQ(choices.backups[1].branch, kA);
  // The saved time is the moment of the switch; five seconds either way allow for a slow run.
  EXPECT_LE(qAbs(choices.backups[0].saved.secsTo(QDateTime::currentDateTimeUtc())), 5);

  runTask(s.select(kA, std::nullopt));  // a backup becomes active: the count stays
  choices = runTask(s.load());
  EXPECT_EQ(choices.active, kA);
  ASSERT_EQ(choices.backups.size(), 2);
  EXPECT_FALSE(choices.backups[0].branch);
  EXPECT_EQ(choices.backups[1].branch, kB);

  // Selecting the branch that is already active must not write, otherwise it would end up among
  // its own backups.
  const int writes = storage_->writes;
  runTask(s.select(kA, kA));  // already active
  EXPECT_EQ(storage_->writes, writes);
}

TEST_F(RecoverySelectionTest, ReserveKeepsNewBranchesOnlyAndWithinTheLimit) {
  auto s = selection();
  // Reserving adds the branch to the backups and leaves the active one as it was.
  runTask(s.reserve(kA, std::nullopt));
  TalvoRecoveryChoices choices = runTask(s.load());
  EXPECT_FALSE(choices.active);
  ASSERT_EQ(choices.backups.size(), 1);
  EXPECT_EQ(choices.backups[0].branch, kA);

  int writes = storage_->writes;
  runTask(s.reserve(kA, std::nullopt));            // already kept
  runTask(s.reserve(std::nullopt, std::nullopt));  // the active branch
  EXPECT_EQ(storage_->writes, writes);

  // The default branch is active here and the backups are full. Selecting kB, which is not among
  // them, would push the default branch in as number 201, so select hits the limit just as reserve
  // does.
  store(s, backupsText(200));
  writes = storage_->writes;
  EXPECT_EQ(selectionFailureOf([&] { runTask(s.reserve(kB, std::nullopt)); }),
            QStringLiteral("Recovery backup limit reached"));
  EXPECT_EQ(selectionFailureOf([&] { runTask(s.select(kB, std::nullopt)); }),
            QStringLiteral("Recovery backup limit reached"));
  EXPECT_EQ(storage_->writes, writes);
}

TEST_F(RecoverySelectionTest, RefusalsWriteNothing) {
  auto s = selection();
  runTask(s.select(kA, std::nullopt));
  const QString before = stored(s);
  const int writes = storage_->writes;
  // The active branch is now kA, so an expected branch of none is out of date and the call is
  // refused before it changes anything.
  EXPECT_EQ(selectionFailureOf([&] { runTask(s.reserve(kB, std::nullopt)); }),
            QStringLiteral("Recovery selection changed"));
  EXPECT_EQ(selectionFailureOf([&] { runTask(s.select(kB, kB)); }),
            QStringLiteral("Recovery selection changed"));
  // The expected branch kA is correct in this call and the next, so only the form of the new
  // branch can be the reason for the refusal: X is no hexadecimal digit, and upper case is not
  // accepted.
  EXPECT_EQ(selectionFailureOf([&] {
              runTask(s.select(QStringLiteral("11111111-2222-4333-8444-55555555555X"), kA));
            }),
            QStringLiteral("Invalid recovery branch"));
  EXPECT_EQ(selectionFailureOf([&] { runTask(s.reserve(kB.toUpper(), kA)); }),
            QStringLiteral("Invalid recovery branch"));
  // The same selection object now finds the account gone, and both reading and selecting are
  // refused.
  signedIn_ = false;
  EXPECT_EQ(selectionFailureOf([&] { runTask(s.load()); }),
            QStringLiteral("Recovery account changed"));
  EXPECT_EQ(selectionFailureOf([&] { runTask(s.select(kB, kA)); }),
            QStringLiteral("Recovery account changed"));
  EXPECT_EQ(storage_->writes, writes);
  EXPECT_EQ(stored(s), before);

  // Signed in again first, because the account refusal would otherwise hide the storage error. The
  // expected text comes from the storage's own read, which shows that its message passes through
  // unchanged.
  signedIn_ = true;
  storage_->inner.setFailing(true);
  EXPECT_EQ(selectionFailureOf([&] { runTask(s.select(kB, kA)); }),
            selectionFailureOf([&] { runTask(storage_->inner.read(s.key())); }));
}

TEST_F(RecoverySelectionTest, SelectionsOfTwoDocumentsRunInTurnPastAFailure) {
  auto one = selection(QStringLiteral("book:1"));
  auto two = selection(QStringLiteral("book:2"));
  storage_->slow = true;
  // The first fails (its expected branch is wrong), the second still runs after it.
  QCoro::Task<void> first = one.select(kA, kB);
  // QCoro tasks start running when called, so both selections are under way before either is
  // waited for. Their documents differ, so the order tested here is one across keys.
  QCoro::Task<void> second = two.select(kA, std::nullopt);
  EXPECT_EQ(selectionFailureOf([&] { runTask(std::move(first)); }),
            QStringLiteral("Recovery selection changed"));
  runTask(std::move(second));
  // Compared before the loads below, because those read through the same storage and would add
  // events of their own.
  EXPECT_EQ(storage_->events,
            (QStringList{QStringLiteral("start ") + one.key(), QStringLiteral("end ") + one.key(),
                         QStringLiteral("start ") + two.key(), QStringLiteral("end ") + two.key()}));
  EXPECT_EQ(runTask(two.load()).active, kA);
  // The failed select left nothing stored for the first document, so it still loads without an
  // active branch.
  EXPECT_FALSE(runTask(one.load()).active);
}

TEST(RecoveryBranch, NewBranchesAreVersionFourIds) {
  // The ids differ from call to call, so a single draw could have the right digits by chance; 64
  // draws make that very unlikely.
  for (int i = 0; i < 64; ++i) {
    const QString branch = TalvoRecoverySelection::newBranch();
    // Stops the test on a wrong length, because the checks below index into the text. Positions 14
    // and 19 are the first digits of the third and fourth groups, which hold the version and the
    // variant.
    ASSERT_EQ(branch.size(), 36);
    EXPECT_TRUE(TalvoRecoverySelection::isValidBranch(branch));
    EXPECT_EQ(branch[14], u'4');
    EXPECT_TRUE(QStringLiteral("89ab").contains(branch[19])) << branch.toStdString();
  }
}

}  // namespace
}  // namespace talvo
