// Every page from a first start to a completed profile in a real window under Xvfb, in English
// and Arabic (right to left), over the fake backend and the real holders; the screenshots land
// in the build folder for a person to look at.
#include "design_system/talvo_button.h"
#include "design_system/talvo_button_styles.h"
#include "design_system/talvo_choice_picker.h"
#include "design_system/talvo_text.h"
#include "design_system/talvo_text_field.h"
#include "screens/auth/auth_provider_button.h"
#include "screens/auth/auth_scaffold.h"
#include "screens/auth/email_login_screen.h"
#include "screens/auth/login_screen.h"
#include "screens/auth/otp_screen.h"
#include "screens/auth/phone_login_screen.h"
#include "screens/auth/tests/page_host.h"
#include "screens/onboarding/profile_onboarding_screen.h"
#include "screens/onboarding/splash_screen.h"
#include "screens/onboarding/welcome_screen.h"
#include "theme/talvo_fonts.h"
#include "vexa/ui/text_field.h"

#include <QFileInfo>

namespace talvo::testing {
namespace {

using vexa::ui::testing::observe;
using vexa::ui::testing::tap;
using vexa::ui::testing::typeText;

// Keeps the event loop running for at least the given time, so timers, animations and repaints go
// on, which a plain sleep would block.
void wait(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Runs each test once per locale; the parameter is the language code.
class AuthWindow : public PageTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // The base set-up comes first because the bundle dereferenced here must exist by then. The
  // locale is set before a test hosts a page, since the window's direction is checked against it.
  void SetUp() override {
    PageTest::SetUp();
    locale = QString::fromLatin1(GetParam());
    loadTalvoFonts(*bundle);
  }
  // Saves the window under a name made of page and locale, such as auth_intro_ar.png, so the two
  // runs do not overwrite each other. The checks are EXPECTs: a failed screenshot does not stop
  // the walk through the pages.
  void shoot(const QString& name) {
    // Gives running transitions time to move on before the picture is taken.
    wait(150);
    const QString path = QStringLiteral(TALVO_SCREENSHOT_DIR "/auth_") + name + u'_' + locale +
                         QStringLiteral(".png");
    const QImage image = vexa::ui::testing::screenshot(window.get(), path);
    EXPECT_FALSE(image.isNull()) << name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
  }
  // The open choice picker's list shows the dialog's surface (a choice's margin is the same
  // colour as the dialog beside the picker), as the rest of the design does; then it closes.
  void expectPickerOnTheDialogsSurface(const QString& shot) {
    auto* picker = window->findChild<TalvoChoicePicker*>();
    // A failed ASSERT leaves only this helper; the calling test goes on, with the picker still
    // open.
    ASSERT_TRUE(picker);
    auto* tile = picker->findChild<QWidget*>(QStringLiteral("talvo-choice-tile"));
    ASSERT_TRUE(tile);
    shoot(shot);
    const QImage image = window->grab().toImage();
    // Compares two single pixels halfway down: one 3 pixels inside the tile's left edge, one 6
    // pixels left of the picker. Both are mapped to window coordinates and used directly as image
    // coordinates, which needs a device pixel ratio of 1.
    const QPoint inList = tile->mapTo(window.get(), QPoint(3, tile->height() / 2));
    const QPoint beside = picker->mapTo(window.get(), QPoint(-6, picker->height() / 2));
    EXPECT_EQ(image.pixelColor(inList), image.pixelColor(beside)) << shot.toStdString();
    // Closed here so that the next step of the test finds the page underneath uncovered.
    vexa::ui::Route::of(picker)->close();
    settle();
  }
};

// Walks through the pages in the order a new user meets them. The splash, the intro, the sign-in
// pages and the profile are hosted separately, with the window dropped in between; the sign-in
// pages are reached by tapping through from the login screen.
TEST_P(AuthWindow, EveryPageFromSplashToProfile) {
  const QSize narrow(900, 720), wide(1280, 720);
  host([](QWidget* parent) { return new SplashScreen(parent); }, narrow);
  EXPECT_EQ(window->layoutDirection(),
            locale == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
  shoot(QStringLiteral("splash"));
  window.reset();

  host([](QWidget* parent) { return new WelcomeScreen(parent); }, narrow);
  shoot(QStringLiteral("intro"));
  window.reset();

  host([](QWidget* parent) { return new LoginScreen(parent); }, narrow);
  auto* choice = current<LoginScreen>();
  ASSERT_TRUE(choice);
  shoot(QStringLiteral("sign_in"));
  // The same login screen is widened from 900 to 1280 to check that its scaffold switches to the
  // wide form, then narrowed again for the pages that follow.
  resize(wide);
  EXPECT_TRUE(choice->scaffold()->isWide());
  shoot(QStringLiteral("sign_in_wide"));
  resize(narrow);

  tap(choice->emailButton());
  settle();
  auto* email = current<EmailLoginScreen>();
  ASSERT_TRUE(email);
  typeText(email->emailField()->controller(), QStringLiteral("student@talvo.test"));
  tap(email->mainButton());  // no password: the field shows its error
  settle();
  shoot(QStringLiteral("email"));
  tap(email->forgotLink());
  settle();
  shoot(QStringLiteral("reset"));
  (void)navigator->pop();
  settle();

  // The login screen stayed alive under the pages opened from it, so the pointer taken earlier is
  // used again.
  tap(choice->phoneButton());
  settle();
  auto* phone = current<PhoneLoginScreen>();
  ASSERT_TRUE(phone);
  typeText(phone->phoneField(), QStringLiteral("010 1234 5678"));
  shoot(QStringLiteral("phone"));
  {
    // Opening the picker is a task that runs until a choice or a close, so it is observed rather
    // than awaited; the block keeps it in scope until the helper has closed the picker.
    auto picking = observe(phone->pickCountry());
    settle();
    // The dialog's title is in the page's language.
    const QString title = locale == QLatin1String("ar") ? QString::fromUtf8("اختر الدولة")
                                                        : QStringLiteral("Select County");
    bool titled = false;
    // Looks through every text in the window, as the title has no object name to search for here.
    for (auto* text : window->findChildren<TalvoText*>()) titled = titled || text->text() == title;
    EXPECT_TRUE(titled);
    expectPickerOnTheDialogsSurface(QStringLiteral("phone_country_picker"));
  }
  tap(phone->mainButton());
  // The code page appears only after asynchronous work, so the test waits for it instead of
  // settling once.
  ASSERT_TRUE(waitFor([this] { return current<OtpScreen>() != nullptr; }));
  typeText(current<OtpScreen>()->codeField(), QStringLiteral("123"));
  shoot(QStringLiteral("code"));
  window.reset();

  // Signs in before the profile page is created, as that page is hosted on its own and not reached
  // through the sign-in pages.
  runTask(AppBloc::firebaseAuthCubit().signInWithGoogle());
  host([](QWidget* parent) { return new ProfileOnboardingScreen(parent); }, narrow);
  auto* profile = current<ProfileOnboardingScreen>();
  ASSERT_TRUE(profile);
  // The faculties arrive asynchronously; the later choice depends on the list being filled.
  ASSERT_TRUE(waitFor([profile] { return !profile->facultyOptions().empty(); }));
  // Typed key events carry Latin letters only; the Arabic names go in as values.
  const bool arabic = locale == QLatin1String("ar");
  profile->firstNameField()->controller()->setValue(arabic ? QString::fromUtf8("منى")
                                                           : QStringLiteral("Mona"));
  profile->lastNameField()->controller()->setValue(arabic ? QString::fromUtf8("حسن")
                                                          : QStringLiteral("Hassan"));
  shoot(QStringLiteral("profile_names"));
  tap(profile->mainButton());
  settle();
  // Proves that the names were accepted; the faculty field used next belongs to this second step.
  ASSERT_EQ(profile->step(), 1);
  {
    auto picking = observe(profile->openPicker(profile->facultyField()));
    settle();
    expectPickerOnTheDialogsSurface(QStringLiteral("profile_faculty_picker"));
  }
  profile->chooseFaculty(1);
  // The years are loaded after a faculty is chosen. Waiting for a non-empty list also makes the
  // front() below valid.
  ASSERT_TRUE(waitFor([profile] { return !profile->yearOptions().empty(); }));
  profile->chooseYear(profile->yearOptions().front().first);
  shoot(QStringLiteral("profile_details"));
}

INSTANTIATE_TEST_SUITE_P(Languages, AuthWindow, ::testing::Values("en", "ar"));

}  // namespace
}  // namespace talvo::testing
