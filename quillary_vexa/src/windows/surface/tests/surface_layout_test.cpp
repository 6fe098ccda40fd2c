// The column layout and the camera arithmetic without a widget: page rectangles, the fit, the
// clamp, zoom limits, visible rows, page mappings and the wheel's units.

#include "windows/surface/surface_layout.h"
#include "utils/exceptions.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quillary_vexa {
namespace {

namespace layout = surface_layout;

// Checks the layout functions as plain arithmetic on small pages, with page() and viewport()
// building their input. layoutPages turns pages into rectangles in content units, fit sets a
// camera's scale and offset for one of them, and move and clamp change that camera within its
// limits. visible and current then read the same column and camera to tell which pages show. Pages
// are numbered from 1 while rects is indexed from 0, so page 2 is rects[1]. The expected values
// are worked out from margins of 32 at the sides and 16 above, between and below the pages.
WindowsSurfacePage page(double w, double h, int turns = 0) {
  WindowsSurfacePage page;
  page.size = QSizeF(w, h);
  page.quarterTurns = turns;
  page.id = QString(32, QChar('a'));
  return page;
}

// QMarginsF takes left, top, right, bottom, so QMarginsF(0, 100, 0, 50) means chrome of 100 above
// and 50 below.
layout::Viewport viewport(double w, double h, QMarginsF insets = {}) {
  return {QSizeF(w, h), insets};
}

// The widest displayed page sets the column: the 800 × 600 page is turned once and counts as 600
// wide, giving 600 + 2 × 32 = 664. The height is 2300 of pages plus four gaps of 16, so 2364. The
// narrow third page is centred at (664 - 500) / 2 = 82.
TEST(SurfaceLayoutTest, PagesStackInOneCentredColumn) {
  const layout::Layout column =
      layout::layoutPages({page(600, 800), page(800, 600, 1), page(500, 700)});
  EXPECT_EQ(column.content, QSizeF(664, 2364));
  ASSERT_EQ(column.rects.size(), 3u);
  EXPECT_EQ(column.rects[0], QRectF(32, 16, 600, 800));
  EXPECT_EQ(column.rects[1], QRectF(32, 832, 600, 800));  // displayed upright after one turn
  EXPECT_EQ(column.rects[2], QRectF(82, 1648, 500, 700));
}

// The limits themselves are allowed: a side of 65536 and 10000 pages pass, while 65536.5 and 10001
// are refused. Turns are not reduced modulo 4, so 4 is refused instead of being read as 0.
TEST(SurfaceLayoutTest, PagesOutsideTheLimitsAreRefused) {
  struct Row {
    const char* what;
    std::vector<WindowsSurfacePage> pages;
    QString message;
  };
  const std::vector<Row> rows = {
      {"zero width", {page(0, 10)}, "Invalid desktop surface page"},
      {"not a number", {page(NAN, 10)}, "Invalid desktop surface page"},
      {"past the largest side", {page(10, 65536.5)}, "Invalid desktop surface page"},
      {"five quarter turns", {page(10, 10, 4)}, "Invalid desktop surface page"},
      {"negative turns", {page(10, 10, -1)}, "Invalid desktop surface page"},
      {"too many", std::vector<WindowsSurfacePage>(10001, page(10, 10)), "Too many desktop pages"},
  };
  for (const Row& row : rows) {
    try {
      layout::layoutPages(row.pages);
      // Reached only if layoutPages returned normally. Without it a row that wrongly passes would
      // go unnoticed.
      ADD_FAILURE() << row.what;
    } catch (const talvo::ArgumentError& error) {
      EXPECT_EQ(error.message(), row.message) << row.what;
    }
  }
  EXPECT_NO_THROW(layout::layoutPages({page(65536, 65536)}));
  EXPECT_NO_THROW(layout::layoutPages(std::vector<WindowsSurfacePage>(10000, page(1, 1))));
}

// Two scales come out of a fit. fitScale is the width ratio 1000 / 676 ≈ 1.479 and the base of the
// zoom limits, a quarter of it being the minimum. The scale in use is the smaller of that and the
// height ratio 800 / 824 ≈ 0.971.
TEST(SurfaceLayoutTest, FitPutsThePageTopBelowTheInsetAtTheSmallerScale) {
  const layout::Layout column = layout::layoutPages({page(612, 792)});
  layout::Camera camera;
  ASSERT_TRUE(layout::fit(camera, column, viewport(1000, 800), 1));
  EXPECT_DOUBLE_EQ(camera.fitScale, 1000.0 / 676);
  EXPECT_DOUBLE_EQ(camera.scale, 800.0 / 824);
  EXPECT_DOUBLE_EQ(camera.minimumScale, 1000.0 / 676 * 0.25);
  // Narrower than the viewport: centred; exactly as high as the free height: centred too.
  EXPECT_DOUBLE_EQ(camera.offset.x(), (1000 - 676 * camera.scale) / 2);
  EXPECT_NEAR(camera.offset.y(), 0, 1e-9);

  // With chrome, the second page's top edge sits 16 units under the top inset.
  const layout::Layout two = layout::layoutPages({page(612, 792), page(612, 792)});
  ASSERT_TRUE(layout::fit(camera, two, viewport(1000, 800, QMarginsF(0, 100, 0, 50)), 2));
  // The free height is 800 - 100 - 50 = 650, so the scale is 650 / 824. Page 2 starts at content y
  // 824, which is 650 on screen, and the offset becomes 116 - 650 = -534.
  EXPECT_NEAR(camera.offset.y() + two.rects[1].top() * camera.scale, 116, 1e-9);

  // Without any width or without pages there is nothing to fit: the call returns false and leaves
  // the camera's offset as it was.
  layout::Camera untouched;
  EXPECT_FALSE(layout::fit(untouched, column, viewport(0, 800), 1));
  EXPECT_FALSE(layout::fit(untouched, layout::layoutPages({}), viewport(1000, 800), 1));
  EXPECT_EQ(untouched.offset, QPointF());
}

// With a fitScale of about 1.479 the range runs from about 0.37 to 17.75. A camera already above
// it, as at 20 times the fit, is not pulled down: zooming in leaves it there, and zooming out by
// 0.5 gives 10 times the fit.
TEST(SurfaceLayoutTest, ZoomStopsAtTwelveTimesTheFitAndAtTheMinimum) {
  const layout::Layout column = layout::layoutPages({page(612, 792)});
  const layout::Viewport view = viewport(1000, 800);
  struct Row {
    const char* what;
    double startScale;
    double factor;
    double expected;
  };
  layout::Camera fitted;
  layout::fit(fitted, column, view, 1);
  const double fit = fitted.fitScale;
  const std::vector<Row> rows = {
      {"zooming in far", fitted.scale, 100, fit * 12},
      {"zooming out far", fitted.scale, 0.001, fit * 0.25},
      {"already above the limit stays", fit * 20, 1.5, fit * 20},
      {"already above the limit may shrink", fit * 20, 0.5, fit * 10},
      {"a step inside the range", fitted.scale, 2, fitted.scale * 2},
  };
  for (const Row& row : rows) {
    // Copied from the fitted camera so that fitScale and minimumScale, from which the limits come,
    // are set; only the starting scale differs.
    layout::Camera camera = fitted;
    camera.scale = row.startScale;
    layout::move(camera, column, view, QPointF(), QPointF(500, 400), row.factor);
    EXPECT_DOUBLE_EQ(camera.scale, row.expected) << row.what;
  }
}

TEST(SurfaceLayoutTest, ZoomKeepsTheFocalPointAndNarrowContentStaysCentred) {
  const layout::Layout column = layout::layoutPages({page(612, 792), page(612, 792)});
  const layout::Viewport view = viewport(1000, 800);
  layout::Camera camera;
  layout::fit(camera, column, view, 1);
  const QPointF focal(700, 300);
  const QPointF under = (focal - camera.offset) / camera.scale;
  // Tripling 0.971 gives about 2.91 and a column of roughly 1969 units, wider than the viewport.
  // The focal point can therefore be kept in x as well, which centring would prevent for a
  // narrower column.
  layout::move(camera, column, view, QPointF(), focal, 3);
  EXPECT_NEAR(((focal - camera.offset) / camera.scale).x(), under.x(), 1e-9);
  EXPECT_NEAR(((focal - camera.offset) / camera.scale).y(), under.y(), 1e-9);

  // At the fit the column is narrower than the viewport: a sideways drag leaves it centred,
  // a downward one moves it.
  layout::fit(camera, column, view, 1);
  const QPointF before = camera.offset;
  layout::move(camera, column, view, QPointF(-200, -50), QPointF(500, 400), 1);
  EXPECT_DOUBLE_EQ(camera.offset.x(), before.x());
  EXPECT_DOUBLE_EQ(camera.offset.y(), before.y() - 50);
}

// Sideways the content may go 32 units past the free part, vertically not at all. Those 32 are
// screen units: at scale 2 they are still 32, so the left edge stops at 10 + 32 = 42 and at the
// other end at 1000 - 30 - 1352 - 32 = -414. Vertically the offset stays between 800 - 40 - 1648 =
// -888 and 20.
TEST(SurfaceLayoutTest, ClampingLetsWideContentOvershootSidewaysOnly) {
  const layout::Layout column = layout::layoutPages({page(612, 792)});  // 676 × 824
  const layout::Viewport view = viewport(1000, 800, QMarginsF(10, 20, 30, 40));
  struct Row {
    const char* what;
    QPointF offset;
    QPointF expected;
  };
  // At scale 2 the content is 1352 × 1648; the free part is 960 × 740.
  const std::vector<Row> rows = {
      {"far right", {5000, 0}, {10 + 32, 0}},
      {"far left", {-5000, 0}, {1000 - 30 - 1352 - 32, 0}},
      {"far down", {0, 5000}, {0, 20}},
      {"far up", {0, -5000}, {0, 800 - 40 - 1648}},
  };
  for (const Row& row : rows) {
    layout::Camera camera;
    camera.scale = 2;
    camera.offset = row.offset;
    layout::clamp(camera, column, view);
    // A zero in the expected point means that the row does not check this axis, as each row pushes
    // along one axis only.
    if (row.expected.x() != 0) EXPECT_DOUBLE_EQ(camera.offset.x(), row.expected.x()) << row.what;
    if (row.expected.y() != 0) EXPECT_DOUBLE_EQ(camera.offset.y(), row.expected.y()) << row.what;
  }
}

// Both ends of the screen count as shown. With camera y -116 and height 16 the screen covers
// content rows 116 to 132, which touch the end of page 1 and the start of page 2, so both are
// listed. One unit further, rows 117 to 127 lie wholly in the gap and the list is empty.
TEST(SurfaceLayoutTest, VisiblePagesAreTheRowsOnScreen) {
  const layout::Layout column =
      layout::layoutPages({page(100, 100), page(100, 100), page(100, 100)});
  // Pages at y 16..116, 132..232, 248..348.
  struct Row {
    double cameraY;
    double height;
    std::vector<int> expected;
  };
  const std::vector<Row> rows = {
      {0, 100, {1}},       // rows 0..100
      {0, 132, {1, 2}},    // the second page's top edge is on the last row
      {-116, 16, {1, 2}},  // the first page's bottom edge is the first row
      {-117, 10, {}},      // the gap between pages
      {-300, 500, {3}},   {0, 0, {}},
  };
  for (const Row& row : rows) {
    layout::Camera camera;
    camera.offset = QPointF(0, row.cameraY);
    EXPECT_EQ(layout::visible(column, camera, QSizeF(100, row.height)), row.expected)
        << row.cameraY;
  }
}

// Under the chrome the top row often shows the end of the page before; the page the reader is on
// is the one filling the free part, whatever the fit's scale.
TEST(SurfaceLayoutTest, TheCurrentPageIsTheFittedOneNotTheStripAboveIt) {
  // Five equal pages of 800 with a gap of 16 put the page tops 816 apart, so one fitted page looks
  // the same as another apart from the two ends.
  const layout::Layout column = layout::layoutPages(
      {page(600, 800), page(600, 800), page(600, 800), page(600, 800), page(600, 800)});
  struct Row {
    const char* what;
    QSizeF size;
    QMarginsF insets;
    int fitted;
  };
  const std::vector<Row> rows = {
      {"chrome above and below, scale below 1", QSizeF(1000, 500), QMarginsF(0, 60, 0, 40), 3},
      {"no chrome, scale below 1", QSizeF(1000, 400), QMarginsF(), 2},
      {"chrome, scale above 1", QSizeF(1400, 2000), QMarginsF(0, 80, 0, 0), 4},
      {"the first page", QSizeF(1000, 500), QMarginsF(0, 60, 0, 40), 1},
      {"the last page", QSizeF(1000, 500), QMarginsF(0, 60, 0, 40), 5},
  };
  for (const Row& row : rows) {
    layout::Viewport view;
    view.size = row.size;
    view.insets = row.insets;
    layout::Camera camera;
    ASSERT_TRUE(layout::fit(camera, column, view, row.fitted)) << row.what;
    const std::vector<int> shown = layout::visible(column, camera, view.size);
    // In the first row the scale is 400 / 832 ≈ 0.48 and the page's top sits at 76, so the page
    // before ends 16 × 0.48 above it, near 68, and still shows behind the chrome. Taking the first
    // visible page as current would be one too low. Page 1 has no page before it.
    if (row.fitted > 1 && row.fitted < 5) EXPECT_EQ(shown.front(), row.fitted - 1) << row.what;
    EXPECT_EQ(layout::current(column, camera, view), row.fitted) << row.what;
  }
  // Scrolled half way from the second page to the third: the one showing more is current.
  layout::Viewport view;
  view.size = QSizeF(1000, 500);
  view.insets = QMarginsF(0, 60, 0, 40);
  layout::Camera camera;
  ASSERT_TRUE(layout::fit(camera, column, view, 2));
  const double pitch = column.rects[2].top() - column.rects[1].top();
  // At 0.4 of the way about 244 units of page 2 and 149 of page 3 lie in the free part, from 60 to
  // 460. The next step makes it 0.6 in all, where about 165 against 227 turn the choice to page 3.
  camera.offset.ry() -= 0.4 * pitch * camera.scale;
  EXPECT_EQ(layout::current(column, camera, view), 2);
  camera.offset.ry() -= 0.2 * pitch * camera.scale;
  EXPECT_EQ(layout::current(column, camera, view), 3);
  // An empty viewport shows no page; 0 can stand for that because pages are numbered from 1.
  EXPECT_EQ(layout::current(column, camera, layout::Viewport{}), 0);
}

// The sides differ, 300 × 500, so mixing up width and height on an odd turn would show. The empty
// rectangle and the default camera add no offset or scaling, which leaves just the turn and the
// page size to be inverted.
TEST(SurfaceLayoutTest, DisplayedAndNormalizedPointsAreInverse) {
  for (int turns = 0; turns < 4; ++turns) {
    const WindowsSurfacePage shown = page(300, 500, turns);
    for (QPointF fraction : {QPointF(0, 0), QPointF(0.25, 0.75), QPointF(1, 0.5)}) {
      const QPointF displayed = layout::surfacePoint(shown, QRectF(), layout::Camera{}, fraction);
      const QPointF back = layout::normalized(shown, displayed, false);
      EXPECT_NEAR(back.x(), fraction.x(), 1e-12) << turns;
      EXPECT_NEAR(back.y(), fraction.y(), 1e-12) << turns;
    }
  }
  // The last argument chooses clamping to 0..1. The point lies outside on both axes: -50 / 100 =
  // -0.5 becomes 0 and 150 / 100 = 1.5 becomes 1, while without clamping the fractions are kept.
  EXPECT_EQ(layout::normalized(page(100, 100), QPointF(-50, 150), true), QPointF(0, 1));
  EXPECT_EQ(layout::normalized(page(100, 100), QPointF(-50, 150), false), QPointF(-0.5, 1.5));
}

// Without pixels the angle is halved and its sign flipped, so 120 becomes -60; pixels are only
// negated.
TEST(SurfaceLayoutTest, WheelDeltasBecomeScrollUnits) {
  struct Row {
    QPoint angle;
    QPoint pixel;
    QPointF expected;
  };
  const std::vector<Row> rows = {
      {{0, 120}, {}, {0, -60}},  // one notch away from the student scrolls up
      {{0, -240}, {}, {0, 120}},
      {{120, 0}, {}, {-60, 0}},
      {{0, 120}, {0, 35}, {0, -35}},  // a trackpad's pixels win over its angle
  };
  for (const Row& row : rows) EXPECT_EQ(layout::scrollDelta(row.angle, row.pixel), row.expected);

  EXPECT_DOUBLE_EQ(layout::wheelZoomFactor(-600), std::exp(1.0));  // capped at e
  // The zoom factor is e^(-delta / 300) with the exponent held between -1 and 1, so 600 gives e^-1
  // and not e^-2. A scroll of -150 stays inside the range.
  EXPECT_DOUBLE_EQ(layout::wheelZoomFactor(600), std::exp(-1.0));
  EXPECT_DOUBLE_EQ(layout::wheelZoomFactor(-150), std::exp(0.5));
}

}  // namespace
}  // namespace quillary_vexa
