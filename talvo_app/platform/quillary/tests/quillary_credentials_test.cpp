/*
 * Checks three lookups that start from a member: the credentials taken from a user, the watermark
 * label, and older annotations kept on the device for a local book. The functions are called
 * directly, with users built by one helper and preferences held in memory, so a result follows
 * from values set in the test itself. The annotation test runs in order on one store, where each
 * write changes what the next read should return.
 */
#include "platform/quillary/quillary_credentials.h"

#include "storage/preferences.h"

#include <gtest/gtest.h>

namespace talvo {
namespace {

// Fields left out stay nullopt, which the label test treats differently from a blank string.
UserModel user(std::optional<qint64> id, std::optional<QString> token,
               std::optional<QString> first = {}, std::optional<QString> last = {},
               std::optional<QString> name = {}) {
  UserModel u;
  u.id = id;
  u.token = std::move(token);
  u.firstName = std::move(first);
  u.lastName = std::move(last);
  u.name = std::move(name);
  return u;
}

TEST(QuillaryCredentials, OnlyAMemberWithAnIdAndATokenHasThem) {
  EXPECT_FALSE(quillaryCredentialsOf(std::nullopt));
  EXPECT_FALSE(quillaryCredentialsOf(user(0, QStringLiteral("t"))));
  EXPECT_FALSE(quillaryCredentialsOf(user(7, QString())));
  EXPECT_FALSE(quillaryCredentialsOf(user(7, std::nullopt)));
  auto credentials = quillaryCredentialsOf(user(7, QStringLiteral("tok")));
  ASSERT_TRUE(credentials);
  EXPECT_EQ(credentials->memberId, "7");
  EXPECT_EQ(credentials->accessToken, "tok");
}

TEST(QuillaryWatermark, NamesTheMemberAndCutsAt256) {
  // Four characters, so 250 letters plus this make 254 and only the first two digits of 12345 fit
  // within 256; with 300 letters the name alone fills the label. A blank but present name leaves
  // the part before the separator empty, while "Talvo" stands in when no name is set.
  const QString dot = QStringLiteral(" \u00B7 #");
  struct Case {
    std::optional<UserModel> user;
    QString label;
  } cases[] = {
      {user(7, {}, QStringLiteral("  Mona "), QString()), QStringLiteral("Mona") + dot + "7"},
      {user(7, {}, QStringLiteral("Mona"), QStringLiteral(" Adel")),
       QStringLiteral("Mona Adel") + dot + "7"},
      {user(7, {}, {}, {}, QStringLiteral("   ")), dot + "7"},
      {user(7, {}, {}, {}, QStringLiteral(" Mo ")), QStringLiteral("Mo") + dot + "7"},
      {user(7, {}, {}, {}, {}), QStringLiteral("Talvo") + dot + "7"},
      {std::nullopt, QStringLiteral("Talvo") + dot + "guest"},
      {user(12345, {}, QString(300, QLatin1Char('n'))), QString(256, QLatin1Char('n'))},
      {user(12345, {}, QString(250, QLatin1Char('n'))),
       QString(250, QLatin1Char('n')) + dot + "12"},
  };
  for (const Case& c : cases) EXPECT_EQ(quillaryWatermarkLabelOf(c.user), c.label);
}

TEST(QuillaryLocalLegacy, TheMembersOwnEntryWinsAndOthersOlderOnesAreNotOffered) {
  MemoryPreferencesStore preferences;
  const QString book = QStringLiteral("local-abc");
  EXPECT_EQ(talvoLocalLegacyAnnotations(nullptr, book, QStringLiteral("7")), QString());
  preferences.setString(QStringLiteral("annotations_") + book, QStringLiteral("<old/>"));
  preferences.setString(QStringLiteral("annotations_owner_") + book, QStringLiteral("8"));
  // The older entry is tagged with owner 8, so member 7 and an empty member id both get an empty
  // string.
  EXPECT_EQ(talvoLocalLegacyAnnotations(&preferences, book, QStringLiteral("7")), QString());
  EXPECT_EQ(talvoLocalLegacyAnnotations(&preferences, book, QStringLiteral("8")), "<old/>");
  EXPECT_EQ(talvoLocalLegacyAnnotations(&preferences, book, QString()), QString());
  preferences.setString(QStringLiteral("pdf_annotations:8:local-book:") + book,
                        QStringLiteral("<mine/>"));
  EXPECT_EQ(talvoLocalLegacyAnnotations(&preferences, book, QStringLiteral("8")), "<mine/>");
  // Reading moves nothing.
  EXPECT_EQ(preferences.getString(QStringLiteral("annotations_") + book), "<old/>");
}

}  // namespace
}  // namespace talvo
