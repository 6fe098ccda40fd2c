/*
 * Drives the splash, intro and profile pages as a user would, against a scripted backend and
 * controlled timers. The fixtures open a page in a test window, and the tests tap, type or drag
 * and then check the widgets together with the application state. Work that depends on a reply is
 * awaited with waitFor on a visible condition, while settle() follows direct input. The profile
 * tests also read the backend's request log to see what was sent, or that nothing was.
 */
#include "config/package_info.h"
#include "design_system/talvo_button.h"
#include "design_system/talvo_choice_picker.h"
#include "design_system/talvo_button_styles.h"
#include "design_system/talvo_icon_button.h"
#include "design_system/talvo_text.h"
#include "design_system/talvo_text_field.h"
#include "screens/auth/auth_pieces.h"
#include "screens/auth/auth_scaffold.h"
#include "screens/auth/tests/page_host.h"
#include "testing/backend_fixture.h"
#include "screens/onboarding/profile_onboarding_screen.h"
#include "screens/onboarding/splash_screen.h"
#include "screens/onboarding/welcome_screen.h"
#include "fake_backend/backend_state.h"
#include "utils/json.h"
#include "vexa/ui/page_view.h"
#include "vexa/ui/text_field.h"

#include <QDate>
#include <QMouseEvent>

namespace talvo::testing {
namespace {

using vexa::ui::testing::tap;
using vexa::ui::testing::typeText;

// The shipped assets without the intro illustrations, as a broken install would have them.
class WithoutIllustrations final : public vexa::AssetBundle {
 public:
  // Keeps only a reference, so the wrapped bundle must outlive this one.
  explicit WithoutIllustrations(const vexa::AssetBundle& inner) : inner_(inner) {}
  std::optional<std::vector<uint8_t>> load(const std::string& key) const override {
    // Reports matching keys as absent and passes the others on, so only the pictures fail and the
    // rest of the page loads normally.
    if (key.find("/illustrations/") != std::string::npos) return std::nullopt;
    return inner_.load(key);
  }

 private:
  const vexa::AssetBundle& inner_;
};

TEST_F(PageTest, TheSplashFooterIsTheYearsKey) {
  host([](QWidget* parent) { return new SplashScreen(parent); });
  // Built separately from the current date, so the test checks the key's form instead of comparing
  // footerKey() with itself.
  const QString key = QStringLiteral("@ Talvo ") + QString::number(QDate::currentDate().year());
  EXPECT_EQ(SplashScreen::footerKey(), key);
  auto* footer = window->findChild<TalvoText*>(QStringLiteral("splash-footer"));
  ASSERT_TRUE(footer);
  EXPECT_EQ(footer->text(), authText(key));
}

class Intro : public PageTest {
 protected:
  WelcomeScreen* open(QSize size = {900, 800}) {
    host([](QWidget* parent) { return new WelcomeScreen(parent); }, size);
    return current<WelcomeScreen>();
  }
  // Returns null when the page view has no widget at that index, so callers assert before using
  // it.
  IntroIllustration* illustration(WelcomeScreen* page, int index) {
    QWidget* widget = page->pageView()->pageWidget(index);
    return widget ? widget->findChild<IntroIllustration*>() : nullptr;
  }
  bool introStored() {
    // The preference is stored per app version; one never written reads as false.
    return SharedValueHelper::preferences()
        ->getBool(ApplicationCubit::reviewKey(packageInfo().version))
        .value_or(false);
  }
};

TEST_F(Intro, IllustrationHeightFollowsTheWindowWithinItsRange) {
  // At 400 the picture takes 192, or 48 percent. The same share would be 96 at 200 and 480 at
  // 1000, so the expected 140 and 300 are the lower and upper limits.
  for (const auto& [height, expected] : {std::pair{400, 192}, {200, 140}, {1000, 300}}) {
    WelcomeScreen* page = open({900, height});
    ASSERT_TRUE(page);
    IntroIllustration* picture = illustration(page, 0);
    ASSERT_TRUE(picture);
    EXPECT_FALSE(picture->showsFallback());
    EXPECT_EQ(picture->height(), expected) << height;
    // Drops the window so that the next height starts with a new page.
    window.reset();
  }
}

TEST_F(Intro, AMissingIllustrationShowsItsFallbackAt180) {
  WithoutIllustrations assets(*bundle);
  pageAssets = &assets;
  // The height of 1000 would give a real picture 300, so 180 shows that the fallback has a size of
  // its own.
  WelcomeScreen* page = open({900, 1000});
  IntroIllustration* picture = illustration(page, 0);
  ASSERT_TRUE(picture);
  EXPECT_TRUE(picture->showsFallback());
  EXPECT_EQ(picture->height(), 180);
}

TEST_F(Intro, NextMovesAtOnceUnderReducedMotionAndTheLastPageStarts) {
  WelcomeScreen* page = open();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->indicator()->accessibleName(), QStringLiteral("Page 1 of 3"));
  EXPECT_EQ(page->mainButton()->fields().label, QStringLiteral("Next"));
  tap(page->mainButton());
  EXPECT_EQ(page->pageIndex(), 1);
  // Under reduced motion the page and the bars are at their final state right after the tap,
  // without any timer being advanced: 26 for the current bar, 8 for the other.
  EXPECT_FALSE(page->pageView()->isAnimating());
  EXPECT_EQ(page->indicator()->barWidth(1), 26);
  EXPECT_EQ(page->indicator()->barWidth(0), 8);
  EXPECT_EQ(page->indicator()->accessibleName(), QStringLiteral("Page 2 of 3"));

