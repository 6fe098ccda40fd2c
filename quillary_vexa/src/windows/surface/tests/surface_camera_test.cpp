// The shown surface's camera and reports under real wheel events, resizes, search reveals
// and lifecycle changes, its blocked state, and frames carried by its paint.

#include "surface_test_support.h"

#include "vexa/ui/frame_scheduler.h"
#include "windows/search_highlight.h"

#include <QApplication>
#include <QLabel>
#include <QWindow>
#include <QNativeGestureEvent>

#include <cmath>

namespace quillary_vexa::testing_support {
namespace {

// Drives a shown surface with input events or new inputs, lets the work settle, and compares its
// scale, camera, reports or counted engine calls with hand-worked numbers. A content point appears
// on screen at content × scale + camera, so several tests invert that formula to prove a point
// stayed put. The surface starts 1000 × 1100 at scale 1 with pages of 936 × 1000, which puts page
// 1 at (32, 16) and page 2 at y 1032. Rows of one test share one surface, so they either reset the
// state they need or build on the row before.
class SurfaceCameraTest : public SurfaceFixture {};

// With Ctrl or Meta the wheel zooms by e^(pixels / 300), the exponent capped at 1: 600 pixels
// would give e^2 but stop at e, and 150 give e^0.5. Without either, -100 pixels move the camera by
// -100 and leave the scale alone.
TEST_F(SurfaceCameraTest, TheWheelZoomsWithCommandAndPansWithout) {
  struct Row {
    const char* what;
    QPoint pixels;
    Qt::KeyboardModifiers modifiers;
    double scale;
    // NAN marks a row that leaves the camera unchecked. The loop asks std::isnan because NAN
    // compares unequal even to itself.
    double cameraY;
  };
  const std::vector<Row> rows = {
      {"Ctrl and a scroll of -600 zoom by e at most",
       {0, 600},
       Qt::ControlModifier,
       std::exp(1.0),
       NAN},
      {"Meta counts as Command", {0, 150}, Qt::MetaModifier, std::exp(0.5), NAN},
      {"without Command the column scrolls", {0, -100}, Qt::NoModifier, 1, -100},
  };
  for (const Row& row : rows) {
    surface->apply([&] {
      WindowsDocumentSurfaceInputs in = inputs();
      // Static and counted up, so each row carries a fit request the surface has not yet seen.
      // That fit undoes the zoom of the row before; with a repeated number the scale would still
      // be e at the second row's ASSERT.
      static int fits = 0;
      in.fitRequest = ++fits;
      return in;
    }());
    ASSERT_EQ(surface->scale(), 1) << row.what;
    wheel(row.pixels, row.modifiers);
    EXPECT_NEAR(surface->scale(), row.scale, 1e-12) << row.what;
    if (!std::isnan(row.cameraY)) EXPECT_NEAR(surface->camera().y(), row.cameraY, 1e-9) << row.what;
  }
}

TEST_F(SurfaceCameraTest, TwoFingersPinchAboutTheirCentre) {
  const QPointF focal(500, 500);
  // The content point under the focal point before the pinch. The same formula with the new camera
  // and scale must give it back afterwards.
  const QPointF under = (focal - surface->camera()) / surface->scale();
  // The fingers start 200 apart, go to 300 and end at 400, always centred on (500, 500). The steps
  // multiply to 1.5 × 4/3 = 2, the scale expected below.
  touch().press(0, QPoint(400, 500)).press(1, QPoint(600, 500));
  touch().move(0, QPoint(350, 500)).move(1, QPoint(650, 500));
  touch().move(0, QPoint(300, 500)).move(1, QPoint(700, 500));
  touch().release(0, QPoint(300, 500)).release(1, QPoint(700, 500));
  settle();
  EXPECT_NEAR(surface->scale(), 2, 1e-9);
  const QPointF after = (focal - surface->camera()) / surface->scale();
  EXPECT_NEAR(after.x(), under.x(), 1e-9);
  EXPECT_NEAR(after.y(), under.y(), 1e-9);
  // The first finger began a stroke; the second cancelled it.
  EXPECT_EQ(count("cancelStroke"), count("beginStroke"));
  EXPECT_EQ(count("commitStroke"), 0u);
}

// A native zoom gesture multiplies the scale by 1 + value, and the rows build on each other: 1 ×
// 1.5 = 1.5, then 1.5 × 0.8 = 1.2. A value of -1 or less would make the factor zero or negative,
// so that step must change nothing.
TEST_F(SurfaceCameraTest, TrackpadGesturesZoomAndNeverDraw) {
  QPointingDevice* touchpad = QTest::createTouchDevice(QInputDevice::DeviceType::TouchPad);
  struct Row {
    const char* what;
    double value;
    double scale;
  };
  const std::vector<Row> rows = {
      {"a zoom step", 0.5, 1.5},
      {"a step of -1 or less leaves the scale", -1.5, 1.5},
      {"a step back", -0.2, 1.2},
  };
  const QPointF at(500, 500);
  for (const Row& row : rows) {
    QNativeGestureEvent zoom(Qt::ZoomNativeGesture, touchpad, 2, at, at, surface->mapToGlobal(at),
                             row.value, QPointF());
    QApplication::sendEvent(surface, &zoom);
    EXPECT_NEAR(surface->scale(), row.scale, 1e-12) << row.what;
  }
  // QTest sends a touch sequence when its temporary is destroyed at the end of the statement, so
  // these are three separate events. The device type is what matters here: the same single finger
  // on a touch screen would begin a stroke.
  QTest::touchEvent(surface, touchpad).press(0, QPoint(400, 400));
  QTest::touchEvent(surface, touchpad).move(0, QPoint(420, 420));
  QTest::touchEvent(surface, touchpad).release(0, QPoint(420, 420));
  settle();
  EXPECT_EQ(count("beginStroke"), 0u);
}

// A scale is reported only once it differs enough from the last reported one, not from the step
// before. Two steps of 1/300 add up to 0.0067 and stay silent; the third reaches about 0.01005 and
// is reported with the full scale e^(3/300).
TEST_F(SurfaceCameraTest, SmallScaleChangesAreNotReported) {
  settle();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().first, (std::vector<int>{1, 2}));
  EXPECT_EQ(reports.back().second, 1);
  // Drops the reports made while the surface was first shown, so the checks below see just what
  // the wheel steps cause.
  reports.clear();
  wheel({0, 1}, Qt::ControlModifier);  // × e^(1/300): 0.0033
  settle();
  wheel({0, 1}, Qt::ControlModifier);  // 0.0067 since the last report
  settle();
  EXPECT_TRUE(reports.empty());
  wheel({0, 1}, Qt::ControlModifier);  // 0.0101
  settle();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NEAR(reports[0].second, std::exp(3.0 / 300), 1e-12);
}

TEST_F(SurfaceCameraTest, ASearchHighlightMovesTheCameraOnlyForItsOwnPage) {
  struct Row {
    const char* what;
    char pageId;
    bool moves;
  };
  // The mismatching id has to come first: its check expects the camera still at (0, 0), which the
  // matching row then moves. Both rows name page 2, so the page number alone must not be enough to
  // move the camera.
  for (const Row& row : {Row{"another page id", 'z', false}, Row{"its page", 'b', true}}) {
    auto highlight = std::make_shared<WindowsSearchHighlight>();
    highlight->page = 2;
    highlight->pageId = QString(32, QChar(row.pageId));
    highlight->boxes = {QRectF(0.1, 0.5, 0.2, 0.1)};
    WindowsDocumentSurfaceInputs in = inputs();
    in.searchHighlight = highlight;
    surface->apply(std::move(in));
    if (!row.moves) {
      EXPECT_EQ(surface->camera(), QPointF(0, 0)) << row.what;
      continue;
    }
    // The box's centre, page 2 at content y 1032: (32 + 0.2 × 936, 1032 + 0.55 × 1000).
    const QPointF centre =
        (QPointF(32 + 0.2 * 936, 1032 + 550) * surface->scale()) + surface->camera();
    // 550 is half of the surface's height of 1100: the reveal brings the box's centre to the
    // middle of the screen vertically. Only y is compared.
    EXPECT_NEAR(centre.y(), 550, 1e-9) << row.what;
  }
}

// The insets leave 1100 - 100 - 50 = 950 units of height for a page of 1000 plus 16 above and
// below, hence 950 / 1032; the width alone would allow scale 1, and the smaller wins. The page's
// top then sits at 100 + 16 = 116, the 16 being screen units that do not shrink with the scale.
// Page 2 starts at 1032 × 950 / 1032 = 950 on screen, so the camera's y is 116 - 950 = -834.
TEST_F(SurfaceCameraTest, AFitWithNewChromeSitsTheCurrentPageBelowIt) {
  WindowsDocumentSurfaceInputs in = inputs();
  in.viewportInsets = QMarginsF(0, 100, 0, 50);
  in.fitRequest = 1;
  in.currentPage = 2;
  surface->apply(std::move(in));
  EXPECT_DOUBLE_EQ(surface->scale(), 950.0 / 1032);
  EXPECT_NEAR(surface->camera().y() + surface->pageRects()[1].top() * surface->scale(), 116, 1e-9);
}

// The centre goes from (500, 550) to (400, 450), so at scale 1 the camera has to shift by (-100,
// -100) to keep the same content there.
TEST_F(SurfaceCameraTest, AResizeKeepsTheContentPointUnderTheCentre) {
  const QPointF before = (QPointF(500, 550) - surface->camera()) / surface->scale();
  surface->resize(800, 900);
  settle();
  const QPointF after = (QPointF(400, 450) - surface->camera()) / surface->scale();
  EXPECT_NEAR(after.x(), before.x(), 1e-9);
  EXPECT_NEAR(after.y(), before.y(), 1e-9);
  // The fit follows the new width, 800 / 1000, while the scale in use stays at 1: a resize updates
  // the fit without applying it.
  EXPECT_DOUBLE_EQ(surface->fitScale(), 0.8);
  EXPECT_EQ(surface->scale(), 1);
}

// Separates two effects. Hiding or pausing cancels the stroke and also makes the surface ignore
// pointers until it is resumed; a dialog of the application cancels the stroke too, but the next
// click draws again. Another program taking the keyboard does neither.
TEST_F(SurfaceCameraTest, OnlyLeavingTheForegroundCancelsTheStrokeAndIgnoresPointers) {
  enum class Keyboard { stays, otherProgram, ownDialog };
  struct Row {
    const char* what;
    vexa::ui::AppLifecycleState state;
    Keyboard keyboard;
    bool strokeGoesOn;
    bool ignoresPointers;
  };
  using vexa::ui::AppLifecycleState;
  const std::vector<Row> rows = {
      {"another program's window takes the keyboard", AppLifecycleState::inactive,
       Keyboard::otherProgram, true, false},
      {"a dialog of the application takes the keyboard", AppLifecycleState::resumed,
       Keyboard::ownDialog, false, false},
      {"the window is hidden", AppLifecycleState::hidden, Keyboard::stays, false, true},
      {"the application is paused", AppLifecycleState::paused, Keyboard::stays, false, true},
  };
  for (const Row& row : rows) {
    // Every row starts resumed with the window active, since the row before may have left another
    // window in front.
    environment.setLifecycleState(AppLifecycleState::resumed);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window)) << row.what;
    // The calls pile up over the rows, so the expectations below are differences from these three
    // counts.
    const std::size_t begun = count("beginStroke");
    const std::size_t canceled = count("cancelStroke");
    const std::size_t committed = count("commitStroke");
    pen(QEvent::TabletPress, {300, 300});
    pen(QEvent::TabletMove, {320, 320});
    settle();
    ASSERT_EQ(count("beginStroke"), begun + 1) << row.what;
    ASSERT_TRUE(surface->hasFocus()) << row.what;

