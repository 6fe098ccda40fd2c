/*
 * Drives the gesture adapter against real documents and checks both sides: the token and messages
 * the adapter gives, and the live stroke, selection or page the document then holds. A gesture
 * runs from begin through extend, and perhaps straighten, to commit or cancel, with the token from
 * begin passed to each later call. The first fixture covers that life cycle, its limits and its
 * failures; the second covers what the scene previews contain while a gesture is open.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "desktop/error.h"
#include "document/desktop_gestures.h"
#include "document/tests/gesture_test_support.h"
#include "drawing/geometry/ink_path.h"

namespace quillary::desktop::testing {
namespace {

using drawing::StrokeStyle;

class GestureAdapter : public DocumentTest {
 protected:
  // Begins on page 0 with a default style and returns the new token. The defaults give an
  // unconstrained gesture at scale 1, so a test spells out just what it varies.
  uint64_t beginTool(DesktopDocument& document, uint32_t tool, Point start = {0.5, 0.5},
                     double scale = 1, EraserSettings eraser = {}, bool constrain = false) {
    return gestures.begin(document, 0, tool, StrokeStyle{}, start, drawing::kSmoothedPath, 0,
                          eraser, scale, 0, constrain);
  }

  DesktopGestures gestures;
};

TEST_F(GestureAdapter, TokensCountUpAndANewBeginReplacesTheOpenGesture) {
  DesktopDocument document = documentWith({});
  EXPECT_EQ(beginTool(document, 1), 1u);
  const Point more[] = {{0.6, 0.6}};
  gestures.extend(document, 1, more);
  // Nothing ended gesture 1, so this begin has to drop it. The live stroke then holds one point,
  // the new start, instead of the two that the first stroke had reached.
  EXPECT_EQ(beginTool(document, 1, {0.1, 0.1}), 2u);
  EXPECT_EQ(document.liveStroke()->points.size(), 1u) << "the first stroke was dropped";
  EXPECT_EQ(errorOf([&] { gestures.extend(document, 1, more); }), "Desktop gesture expired");
  EXPECT_EQ(errorOf([&] { beginTool(document, 1, {0.5, 0.5}, 1); }), "no error");
  EXPECT_EQ(gestures.openToken(), 3u);
  // The document has no page with index 1. The begin is refused before the open gesture is dropped
  // and before a token is used up, so 3 stays open.
  EXPECT_EQ(errorOf([&] {
              gestures.begin(document, 1, 1, StrokeStyle{}, {0.5, 0.5}, 1, 0, {}, 1, 0, false);
            }),
            "Invalid desktop gesture page");
  EXPECT_EQ(gestures.openToken(), 3u) << "a refused begin touches nothing";
}

TEST_F(GestureAdapter, PointBatchesAreCheckedWholeBeforeTheDocumentSeesThem) {
  DesktopDocument document = documentWith({});
  const uint64_t pen = beginTool(document, 1);
  const std::vector<Point> tooMany(65, Point{0.5, 0.5});
  // The first point is valid and the second is 0.01 past the right edge. An adapter that passed
  // points on one by one would leave two points in the stroke, which the size check in the loop
  // would catch.
  const std::vector<Point> badTail{{0.6, 0.6}, {1.01, 0.5}};
  struct Row {
    const char* name;
    std::vector<Point> points;
    const char* message;
  };
  const std::vector<Row> rows = {
      {"no points", {}, "Desktop stroke batch exceeds limits"},
      {"65 points", tooMany, "Desktop stroke batch exceeds limits"},
      {"off the page", badTail, "Invalid desktop stroke point"},
      {"not finite", {{std::nan(""), 0.5}}, "Invalid desktop stroke point"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(errorOf([&] { gestures.extend(document, pen, row.points); }), row.message);
    EXPECT_EQ(document.liveStroke()->points.size(), 1u);
    EXPECT_EQ(gestures.openToken(), pen) << "the gesture stays open";
  }
  std::vector<Point> full;
  // Exactly 64 points, the largest batch accepted, with x running from 0.2 to 0.83. With the start
  // point the stroke then has 65, which also shows that the refused batches added nothing.
  for (int i = 0; i < 64; ++i) full.push_back({0.2 + 0.01 * i, 0.6});
  gestures.extend(document, pen, full);
  EXPECT_EQ(document.liveStroke()->points.size(), 65u);

  const uint64_t select = beginTool(document, kSelectTool);
  // A selection drag may leave the page, where a pen may not, but it still has a bound: 900 is
  // accepted and 1200 is refused. The refusal leaves the selection gesture active.
  const Point dragOff[] = {{-5, 900}};
  const Point tooFar[] = {{-5, 1200}};
  EXPECT_EQ(errorOf([&] { gestures.extend(document, select, dragOff); }), "no error");
  EXPECT_EQ(errorOf([&] { gestures.extend(document, select, tooFar); }),
            "Invalid desktop stroke point");
  EXPECT_TRUE(document.selectionGestureActive());
}

TEST_F(GestureAdapter, ToleranceAndRadiusFollowTheViewScale) {
  DesktopDocument document = documentWith({});
  beginTool(document, kSelectTool, {0.5, 0.5}, 0.5);
  EXPECT_DOUBLE_EQ(document.stateForTesting().selectionHitTolerance, 56);
  EXPECT_DOUBLE_EQ(document.stateForTesting().selection.lassoSpacing, 16.0 / 12);

  struct Row {
    double scale;
    double radius;
    std::string error;
  };
  // View radii of 0.5 and 97 fall outside the accepted range, while 96 is still inside it. A scale
  // of zero or NaN is refused even with a good radius, since the radius is divided by the scale.
  const std::vector<Row> rows = {
      {1, 0.5, "Invalid eraser view scale or radius"},
      {1, 97, "Invalid eraser view scale or radius"},
      {0, 5, "Invalid eraser view scale or radius"},
      {std::nan(""), 5, "Invalid eraser view scale or radius"},
      {2, 96, "no error"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.radius);
    EXPECT_EQ(errorOf([&] { beginTool(document, kEraserTool, {0.5, 0.5}, row.scale,
                                      EraserSettings{0, row.radius}); }),
              row.error);
  }
  // The last row left its gesture open, so its radius can be read here: 96 in the view at scale 2
  // is 48 on the page.
  EXPECT_DOUBLE_EQ(document.stateForTesting().eraseRadius, 48);
  // Zoomed out so far that the view radius covers the whole page.
  beginTool(document, kEraserTool, {0.5, 0.5}, 1e-320, EraserSettings{0, 5});
  // Dividing 5 by 1e-320 overflows to infinity, so the radius has to be capped. The cap is the
  // page diagonal, about 1000.9 for 612 by 792, plus 40.
  EXPECT_DOUBLE_EQ(document.stateForTesting().eraseRadius, std::hypot(612.0, 792.0) + 40);
  EXPECT_EQ(errorOf([&] { beginTool(document, kSelectTool, {0.5, 0.5}, -1); }),
            "Invalid selection view scale");
}

TEST_F(GestureAdapter, CancelOnlyEndsTheOpenGesture) {
  DesktopDocument document = documentWith({});
  const uint64_t token = beginTool(document, 1);
  // Zero is the value openToken gives when nothing is open, so it must not match a running
  // gesture. Neither it nor a token not yet handed out may end the stroke.
  EXPECT_FALSE(gestures.cancel(document, 0));
  EXPECT_FALSE(gestures.cancel(document, token + 1));
  EXPECT_TRUE(document.liveStroke().has_value());
  EXPECT_TRUE(gestures.cancel(document, token));
  EXPECT_FALSE(document.liveStroke().has_value());
  EXPECT_FALSE(gestures.cancel(document, token));
}

TEST_F(GestureAdapter, AGestureEndedElsewhereHasExpired) {
  DesktopDocument document = documentWith({});
  const uint64_t token = beginTool(document, 1);
  // Ends the gesture in the document without telling the adapter, which still holds its token. The
  // calls that need a live gesture must notice this by asking the document.
  document.cancelGesture();
  const Point more[] = {{0.6, 0.6}};
  EXPECT_EQ(errorOf([&] { gestures.extend(document, token, more); }), "Desktop gesture expired");
  EXPECT_EQ(errorOf([&] { gestures.commit(document, token); }), "Desktop gesture expired");
  EXPECT_EQ(errorOf([&] { gestures.straighten(document, token); }), "Desktop gesture expired");
  // Cancel still succeeds, because the adapter's token is open until now: the three refusals above
  // did not clear it.
  EXPECT_TRUE(gestures.cancel(document, token));
}

TEST_F(GestureAdapter, AFailedCommitClosesTheGesture) {
  // A strict page at its drawing budget has no room for one more stroke.
  DesktopDocument document = documentWithPages({fillers(2000)});
  const uint64_t token = beginTool(document, 1, {0.3, 0.3});
  const Point more[] = {{0.4, 0.4}};
  gestures.extend(document, token, more);
  EXPECT_EQ(errorOf([&] { gestures.commit(document, token); }),
            "Desktop annotations exceed the shared editing budget");
  // The failed commit must clear both records of the gesture, the adapter's token and the
  // document's open flag. If one stayed set, the two would disagree about whether a stroke is
  // running.
  EXPECT_EQ(gestures.openToken(), 0u);
  EXPECT_EQ(document.stateForTesting().gestureOpen, 0);
  EXPECT_EQ(errorOf([&] { gestures.extend(document, token, more); }), "Desktop gesture expired");
  EXPECT_EQ(firstPage(document).size(), 2000u);
}

// Past a strict stroke's sample cap the stroke keeps what it took, once told why, and commits;
// a trusted book has no such cap.
TEST_F(GestureAdapter, AStrokePastItsSampleCapKeepsWhatItTook) {
  for (const uint32_t mode : {drawing::kStrictValidation, drawing::kTrustedValidation}) {
    SCOPED_TRACE(mode);
    DesktopDocument document = documentWithPages({{}}, mode);
    const uint64_t token = beginTool(document, 1, {0.0, 0.0});
    std::vector<std::optional<std::string>> refusals;
    // Integer division rounds down, so one extra batch is enough to reach past the cap and the
    // second makes sure that a batch arrives after the refusal was reported.
    const size_t batches = drawing::kMaxFreehandPoints / kMaxStrokeBatchPoints + 2;
    for (size_t batch = 0; batch < batches; ++batch) {
      std::vector<Point> points;
      for (size_t i = 0; i < kMaxStrokeBatchPoints; ++i) {
        // Numbers the points from 1 across all batches. The remainder by 97 makes x step and wrap,
        // so neighbouring points differ: point 96 is at 96/97, point 97 at 0 and point 98 at 1/97.
        const size_t n = batch * kMaxStrokeBatchPoints + i + 1;
        points.push_back({double(n % 97) / 97, double(n) / 10000});
      }
      std::optional<std::string> refused;
      EXPECT_EQ(errorOf([&] { refused = gestures.extend(document, token, points); }), "no error");
      if (refused) refusals.push_back(refused);
    }
    EXPECT_TRUE(gestures.commit(document, token));
    ASSERT_EQ(firstPage(document).size(), 1u);
    if (mode == drawing::kStrictValidation) {
      // Comparing the whole list proves that the message came once, although more than one batch
      // met the cap.
      EXPECT_EQ(refusals, (std::vector<std::optional<std::string>>{
                              "Stroke limit reached \u2014 use shorter strokes"}));
      EXPECT_EQ(firstPage(document)[0].points.size(), drawing::kMaxFreehandPoints);
    } else {
      EXPECT_TRUE(refusals.empty());
      // The added 1 is the start point given to begin, which is in no batch.
      EXPECT_EQ(firstPage(document)[0].points.size(), batches * kMaxStrokeBatchPoints + 1);
    }
  }
}

TEST_F(GestureAdapter, CommitReportsWhetherThePageChanged) {
  DesktopDocument document = documentWith({});
  const uint64_t token = beginTool(document, 1, {0.3, 0.3});
  const Point more[] = {{0.4, 0.4}, {0.5, 0.3}};
  gestures.extend(document, token, more);
  EXPECT_TRUE(gestures.commit(document, token));
  EXPECT_EQ(firstPage(document).size(), 1u);
  // A successful commit uses the token up, so a repeated commit cannot add the stroke twice.
  EXPECT_EQ(errorOf([&] { gestures.commit(document, token); }), "Desktop gesture expired");
}

TEST_F(GestureAdapter, AConstrainedLineEndsOnA15DegreeStep) {
  DesktopDocument document = documentWith({});
  const uint64_t token =
      beginTool(document, drawing::kLineKind, {0.2, 0.2}, 1, EraserSettings{}, true);
  // Unconstrained, the line would run 0.4 * 612 = 244.8 across and 0.7 * 792 = 554.4 down, an
  // angle of about 66.2 degrees. That is no multiple of 15, so the end has to move.
  const Point drag[] = {{0.7, 0.33}, {0.6, 0.9}};
  gestures.extend(document, token, drag);
  const Mark& line = *document.liveStroke();
  const Point start = line.points.front();
  const Point end = line.points.back();
  // Angles are taken in page units, not in the 0 to 1 coordinates, because the page is taller than
  // wide and equal fractions are not equal lengths.
  const double degrees =
      std::atan2((end.y - start.y) * 792, (end.x - start.x) * 612) * 180 / std::numbers::pi;
  // The remainder is the signed distance to the nearest multiple, so an angle a hair under 60
  // gives a value near 0 and not one near 15.
  EXPECT_NEAR(std::remainder(degrees, 15.0), 0, 1e-9) << degrees;
  EXPECT_NE(end, (Point{0.6, 0.9}));

  // The same drag without the constraint keeps the pointer's point; a pen never snaps.
  for (const uint32_t tool : {drawing::kLineKind, drawing::kPenKind}) {
    // The line runs without the constraint and the pen with it, so both cases must end on the
    // pointer's own point.
    const bool constrain = tool == drawing::kPenKind;
    const uint64_t free = beginTool(document, tool, {0.2, 0.2}, 1, EraserSettings{}, constrain);
    gestures.extend(document, free, drag);
    EXPECT_EQ(document.liveStroke()->points.back(), (Point{0.6, 0.9}));
  }
}

TEST_F(GestureAdapter, AHeldStrokeStraightensOnce) {
  DesktopDocument document = documentWith({});
  const uint64_t token = beginTool(document, 1, {0.1, 0.5});
  std::vector<Point> wobble;
  // A nearly level stroke from x = 0.13 to 0.7 whose y switches between 0.501 and 0.5, less than
  // one page unit of wobble.
  for (int i = 1; i <= 20; ++i) wobble.push_back({0.1 + 0.03 * i, 0.5 + (i % 2) * 0.001});
  gestures.extend(document, token, wobble);
  EXPECT_TRUE(gestures.straighten(document, token));
  // A stroke that is already straight reports false, so holding longer changes nothing.
  EXPECT_FALSE(gestures.straighten(document, token));
  // The held line follows the pointer with its end only.
  const Point end[] = {{0.8, 0.6}};
  gestures.extend(document, token, end);
  EXPECT_EQ(document.liveStroke()->points.back(), end[0]);
  EXPECT_TRUE(gestures.commit(document, token));
}

}  // namespace
}  // namespace quillary::desktop::testing

namespace quillary::desktop::testing {
namespace {

// Calls begin directly, because its tests vary the tool and eraser settings within one document.
class GesturePreview : public DocumentTest {
 protected:
  DesktopGestures gestures;
};

TEST_F(GesturePreview, AStrokeIsDrawnAloneAndAnEraseOrSelectionStandsForThePage) {
  for (const uint32_t mode : {drawing::kStrictValidation, drawing::kTrustedValidation}) {
    SCOPED_TRACE(mode);
    DesktopDocument document = documentWithPages(
        {{horizontalPen(1, 0.3), horizontalPen(2, 0.7)}}, mode);
    const uint64_t revision = document.catalog().revision();
    const Point drag[] = {{0.4, 0.45}};

    uint64_t token = gestures.begin(document, 0, drawing::kPenKind, StrokeStyle{}, {0.3, 0.4},
                                    drawing::kSmoothedPath, 0, {}, 1, 0, false);
    gestures.extend(document, token, drag);
    const DesktopScene stroke = gestures.preview(document, token);
    EXPECT_FALSE(stroke.replaceAnnotations);
    // The page's two pens are left out: the scene holds the live stroke and is meant to be drawn
    // over the annotations already shown.
    EXPECT_EQ(stroke.items.size(), 1u);
    EXPECT_EQ(stroke.revision, revision);
    const std::vector<DesktopSceneBatch> strokeBatches = gestures.segmentedPreview(document, token);
    // Without this check an empty list would let the loop below pass with nothing tested.
    ASSERT_FALSE(strokeBatches.empty());
    for (const DesktopSceneBatch& batch : strokeBatches) {
      EXPECT_FALSE(batch.scene.replaceAnnotations);
      EXPECT_EQ(batch.scene.revision, revision);
    }

    // The eraser's dot takes the first stroke: the preview shows the page without it.
    token = gestures.begin(document, 0, kEraserTool, StrokeStyle{}, {0.5, 0.3},
                           drawing::kSmoothedPath, 0, EraserSettings{0, 5}, 1, 0, false);
    // One of the two pens is gone from the scene, though the page itself still holds both, as the
    // count after the cancel shows.
    const DesktopScene erased = gestures.preview(document, token);
    EXPECT_TRUE(erased.replaceAnnotations);
    EXPECT_EQ(erased.items.size(), 1u);
    for (const DesktopSceneBatch& batch : gestures.segmentedPreview(document, token)) {
      EXPECT_TRUE(batch.scene.replaceAnnotations);
    }

    token = gestures.begin(document, 0, kSelectTool, StrokeStyle{}, {0.1, 0.6},
                           drawing::kSmoothedPath, 0, {}, 1, 0, false);
    // The drag spans y from 0.6 to 0.8, around the pen at 0.7. Both pens stay in the scene, since
    // selecting removes nothing.
    const Point box[] = {{0.9, 0.8}};
    gestures.extend(document, token, box);
    const DesktopScene selecting = gestures.preview(document, token);
    EXPECT_TRUE(selecting.replaceAnnotations);
    EXPECT_EQ(selecting.items.size(), 2u);
    ASSERT_TRUE(selecting.selection.has_value());
    EXPECT_TRUE(selecting.selection->gestureActive);
    const std::vector<DesktopSceneBatch> batches = gestures.segmentedPreview(document, token);
    ASSERT_FALSE(batches.empty());
    EXPECT_TRUE(batches.front().scene.selection.has_value());
    // The selection travels with the first batch alone, so a reader that joins the batches meets
    // it once.
    for (size_t i = 1; i < batches.size(); ++i) EXPECT_FALSE(batches[i].scene.selection);

    gestures.cancel(document, token);
    EXPECT_EQ(errorOf([&] { gestures.preview(document, token); }), "Desktop gesture expired");
    // The stroke and the erase were replaced by later begins and the selection was cancelled, so
    // none of them reached the page.
    EXPECT_EQ(firstPage(document).size(), 2u);
  }
}

}  // namespace
}  // namespace quillary::desktop::testing
