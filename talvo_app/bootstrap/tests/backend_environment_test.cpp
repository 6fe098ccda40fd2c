/*
 * Exercises the backend origin pin against an in-memory store: which origins are accepted, what
 * the first run saves, and which failure code a later run gives. The cases that start the
 * environment go through one helper that turns the exception into its code, so an empty result
 * means the start was allowed.
 */
#include "bootstrap/backend_environment.h"

#include <gtest/gtest.h>

namespace talvo {
namespace {

const QString kOrigin = QStringLiteral("https://api.talvo.test");
const QString kKey = QString::fromLatin1(kBackendOriginPreferenceKey);

QString failureCode(const QString& origin, MemoryPreferencesStore& store, int* opened = nullptr) {
  try {
    initializeBackendEnvironment(origin, [&]() -> PreferencesStore& {
      if (opened) ++*opened;
      return store;
    });
  } catch (const BackendEnvironmentException& error) {
    return error.code();
  }
  return QString();
}

TEST(BackendEnvironment, RefusesOriginsThatAreNotPlainCanonicalHttpsBeforeTouchingTheStore) {
  // Several entries name the same site as a valid origin: 443 is the https default port, and a
  // bare ? or # adds nothing. They are refused all the same, because only one spelling is
  // accepted.
  const char* invalid[] = {
      "https://API.talvo.test",
      "https://api.talvo.test/",
      "https://api.talvo.test:443",
      "http://api.talvo.test",
      "https://api.talvo.test/api",
      "https://api.talvo.test?",
      "https://api.talvo.test#",
      "https://user@api.talvo.test",
      "https://",
      "api.talvo.test",
      "",
  };
  for (const char* origin : invalid) {
    MemoryPreferencesStore store;
    int opened = 0;
    EXPECT_EQ(failureCode(QString::fromLatin1(origin), store, &opened), "backend_origin_invalid")
        << origin;
    EXPECT_EQ(opened, 0) << origin;
  }
  const char* valid[] = {"https://api.talvo.test", "https://127.0.0.1:8443", "https://a.b:1"};
  for (const char* origin : valid) {
    EXPECT_NO_THROW(validateBackendOrigin(QString::fromLatin1(origin))) << origin;
  }
}

TEST(BackendEnvironment, PinsOnFirstRunAndAcceptsOnlyTheSameStringLater) {
  MemoryPreferencesStore store;
  EXPECT_EQ(failureCode(kOrigin, store), QString());
  EXPECT_EQ(store.stored()["talvo.backendOrigin.v1"], "https://api.talvo.test");
  EXPECT_EQ(failureCode(kOrigin, store), QString());

  MemoryPreferencesStore slash;
  slash.setString(kKey, kOrigin + QLatin1Char('/'));
  // The comparison is by exact string, so one trailing slash is a mismatch, and the next check
  // shows that the stored pin is not rewritten.
  EXPECT_EQ(failureCode(kOrigin, slash), "backend_environment_mismatch");
  EXPECT_EQ(slash.stored()["talvo.backendOrigin.v1"], "https://api.talvo.test/");

  MemoryPreferencesStore number;
  number.setInt(kKey, 7);
  // A value of the wrong type counts as a mismatch, not as an absent key that could be pinned
  // afresh.
  EXPECT_EQ(failureCode(kOrigin, number), "backend_environment_mismatch");
}

TEST(BackendEnvironment, ReadsWhatIsOnDiskNowNotWhatMemoryHeld) {
  MemoryPreferencesStore store;
  ASSERT_EQ(failureCode(kOrigin, store), QString());
  // Another process changed the pin; memory still has the old value until the reload.
  store.setRefuseWrites(true);
  store.setString(kKey, QStringLiteral("https://other.test"));
  // The refused write must not count: the start is still judged against the origin pinned above.
  EXPECT_EQ(failureCode(kOrigin, store), QString());
}

TEST(BackendEnvironment, AFailedFirstWriteLeavesTheKeyAbsentSoARetryWritesAgain) {
  MemoryPreferencesStore store;
  store.setRefuseWrites(true);
  EXPECT_EQ(failureCode(kOrigin, store), "backend_environment_storage");
  // If the key stayed present, the retry could take the origin as already pinned and save nothing.
  EXPECT_FALSE(store.contains(kKey));
  store.setRefuseWrites(false);
  EXPECT_EQ(failureCode(kOrigin, store), QString());
  EXPECT_EQ(store.stored()["talvo.backendOrigin.v1"], "https://api.talvo.test");
}

}  // namespace
}  // namespace talvo