    // Not one of the application's widgets: to them it is another program's window.
    QWindow otherProgram;
    // Both windows are locals of the loop body, so they are destroyed at the end of the row and
    // cannot hold the keyboard in the next one.
    QWidget dialog;
    if (row.keyboard == Keyboard::otherProgram) {
      otherProgram.resize(80, 40);
      otherProgram.show();
      otherProgram.requestActivate();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&otherProgram)) << row.what;
      // A bare QWindow is no QWidget, so Qt reports no active widget window. This confirms that
      // the row really looks like a switch to another program and not to a dialog.
      ASSERT_EQ(QApplication::activeWindow(), nullptr) << row.what;
    } else if (row.keyboard == Keyboard::ownDialog) {
      dialog.resize(80, 40);
      dialog.show();
      dialog.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog)) << row.what;
    }
    environment.setLifecycleState(row.state);
    settle();
    // Focus is lost in both keyboard rows, yet just the dialog row cancels. Losing focus therefore
    // cannot by itself be the reason to end a stroke.
    EXPECT_EQ(surface->hasFocus(), row.keyboard == Keyboard::stays) << row.what;
    // After a cancel the rest of the pen's contact has to be swallowed: the move must not begin a
    // new stroke and the release must not commit one. The beginStroke counts below would show an
    // extra call.
    pen(QEvent::TabletMove, {340, 340});
    pen(QEvent::TabletRelease, {340, 340});
    settle();
    EXPECT_EQ(count("cancelStroke"), canceled + (row.strokeGoesOn ? 0 : 1)) << row.what;
    EXPECT_EQ(count("commitStroke"), committed + (row.strokeGoesOn ? 1 : 0)) << row.what;

    // The pen stroke was one beginStroke. A click the surface accepts makes it two, and one it
    // ignores leaves it at one; after resuming, the second click adds one more in every row.
    click({400, 400});
    settle();
    EXPECT_EQ(count("beginStroke"), begun + (row.ignoresPointers ? 1 : 2)) << row.what;
    environment.setLifecycleState(AppLifecycleState::resumed);
    click({400, 400});
    settle();
    EXPECT_EQ(count("beginStroke"), begun + (row.ignoresPointers ? 2 : 3)) << row.what;
  }
}

