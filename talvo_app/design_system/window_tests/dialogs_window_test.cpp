// A confirm dialog over a form page and a bottom sheet, in a real window under Xvfb, in
// English and Arabic; the screenshots land in the build folder for a person to look at.

#include "design_system/app_dialogs.h"
#include "design_system/talvo_breadcrumb.h"
#include "design_system/talvo_settings.h"
#include "design_system/talvo_text_field.h"
#include "theme/talvo_fonts.h"
#include "theme/talvo_theme.h"
#include "theme/talvo_typography.h"
#include "vexa/asset_bundle.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/modal_routes.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/testing/ui_test_support.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>

namespace talvo::testing {
namespace {

// All members are QString and both tables below fill them by position, so a field added or moved
// here must change at the same place in each table. The compiler would not notice two swapped
// texts.
struct Strings {
  QString locale, home, subject, chapter, account, profile, profileValue, language, languageValue,
      deleteAccount, name, nameHint, email, emailError, cancel, leave, message, title, sheetTitle,
      camera, gallery, file;
};

const Strings kEnglish{"en", "Home", "Anatomy", "Upper limb", "Account", "Profile", "Mona Adel",
                       "Language", "English", "Delete account", "Full name", "Your name",
                       "Email", "Enter a valid email address", "Stay", "Leave",
                       "Your answers so far are kept. You can come back to this quiz later.",
                       "Leave the quiz?", "Add a picture", "Camera", "Gallery", "Files"};
const Strings kArabic{"ar", "الرئيسية", "التشريح", "الطرف العلوي", "الحساب", "الملف الشخصي",
                      "منى عادل", "اللغة", "العربية", "حذف الحساب", "الاسم الكامل", "اسمك",
                      "البريد الإلكتروني", "أدخل بريدًا إلكترونيًا صحيحًا", "البقاء", "مغادرة",
                      "إجاباتك حتى الآن محفوظة. يمكنك العودة إلى هذا الاختبار لاحقًا.",
                      "مغادرة الاختبار؟", "إضافة صورة", "الكاميرا", "المعرض", "الملفات"};

// Runs the event loop for at least the given time instead of sleeping, so layout, painting and
// timers go on while the test waits.
void wait(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) vexa::ui::testing::pumpEvents();
}

QWidget* formPage(const Strings& s, QWidget* parent) {
  auto* page = new QWidget(parent);
  // A plain child widget paints no background of its own unless this is on; without it the Window
  // colour set below would not show in the screenshots.
  page->setAutoFillBackground(true);
  QPalette palette = page->palette();
  palette.setColor(QPalette::Window, QColor(0xF4, 0xF2, 0xF8));
  page->setPalette(palette);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(18);
  // The last crumb gets an empty callback where the two before it get a do-nothing one, so it is
  // the one entry without an action.
  column->addWidget(new TalvoBreadcrumb(
      {{s.home, [] {}}, {s.subject, [] {}}, {s.chapter, {}}}, page));
  TalvoTextField::Fields name;
  name.label = s.name;
  name.hint = s.nameHint;
  name.prefixIcon = vexa::ui::findIcon(u"profile");
  column->addWidget(new TalvoTextField(name, page));
  TalvoTextField::Fields email;
  email.label = s.email;
  // The error text is set from the start, so the screenshot shows the field's error state without
  // any typing or validation.
  email.error = s.emailError;
  email.prefixIcon = vexa::ui::findIcon(u"notifications");
  auto* emailField = new TalvoTextField(email, page);
  column->addWidget(emailField);
  // The three calls below cover a row with a value and one without, plus the destructive form:
  // only the delete row passes nullopt and true.
  const auto row = [](QString title, const char* icon, std::optional<QString> value,
                      bool destructive) {
    return new TalvoSettingsRow({std::move(title), vexa::ui::findIcon(QString::fromLatin1(icon)),
                                 std::nullopt, std::move(value), [] {}, destructive});
  };
  column->addWidget(new TalvoSettingsGroup(
      {s.account,
       {row(s.profile, "profile", s.profileValue, false),
        row(s.language, "book", s.languageValue, false),
        row(s.deleteAccount, "delete", std::nullopt, true)}},
      page));
  // Takes up the height left in the window, so the fields and the group keep to the top instead of
  // spreading out.
  column->addStretch(1);
  return page;
}

QWidget* sheetChoices(const Strings& s, QWidget* parent) {
  auto* holder = new QWidget(parent);
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(16, 0, 16, 0);
  const auto row = [](QString title, const char* icon) {
    return new TalvoSettingsRow({std::move(title), vexa::ui::findIcon(QString::fromLatin1(icon)),
                                 std::nullopt, std::nullopt, [] {}, false});
  };
  column->addWidget(new TalvoSettingsGroup(
      {std::nullopt, {row(s.camera, "image"), row(s.gallery, "folder"), row(s.file, "upload")}},
      holder));
  return holder;
}

// showSheet gets a plain function that receives only the parent, so the texts reach it through
// this pointer. shoot sets it first, and it points at one of the two constants above, which
// outlive every window.
const Strings* current = nullptr;
QWidget* currentSheet(QWidget* parent) { return sheetChoices(*current, parent); }

void shoot(const Strings& s) {
  current = &s;
  auto window = std::make_unique<QWidget>();
  window->resize(900, 760);
  auto* environment = new vexa::ui::Environment(window.get());
  // Motion and locale are set before the navigator exists and before the page is built, so no
  // widget of the page is created under other settings.
  environment->setReducedMotion(true);
  environment->setLocale(s.locale);
  environment->setScope(window.get());
  environment->attachWindow(window.get());
  auto* column = new QVBoxLayout(window.get());
  column->setContentsMargins(0, 0, 0, 0);
  auto* navigator = new vexa::ui::Navigator(window.get());
  column->addWidget(navigator);
  QWidget* page = nullptr;
  // The builder hands the page out through the captured reference when the route creates its
  // content. The assertion after the first wait checks that this has happened, because both
  // dialogs below use the page as their context.
  navigator->push(std::make_unique<vexa::ui::PageRoute>([&s, &page](QWidget* parent) {
    page = formPage(s, parent);
    return page;
  }));
  window->show();
  wait(200);
  ASSERT_NE(page, nullptr);

  // The result is held rather than waited for: the dialog has to stay open for the checks and the
  // screenshot, and nobody answers it.
  auto confirm = vexa::ui::testing::observe(AppDialogs::showConfirm(
      page, s.cancel, s.leave, vexa::ui::findIcon(u"close"), s.message, s.title, true));
  wait(300);
  auto* dialog = dynamic_cast<vexa::ui::ModalRoute*>(navigator->currentRoute());
  // An assertion is needed because the next lines dereference the pointer. It leaves only this
  // function, so after a failure in English the test body still goes on to Arabic.
  ASSERT_NE(dialog, nullptr);
  // The close button sits at the trailing end of the header.
  QWidget* close = dialog->content()->findChild<QWidget*>(QStringLiteral("talvo-modal-close"));
  ASSERT_NE(close, nullptr);
  // The position is taken relative to the dialog's content, so it does not depend on where the
  // dialog sits in the window.
  const int closeX = close->mapTo(dialog->content(), QPoint()).x();
  // Arabic runs right to left, which puts the trailing end on the left. With content 400 wide, the
  // button's left edge must be below 200 in Arabic and above 200 in English.
  if (s.locale == "ar") {
    EXPECT_LT(closeX, dialog->content()->width() / 2);
  } else {
    EXPECT_GT(closeX, dialog->content()->width() / 2);
  }
  // The locale goes into the name, giving dialogs_en.png and dialogs_ar.png, so the second run
  // does not overwrite the first.
  const QString dialogs = QStringLiteral(TALVO_SCREENSHOT_DIR "/dialogs_%1.png").arg(s.locale);
  EXPECT_FALSE(vexa::ui::testing::screenshot(window.get(), dialogs).isNull());
  EXPECT_TRUE(QFileInfo::exists(dialogs));
  // Closes the dialog first, so that the next picture shows the sheet over the bare page.
  navigator->pop();
  wait(100);

  vexa::ui::testing::observe(
      AppDialogs::showSheet(page, &currentSheet, vexa::ui::findIcon(u"image"), s.sheetTitle));
  wait(300);
  const QString sheet = QStringLiteral(TALVO_SCREENSHOT_DIR "/sheet_%1.png").arg(s.locale);
  EXPECT_FALSE(vexa::ui::testing::screenshot(window.get(), sheet).isNull());
  EXPECT_TRUE(QFileInfo::exists(sheet));
  navigator->pop();
  wait(100);
}

TEST(DialogsWindow, ScreenshotsInEnglishAndArabic) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  vexa::ui::testing::ensureApplication();
  vexa::FolderAssetBundle assets(TALVO_TEST_ASSET_DIR);
  vexa::ui::IconRegistry icons(&assets);
  // The process-wide registry pointer refers to a local object here, so it is set back to null
  // before the test ends; otherwise it would dangle.
  vexa::ui::IconRegistry::setInstance(&icons);
  EXPECT_EQ(loadTalvoFonts(assets), QString::fromLatin1(kTalvoFontFamily));
  // Set before the first window is built, so widgets without a font of their own take this one.
  QApplication::setFont(myThemeData().textTheme.bodyMedium.font());
  shoot(kEnglish);
  shoot(kArabic);
  vexa::ui::IconRegistry::setInstance(nullptr);
}

}  // namespace
}  // namespace talvo::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Ends before any test runs when there is no display, so with this main the skip inside the test
  // is not reached; that one serves a run under another main.
  if (!std::getenv("DISPLAY")) return 77;
  return RUN_ALL_TESTS();
}
