/*
 * Drives the selection state through whole gestures and compares the selection, the frame and the
 * session afterwards. A gesture goes from a press through samples to a commit: the samples change
 * previews, frame or lasso inside the state, and the session's drawings change at the commit. The
 * table in gestureRows feeds one driver loop, while the other tests cover cancelling, refusals,
 * group expansion, frames and region selection. Coordinates are fractions of the page, but
 * distances such as the press reach and the handle offset are in points, which is why the tests
 * keep dividing by the page size.
 */
#include "drawing/session/selection_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "drawing/geometry/ink_path.h"
#include "drawing/geometry/selection_region.h"
#include "drawing/geometry/shape_outline.h"
#include "drawing/geometry/tests/error_matchers.h"
#include "drawing/geometry/tests/region_fixtures.h"
#include "drawing/session/tests/session_fixtures.h"

namespace quillary::drawing {
namespace {

using testing::errorOf;
using testing::identityOf;

constexpr PageSize kSelectionPage{600, 800};
// At 400 points high this page is too low for the 500-point bar once it stands upright.
constexpr PageSize kWidePage{600, 400};

Mark withIdentity(Mark mark, uint8_t seed) {
  mark.identity = identityOf(seed);
  return mark;
}

// Pen 1 spans (0.2, 0.2)-(0.4, 0.3): 120 × 80 points on the 600 × 800 page.
Mark pen1() { return withIdentity(testing::storedPen({{0.2, 0.2}, {0.3, 0.25}, {0.4, 0.3}}), 1); }
// One point has no extent, so its frame is padded to 12 × 12 points.
Mark dotAt(Point p, uint8_t seed) { return withIdentity(testing::storedPen({p}), seed); }

Mark lockedImage() {
  Mark image = withIdentity(testing::storedImage(), 2);
  image.locked = true;
  return image;
}

// Marks built here share group 200, so selecting one brings in the others of the same session.
Mark groupedPen(uint8_t seed, Point at) {
  Mark pen = withIdentity(testing::storedPen({at, {at.x + 0.05, at.y + 0.02}}), seed);
  pen.group = identityOf(200);
  return pen;
}

Mark selectionHighlight() {
  return withIdentity(testing::storedStroke(kTextHighlightKind, {{0.5, 0.5}, {0.7, 0.52}}), 5);
}

// 500 points across the middle of the wide page.
Mark bar() {
  Mark line = testing::storedStroke(kLineKind, {{50.0 / 600, 0.5}, {550.0 / 600, 0.5}});
  return withIdentity(line, 6);
}

IdentitySet idsOf(std::initializer_list<uint8_t> seeds) {
  IdentitySet ids;
  for (uint8_t seed : seeds) ids.insert(identityOf(seed));
  return ids;
}

std::vector<Uuid> listOf(const IdentitySet& set) { return {set.begin(), set.end()}; }

// One turn around the centre with a wobble of 100 waves, long enough to be thinned twice.
std::vector<Point> wobblyLoop(Point centre, size_t samples) {
  std::vector<Point> points;
  for (size_t i = 0; i <= samples; ++i) {
    // The index runs up to and including samples, so the last point comes back to the first and
    // closes the loop. The radius swings between 0.9 and 1.1, which around a centre at x = 0.3
    // means x from 0.08 to 0.52.
    const double angle = 2 * std::numbers::pi * static_cast<double>(i) / samples;
    const double radius = 1 + 0.1 * std::sin(100 * angle);
    points.push_back(
        {centre.x + 0.2 * radius * std::cos(angle), centre.y + 0.15 * radius * std::sin(angle)});
  }
  return points;
}

// One gesture with what it should leave behind. The defaults describe a gesture that stores
// nothing and ends with no selection and no frame, so a row states just what differs.
struct GestureRow {
  std::string name;
  std::vector<Mark> drawings;
  IdentitySet preselected;
  PageSize page = kSelectionPage;
  Point press;
  double rotationOffset = 28;
  SelectionMode regionMode = kBoxSelection;
  std::vector<Point> samples;
  GestureMode afterBegin = kGestureIdle;
  std::vector<bool> rejectedAfter;  // per sample, when given
  // Expected result of the commit, and with it whether the history grows by one entry.
  bool committed = false;
  IdentitySet selectedAfter;
  bool frameAfter = false;
  // Runs after the last sample, while previews and lasso still exist; the commit clears them.
  std::function<void(const SelectionState&)> beforeCommit;
  std::function<void(const SelectionState&, const DrawingSession&)> afterCommit;
};

std::vector<GestureRow> gestureRows() {
  std::vector<GestureRow> rows;
  {
    // The dot's 12-point frame puts corner 0 7.2 points from a handle 4 points up.
    GestureRow row;
    row.name = "rotation handle beats a corner";
    row.drawings = {dotAt({0.5, 0.5}, 1)};
    row.preselected = idsOf({1});
    // The press is exactly on corner 0, 6 points left of and above the dot. The handle is 6 points
    // right and 4 up from there, √(36 + 16) = 7.2, within the reach of 8, so it wins although the
    // corner is nearer.
    row.press = {0.5 - 6.0 / 600, 0.5 - 6.0 / 800};
    row.rotationOffset = 4;
    row.afterBegin = kGestureRotate;
    row.selectedAfter = idsOf({1});
    row.frameAfter = true;
    rows.push_back(row);
  }
  {
    GestureRow row;
    row.name = "a locked image is selected and stays idle";
    row.drawings = {pen1(), lockedImage()};
    // Inside the image's (0.2, 0.2)-(0.6, 0.5) and clear of the pen. The sample that follows must
    // not start a move.
    row.press = {0.45, 0.45};
    row.samples = {{0.6, 0.6}};
    row.afterBegin = kGestureIdle;
    row.selectedAfter = idsOf({2});
    row.frameAfter = true;
    row.beforeCommit = [](const SelectionState& state) {
      EXPECT_TRUE(state.previews.empty());
      EXPECT_TRUE(state.startDrawings.empty());
    };
    row.afterCommit = [](const SelectionState&, const DrawingSession& session) {
      EXPECT_EQ(session.drawings()[1].points, lockedImage().points);
    };
    rows.push_back(row);
  }
  {
    GestureRow row;
    row.name = "a press on a group member moves the whole group";
    row.drawings = {groupedPen(3, {0.1, 0.6}), pen1(), groupedPen(4, {0.7, 0.7})};
    row.press = {0.1, 0.6};
    row.samples = {{0.15, 0.65}};
    row.afterBegin = kGestureMove;
    row.committed = true;
    row.selectedAfter = idsOf({3, 4});
    row.frameAfter = true;
    row.afterCommit = [](const SelectionState&, const DrawingSession& session) {
      EXPECT_NEAR(session.drawings()[0].points[0].x, 0.15, 1e-12);
      EXPECT_NEAR(session.drawings()[2].points[0].y, 0.75, 1e-12);
      EXPECT_EQ(session.drawings()[1].points, pen1().points);
    };
    rows.push_back(row);
  }
  {
    GestureRow row;
    row.name = "highlights move but offer no handles";
    row.drawings = {pen1(), selectionHighlight()};
    row.preselected = idsOf({1, 5});
    row.press = {0.2, 0.2};  // on corner 0 of the frame
    row.samples = {{0.25, 0.3}};
    // With the pen alone this press would grab corner 0 and resize; the highlight in the selection
    // turns it into a move by (0.05, 0.1).
    row.afterBegin = kGestureMove;
    row.committed = true;
    row.selectedAfter = idsOf({1, 5});
    row.frameAfter = true;
    row.afterCommit = [](const SelectionState& state, const DrawingSession& session) {
      EXPECT_NEAR(session.drawings()[1].points[0].x, 0.55, 1e-12);
      EXPECT_NEAR(state.frame->corners[0].y, 0.3, 1e-12);
    };
    rows.push_back(row);
  }
  {
    GestureRow row;
    row.name = "a move stops at the page edge and the frame follows";
    row.drawings = {pen1()};
    row.preselected = idsOf({1});
    row.press = {0.3, 0.25};
    // Samples may lie far off the page. The pen ends at x = 0.4, so of the 4.7 asked for, 0.6 is
    // applied and the pen comes to rest between 0.8 and 1.
    row.samples = {{5, 0.25}};
    row.afterBegin = kGestureMove;
    row.committed = true;
    row.selectedAfter = idsOf({1});
    row.frameAfter = true;
    row.beforeCommit = [](const SelectionState& state) {
      EXPECT_EQ(state.previews[0].bounds[2], 1);
      EXPECT_NEAR(state.frame->corners[1].x, 1, 1e-12);
      EXPECT_NEAR(state.frame->corners[0].x, 0.8, 1e-12);
    };
    rows.push_back(row);
  }
  {
    GestureRow row;
    row.name = "a resize sample out of bounds keeps the last accepted shape";
    row.drawings = {pen1()};
    row.preselected = idsOf({1});
    row.press = {0.4, 0.3};  // corner 2
    // The first sample stretches the frame from corner 0 at (0.2, 0.2) to (0.5, 0.4). The second
    // is refused, so the commit stores the first.
    row.samples = {{0.5, 0.4}, {8.5, 0.4}};
    row.afterBegin = kGestureResize;
    row.rejectedAfter = {false, true};
    row.committed = true;
    row.selectedAfter = idsOf({1});
    row.frameAfter = true;
    row.afterCommit = [](const SelectionState& state, const DrawingSession& session) {
      const Mark& resized = session.drawings()[0];
      EXPECT_EQ(resized.pathKind, kCubicPath);
      EXPECT_NEAR(resized.points.back().x, 0.5, 1e-12);
      EXPECT_NEAR(resized.points.back().y, 0.4, 1e-12);
      EXPECT_NEAR(state.frame->corners[2].x, 0.5, 1e-12);
    };
    rows.push_back(row);
  }
  {
    // Turned upright the bar is 500 points tall on a 400-point page; a slight turn fits.
    GestureRow row;
    row.name = "a rotation too large is refused at that sample only";
    row.drawings = {bar()};
    row.preselected = idsOf({6});
    row.page = kWidePage;
    // The flat bar's frame is padded to 12 points, which puts its top edge 6 above the line and
    // the handle 28 above that, 34 points from the centre in all.
    row.press = {0.5, 0.5 - 6.0 / 400 - 28.0 / 400};
    // Seen from the centre, the first sample is a quarter turn and the second is 2 points right
    // for 34 up, about 3.4 degrees. A refusal must not end the gesture, or the second sample would
    // be lost.
    row.samples = {{0.5 + 34.0 / 600, 0.5}, {0.5 + 2.0 / 600, 0.5 - 34.0 / 400}};
    row.afterBegin = kGestureRotate;
    row.rejectedAfter = {true, false};
    row.committed = true;
    row.selectedAfter = idsOf({6});
    row.frameAfter = true;
    row.afterCommit = [](const SelectionState&, const DrawingSession& session) {
      const Mark& turned = session.drawings()[0];
      EXPECT_GT(turned.points[1].y, 0.5);
      EXPECT_LT(turned.points[0].y, 0.5);
    };
    rows.push_back(row);
  }
  {
    GestureRow row;
    row.name = "a box dragged 0.8 points is a tap";
    row.drawings = {pen1()};
    row.preselected = idsOf({1});
    row.press = {0.8, 0.8};
    // The drag is too short to count as a box, so the press on empty paper clears the selection:
    // the row leaves selectedAfter and frameAfter at their defaults.
    row.samples = {{0.8 + 0.8 / 600, 0.8}};
    row.afterBegin = kGestureRegion;
    rows.push_back(row);
  }
  {
    GestureRow row;
    row.name = "a box selects what lies inside";
    row.drawings = {pen1(), dotAt({0.7, 0.7}, 7)};
    row.press = {0.1, 0.1};
    // The box runs from the press to the latest sample. At (0.3, 0.3) it would cut through the
    // pen, which reaches x = 0.4; at (0.5, 0.5) it holds all of it.
    row.samples = {{0.3, 0.3}, {0.5, 0.5}};
    row.afterBegin = kGestureRegion;
    row.selectedAfter = idsOf({1});
    row.frameAfter = true;
    rows.push_back(row);
  }
  {
    // The dot lies on the line, so only the spread rule keeps it out.
    GestureRow row;
    row.name = "three collinear freeform points select nothing";
    row.drawings = {dotAt({0.5, 0.5}, 7)};
    row.press = {0.1, 0.1};
    row.regionMode = kFreeformSelection;
    row.samples = {{0.5, 0.5}, {0.9, 0.9}};
    row.afterBegin = kGestureRegion;
    rows.push_back(row);
  }
  {
    GestureRow row;
    row.name = "a long freeform region is thinned to 1024 points";
    row.drawings = {pen1(), dotAt({0.8, 0.9}, 7)};
    row.press = {0.54, 0.25};
    row.regionMode = kFreeformSelection;
    row.samples = wobblyLoop({0.3, 0.25}, 8000);
    row.afterBegin = kGestureRegion;
    row.selectedAfter = idsOf({1});
    row.frameAfter = true;
    row.beforeCommit = [](const SelectionState& state) {
      // Spacing starts at 8 / 12 points and doubles with every thinning.
      EXPECT_GE(state.lassoSpacing, 4 * (8.0 / 12));
      EXPECT_GT(state.lasso.size(), 200u);
    };
    rows.push_back(row);
  }
  return rows;
}

TEST(SelectionGesture, EdgeCases) {
  for (const GestureRow& row : gestureRows()) {
    SCOPED_TRACE(row.name);
    DrawingSession session = testing::loadedSession(row.drawings);
    SelectionState state;
    if (!row.preselected.empty()) {
      state.select(session.drawings(), listOf(row.preselected), row.page);
    }
    state.beginGesture(session.drawings(), 0, row.page, row.press, 8, row.rotationOffset,
                       row.regionMode);
    EXPECT_EQ(state.mode, row.afterBegin);
    for (size_t i = 0; i < row.samples.size(); ++i) {
      state.updateGesture(row.samples[i]);
      // A row may list fewer refusals than samples, or none; the rest go unchecked.
      if (i < row.rejectedAfter.size()) {
        EXPECT_EQ(state.rejected, row.rejectedAfter[i]) << i;
      }
      // Checked after each sample, as the limit has to hold throughout the drag and not just at
      // its end.
      ASSERT_LE(state.lasso.size(), kMaxLassoPoints);
    }
    if (row.beforeCommit) row.beforeCommit(state);
    const uint64_t historyBefore = session.historyCount();
    EXPECT_EQ(state.commitGesture(session), row.committed);
    // A whole gesture is one history entry, however many samples it had; a gesture that stored
    // nothing adds none.
    EXPECT_EQ(session.historyCount(), historyBefore + (row.committed ? 1 : 0));
    EXPECT_EQ(state.mode, kGestureIdle);
    EXPECT_EQ(state.selected, row.selectedAfter);
    EXPECT_EQ(state.frame.has_value(), row.frameAfter);
    EXPECT_TRUE(state.previews.empty() && state.lasso.empty() && !state.gestureFrame);
    if (row.afterCommit) row.afterCommit(state, session);
  }
}

TEST(SelectionGesture, StateIsAPlainValueTheDocumentCanRestore) {
  DrawingSession session = testing::loadedSession({pen1()});
  SelectionState state;
  state.select(session.drawings(), {identityOf(1)}, kSelectionPage);
  // This copy is all that cancelling needs, because samples don't reach the session.
  const SelectionState saved = state;
  state.beginGesture(session.drawings(), 0, kSelectionPage, {0.3, 0.25}, 8, 28, kBoxSelection);
  state.updateGesture({0.35, 0.3});
  ASSERT_EQ(state.previews.size(), 1u);
  EXPECT_NE(state.previews[0].points,
            saved.startDrawings.empty() ? pen1().points : saved.startDrawings[0].points);
  state = saved;  // cancelled
  EXPECT_EQ(state.mode, kGestureIdle);
  EXPECT_EQ(state.frame, saved.frame);
  EXPECT_EQ(session.drawings()[0].points, pen1().points);

  // Two gestures in a row: the second starts from the frame the first left.
  state.beginGesture(session.drawings(), 0, kSelectionPage, {0.3, 0.25}, 8, 28, kBoxSelection);
  state.updateGesture({0.4, 0.35});
  ASSERT_TRUE(state.commitGesture(session));
  const SelectionFrame moved = *state.frame;
  EXPECT_NEAR(moved.corners[0].x, 0.3, 1e-12);
  // The moved pen runs from (0.3, 0.3) to (0.5, 0.4). This press is about 38 points from corner 0,
  // beyond the reach of 8, so it moves the pen rather than resizing it.
  state.beginGesture(session.drawings(), 0, kSelectionPage, {0.35, 0.33}, 8, 28, kBoxSelection);
  EXPECT_EQ(state.mode, kGestureMove);
  EXPECT_EQ(state.gestureFrame, moved);
  EXPECT_EQ(state.priorFrame, moved);
  // Ends the gesture without a sample; the refresh below would be refused while one is open.
  state.commitGesture(session);

  // The only selected drawing is gone: refresh empties the selection.
  session.applyEdits({{identityOf(1), std::nullopt}});
  // The state has no link to the session, so it keeps the deleted identity until refresh compares
  // its selection with the drawings.
  state.refresh(session.drawings(), kSelectionPage);
  EXPECT_TRUE(state.selected.empty());
  EXPECT_FALSE(state.frame);
}

TEST(SelectionGesture, Refusals) {
  const DrawingSession session = testing::loadedSession({pen1(), [] {
                                                           Mark other = dotAt({0.5, 0.5}, 8);
                                                           other.page = 1;
                                                           return other;
                                                         }()});
  const std::vector<Mark>& drawings = session.drawings();
  struct Row {
    std::string message;
    std::function<void(SelectionState&)> call;
  };
  const std::vector<Row> rows{
      {"Invalid selection input",
       [&](SelectionState& s) {
         s.beginGesture(drawings, 0, {0.5, 800}, {0.1, 0.1}, 8, 28, 0);
       }},
      {"Invalid selection input",
       [&](SelectionState& s) {
         s.beginGesture(drawings, 0, kSelectionPage, {1001, 0.1}, 8, 28, 0);
       }},
      {"Invalid selection gesture",
       [&](SelectionState& s) {
         s.beginGesture(drawings, 0, kSelectionPage, {0.1, 0.1}, 8, 28, 2);
       }},
      {"Invalid selection gesture",
       [&](SelectionState& s) {
         s.beginGesture(drawings, 10000, kSelectionPage, {0.1, 0.1}, 8, 28, 0);
       }},
      {"Invalid selection gesture",
       [&](SelectionState& s) {
         s.beginGesture(drawings, 0, kSelectionPage, {0.1, 0.1}, 0, 28, 0);
       }},
      {"Collapsed selection frame",
       [&](SelectionState& s) {
         s.select(drawings, {identityOf(1)}, kSelectionPage);
         // All four corners share x = 0.2, so the frame has no width. It is planted after select,
         // which would have set a proper frame of its own.
         s.frame =
             SelectionFrame{{Point{0.2, 0.2}, Point{0.2, 0.2}, Point{0.2, 0.3}, Point{0.2, 0.3}}};
         s.beginGesture(drawings, 0, kSelectionPage, {0.9, 0.9}, 8, 28, 0);
       }},
      {"Finish selection gesture first",
       [&](SelectionState& s) {
         s.beginGesture(drawings, 0, kSelectionPage, {0.9, 0.9}, 8, 28, 0);
         s.select(drawings, {identityOf(1)}, kSelectionPage);
       }},
      {"Finish selection gesture first",
       [&](SelectionState& s) {
         s.beginGesture(drawings, 0, kSelectionPage, {0.9, 0.9}, 8, 28, 0);
         s.refresh(drawings, kSelectionPage);
       }},
      {"Selection spans multiple pages",
       [&](SelectionState& s) {
         s.select(drawings, {identityOf(1), identityOf(8)}, kSelectionPage);
       }},
      {"Selection refers to missing drawings",
       [&](SelectionState& s) { s.select(drawings, {identityOf(99)}, kSelectionPage); }},
      {"Selection exceeds validated drawing snapshot",
       [&](SelectionState& s) {
         // Three identities against two drawings: the count is refused before the missing drawing
         // or the second page is reported.
         s.select(drawings, {identityOf(1), identityOf(8), identityOf(9)}, kSelectionPage);
       }},
      {"Missing or duplicate selection identity",
       [&](SelectionState& s) {
         s.select(drawings, {identityOf(1), identityOf(1)}, kSelectionPage);
       }},
      {"Missing or duplicate selection identity",
       [&](SelectionState& s) { s.select(drawings, {Uuid{}}, kSelectionPage); }},
  };
  for (const Row& row : rows) {
    // A fresh state for each row, as some calls leave a gesture open.
    SelectionState state;
    EXPECT_EQ(errorOf([&] { row.call(state); }), row.message);
  }

  // A failed expansion leaves the selection as it was.
  SelectionState state;
  state.select(drawings, {identityOf(1)}, kSelectionPage);
  // validateSelection writes its result into this set, so it starts with known content to show
  // that a failure doesn't touch it.
  IdentitySet result = state.selected;
  EXPECT_EQ(
      errorOf([&] { validateSelection(result, drawings, std::vector<Uuid>{identityOf(99)}); }),
      "Selection refers to missing drawings");
  EXPECT_EQ(result, idsOf({1}));
}

TEST(SelectionGesture, ExpansionOverGroupsAndStickyFamilies) {
  Mark note = testing::storedStickyNote(identityOf(30));
  Mark written = withIdentity(testing::storedPen({{0.3, 0.3}, {0.35, 0.35}}), 31);
  // Ties the pen to the note, so picking the pen alone must bring in the note too.
  written.stickyParent = identityOf(30);
  Mark member = groupedPen(32, {0.7, 0.7});
  Mark partner = groupedPen(33, {0.8, 0.8});
  const DrawingSession session = testing::loadedSession({note, written, member, partner, pen1()});
  IdentitySet result;
  validateSelection(result, session.drawings(), std::vector<Uuid>{identityOf(31)});
  EXPECT_EQ(result, idsOf({30, 31}));
  // The set still holds 30 and 31 from the call before. They must be gone afterwards: the result
  // is replaced, not added to.
  validateSelection(result, session.drawings(), std::vector<Uuid>{identityOf(33), identityOf(1)});
  EXPECT_EQ(result, idsOf({1, 32, 33}));
}

TEST(SelectionFrames, FramesAndTheRotationHandle) {
  SelectionState state;
  // No select runs here, so the page size that the frame needs is set by hand.
  state.pageSize = kSelectionPage;
  Mark dot = dotAt({0.5, 0.5}, 1);
  refreshMarkBounds(dot);
  frameForDrawings(state, std::vector<Mark>{dot});
  ASSERT_TRUE(state.frame);
  EXPECT_NEAR(state.frame->corners[2].x - state.frame->corners[0].x, 12.0 / 600, 1e-15);
  EXPECT_NEAR(state.frame->corners[2].y - state.frame->corners[0].y, 12.0 / 800, 1e-15);
  EXPECT_NEAR(state.frame->corners[0].x, 0.5 - 6.0 / 600, 1e-15);

  // A rectangle turned by 30 degrees keeps its own turned frame.
  std::vector<Point> outline = shapeOutline(kRectangleOutline, {0.4, 0.4}, {0.6, 0.5});
  const double a = std::numbers::pi / 6;
  for (Point& p : outline) {
    const double dx = p.x - 0.5;
    const double dy = p.y - 0.45;
    // The offsets are taken before p is overwritten. The turn is done in page fractions, and as
    // the page isn't square the shape on paper comes out slanted; the frame has to follow its
    // corners all the same.
    p = {0.5 + dx * std::cos(a) - dy * std::sin(a), 0.45 + dx * std::sin(a) + dy * std::cos(a)};
  }
  Mark turned = testing::storedStroke(kRectangleKind, outline);
  turned.pathKind = kCubicPath;
  refreshMarkBounds(turned);
  frameForDrawings(state, std::vector<Mark>{turned});
  EXPECT_EQ(state.frame->corners[0], outline[0]);
  // A cubic path spends three points on a side, so point 6 is two sides on: the corner opposite
  // point 0.
  EXPECT_EQ(state.frame->corners[2], outline[6]);

  // No longer an image of the unit rectangle: the frame falls back to the bounds.
  turned.points[1].x += 1e-3;
  refreshMarkBounds(turned);
  frameForDrawings(state, std::vector<Mark>{turned});
  // Point 1 is a control point, so the corners themselves haven't moved; bending one side by 0.001
  // is enough to lose the turned frame.
  EXPECT_EQ(state.frame->corners[0], (Point{turned.bounds[0], turned.bounds[1]}));
  EXPECT_EQ(state.frame->corners[2], (Point{turned.bounds[2], turned.bounds[3]}));

  frameForDrawings(state, {});
  EXPECT_FALSE(state.frame);
  EXPECT_EQ(errorOf([&] { rotationHandlePoint(state, 28); }), "Invalid selection handle");

  state.frame =
      SelectionFrame{{Point{0.2, 0.2}, Point{0.4, 0.2}, Point{0.4, 0.3}, Point{0.2, 0.3}}};
  const Point handle = rotationHandlePoint(state, 28);
  EXPECT_NEAR(handle.x, 0.3, 1e-15);
  EXPECT_NEAR(handle.y, 0.2 - 28.0 / 800, 1e-15);
  EXPECT_EQ(errorOf([&] { rotationHandlePoint(state, -1); }), "Invalid selection handle");
}

TEST(RegionSelect, GroupsJoinAndFailuresKeepTheSelection) {
  Mark inside = groupedPen(3, {0.1, 0.1});
  Mark outside = groupedPen(4, {0.8, 0.8});
  Mark elsewhere = withIdentity(testing::storedPen({{0.15, 0.15}, {0.2, 0.2}}), 9);
  elsewhere.page = 1;
  const DrawingSession session = testing::loadedSession({inside, outside, pen1(), elsewhere});
  const std::vector<Point> box{{0.05, 0.05}, {0.3, 0.05}, {0.3, 0.3}, {0.05, 0.3}};

  SelectionState state;
  regionSelect(state, session.drawings(), 0, kSelectionPage, box, false);
  // Pen 4 lies outside the box and joins through its group. Pen 1 reaches x = 0.4, past the box's
  // 0.3, and being partly inside isn't enough. Pen 9 fits the box but is on another page.
  EXPECT_EQ(state.selected, idsOf({3, 4}));

  EXPECT_EQ(
      errorOf([&] { regionSelect(state, session.drawings(), -1, kSelectionPage, box, false); }),
      "Invalid selection region");
  // This region holds pen 1 and neither group member. The last argument adds to the selection, so
  // finding 3 and 4 in the result also shows that the refused call kept them.
  const std::vector<Point> lower{{0.15, 0.15}, {0.5, 0.15}, {0.5, 0.4}, {0.15, 0.4}};
  regionSelect(state, session.drawings(), 0, kSelectionPage, lower, true);
  EXPECT_EQ(state.selected, idsOf({1, 3, 4}));

  // Long strokes inside a comb, whose every row crosses a thousand edges, use up the
  // edge-test budget.
  std::vector<Mark> heavy;
  for (uint8_t k = 0; k < 4; ++k) {
    heavy.push_back(
        withIdentity(testing::storedPen(testing::spineZigzag(2000)), static_cast<uint8_t>(40 + k)));
  }
  const DrawingSession crowded = testing::loadedSession(heavy);
  SelectionState busy;
  busy.select(crowded.drawings(), {identityOf(40)}, kSelectionPage);
  EXPECT_EQ(errorOf([&] {
              regionSelect(busy, crowded.drawings(), 0, kSelectionPage, testing::combRegion(),
                           false);
            }),
            "Selection complexity limit reached \u2014 select a smaller area");
  EXPECT_EQ(busy.selected, idsOf({40}));
}

// Fifteen lines of twenty handwritten words, each a smoothed stroke of 60 points, the first of
// the given seed; and one more stroke (seed 255) running from the last line off the page's
// edge.
std::vector<Mark> pageOfHandwriting() {
  std::vector<Mark> page;
  for (int line = 0; line < 15; ++line) {
    for (int word = 0; word < 20; ++word) {
      const double x0 = 0.15 + 0.035 * word;
      const double y0 = 0.16 + 0.045 * line;
      std::vector<Point> points;
      for (int i = 0; i < 60; ++i) {
        const double t = i / 59.0;
        // Three loops to a word, with the phase shifted by a tenth of a turn from one word to the
        // next, so that neighbours differ.
        const double loop = 2 * std::numbers::pi * (3 * t + 0.1 * word);
        points.push_back({x0 + 0.028 * t + 0.004 * std::cos(loop), y0 + 0.012 * std::sin(loop)});
      }
      Mark stroke = testing::storedPen(points);
      stroke.pathKind = kSmoothedPath;
      stroke.identity = identityOf(0);
      // The line and word numbers in two bytes keep the 300 identities apart.
      stroke.identity[1] = static_cast<uint8_t>(line);
      stroke.identity[2] = static_cast<uint8_t>(word);
      page.push_back(stroke);
    }
  }
  // Starts inside the lasso used below and ends at x = 0.99, past its right edge at 0.96.
  Mark straying = withIdentity(testing::storedPen({{0.8, 0.8}, {0.9, 0.85}, {0.99, 0.9}}), 255);
  page.push_back(straying);
  return page;
}

TEST(RegionSelect, LassoAroundAPageOfHandwriting) {
  const DrawingSession session = testing::loadedSession(pageOfHandwriting());
  // A 1,024-point rounded lasso as the gesture keeps it, around the 300 written strokes.
  std::vector<Point> lasso;
  for (int i = 0; i < 1024; ++i) {
    const double angle = 2 * std::numbers::pi * i / 1024;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    // The square roots push the curve out towards the corners, and copysign restores the sign they
    // lose. The writing's top left corner is near (0.146, 0.148), or 0.77 and 0.78 of the
    // half-axes from the centre: in a plain ellipse the squares add up to 1.2, outside, but here
    // the fourth powers count and give 0.73, inside.
    lasso.push_back({0.5 + 0.46 * std::copysign(std::sqrt(std::fabs(c)), c),
                     0.5 + 0.45 * std::copysign(std::sqrt(std::fabs(s)), s)});
  }
  SelectionState state;
  regionSelect(state, session.drawings(), 0, kSelectionPage, lasso, false);
  EXPECT_EQ(state.selected.size(), 300u);
  EXPECT_FALSE(state.selected.contains(identityOf(255)));

  // The same drawings as each tested alone against every edge.
  IdentitySet plain;
  for (const Mark& drawing : session.drawings()) {
    SelectionRegion region = selectionRegion(lasso, kSelectionPage);
    // Without the index the test can't skip edges, and a region built anew for each drawing
    // carries nothing over from the one before. A difference in the final comparison would mean
    // that the faster path changes the outcome.
    region.edgeIndex = {};
    if (drawingInRegion(drawing, kSelectionPage, region)) plain.insert(drawing.identity);
  }
  EXPECT_EQ(state.selected, plain);
}

}  // namespace
}  // namespace quillary::drawing