// The locale is set before the blocked inputs are applied, and the label must then carry both the
// text and the reading direction of that language. The second row changes language while the
// surface is already blocked.
TEST_F(SurfaceCameraTest, ABlockedSurfaceSaysSoInTheStudentsLanguage) {
  struct Row {
    const char* locale;
    QString text;
    Qt::LayoutDirection direction;
  };
  const std::vector<Row> rows = {
      {"en", QStringLiteral("Access is unavailable."), Qt::LeftToRight},
      {"ar", QStringLiteral("الوصول غير متاح."), Qt::RightToLeft},
  };
  for (const Row& row : rows) {
    environment.setLocale(QString::fromLatin1(row.locale));
    WindowsDocumentSurfaceInputs in = inputs();
    in.blocked = true;
    surface->apply(std::move(in));
    auto* label = surface->findChild<QLabel*>(QStringLiteral("documentSurfaceBlocked"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible()) << row.locale;
    EXPECT_EQ(label->text(), row.text) << row.locale;
    EXPECT_EQ(label->layoutDirection(), row.direction) << row.locale;
  }
  // Unblocking hides the label and does not delete it: the lookup below dereferences the result
  // without a null check.
  surface->apply(inputs());
  EXPECT_FALSE(surface->findChild<QLabel*>(QStringLiteral("documentSurfaceBlocked"))->isVisible());
}

// Records, at every paint of the surface, whether the watched scene was already disposed.
class PaintWatch : public QObject {
 public:
  explicit PaintWatch(std::shared_ptr<WindowsScene> scene) : scene_(std::move(scene)) {}
  std::vector<bool> disposedAtPaint;

 protected:
  // Qt calls an event filter before the watched object handles the event, so the value recorded is
  // the scene's state just before the surface draws. Returning false lets the paint go on.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) disposedAtPaint.push_back(scene_->disposed());
    return false;
  }

 private:
  // Shared ownership keeps the scene object alive, so disposed() can still be asked after the
  // surface and the page have dropped it.
  std::shared_ptr<WindowsScene> scene_;
};

