/*
 * Checks how the signed-in user is saved, loaded and deleted across simulated runs. The record
 * goes to preferences under user_data as JSON text inside a JSON string, while the token and
 * contact details go to secure storage, and loadUser joins the parts again. UserDataValue holds
 * the whole record in memory, and SharedValueHelper must be given its stores before a save can
 * work. Preferences live in a real file here so that tests can search its bytes for values that
 * must not be there.
 */
#include "models/user_session_store.h"
#include "storage/preferences.h"
#include "models/shared_value_helper.h"
#include "utils/exceptions.h"
#include "testing/qt_test_support.h"

#include "model_test_support.h"

#include <QFile>
#include <QTemporaryDir>

namespace talvo {
namespace {

TALVO_QT_TEST_APPLICATION(QCoreApplication);

using testing::runTask;

// The quotes in the first name have to survive two levels of escaping. Email and phone stay unset,
// so tests that need contact details use reachableUser.
UserModel signedInUser() {
  UserModel user;
  user.id = 7;
  user.token = QStringLiteral("secret-token-123");
  user.firstName = QStringLiteral("Ada \"A\"");
  user.name = QStringLiteral("Ada");
  user.facilityId = 3;
  user.profileCompleted = true;
  return user;
}

// The preference text for a record: the user's JSON (token and contact details null) as a
// JSON string literal.
std::string storedForm(UserModel user) {
  user.token.reset();
  user.email.reset();
  user.phone.reset();
  // The inner call writes the object and the outer one quotes that text: {"id":7} becomes
  // "{\"id\":7}".
  return writeJson(Json(writeJson(user.toJson())));
}

class UserSessionStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so nothing runs without a
    // usable folder.
    ASSERT_TRUE(folder.isValid());
    preferences = std::make_shared<FilePreferencesStore>(folder.filePath("preferences.json"));
    secure = std::make_shared<MemorySecureStorage>();
    SharedValueHelper::init(preferences, secure);
    // The singleton outlives each test, so a user left by an earlier one has to be dropped.
    UserDataValue::instance().clearMemory();
  }
  void TearDown() override {
    SharedValueHelper::reset();
    UserDataValue::instance().clearMemory();
  }
  // A file that cannot be opened reads as empty bytes, so a check that some text is absent also
  // needs proof, such as storedValue, that a record was written.
  QByteArray preferencesFile() const {
    QFile file(folder.filePath("preferences.json"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  std::string storedValue() const {
    return preferences->getString(QStringLiteral("user_data")).value_or(QString()).toStdString();
  }
  // A later run: the same files opened afresh, nothing in memory.
  void restart() {
    preferences = std::make_shared<FilePreferencesStore>(folder.filePath("preferences.json"));
    // The secure store holds its values in this one object, so it is handed on; a fresh one would
    // lose the token between runs.
    SharedValueHelper::init(preferences, secure);
    UserDataValue::instance().clearMemory();
  }

  // Declared before the store, so it is destroyed after it and the directory outlasts the object
  // that uses it.
  QTemporaryDir folder;
  std::shared_ptr<FilePreferencesStore> preferences;
  std::shared_ptr<MemorySecureStorage> secure;
};

TEST_F(UserSessionStoreTest, SavedUserSurvivesARestartWithItsToken) {
  const UserModel user = signedInUser();
  runTask(UserSessionStore::saveUser(user));
  EXPECT_EQ(storedValue(), storedForm(user));
  EXPECT_EQ(secure->values().value(QStringLiteral("user_data.token")),
            QStringLiteral("secret-token-123"));
  EXPECT_FALSE(preferencesFile().contains("secret-token-123"));
  EXPECT_TRUE(preferencesFile().contains("user_data"));

  // What the rest of the app sees is the whole record.
  EXPECT_EQ(UserDataValue::instance().value(), QString::fromStdString(writeJson(user.toJson())));

  restart();
  // Memory was cleared by the restart, so an equal user can only come from joining the stored
  // record with the token.
  EXPECT_EQ(runTask(UserSessionStore::loadUser()), user);
  EXPECT_EQ(UserDataValue::instance().value(), QString::fromStdString(writeJson(user.toJson())));
}

TEST_F(UserSessionStoreTest, DeleteLeavesNullAndRemovesTheToken) {
  runTask(UserSessionStore::saveUser(signedInUser()));
  runTask(UserSessionStore::deleteUser());
  // Signing out overwrites the record with a JSON null and keeps the key; the load after the
  // restart reads that as no session.
  EXPECT_EQ(storedValue(), "null");
  EXPECT_FALSE(secure->values().contains(QStringLiteral("user_data.token")));
  EXPECT_FALSE(UserDataValue::instance().value());
  restart();
  EXPECT_FALSE(runTask(UserSessionStore::loadUser()));
}

TEST_F(UserSessionStoreTest, NeverSignedInHasNoSession) {
  EXPECT_FALSE(runTask(UserSessionStore::loadUser()));
  // Loading must not create the key as a side effect.
  EXPECT_FALSE(preferences->contains(QStringLiteral("user_data")));
}

TEST_F(UserSessionStoreTest, UserWithoutTokenKeepsNoStaleToken) {
  runTask(UserSessionStore::saveUser(signedInUser()));
  UserModel other = signedInUser();
  other.id = 8;
  other.token.reset();
  runTask(UserSessionStore::saveUser(other));
  // Saving a user without a token removes the previous one. If it stayed, user 8 would be loaded
  // with the token of user 7.
  EXPECT_TRUE(secure->values().isEmpty());
  restart();
  EXPECT_EQ(runTask(UserSessionStore::loadUser()), other);
}

TEST_F(UserSessionStoreTest, UnexpectedStoredValuesReadAsSignedOut) {
  for (const char* stored : {
           "",                             // not JSON
           "{\"id\": 7}",                  // the record without its string literal
           "\"{\\\"id\\\": 7\"",           // a literal whose text is not JSON
           "\"[1]\"",                      // a literal whose text is not an object
           "\"{\\\"id\\\": \\\"7\\\"}\"",  // an object that is not a user
           "7",
       }) {
    // Restarting in each round clears memory, so a result cannot stem from the value planted
    // before.
    restart();
    preferences->setString(QStringLiteral("user_data"), QString::fromLatin1(stored));
    EXPECT_FALSE(runTask(UserSessionStore::loadUser())) << stored;
    EXPECT_FALSE(UserDataValue::instance().value()) << stored;
    EXPECT_EQ(storedValue(), stored) << "no repair is attempted";
  }
  restart();
  // The key may even hold a value that is not a string; this too counts as signed out and does not
  // throw.
  preferences->setBool(QStringLiteral("user_data"), true);
  EXPECT_FALSE(runTask(UserSessionStore::loadUser()));
}

TEST_F(UserSessionStoreTest, TokenStillInsideTheRecordMovesToSecureStorage) {
  const UserModel user = signedInUser();
  // Plants the full record, token included, without going through saveUser. The load itself then
  // moves the token and rewrites the record, so no later save is needed.
  preferences->setString(QStringLiteral("user_data"),
                         QString::fromStdString(writeJson(Json(writeJson(user.toJson())))));
  EXPECT_EQ(runTask(UserSessionStore::loadUser()), user);
  EXPECT_EQ(secure->values().value(QStringLiteral("user_data.token")),
            QStringLiteral("secret-token-123"));
  EXPECT_EQ(storedValue(), storedForm(user));
  EXPECT_FALSE(preferencesFile().contains("secret-token-123"));
}

UserModel reachableUser() {
  UserModel user = signedInUser();
  user.email = QStringLiteral("ada.private@example.test");
  user.phone = QStringLiteral("+20 100 555 0199");
  return user;
}

TEST_F(UserSessionStoreTest, ContactDetailsLiveInSecureStorageOnly) {
  const UserModel user = reachableUser();
  runTask(UserSessionStore::saveUser(user));
  EXPECT_EQ(storedValue(), storedForm(user));
  EXPECT_FALSE(preferencesFile().contains("ada.private"));
  EXPECT_FALSE(preferencesFile().contains("555 0199"));
  EXPECT_TRUE(secure->values().value(QStringLiteral("user_data.contact")).contains("ada.private"));
  restart();
  EXPECT_EQ(runTask(UserSessionStore::loadUser()), user);

  // A later record without them leaves none behind, and signing out removes them.
  UserModel plain = signedInUser();
  runTask(UserSessionStore::saveUser(plain));
  EXPECT_FALSE(secure->values().contains(QStringLiteral("user_data.contact")));
  runTask(UserSessionStore::saveUser(user));
  runTask(UserSessionStore::deleteUser());
  EXPECT_FALSE(secure->values().contains(QStringLiteral("user_data.contact")));
}

TEST_F(UserSessionStoreTest, OlderRecordsGiveUpWhatTheyHeldInTheClear) {
  const UserModel user = reachableUser();
  struct Case {
    const char* name;
    bool tokenInRecord;
  };
  for (const Case& c : {Case{"token kept apart", false}, Case{"token inside", true}}) {
    SCOPED_TRACE(c.name);
    // The secure store outlives each round, so both entries are cleared; otherwise the second case
    // would find what the first one left and prove nothing.
    for (const char* key : {"user_data.token", "user_data.contact"})
      runTask(secure->remove(QString::fromLatin1(key)));
    UserModel stored = user;
    // In the first case only the contact details are still in the record and the token is already
    // apart; in the second all of them are inside.
    if (!c.tokenInRecord) {
      stored.token.reset();
      runTask(secure->write(QStringLiteral("user_data.token"), *user.token));
    }
    preferences->setString(QStringLiteral("user_data"),
                           QString::fromStdString(writeJson(Json(writeJson(stored.toJson())))));
    restart();
    EXPECT_EQ(runTask(UserSessionStore::loadUser()), user);
    EXPECT_EQ(storedValue(), storedForm(user));
    EXPECT_FALSE(preferencesFile().contains("ada.private"));
    EXPECT_FALSE(preferencesFile().contains("secret-token-123"));
    // The first load moved the values, so this one has to succeed from the new layout alone.
    restart();
    EXPECT_EQ(runTask(UserSessionStore::loadUser()), user);
  }
}

TEST_F(UserSessionStoreTest, BrokenSecureStorage) {
  const UserModel user = signedInUser();
  runTask(UserSessionStore::saveUser(user));
  const std::string before = storedValue();

  secure->setFailing(true);
  UserModel renamed = user;
  renamed.name = QStringLiteral("New");
  // A save that cannot keep the token fails and leaves the stored record alone.
  EXPECT_THROW(runTask(UserSessionStore::saveUser(renamed)), PlatformException);
  EXPECT_EQ(storedValue(), before);
  // A token that cannot be read means signing in again, not a start-up failure.
  restart();
  EXPECT_FALSE(runTask(UserSessionStore::loadUser()));
  secure->setFailing(false);
  // The failed load erased nothing and was not remembered: the same run finds the user once
  // storage answers again. The name is the old one because the failed save never reached the
  // record.
  EXPECT_EQ(runTask(UserSessionStore::loadUser()), user);
}

TEST_F(UserSessionStoreTest, SettingNotifiesAtOnceAndSavesInCallOrder) {
  int notified = 0;
  auto subscription = UserDataValue::instance().addListener([&notified] { ++notified; });
  UserModel first = signedInUser();
  UserModel second = signedInUser();
  second.id = 9;
  second.token = QStringLiteral("second-token");
  auto a = UserDataValue::instance().setValue(QString::fromStdString(writeJson(first.toJson())));
  auto b = UserDataValue::instance().setValue(QString::fromStdString(writeJson(second.toJson())));
  // Both notifications arrive before either save is waited for, so listeners do not depend on
  // storage.
  EXPECT_EQ(notified, 2);
  runTask(b);
  // Only b was waited for, yet a is done, which shows that the saves run one after another. The
  // later call therefore decides what is stored.
  EXPECT_TRUE(a.isDone());
  restart();
  EXPECT_EQ(runTask(UserSessionStore::loadUser()), second);
}

TEST(UserSessionStoreBeforeInitTest, SavingFailsWithNullValueError) {
  SharedValueHelper::reset();
  EXPECT_THROW(runTask(UserSessionStore::saveUser(UserModel())), NullValueError);
  // No fixture cleans up here, and the singleton would carry its value into later tests.
  UserDataValue::instance().clearMemory();
}

}  // namespace
}  // namespace talvo