  // With motion the page slides and the bars grow over time.
  environment->setReducedMotion(false);
  tap(page->mainButton());
  // The index changes at once even though the slide is still running, so it cannot be used to tell
  // whether the motion has ended.
  EXPECT_EQ(page->pageIndex(), 2);
  EXPECT_TRUE(page->pageView()->isAnimating());
  EXPECT_LT(page->indicator()->barWidth(2), 26);
  // Timers are moved by hand, so the 250 ms pass without real waiting and the bar reaches its full
  // width.
  vexa::ui::testing::advance(uiTimers, std::chrono::milliseconds(250));
  EXPECT_EQ(page->indicator()->barWidth(2), 26);
  EXPECT_EQ(page->mainButton()->fields().label, QStringLiteral("Get started"));

  // Paging alone must not mark the intro as seen; only the last button does that and moves the app
  // on.
  EXPECT_FALSE(introStored());
  tap(page->mainButton());
  settle();
  EXPECT_TRUE(introStored());
  EXPECT_EQ(AppBloc::applicationCubit().state(), ApplicationState::unAuthurized);
}

// A drag across the pages from `from` to `to`, delivered to the page view.
void drag(QWidget* pages, QPoint from, QPoint to) {
  // Sends a press and a release with no moves between them, so the page view has just the two
  // positions to judge by. Both events are delivered before the function returns.
  QMouseEvent press(QEvent::MouseButtonPress, from, pages->mapToGlobal(from), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(pages, &press);
  // The held buttons are empty here because Qt reports the state after the event, and the left
  // button has just been let go.
  QMouseEvent release(QEvent::MouseButtonRelease, to, pages->mapToGlobal(to), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(pages, &release);
}

TEST_F(Intro, DraggingAcrossThePagesTurnsThemInTheReadingDirection) {
  WelcomeScreen* page = open();
  ASSERT_TRUE(page);
  QWidget* pages = page->pageView();
  // Moving 200 to the left turns to the next page when reading left to right.
  drag(pages, {600, 300}, {400, 300});
  EXPECT_EQ(page->pageIndex(), 1);
  drag(pages, {400, 300}, {430, 300});  // too short
  EXPECT_EQ(page->pageIndex(), 1);
  drag(pages, {400, 300}, {600, 300});
  EXPECT_EQ(page->pageIndex(), 0);
  drag(pages, {400, 300}, {600, 300});  // nothing before the first page
  EXPECT_EQ(page->pageIndex(), 0);
  environment->setLocale(QStringLiteral("ar"));
  settle();
  // In Arabic the same rightward drag that went back before now goes forward, from page 0 to page
  // 1.
  drag(pages, {400, 300}, {600, 300});
  EXPECT_EQ(page->pageIndex(), 1);
}

TEST_F(Intro, SkipOnTheFirstPageDoesWhatStartDoes) {
  WelcomeScreen* page = open();
  ASSERT_TRUE(page);
  // Skipping must leave the same traces as finishing: the stored preference and the new
  // application state.
  tap(page->skipButton());
  settle();
  EXPECT_TRUE(introStored());
  EXPECT_EQ(AppBloc::applicationCubit().state(), ApplicationState::unAuthurized);
}

class ProfilePage : public PageTest {
 protected:
  // A new account signed in through the sign-in service: its profile is incomplete.
  ProfileOnboardingScreen* open(bool waitForFaculties = true) {
    // The sign-in has to come before the page is built, since the page reads the user in its
    // constructor.
    setUpHolders();
    runTask(AppBloc::firebaseAuthCubit().signInWithGoogle());
    EXPECT_EQ(AppBloc::applicationCubit().state(), ApplicationState::profileIncomplete);
    host([](QWidget* parent) { return new ProfileOnboardingScreen(parent); });
    auto* page = current<ProfileOnboardingScreen>();
    // Faculties load asynchronously. Tests in which that load fails pass false, because the list
    // would stay empty and the wait could not succeed.
    if (waitForFaculties) waitFor([page] { return !page->facultyOptions().empty(); });
    return page;
  }
  static void type(TalvoTextField* field, const QString& text) {
    // The page may have filled the field from the account, so old text is removed before typing.
    field->controller()->clear();
    typeText(field->controller(), text);
  }
  void toStep2(ProfileOnboardingScreen* page) {
    type(page->firstNameField(), QStringLiteral("Mona"));
    type(page->lastNameField(), QStringLiteral("Hassan"));
    tap(page->mainButton());
    settle();
    // A failed ASSERT leaves only this helper, not the calling test.
    ASSERT_EQ(page->step(), 1);
  }
  void chooseWithYears(ProfileOnboardingScreen* page, qint64 faculty) {
    page->chooseFaculty(faculty);
    // Years arrive after chooseFaculty has returned, so a year can be chosen only once this wait
    // has succeeded.
    ASSERT_TRUE(waitFor([page] { return !page->yearOptions().empty(); }));
  }
  Json lastCompletionBody() {
    const auto requests = backend_->rawRequests();
    // Searches from the newest request back, so after a failed save and a repeat it finds the
    // repeat. A null result means no completion was sent.
    for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
      if (it->path == "/api/v2/profile/complete") return Json::parse(it->body);
    }
    return Json();
  }
};

TEST_F(ProfilePage, BlankOrMissingNamesStopStepOneWithTheErrorUnderTheFirstName) {
  ProfileOnboardingScreen* page = open();
  ASSERT_TRUE(page);
  EXPECT_FALSE(page->scaffold()->backButton());
  const QString error = authText(QStringLiteral("enter_your_name"));
  // One case has only blanks as first name, the other an empty last name. Both put the error under
  // the first name and leave the last name field without one.
  for (const auto& [first, last] :
       {std::pair{QStringLiteral("   "), QStringLiteral("Hassan")},
        std::pair{QStringLiteral("Mona"), QString()}}) {
    type(page->firstNameField(), first);
    type(page->lastNameField(), last);
    tap(page->mainButton());
    settle();
    EXPECT_EQ(page->step(), 0);
    EXPECT_EQ(page->nameError(), error);
    EXPECT_EQ(page->firstNameField()->fields().error, error);
    EXPECT_FALSE(page->lastNameField()->showsError());
  }
  toStep2(page);
  EXPECT_FALSE(page->nameError());
  ASSERT_TRUE(page->scaffold()->backButton());
  EXPECT_EQ(page->mainButton()->fields().label, QStringLiteral("Finish"));
  tap(page->scaffold()->backButton());
  settle();
  EXPECT_EQ(page->step(), 0);
  // Going back only hides the second step, so the typed name is still there.
  EXPECT_EQ(page->firstNameField()->controller()->text(), QStringLiteral("Mona"));
}

TEST_F(ProfilePage, AnotherFacultyClearsTheYearAndOneWithoutYearsBlocksFinish) {
  backend_->withState([](fake_backend::BackendState& s) {
    // A faculty with no years in the backend, for the last part of this test.
    s.facilities[9] = {9, "Faculty of Nursing"};
  });
  ProfileOnboardingScreen* page = open();
  ASSERT_TRUE(page);
  toStep2(page);
  EXPECT_FALSE(page->yearField()->isVisible());
  chooseWithYears(page, 1);
  EXPECT_TRUE(page->yearField()->isVisible());
  page->chooseYear(page->yearOptions().front().first);
  ASSERT_TRUE(page->chosenYear());

  // The checks that follow run without waiting: the old year is dropped and the spinner appears
  // within the call itself, before any reply.
  page->chooseFaculty(2);
  EXPECT_FALSE(page->chosenYear());
  EXPECT_TRUE(page->yearOptions().empty());
  EXPECT_FALSE(page->yearField()->isVisible());
  EXPECT_TRUE(page->yearField()->shownText().isEmpty());
  EXPECT_TRUE(page->yearSpinner()->isVisible());
  ASSERT_TRUE(waitFor([page] { return !page->yearOptions().empty(); }));
  EXPECT_TRUE(page->yearField()->isVisible());
  EXPECT_FALSE(page->yearSpinner()->isVisible());

  page->chooseFaculty(9);
  // The end of loading is the only sign to wait for here, as this faculty never brings any years.
  waitFor([page] { return !page->yearSpinner()->isVisible(); });
  EXPECT_FALSE(page->yearField()->isVisible());
  // Emptying the log first means a null body proves that this tap sent nothing.
  backend_->clearRequestLog();
  tap(page->mainButton());
  settle();
  // A faculty is chosen but no year, and the page uses the same message for either gap.
  EXPECT_EQ(page->detailsError(), authText(QStringLiteral("Select Faculty")));
  EXPECT_TRUE(lastCompletionBody().is_null());
  // Takes the added faculty out again, leaving the backend's list as it was.
  backend_->withState([](fake_backend::BackendState& s) { s.facilities.erase(9); });
}

TEST_F(ProfilePage, TheFacultyFieldOpensItsPickerAndTheEmptyYearFieldDoesNot) {
  ProfileOnboardingScreen* page = open();
  ASSERT_TRUE(page);
  toStep2(page);
  auto opening = vexa::ui::testing::observe(page->openPicker(page->yearField()));
  settle();
  // The coroutine returns before opening a dialog, so it is already finished here.
  EXPECT_TRUE(opening->done);  // no years yet: nothing opens
  EXPECT_FALSE(window->findChild<TalvoChoicePicker*>());

  page->facultyField()->tap();
  settle();
  auto* picker = window->findChild<TalvoChoicePicker*>();
  ASSERT_TRUE(picker);
  // The first two names are checked in sequence because the picker keeps the order of the page's
  // list.
  EXPECT_EQ(picker->shownLabels().mid(0, 2),
            (QStringList{QStringLiteral("Faculty of Pharmacy"), QStringLiteral("Faculty of Medicine")}));
  // Closes the dialog with an id, as a choice in the picker would; openPicker then resumes and
  // passes 2 on to chooseFaculty.
  vexa::ui::Route::of(picker)->close(QVariant(qint64(2)));
  ASSERT_TRUE(waitFor([page] { return page->chosenFaculty() == 2; }));
  EXPECT_EQ(page->facultyField()->shownText(), QStringLiteral("Faculty of Medicine"));
  ASSERT_TRUE(waitFor([page] { return !page->yearOptions().empty(); }));
  EXPECT_EQ(page->yearOptions().front().second, QStringLiteral("First Year"));
}

TEST_F(ProfilePage, AServerErrorKeepsTheValuesAndSuccessCompletesWithoutAnEmptyUniversityId) {
  ProfileOnboardingScreen* page = open();
  ASSERT_TRUE(page);
  toStep2(page);
  chooseWithYears(page, 1);
  page->chooseYear(2);
  // Only blanks, which _submit() trims and then leaves out; the check on the request body below
  // depends on this.
  type(page->universityIdField(), QStringLiteral("   "));

  fake_backend::ScriptedFailure down =
      scriptedReply(500, R"({"success":false,"message":"Profile service down."})");
  // Held long enough that the reply cannot arrive while the tap's own events are handled.
  down.delay = std::chrono::milliseconds(300);
  backend_->scriptFailure("POST /api/v2/profile/complete", down);
  tap(page->mainButton());
  // The flag is set before the request is awaited, so it can be seen right after the tap.
  EXPECT_TRUE(page->busy());
  ASSERT_TRUE(waitFor([page] { return !page->busy(); }));
  // The page shows its own general text, while the server's message appears in a toast.
  EXPECT_EQ(page->detailsError(), authText(QStringLiteral("profile_save_failed")));
  clock.advance(std::chrono::milliseconds(500));
  ASSERT_FALSE(shownToasts.empty());
  EXPECT_EQ(shownToasts.back(), QStringLiteral("Profile service down."));
  // After the failure the step, both choices and the application state are unchanged, so pressing
  // the button again is enough to repeat the save.
  EXPECT_EQ(page->step(), 1);
  EXPECT_EQ(page->chosenFaculty(), 1);
  EXPECT_EQ(page->chosenYear(), 2);
  EXPECT_EQ(AppBloc::applicationCubit().state(), ApplicationState::profileIncomplete);

  backend_->clearFailures();
  tap(page->mainButton());
  ASSERT_TRUE(waitFor(
      [] { return AppBloc::applicationCubit().state() == ApplicationState::completed; }));
  // Both attempts are in the log; this is the body of the second.
  const Json body = lastCompletionBody();
  EXPECT_EQ(body.value("first_name", ""), "Mona");
  EXPECT_EQ(body.value("last_name", ""), "Hassan");
  EXPECT_EQ(body.value("facility_id", 0), 1);
  EXPECT_EQ(body.value("academic_year_id", 0), 2);
  EXPECT_FALSE(body.contains("university_id"));
  ASSERT_TRUE(AppBloc::userCubit().state());
  // The page adds the year's name to the user from its own list, in which id 2 is "Second Year".
  EXPECT_EQ(AppBloc::userCubit().state()->academicYear, QStringLiteral("Second Year"));
}

TEST_F(ProfilePage, AFailedFacultyOrYearListOffersARetry) {
  const std::string faculties = "GET /api/v1/facility";
  const std::string years = "GET /api/v1/academic-year/{id}";
  // Scripted before the page opens, because its constructor already requests the faculties.
  backend_->scriptFailure(faculties, scriptedReply(500, R"({"success":false,"message":"Down."})"));
  ProfileOnboardingScreen* page = open(false);
  ASSERT_TRUE(page);
  // The retry button belongs to the second step and cannot be visible while the names are shown.
  toStep2(page);
  ASSERT_TRUE(waitFor([page] { return page->retryButton()->isVisible(); }));
  EXPECT_TRUE(page->facultyOptions().empty());
  EXPECT_EQ(page->retryButton()->fields().label, authText(QStringLiteral("profile_load_failed")));

  backend_->clearFailures();
  // With no faculties loaded, the button requests that list and not the years.
  tap(page->retryButton());
  ASSERT_TRUE(waitFor([page] { return !page->facultyOptions().empty(); }));
  EXPECT_FALSE(page->retryButton()->isVisible());

  fake_backend::ScriptedFailure unreadable;
  // The years fail in another way than the faculties did: the reply arrives but cannot be read.
  // The page must offer the same retry.
  unreadable.malformedBody = true;
  backend_->scriptFailure(years, unreadable);
  page->chooseFaculty(1);
  ASSERT_TRUE(waitFor([page] { return page->retryButton()->isVisible(); }));
  EXPECT_FALSE(page->yearField()->isVisible());
  EXPECT_FALSE(page->yearSpinner()->isVisible());
  backend_->clearFailures();
  // Faculties are present and one is chosen, so the same button now loads the years.
  tap(page->retryButton());
  ASSERT_TRUE(waitFor([page] { return !page->yearOptions().empty(); }));
  EXPECT_EQ(page->yearOptions().front(),
            (std::pair<qint64, QString>{1, QStringLiteral("First Year")}));
  EXPECT_FALSE(page->retryButton()->isVisible());
  // A failed year list does not cost the user the chosen faculty.
  EXPECT_EQ(page->chosenFaculty(), 1);
}

}  // namespace
}  // namespace talvo::testing