TEST_F(SurfaceCameraTest, ARetiredSceneIsDisposedOnlyAfterThePaintThatStillDrawsIt) {
  // The paint and the disposal have to come from the running event loop. With a manual scheduler
  // the wait below would depend on frames nobody triggers.
  ASSERT_FALSE(vexa::ui::FrameScheduler::instance().isManual());
  // Taken before pages[0] gets its new scene, as the old one is needed for retiring and watching.
  const std::shared_ptr<WindowsScene> scene = pages[0].scene;
  PaintWatch watch(scene);
  surface->installEventFilter(&watch);
  // The page cache hands the surface the scene that replaces it (a stroke more) and retires it,
  // which the surface still shows until its next paint.
  SceneReply reply;
  reply.revision = 4;
  reply.size = {936, 1000};
  reply.add(SceneReply::Item{{0, 0, 0}});
  pages[0].scene = WindowsScene::decode(reply.value(), nullptr);
  surface->apply(inputs());
  retireWindowsScene(scene);
  // Retiring alone must not dispose the scene; that happens later, while pumpUntil runs the event
  // loop.
  ASSERT_FALSE(scene->disposed());
  ASSERT_TRUE(talvo::testing::pumpUntil([&] { return scene->disposed(); }));
  ASSERT_FALSE(watch.disposedAtPaint.empty());
  // The first paint after the retirement is the one that matters, so only the front entry is
  // checked; later paints may find the scene disposed.
  EXPECT_FALSE(watch.disposedAtPaint.front());
  surface->removeEventFilter(&watch);
}

