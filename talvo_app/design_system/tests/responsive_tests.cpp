/*
 * Checks how widths map to window classes, page limits, gutters and column counts, first through
 * the plain functions of TalvoResponsive and then through widgets in a window. The widget tests
 * set the environment's window size separately from the widgets' own sizes, which shows which of
 * the two a result depends on. The last test covers looking up the dock clearance from a widget
 * inside or outside a scope.
 */
#include "design_fixture.h"
#include "design_system/talvo_responsive.h"

#include <QLabel>

namespace talvo::testing {
namespace {

// The gutter is the class padding plus half of what the window has beyond the page limit. At 1023
// that is (1023 - 960) / 2 + 24 = 55.5, and at 1920 it is (1920 - 1360) / 2 + 24 = 304. At 1024
// the window is narrower than the limit of 1200, so only the 24 remains.
TEST(TalvoResponsiveRules, WorkedTable) {
  struct Row {
    qreal w;
    TalvoWindowClass windowClass;
    qreal max, gutter;
    int cols145, cols240;
  };
  const Row rows[] = {
      {360, TalvoWindowClass::compact, 600, 20, 2, 1},
      {599, TalvoWindowClass::compact, 600, 20, 3, 2},
      {600, TalvoWindowClass::medium, 960, 24, 3, 2},
      {1023, TalvoWindowClass::medium, 960, 55.5, 4, 3},
      {1024, TalvoWindowClass::expanded, 1200, 24, 4, 3},
      {1280, TalvoWindowClass::expanded, 1200, 64, 4, 4},
      {1440, TalvoWindowClass::wide, 1360, 64, 4, 4},
      {1920, TalvoWindowClass::wide, 1360, 304, 4, 4},
  };
  for (const Row& row : rows) {
    // Names the width in a failure message, since all rows share the same checks.
    SCOPED_TRACE(row.w);
    const TalvoWindowClass windowClass = TalvoResponsive::windowClassFor(row.w);
    EXPECT_EQ(windowClass, row.windowClass);
    EXPECT_EQ(TalvoResponsive::pageMaxWidthFor(windowClass), row.max);
    EXPECT_DOUBLE_EQ(TalvoResponsive::pageGutterFor(row.w), row.gutter);
    EXPECT_EQ(TalvoResponsive::gridColumnsFor(row.w, 4, 145), row.cols145);
    EXPECT_EQ(TalvoResponsive::gridColumnsFor(row.w, 4, 240), row.cols240);
  }
}

TEST(TalvoResponsiveRules, BoundariesBelongToTheLargerClass) {
  EXPECT_EQ(TalvoResponsive::windowClassFor(599.9), TalvoWindowClass::compact);
  EXPECT_EQ(TalvoResponsive::windowClassFor(600), TalvoWindowClass::medium);
  EXPECT_EQ(TalvoResponsive::windowClassFor(1023.9), TalvoWindowClass::medium);
  EXPECT_EQ(TalvoResponsive::windowClassFor(1024), TalvoWindowClass::expanded);
  EXPECT_EQ(TalvoResponsive::windowClassFor(1440), TalvoWindowClass::wide);
  EXPECT_EQ(toString(TalvoWindowClass::expanded), "TalvoWindowClass.expanded");
}

// A width too small for one column still gives 1, and so does a minimum larger than the window. At
// 1920 far more than five columns of 60 would fit, so the cap decides.
TEST(TalvoResponsiveRules, ColumnsStayWithinOneAndTheCap) {
  EXPECT_EQ(TalvoResponsive::gridColumnsFor(30, 4, 145), 1);
  EXPECT_EQ(TalvoResponsive::gridColumnsFor(800, 4, 2000), 1);
  EXPECT_EQ(TalvoResponsive::gridColumnsFor(1920, 5, 60), 5);
}

using TalvoResponsiveView = DesignTest;

// The widget stays 300 wide throughout, which would be compact; only the window's width can give
// medium or desktop.
TEST_F(TalvoResponsiveView, ReadsTheWindowWidthNotTheWidgetsOwn) {
  auto* narrow = new QWidget(host);
  narrow->setFixedWidth(300);
  column->addWidget(narrow);
  show();
  environment->setWindowSize(QSize(1023, 700));
  EXPECT_EQ(TalvoResponsive::windowClass(narrow), TalvoWindowClass::medium);
  EXPECT_FALSE(TalvoResponsive::isDesktop(narrow));
  EXPECT_TRUE(TalvoResponsive::isTablet(narrow));
  environment->setWindowSize(QSize(1024, 700));
  EXPECT_TRUE(TalvoResponsive::isDesktop(narrow));
  EXPECT_DOUBLE_EQ(TalvoResponsive::pageGutter(narrow), 24);
}

TEST_F(TalvoResponsiveView, PageBandCentresAndPadsByWindowClass) {
  auto* label = new QLabel(QStringLiteral("band"));
  auto* band = new TalvoPageWidth(label, 600, host);
  show();
  // The band is in no layout, so its size is set by hand.
  band->resize(1000, 40);
  vexa::ui::testing::pumpEvents();
  // 600 wide band in 1000, 28 at each side inside it.
  EXPECT_EQ(label->geometry(), QRect(228, 0, 544, 40));
  // At 500 the band is narrower than its limit of 600 and fills the width. The compact padding of
  // 20 at each side leaves 460.
  environment->setWindowSize(QSize(500, 700));
  band->resize(500, 40);
  vexa::ui::testing::pumpEvents();
  EXPECT_EQ(label->geometry(), QRect(20, 0, 460, 40));
}

// The scope is provided on shell, so inside, its child, finds a clearance and outside, a sibling
// of shell, finds none. Without a value the clearance is 0, which differs from having no scope.
TEST_F(TalvoResponsiveView, DockClearanceOnlyInsideAScope) {
  auto* outside = new QWidget(host);
  auto* shell = new QWidget(host);
  auto* inside = new QWidget(shell);
  TalvoDockScope::provide(shell);
  EXPECT_FALSE(TalvoDockScope::maybeClearanceOf(outside).has_value());
  ASSERT_TRUE(TalvoDockScope::maybeClearanceOf(inside).has_value());
  EXPECT_EQ(*TalvoDockScope::maybeClearanceOf(inside), 0);

  // Setting the scope again never tells its dependants.
  int told = 0;
  TalvoDockScope::maybeClearanceOf(inside, inside, [&told] { ++told; });
  TalvoDockScope::provide(shell, 12);
  EXPECT_EQ(told, 0);
}

}  // namespace
}  // namespace talvo::testing
