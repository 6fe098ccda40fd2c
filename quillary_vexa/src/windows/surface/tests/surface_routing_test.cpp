// Pointer routing on a shown surface with real Qt mouse, touch and tablet events against the
// real input owner over the engine double: palm rejection, navigation, buttons, stylus-only
// mode, selection handle and crop handle reach.

#include "surface_test_support.h"

#include "windows/image_crop.h"
#include "windows/selection.h"

#include <functional>

// Sends pen, finger and mouse contacts to the surface, lets the work settle and reads off where
// each contact went. A contact that draws shows up as beginStroke followed by commitStroke or
// cancelStroke, one that navigates as a change of the camera, and one that drags a crop handle as
// entries in crops. The camera outlives engine.clearCalls(), so tests with rows measure movement
// from where a row began or read the camera before aiming. At scale 1 a content point plus the
// camera is the point to press.
TALVO_QT_TEST_APPLICATION(QApplication);

namespace quillary_vexa::testing_support {
namespace {

using vexa::EncodableList;
using vexa::EncodableMap;

class SurfaceRoutingTest : public SurfaceFixture {};

// A finger that lands while the pen is down belongs to the palm for as long as it stays. It moves
// up by 200, which would pan the column or begin a second stroke if it were treated as an ordinary
// finger.
TEST_F(SurfaceRoutingTest, APalmDuringAPenStrokeNeitherPansNorEndsIt) {
  pen(QEvent::TabletPress, {300, 300});
  pen(QEvent::TabletMove, {310, 310});
  touch().press(0, QPoint(500, 600));
  touch().move(0, QPoint(500, 400));
  settle();
  EXPECT_EQ(surface->camera(), QPointF(0, 0));
  EXPECT_EQ(count("beginStroke"), 1u);
  EXPECT_EQ(count("cancelStroke"), 0u);
  // Lifted before the pen is, so the pen's stroke has to survive the palm's release as well as its
  // press and movement.
  touch().release(0, QPoint(500, 400));
  pen(QEvent::TabletMove, {320, 320});
  pen(QEvent::TabletRelease, {320, 320});
  settle();
  EXPECT_EQ(count("cancelStroke"), 0u);
  EXPECT_EQ(count("commitStroke"), 1u);

  // The palm is forgotten once lifted: the next finger draws.
  touch().press(1, QPoint(400, 400));
  touch().move(1, QPoint(420, 420));
  touch().release(1, QPoint(420, 420));
  settle();
  EXPECT_EQ(count("beginStroke"), 2u);
  EXPECT_EQ(count("cancelStroke"), 0u);
}

TEST_F(SurfaceRoutingTest, ASecondFingerCancelsTheStrokeAndNavigates) {
  touch().press(0, QPoint(400, 400));
  touch().move(0, QPoint(410, 410));
  settle();
  ASSERT_EQ(count("beginStroke"), 1u);
  // stationary keeps the first finger in the event, so the surface sees two points at once. The
  // stroke begun by the first finger is cancelled because the pair now navigates.
  touch().stationary(0).press(1, QPoint(600, 400));
  settle();
  EXPECT_EQ(count("cancelStroke"), 1u);
  EXPECT_TRUE(surface->navigating());
  // Both fingers move up by 100: the column follows.
  touch().move(0, QPoint(410, 310)).move(1, QPoint(600, 300));
  settle();
  EXPECT_NEAR(surface->camera().y(), -100, 1e-9);
  EXPECT_EQ(count("commitStroke"), 0u);
  touch().release(0, QPoint(410, 310)).release(1, QPoint(600, 300));
  // Checked without settling first: navigation ends with the release event itself.
  EXPECT_FALSE(surface->navigating());
}

// The rows do not reset the camera, so each measures its movement from its own start. The middle
// button goes from y 500 to 430, which is the -70 expected.
TEST_F(SurfaceRoutingTest, MouseButtonsDrawPanOrDoNothing) {
  struct Row {
    const char* what;
    Qt::MouseButton button;
    std::size_t strokes;
    double cameraY;
  };
  const std::vector<Row> rows = {
      {"primary draws", Qt::LeftButton, 1, 0},
      {"right does nothing", Qt::RightButton, 0, 0},
      {"middle pans by the pointer's movement", Qt::MiddleButton, 0, -70},
  };
  for (const Row& row : rows) {
    engine.clearCalls();
    surface->apply(inputs());  // the same inputs: the camera stays
    const QPointF start = surface->camera();
    mouse(QEvent::MouseButtonPress, {400, 500}, row.button, row.button);
    // A move has no button of its own, so the changed button is NoButton while the held one is
    // passed as the button state.
    mouse(QEvent::MouseMove, {400, 430}, Qt::NoButton, row.button);
    mouse(QEvent::MouseButtonRelease, {400, 430}, row.button, Qt::NoButton);
    settle();
    EXPECT_EQ(count("beginStroke"), row.strokes) << row.what;
    EXPECT_NEAR(surface->camera().y() - start.y(), row.cameraY, 1e-9) << row.what;
    EXPECT_EQ(surface->camera().x(), start.x()) << row.what;
  }
}

// The finger goes from y 500 to 380 and the camera follows by the full -120, with nothing lost to
// a starting threshold.
TEST_F(SurfaceRoutingTest, WithStylusOnlyAFingerPansAndThePenDraws) {
  WindowsDocumentSurfaceInputs in = inputs();
  in.stylusOnly = true;
  surface->apply(std::move(in));
  touch().press(0, QPoint(400, 500));
  touch().move(0, QPoint(400, 450));
  touch().move(0, QPoint(400, 380));
  touch().release(0, QPoint(400, 380));
  settle();
  EXPECT_EQ(count("beginStroke"), 0u);
  EXPECT_NEAR(surface->camera().y(), -120, 1e-9);

  // Both the pen's tip and its eraser end draw in this mode, giving two strokes, and neither moves
  // the camera any further.
  for (bool eraser : {false, true}) {
    pen(QEvent::TabletPress, {300, 300}, eraser);
    pen(QEvent::TabletMove, {330, 330}, eraser);
    pen(QEvent::TabletRelease, {330, 330}, eraser);
    settle();
  }
  EXPECT_EQ(count("beginStroke"), 2u);
  EXPECT_NEAR(surface->camera().y(), -120, 1e-9);
}

// The reach includes its limit: 8 units away still takes the handle, 8.5 does not. The presses
// land at x 24 and 23.5, left of the page's edge at 32, so a stroke can only come from the handle
// and not from drawing on the page.
TEST_F(SurfaceRoutingTest, ASelectionHandleIsReachedWithinEightUnitsEvenOffThePage) {
  // A rotatable selection whose left edge lies on page 1's left edge (surface x 32).
  selectTool = true;
  auto selection = std::make_shared<WindowsSelection>();
  selection->page = 1;
  selection->count = 1;
  selection->pageId = pages[0].id;
  selection->frame = {{0, 0.5}, {0.5, 0.5}, {0.5, 0.8}, {0, 0.8}};
  selection->canRotate = true;
  struct Row {
    double distance;
    std::size_t strokes;
  };
  for (const Row& row : {Row{8, 1}, Row{8.5, 0}}) {
    engine.clearCalls();
    WindowsDocumentSurfaceInputs in = inputs();
    in.selection = selection;
    surface->apply(std::move(in));
    // The distances are screen units while the corner is worked out in content units; the two
    // agree only at scale 1.
    ASSERT_EQ(surface->scale(), 1);
    const QPointF corner(32, 16 + 0.8 * 1000);  // the frame's bottom-left corner
    click(corner - QPointF(row.distance, 0));
    settle();
    EXPECT_EQ(count("beginStroke"), row.strokes) << row.distance;
  }
}

// A press exactly 16 units above the corner drags the crop, one 17 above does not. With drawing
// off, the missed press must not turn into a stroke either.
TEST_F(SurfaceRoutingTest, ACropHandleIsGrabbedWithinSixteenUnits) {
  // The crop frame's corners on page 2, from (0.2, 0.1) to (0.6, 0.5).
  EncodableMap reply{
      {V("page"), V(int32_t(2))},
      {V("corners"),
       V(EncodableList{V(EncodableList{V(0.2), V(0.1)}), V(EncodableList{V(0.6), V(0.1)}),
                       V(EncodableList{V(0.6), V(0.5)}), V(EncodableList{V(0.2), V(0.5)})})},
      {V("token"), V(std::string(64, 'c'))},
      {V("pageId"), V(pages[1].id.toStdString())},
      {V("targetId"), V(std::string(32, 'd'))}};
  auto crop = std::make_shared<const WindowsImageCrop>(WindowsImageCrop::decode(V(reply)));
  // The corner lies at (219.2, 1132), below the surface's height of 1100, so it cannot be pressed
  // until the column has been moved.
  const QPointF topLeft(32 + 0.2 * 936, 1032 + 0.1 * 1000);
  struct Row {
    double distance;
    std::size_t drags;
  };
  for (const Row& row : {Row{16, 1}, Row{17, 0}}) {
    crops.clear();
    WindowsDocumentSurfaceInputs in = inputs();
    in.crop = crop;
    in.cropEditable = true;
    in.drawingEnabled = false;
    surface->apply(std::move(in));
    const QPointF press = topLeft - QPointF(0, row.distance);
    // Page 2 is below the first screen: bring it up by a middle drag first.
    mouse(QEvent::MouseButtonPress, {500, 1000}, Qt::MiddleButton, Qt::MiddleButton);
    mouse(QEvent::MouseMove, {500, 200}, Qt::NoButton, Qt::MiddleButton);
    mouse(QEvent::MouseButtonRelease, {500, 200}, Qt::MiddleButton, Qt::NoButton);
    // Read after the drag and not assumed to be -800: the second row starts from a camera the
    // first has already moved, and the column's end may stop it earlier.
    const QPointF shift = surface->camera();
    mouse(QEvent::MouseButtonPress, press + shift, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, press + shift + QPointF(-5, 0), Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, press + shift + QPointF(-5, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(crops.size(), row.drags) << row.distance;
    EXPECT_EQ(count("beginStroke"), 0u);
  }
}

// Each row applies its change between the pen's move and its release. Unchanged inputs must let
// the stroke commit, while any of the other changes cancels it, and the release that follows must
// then neither commit nor begin anything.
TEST_F(SurfaceRoutingTest, AStrokeEndsWhenItsDrawingModeChanges) {
  struct Row {
    const char* what;
    std::function<void(WindowsDocumentSurfaceInputs&)> change;
    std::size_t cancels;
  };
  const std::vector<Row> rows = {
      {"the same inputs", [](WindowsDocumentSurfaceInputs&) {}, 0},
      {"drawing turned off", [](WindowsDocumentSurfaceInputs& in) { in.drawingEnabled = false; },
       1},
      {"stylus only turned on", [](WindowsDocumentSurfaceInputs& in) { in.stylusOnly = true; }, 1},
      {"another input owner",
       [this](WindowsDocumentSurfaceInputs& in) { in.inputOwner = makeOwner(); }, 1},
      {"blocked", [](WindowsDocumentSurfaceInputs& in) { in.blocked = true; }, 1},
  };
  for (const Row& row : rows) {
    // Undoes the change of the row before. The calls are cleared only after settling, so whatever
    // this switch causes is not counted for the new row.
    surface->apply(inputs());
    settle();
    engine.clearCalls();
    pen(QEvent::TabletPress, {300, 300});
    pen(QEvent::TabletMove, {310, 310});
    WindowsDocumentSurfaceInputs in = inputs();
    row.change(in);
    surface->apply(std::move(in));
    pen(QEvent::TabletRelease, {320, 320});
    settle();
    EXPECT_EQ(count("beginStroke"), 1u) << row.what;
    EXPECT_EQ(count("cancelStroke"), row.cancels) << row.what;
    // cancels is 0 or 1, so every stroke ends exactly once, either committed or cancelled, and the
    // unsigned subtraction cannot wrap.
    EXPECT_EQ(count("commitStroke"), 1 - row.cancels) << row.what;
  }
}

// A crop drag reports every change through crops, so undoing it means reporting the original crop
// again. On a touch cancel that happens within the event; on a fit it must wait until apply has
// returned and the frame has run.
TEST_F(SurfaceRoutingTest, ACancelledCropDragRestoresTheCropAtOnceOrAfterTheFrame) {
  EncodableMap reply{
      {V("page"), V(int32_t(1))},
      {V("corners"),
       V(EncodableList{V(EncodableList{V(0.2), V(0.1)}), V(EncodableList{V(0.6), V(0.1)}),
                       V(EncodableList{V(0.6), V(0.5)}), V(EncodableList{V(0.2), V(0.5)})})},
      {V("token"), V(std::string(64, 'c'))},
      {V("pageId"), V(pages[0].id.toStdString())},
      {V("targetId"), V(std::string(32, 'd'))}};
  auto crop = std::make_shared<const WindowsImageCrop>(WindowsImageCrop::decode(V(reply)));
  const QPoint handle(219, 116);  // the crop's top-left corner, (32 + 0.2 × 936, 16 + 0.1 × 1000)
  int fits = 0;
  // fits is captured by reference, so raising it and calling this again gives the same inputs with
  // a new fit request.
  const auto withCrop = [&] {
    WindowsDocumentSurfaceInputs in = inputs();
    in.crop = crop;
    in.cropEditable = true;
    in.drawingEnabled = false;
    in.fitRequest = fits;
    return in;
  };
  surface->apply(withCrop());

  // The system cancels the touch: the crop as it was goes back at once.
  touch().press(0, handle);
  touch().move(0, handle + QPoint(20, 20));
  ASSERT_EQ(crops.size(), 1u);
  // The corner was dragged 20 units to the right and down, so the reported crop starts further
  // right than the original.
  EXPECT_GT(crops[0].rect().left(), crop->rect().left());
  QTouchEvent cancel(QEvent::TouchCancel, touchscreen);
  // sendEvent delivers synchronously, and the check follows without settling: the restored crop
  // has to be there already.
  QApplication::sendEvent(surface, &cancel);
  ASSERT_EQ(crops.size(), 2u);
  EXPECT_EQ(crops[1].rect(), crop->rect());

  // A fit during a drag restores it only after the frame.
  crops.clear();
  touch().press(1, handle);
  touch().move(1, handle + QPoint(20, 20));
  ASSERT_EQ(crops.size(), 1u);
  ++fits;
  surface->apply(withCrop());
  // Still one entry: a restore made inside apply would call back into the owner while it is
  // handing over its inputs.
  EXPECT_EQ(crops.size(), 1u);
  settle();
  ASSERT_EQ(crops.size(), 2u);
  EXPECT_EQ(crops[1].rect(), crop->rect());
  // Lifts the finger whose drag the fit has already ended.
  touch().release(1, handle);
}

// Tries each way in: pen, click, middle drag and wheel. Unblocked, the drag alone would move the
// camera by up to -700 and the wheel would scroll it too, so a camera still at (0, 0) shows that
// both were ignored. A blocked surface also counts no page as visible.
TEST_F(SurfaceRoutingTest, ABlockedSurfaceIgnoresPointers) {
  WindowsDocumentSurfaceInputs in = inputs();
  in.blocked = true;
  surface->apply(std::move(in));
  pen(QEvent::TabletPress, {300, 300});
  pen(QEvent::TabletRelease, {300, 300});
  click({400, 400});
  mouse(QEvent::MouseButtonPress, {500, 900}, Qt::MiddleButton, Qt::MiddleButton);
  mouse(QEvent::MouseMove, {500, 200}, Qt::NoButton, Qt::MiddleButton);
  mouse(QEvent::MouseButtonRelease, {500, 200}, Qt::MiddleButton, Qt::NoButton);
  wheel({0, -300}, Qt::NoModifier);
  settle();
  EXPECT_EQ(count("beginStroke"), 0u);
  EXPECT_EQ(surface->camera(), QPointF(0, 0));
  EXPECT_TRUE(surface->visiblePages().empty());
}

}  // namespace
}  // namespace quillary_vexa::testing_support
