// The reader preferences of one member, on a real preferences file.

#include "platform/quillary/talvo_quillary_ux_store.h"

#include "models/shared_value_helper.h"
#include "state/app_bloc.h"
#include "state/user_cubit.h"
#include "storage/preferences.h"
#include "storage/secure_storage.h"
#include "testing/qt_test_support.h"
#include "utils/exceptions.h"
#include "utils/json.h"

#include <QCoro/QCoroSignal>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace talvo {
namespace {

using testing::runTask;

UserModel member(qint64 id) {
  UserModel user;
  user.id = id;
  user.token = QStringLiteral("token-%1").arg(id);
  return user;
}


// A document whose JSON text is exactly `length` UTF-16 code units: {"p":"ééé…"}.
Json documentOfLength(qsizetype length) {
  // The frame {"p":""} takes 8 code units, so a length of 65536 needs 65528 copies of é. Each is
  // one UTF-16 unit but two UTF-8 bytes, about 131 kB in total, which shows that the limit counts
  // characters and not bytes. `length` must be at least 8.
  return Json{{"p", QString(length - 8, QChar(0xE9)).toStdString()}};
}

// Each test gets its own preferences file in a temporary directory and starts with member 5 signed
// in. The signed-in user lives in the application-wide cubit, so it is shared state: tests switch
// accounts through it, and it has to be signed out again at the end.
class UxStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureApp();
    // A single shot per start() lets the waiting request through once. A later request then waits
    // until the test starts the timer again.
    gate_.setSingleShot(true);
    ASSERT_TRUE(dir_.isValid());
    path_ = dir_.filePath(QStringLiteral("preferences.json"));
    preferences_ = std::make_shared<FilePreferencesStore>(path_);
    SharedValueHelper::init(preferences_, std::make_shared<MemorySecureStorage>());
    signIn(5);
  }
  void TearDown() override {
    runTask(AppBloc::userCubit().onDeleteUser());
    SharedValueHelper::reset();
  }

  static void signIn(qint64 id) { runTask(AppBloc::userCubit().onSaveUser(member(id))); }
  static void signOut() { runTask(AppBloc::userCubit().onDeleteUser()); }

  // What the file holds now under the member's key.
  std::optional<QString> stored(const char* memberId) {
    // A second store over the same path reads what reached the file, not what `preferences_` may
    // still hold in memory.
    FilePreferencesStore reread(path_);
    return reread.getString(TalvoQuillaryUxStore::keyFor(QString::fromLatin1(memberId)));
  }

  // A store whose preferences wait for the gate; `requests` counts the waits.
  TalvoQuillaryUxStore heldStore() {
    return TalvoQuillaryUxStore([this]() -> QCoro::Task<std::shared_ptr<PreferencesStore>> {
      // Counted before the wait, so once a test sees the number rise, the store is known to be
      // suspended inside its preferences request.
      ++requests_;
      co_await qCoro(&gate_, &QTimer::timeout);
      co_return std::static_pointer_cast<PreferencesStore>(preferences_);
    });
  }

  QTemporaryDir dir_;
  QString path_;
  std::shared_ptr<FilePreferencesStore> preferences_;
  // Holds every preferences request until started, so a test can act between the checks.
  QTimer gate_;
  int requests_ = 0;
};

TEST_F(UxStoreTest, WritesAndReadsTheMembersDocumentUpToTheLimit) {
  TalvoQuillaryUxStore store;
  EXPECT_EQ(store.memberKey(), QStringLiteral("5"));
  EXPECT_EQ(runTask(store.read()), std::nullopt);

  const Json limit = documentOfLength(65536);
  // Confirms that the JSON writer emits é as it is. If it escaped the character, the length
  // arithmetic in documentOfLength() would be wrong.
  ASSERT_EQ(QString::fromUtf8(writeJsonBytes(limit)).size(), 65536);
  runTask(store.write(limit));
  EXPECT_EQ(stored("5")->size(), 65536);
  EXPECT_EQ(runTask(store.read()), limit);

  try {
    // The limit is inclusive: 65536 passes and 65537 is refused.
    runTask(store.write(documentOfLength(65537)));
    ADD_FAILURE() << "one more character was written";
  } catch (const FormatException& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Preference size exceeded"));
  }
  EXPECT_EQ(stored("5")->size(), 65536);  // left as it was

  // Stored text read back by its own rules.
  struct Case {
    const char* what;
    QString text;
    const char* failure;  // null: read
  } cases[] = {
      {"over the limit", QString::fromUtf8(writeJsonBytes(documentOfLength(65537))),
       "Preference size exceeded"},
      {"an array", QStringLiteral("[]"), "Invalid preferences"},
      {"a number", QStringLiteral("7"), "Invalid preferences"},
      {"not JSON", QStringLiteral("{\"dock\":"), "Invalid JSON"},
      {"an object", QStringLiteral("{\"version\":1,\"dock\":\"top\"}"), nullptr},
  };
  for (const Case& c : cases) {
    // The text goes straight into the preferences, past write() and its checks, because read() has
    // to judge stored text on its own.
    ASSERT_TRUE(preferences_->setString(TalvoQuillaryUxStore::keyFor(QStringLiteral("5")), c.text));
    try {
      const auto document = runTask(store.read());
      EXPECT_EQ(c.failure, nullptr) << c.what;
      ASSERT_TRUE(document) << c.what;
      // Writing the document back gives the same text, with "version" still ahead of "dock", so
      // the order of keys survives a read.
      EXPECT_EQ(QString::fromUtf8(writeJsonBytes(*document)), c.text) << c.what;
    } catch (const FormatException& e) {
      // A case that should have been readable stops here with its name if read() throws.
      ASSERT_NE(c.failure, nullptr) << c.what;
      EXPECT_EQ(e.message(), QString::fromLatin1(c.failure)) << c.what;
    }
  }
}

