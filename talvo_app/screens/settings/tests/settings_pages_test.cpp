/*
 * Tests the settings page and the language page under a navigator that uses the app's named
 * routes. Settings::open() hosts the page, beneath an update scope from ScriptedGate when one is
 * given; the tests then tap rows and read row fields, the snack bar, the current route and the
 * stored preference. Language reuses those helpers but pushes its page over a plain one, so
 * closing it leaves one route. A test that needs a second page resets the window first, which
 * makes earlier page pointers invalid.
 */
#include "config/package_info.h"
#include "design_system/talvo_button.h"
#include "design_system/talvo_icon_button.h"
#include "design_system/talvo_page_frame.h"
#include "design_system/talvo_settings.h"
#include "screens/auth/tests/page_host.h"
#include "screens/routes/routes.h"
#include "screens/settings/language_setting.h"
#include "screens/settings/setting_screen.h"
#include "state/language_cubit.h"
#include "testing/backend_fixture.h"
#include "widgets/app_update_scopes.h"

#include <QLabel>

namespace talvo::testing {
namespace {

using vexa::ui::testing::tap;

// The manual check of an update gate, answering as the test scripts it.
struct ScriptedGate {
  // Empty stands for a check that failed; the page then shows its "could not check" text.
  std::optional<TalvoAppUpdateDecision> decision;
  int checks = 0;

  // The callback captures this gate, so the gate must outlive any page that can still call it.
  TalvoAppUpdateScope scope(bool checking = false) {
    TalvoAppUpdateScope scope;
    scope.checking = checking;
    scope.manualCheck = [this]() -> QCoro::Task<std::optional<TalvoAppUpdateDecision>> {
      // Counted in the plain lambda, at the moment of the call, whatever the answer turns out to
      // be.
      ++checks;
      return answer(decision);
    };
    return scope;
  }
  // Takes the decision by value, so the coroutine frame holds its own copy and does not depend on
  // the gate.
  static QCoro::Task<std::optional<TalvoAppUpdateDecision>> answer(
      std::optional<TalvoAppUpdateDecision> decision) {
    co_return decision;
  }
};

class Settings : public PageTest {
 protected:
  // The page on a navigator with the app's named routes, under an update scope when given.
  SettingScreen* open(std::optional<TalvoAppUpdateScope> scope) {
    host([this, scope](QWidget* parent) {
      // Provided before the page is constructed, because the constructor already runs rebuild()
      // and looks for a scope.
      if (scope) TalvoAppUpdateScope::provide(window.get(), *scope);
      return new SettingScreen(parent);
    });
    navigator->setRouteFactory(&Routes::generateRoute);
    return current<SettingScreen>();
  }

  // Gives an empty string when there is no bar or no label in it, so "no bar" can be compared like
  // any other text.
  QString snackBarText() const {
    auto* bar = window->findChild<QWidget*>(QStringLiteral("vexa-snack-bar"));
    auto* label = bar ? bar->findChild<QLabel*>() : nullptr;
    return label ? label->text() : QString();
  }