// A page whose scene was disposed while the surface still held it (its text display gone), or
// whose scene places an image without pixels: the paint draws what it can, nothing leaves it,
// and the owner is asked once for new pages.
TEST_F(SurfaceCameraTest, APaintThatMeetsAGoneOrIncompleteSceneAsksOnceForNewPages) {
  // disposedText disposes a scene that holds a text box, while missingPixels adds an image whose
  // key has no entry in the empty pixel set given below.
  enum class Fault { disposedText, missingPixels };
  for (Fault fault : {Fault::disposedText, Fault::missingPixels}) {
    SCOPED_TRACE(fault == Fault::disposedText ? "disposed text" : "missing pixels");
    SceneReply reply;
    reply.size = {936, 1000};
    reply.add(SceneReply::Item{{0, 0, 0}});
    ArchiveParagraph note;
    note.runs[0].text = "Sticky note";
    reply.textBoxes.push_back(
        textBox(ArchiveWriter::write({note}), QRectF(20, 20, 400, 100), 1, 0, {""}));
    if (fault == Fault::missingPixels) reply.addImage(imageKey('a'), 1, QRectF(20, 200, 100, 100));
    // The copy shares its scenes with the fixture's pages, but the first one is replaced before
    // dispose() is called. The fixture's pages thus stay intact for the recovery at the end of the
    // round.
    std::vector<WindowsSurfacePage> shown = pages;
    shown[0].scene = WindowsScene::decode(reply.value(), nullptr);
    shown[0].images = std::make_shared<const WindowsImagePixels>();
    if (fault == Fault::disposedText) shown[0].scene->dispose();
    int stale = 0;
    WindowsDocumentSurfaceInputs in = inputs();
    in.pages = shown;
    // Captures a local of this round by reference, so it may be called only while the round lasts.
    in.stale = [&] { ++stale; };
    surface->apply(in);
    // Two paints meet the same fault, which separates asking once from asking at every paint.
    // repaint() draws at once, inside outcomeOfCall, so an exception leaving the paint shows up as
    // something other than "ok".
    for (int paint = 0; paint < 2; ++paint) {
      EXPECT_EQ(talvo::testing::outcomeOfCall([&] { surface->repaint(); }), "ok");
      talvo::testing::pumpFor(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(stale, 1);
    // New pages end it.
    in.pages = pages;
    surface->apply(in);
    surface->repaint();
    talvo::testing::pumpFor(std::chrono::milliseconds(20));
    EXPECT_EQ(stale, 1);
  }
  // Replaces the inputs whose stale callback refers to a counter that ended with the loop.
  surface->apply(inputs());
}

}  // namespace
}  // namespace quillary_vexa::testing_support
