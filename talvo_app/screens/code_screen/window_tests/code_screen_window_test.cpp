// The course code page in a real window, in English and Arabic, showing the empty-code error;
// the screenshots land in the build folder for a person to look at.
#include "design_system/talvo_button.h"
#include "screens/auth/tests/page_host.h"
#include "screens/code_screen/code_screen.h"
#include "state/app_bloc.h"
#include "state/language_cubit.h"
#include "theme/talvo_fonts.h"

#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

namespace talvo::testing {
namespace {

class CodeScreenWindow : public PageTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    locale = QString::fromLatin1(GetParam());
    loadTalvoFonts(*bundle);
    setUpHolders();
    AppBloc::languageCubit().onUpdate(Locale(locale));
  }
};

TEST_P(CodeScreenWindow, TheEmptyCodeError) {
  host([](QWidget* parent) { return new CodeScreen(parent); }, QSize(900, 760));
  auto* page = current<CodeScreen>();
  ASSERT_TRUE(page);
  EXPECT_EQ(window->layoutDirection(),
            locale == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
  vexa::ui::testing::tap(page->applyButton());
  settle();
  EXPECT_EQ(page->errorKey(), QStringLiteral("please_enter_code"));
  EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("code-screen-illustration-fallback"))
                   ->isVisible());
  const QString path = QStringLiteral(TALVO_SCREENSHOT_DIR "/code_screen_") + locale +
                       QStringLiteral(".png");
  EXPECT_FALSE(vexa::ui::testing::screenshot(window.get(), path).isNull());
  EXPECT_TRUE(QFileInfo::exists(path));
}

INSTANTIATE_TEST_SUITE_P(Languages, CodeScreenWindow, ::testing::Values("en", "ar"));

}  // namespace
}  // namespace talvo::testing