// A store is tied to the member who was signed in when it was made. After a switch it does not
// move to the new member: reading yields nothing and writing throws, so neither document is
// touched.
TEST_F(UxStoreTest, AnotherMemberNeverSeesOrChangesTheDocument) {
  TalvoQuillaryUxStore five;
  runTask(five.write(Json{{"dock", "top"}}));
  signIn(6);
  EXPECT_EQ(runTask(five.read()), std::nullopt);
  try {
    runTask(five.write(Json{{"dock", "bottom"}}));
    ADD_FAILURE() << "member 5's store wrote for member 6";
  } catch (const StateError& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Preference account changed"));
  }
  EXPECT_EQ(stored("5"), QStringLiteral("{\"dock\":\"top\"}"));
  EXPECT_EQ(stored("6"), std::nullopt);

  // Member 6's own store keeps its own key.
  TalvoQuillaryUxStore six;
  EXPECT_EQ(runTask(six.read()), std::nullopt);
}

TEST_F(UxStoreTest, SigningOutBetweenTheTwoChecksSavesNothing) {
  TalvoQuillaryUxStore store = heldStore();
  // A QCoro task starts running when it is called, so the first account check has passed for
  // member 5 by the time the store asks for its preferences.
  auto writing = store.write(Json{{"dock", "top"}});
  ASSERT_TRUE(testing::pumpUntil([this] { return requests_ == 1; }));
  signOut();
  // A zero timeout fires once the event loop runs, which happens inside runTask(). The sign-out is
  // thus complete before the store resumes and checks the account a second time.
  gate_.start(0);
  try {
    runTask(std::move(writing));
    ADD_FAILURE() << "the write went through";
  } catch (const StateError& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Preference account changed"));
  }
  EXPECT_EQ(stored("5"), std::nullopt);

  // A read across a switch of account gives nothing either.
  signIn(5);
  // With a document really stored for member 5, the empty result below must come from the account
  // switch and not from a missing key.
  ASSERT_TRUE(preferences_->setString(TalvoQuillaryUxStore::keyFor(QStringLiteral("5")),
                                      QStringLiteral("{}")));
  TalvoQuillaryUxStore again = heldStore();
  auto reading = again.read();
  // The counter runs on from the first held store, so 2 means that the second store has made its
  // first request.
  ASSERT_TRUE(testing::pumpUntil([this] { return requests_ == 2; }));
  signIn(6);
  gate_.start(0);
  EXPECT_EQ(runTask(std::move(reading)), std::nullopt);
}

TEST_F(UxStoreTest, RefusedSaveAndSignedOutStores) {
  auto memory = std::make_shared<MemoryPreferencesStore>();
  // The account is still valid here, so the error can come only from the refused save, which must
  // be reported and not pass as success.
  memory->setRefuseWrites(true);
  int requests = 0;
  TalvoQuillaryUxStore refusing([memory, &requests]() -> QCoro::Task<std::shared_ptr<PreferencesStore>> {
    ++requests;
    co_return std::static_pointer_cast<PreferencesStore>(memory);
  });
  try {
    runTask(refusing.write(Json{{"dock", "top"}}));
    ADD_FAILURE() << "a refused save succeeded";
  } catch (const StateError& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Could not save preferences"));
  }

  // Made while signed out: never asks for the preferences, even once someone signs in.
  signOut();
  // The refusing store has already raised the counter, and the final check needs to start from
  // zero.
  requests = 0;
  TalvoQuillaryUxStore nobody([memory, &requests]() -> QCoro::Task<std::shared_ptr<PreferencesStore>> {
    ++requests;
    co_return std::static_pointer_cast<PreferencesStore>(memory);
  });
  EXPECT_EQ(nobody.memberKey(), std::nullopt);
  signIn(5);
  EXPECT_EQ(runTask(nobody.read()), std::nullopt);
  // With no member key the write fails before it asks for the preferences, and the count of 0
  // below covers both the read and the write.
  EXPECT_THROW(runTask(nobody.write(Json::object())), StateError);
  EXPECT_EQ(requests, 0);
}

}  // namespace
}  // namespace talvo