  std::optional<QString> storedLanguage() {
    return SharedValueHelper::preferences()->getString(QStringLiteral("language"));
  }
};

// Opens the page three times: without a scope, with an idle one, and with one that reports a
// running check. In the last case the row has no tap handler, so the tap must leave the gate's
// counter at 0.
TEST_F(Settings, TheUpdateRowShowsOnlyUnderAScopeInTheAppsLanguageAndWaitsForARunningCheck) {
  ScriptedGate gate;
  EXPECT_EQ(open(std::nullopt)->updateRow(), nullptr);
  window.reset();

  SettingScreen* page = open(gate.scope());
  ASSERT_TRUE(page->updateRow());
  EXPECT_EQ(page->updateRow()->fields().title, QStringLiteral("Check for updates"));
  EXPECT_TRUE(page->updateRow()->isTappable());
  window.reset();

  // Set before the page opens, since the row's title is chosen while the rows are built.
  locale = QStringLiteral("ar");
  page = open(gate.scope(true));
  ASSERT_TRUE(page->updateRow());
  EXPECT_EQ(page->updateRow()->fields().title, QStringLiteral("التحقق من التحديثات"));
  EXPECT_FALSE(page->updateRow()->isTappable());
  tap(page->updateRow());
  settle();
  EXPECT_EQ(gate.checks, 0);
}

// A missing decision must give the failure text and `none` the "no update" text, each in both
// languages; `optional` and `required` must leave the page without a bar.
TEST_F(Settings, AManualCheckShowsItsOutcomeInEnglishAndArabic) {
  struct Case {
    const char* language;
    std::optional<TalvoAppUpdateDecision> decision;
    QString message;  // empty: the gate's own pages answer, no bar
  };
  const Case cases[] = {
      {"en", std::nullopt, QStringLiteral("Could not check right now. Try again.")},
      {"en", TalvoAppUpdateDecision::none, QStringLiteral("No update is required right now.")},
      {"ar", std::nullopt, QStringLiteral("تعذّر التحقق الآن. حاول مرة أخرى.")},
      {"ar", TalvoAppUpdateDecision::none, QStringLiteral("لا يوجد تحديث مطلوب حاليًا.")},
      {"en", TalvoAppUpdateDecision::optional, QString()},
      {"ar", TalvoAppUpdateDecision::required, QString()},
  };
  for (const Case& c : cases) {
    locale = QString::fromLatin1(c.language);
    ScriptedGate gate;
    gate.decision = c.decision;
    SettingScreen* page = open(gate.scope());
    tap(page->updateRow());
    // An expected bar can be waited for. Where none may appear there is nothing to wait for, so
    // the events are settled and the text must still be empty.
    if (!c.message.isEmpty()) {
      ASSERT_TRUE(waitFor([&] { return !snackBarText().isEmpty(); })) << c.language;
    } else {
      settle();
    }
    EXPECT_EQ(gate.checks, 1);
    EXPECT_EQ(snackBarText(), c.message) << c.language;
    // The window goes while the gate it points to is still in scope; the fixture is then torn down
    // and set up again so the next case starts without an old bar.
    window.reset();
    TearDown();
    SetUp();
  }
}

TEST_F(Settings, TheVersionRowShowsTheLoadedPackageVersion) {
  SettingScreen* page = open(std::nullopt);
  EXPECT_EQ(page->versionRow()->fields().value, QStringLiteral("—"));
  EXPECT_FALSE(page->versionRow()->isTappable());
  // The page does not listen for package information, so it is opened again after onSetup() to
  // read the loaded version.
  window.reset();
  runTask(AppBloc::applicationCubit().onSetup());
  page = open(std::nullopt);
  EXPECT_EQ(page->versionRow()->fields().value, QStringLiteral("2.2.8"));
  EXPECT_EQ(packageInfo().version, QStringLiteral("2.2.8"));
}

TEST_F(Settings, TheLanguageRowNamesTheCurrentLanguageAndOpensTheLanguagePage) {
  SettingScreen* page = open(std::nullopt);
  AppBloc::languageCubit().onUpdate(Locale(QStringLiteral("en")));
  settle();
  // The row is fetched through the page after each change, because a rebuild replaces the row
  // object.
  EXPECT_EQ(page->languageRow()->fields().value, QStringLiteral("English"));
  AppBloc::languageCubit().onUpdate(Locale(QStringLiteral("ar")));
  settle();
  EXPECT_EQ(page->languageRow()->fields().value, QString::fromUtf8("العربية"));
  EXPECT_EQ(SettingScreen::languageName(Locale(QStringLiteral("iw"))), QStringLiteral("Unknown"));

  tap(page->languageRow());
  settle();
  EXPECT_EQ(navigator->currentRoute()->settings().name, QStringLiteral("/changeLanguage"));
  EXPECT_TRUE(current<LanguageSetting>());
}

class Language : public Settings {
 protected:
  // The page beneath is a plain widget, so a route count of 1 later means that the language page
  // has closed.
  LanguageSetting* openLanguage() {
    host([](QWidget* parent) { return new QWidget(parent); });
    navigator->setRouteFactory(&Routes::generateRoute);
    (void)navigator->pushNamed(QStringLiteral("/changeLanguage"));
    settle();
    return current<LanguageSetting>();
  }
  // Finds a row by its object name, for example "language-ar" for the code "ar".
  TalvoSettingsRow* row(LanguageSetting* page, const char* code) {
    return page->findChild<TalvoSettingsRow*>(QStringLiteral("language-") +
                                              QString::fromLatin1(code));
  }
};

// The tap moves only the page's own selection to "ar"; after going back, both the language cubit
// and the stored preference must still say "en".
TEST_F(Language, BackKeepsTheLanguageAlthoughAnotherRowWasSelected) {
  setUpHolders();
  AppBloc::languageCubit().onUpdate(Locale(QStringLiteral("en")));
  LanguageSetting* page = openLanguage();
  ASSERT_TRUE(page);
  tap(row(page, "ar"));
  settle();
  EXPECT_EQ(page->selected().languageCode(), QStringLiteral("ar"));
  tap(page->findChild<TalvoPageFrame*>()->backButton());
  settle();
  EXPECT_EQ(routeCount(), 1);
  EXPECT_EQ(AppBloc::languageCubit().state().languageCode(), QStringLiteral("en"));
  EXPECT_EQ(storedLanguage(), QStringLiteral("en"));
}

TEST_F(Language, SavingSwitchesTheAppAndStoresTheChoice) {
  setUpHolders();
  AppBloc::languageCubit().onUpdate(Locale(QStringLiteral("en")));
  LanguageSetting* page = openLanguage();
  ASSERT_TRUE(page);
  EXPECT_EQ(row(page, "en")->accessibleName(), QStringLiteral("English"));
  tap(row(page, "ar"));
  settle();
  // Checked between the tap and the save, to show that selecting a row does not switch the app by
  // itself.
  EXPECT_EQ(AppBloc::languageCubit().state().languageCode(), QStringLiteral("en"));
  tap(page->saveButton());
  settle();
  EXPECT_EQ(AppBloc::languageCubit().state().languageCode(), QStringLiteral("ar"));
  EXPECT_EQ(storedLanguage(), QStringLiteral("ar"));
  EXPECT_EQ(routeCount(), 1);
}

// The store is set to "fr" while the app runs in "en". A save that skipped writing because the
// language had not changed would leave "fr" behind, so reading "en" proves the write.
TEST_F(Language, SavingTheCurrentLanguageStoresItAgainAndCloses) {
  setUpHolders();
  AppBloc::languageCubit().onUpdate(Locale(QStringLiteral("en")));
  (void)SharedValueHelper::preferences()->setString(QStringLiteral("language"),
                                                    QStringLiteral("fr"));
  LanguageSetting* page = openLanguage();
  ASSERT_TRUE(page);
  tap(page->saveButton());
  settle();
  EXPECT_EQ(storedLanguage(), QStringLiteral("en"));
  EXPECT_EQ(routeCount(), 1);
}

}  // namespace
}  // namespace talvo::testing
