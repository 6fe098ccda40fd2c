#include "helper/pdf_annotation_persistence.h"
#include "storage/preferences.h"
#include "testing/qt_test_support.h"
#include "utils/exceptions.h"

#include <gtest/gtest.h>

namespace talvo {
namespace {

using testing::runTask;

// Preferences whose n-th write onwards reports failure (memory still changes, as on a full
// disk), to reach each step of the move of older values.
class FailingPreferences final : public PreferencesStore {
 public:
  int writes = 0;
  int refuseFrom = 1 << 30;
  void reload() override {}

 protected:
  bool persist(const Json&) override { return ++writes < refuseFrom; }
};

const QString kKey = QStringLiteral("local-book:7");
const QString kCurrent = QStringLiteral("pdf_annotations:42:local-book:7");

TEST(PdfAnnotationStore, BlankOrEmptyMemberIdsFailBeforeAnyPreferencesAccess) {
  auto preferences = std::make_shared<FailingPreferences>();
  preferences->setString(QStringLiteral("annotations_7"), QStringLiteral("<xfdf/>"));
  preferences->setString(QStringLiteral("annotations_owner_7"), QStringLiteral(" 42"));
  const int writesBefore = preferences->writes;
  SharedPreferencesPdfAnnotationStore store(preferences);
  for (const QString& member : {QString(), QStringLiteral(" 42"), QStringLiteral("42 ")}) {
    for (int operation = 0; operation < 2; ++operation) {
      try {
        if (operation == 0) {
          runTask(store.load(kKey, QStringLiteral("7"), member));
        } else {
          runTask(store.save(kKey, member, QStringLiteral("<xfdf/>")));
        }
        ADD_FAILURE() << member.toStdString();
      } catch (const FormatException& error) {
        EXPECT_EQ(error.message(), QStringLiteral("PDF annotation member ID is invalid."));
      }
    }
  }
  EXPECT_EQ(preferences->writes, writesBefore);
  EXPECT_EQ(preferences->keys().size(), 2);
}

TEST(PdfAnnotationStore, MovesAnOlderValueOnceForItsOwnerOnly) {
  const struct {
    const char* name;
    std::optional<QString> owner;
    bool moved;
  } cases[] = {
      {"owner", QStringLiteral("42"), true},
      {"other member", QStringLiteral("43"), false},
      {"owner with blank", QStringLiteral("42 "), false},
      {"no owner key", std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto preferences = std::make_shared<MemoryPreferencesStore>();
    preferences->setString(QStringLiteral("annotations_7"), QStringLiteral("<old/>"));
    if (c.owner) {
      preferences->setString(QStringLiteral("annotations_owner_7"), *c.owner);
    }
    SharedPreferencesPdfAnnotationStore store(preferences);
    const auto loaded = runTask(store.load(kKey, QStringLiteral("7"), QStringLiteral("42")));
    EXPECT_EQ(loaded.has_value(), c.moved) << c.name;
    EXPECT_EQ(preferences->contains(QStringLiteral("annotations_7")), !c.moved) << c.name;
    EXPECT_EQ(preferences->contains(kCurrent), c.moved) << c.name;
    if (c.moved) {
      EXPECT_EQ(*loaded, QStringLiteral("<old/>"));
      EXPECT_FALSE(preferences->contains(QStringLiteral("annotations_owner_7")));
      preferences->reload();
      EXPECT_EQ(preferences->getString(kCurrent), QStringLiteral("<old/>"));
    }
  }
}

TEST(PdfAnnotationStore, CurrentKeyWinsAndSavesLandUnderIt) {
  auto preferences = std::make_shared<MemoryPreferencesStore>();
  preferences->setString(kCurrent, QString());
  preferences->setString(QStringLiteral("annotations_7"), QStringLiteral("<old/>"));
  preferences->setString(QStringLiteral("annotations_owner_7"), QStringLiteral("42"));
  SharedPreferencesPdfAnnotationStore store(preferences);
  EXPECT_EQ(runTask(store.load(kKey, QStringLiteral("7"), QStringLiteral("42"))), QString());
  EXPECT_TRUE(preferences->contains(QStringLiteral("annotations_7")));
  runTask(store.save(kKey, QStringLiteral("42"), QStringLiteral("<new/>")));
  EXPECT_EQ(runTask(store.load(kKey, QStringLiteral("7"), QStringLiteral("42"))),
            QStringLiteral("<new/>"));
  EXPECT_EQ(runTask(store.load(kKey, QStringLiteral("7"), QStringLiteral("43"))), std::nullopt);
}

TEST(PdfAnnotationStore, ARefusingStoreReportsTheStepThatFailed) {
  const struct {
    int refuseFrom;  // counted from the first write after the fixture is stored
    const char* message;
  } cases[] = {
      {1, "Could not persist PDF annotations."},
      {2, "Could not complete annotation migration."},
      {3, "Could not complete annotation owner migration."},
  };
  for (const auto& c : cases) {
    auto preferences = std::make_shared<FailingPreferences>();
    preferences->setString(QStringLiteral("annotations_7"), QStringLiteral("<old/>"));
    preferences->setString(QStringLiteral("annotations_owner_7"), QStringLiteral("42"));
    preferences->refuseFrom = preferences->writes + c.refuseFrom;
    SharedPreferencesPdfAnnotationStore store(preferences);
    try {
      runTask(store.load(kKey, QStringLiteral("7"), QStringLiteral("42")));
      ADD_FAILURE() << c.message;
    } catch (const StateError& error) {
      EXPECT_EQ(error.message(), QString::fromUtf8(c.message));
    }
  }
  auto refusing = std::make_shared<MemoryPreferencesStore>();
  refusing->setRefuseWrites(true);
  SharedPreferencesPdfAnnotationStore store(refusing);
  EXPECT_THROW(runTask(store.save(kKey, QStringLiteral("42"), QStringLiteral("<x/>"))), StateError);
}

TEST(PdfAnnotationIdentity, NeedsAPositiveIdAndLabelsTheAuthor) {
  for (const std::optional<UserModel>& user :
       {std::optional<UserModel>{}, std::optional<UserModel>{UserModel{}}}) {
    EXPECT_THROW(pdfAnnotationIdentityOf(user), StateError);
  }
  UserModel zero;
  zero.id = 0;
  try {
    pdfAnnotationIdentityOf(zero);
    ADD_FAILURE();
  } catch (const StateError& error) {
    EXPECT_EQ(error.message(),
              QStringLiteral("A stable member identity is required for PDF access."));
  }
  const struct {
    std::optional<QString> name;
    const char* author;
  } cases[] = {
      {std::nullopt, "Member [member:42]"},
      {QStringLiteral("   "), "Member [member:42]"},
      {QStringLiteral("  Ana Lima "), "Ana Lima [member:42]"},
  };
  for (const auto& c : cases) {
    UserModel user;
    user.id = 42;
    user.name = c.name;
    const PdfAnnotationIdentity identity = pdfAnnotationIdentityOf(user);
    EXPECT_EQ(identity.memberId, QStringLiteral("42"));
    EXPECT_EQ(identity.annotationAuthor(), QString::fromUtf8(c.author));
  }
}

TEST(PdfAnnotationStore, PreferencesMustBeInitialized) {
  try {
    SharedPreferencesPdfAnnotationStore::initializedPreferences();
    ADD_FAILURE();
  } catch (const StateError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Local storage is not initialized."));
  }
}

}  // namespace
}  // namespace talvo
