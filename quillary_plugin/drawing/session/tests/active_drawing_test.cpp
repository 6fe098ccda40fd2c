/*
 * Tests a stroke from its first point to its storage in the session. The cases begin a stroke,
 * feed it samples and then finish it or provoke an error, checking that a refused call leaves the
 * running stroke intact. They also cover the sticky note a stroke can be written on, and where
 * strict and trusted validation part ways on limits. Small helpers fill in the usual arguments;
 * cases that need the adjusted point back call the session directly.
 */
#include "drawing/session/active_drawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "drawing/geometry/tests/error_matchers.h"
#include "drawing/session/tests/session_fixtures.h"

namespace quillary::drawing {
namespace {

using testing::errorOf;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Starts on page 0 with a smoothed path. `first` is a copy, so the clamped point does not reach
// the caller.
void begin(DrawingSession& session, uint32_t kind, Point first, StrokeStyle style = {},
           uint8_t tape = 0, FillRequest fill = {}) {
  session.beginDrawing(kind, 0, style, first, kSmoothedPath, tape, fill);
}

// Takes the point by value so that tests can pass literals, and sends no width sample.
void append(DrawingSession& session, Point point) {
  appendStrokeSamples(session, point, std::nullopt);
}

TEST(ActiveDrawing, ClampsPointsAndGivesThemBack) {
  DrawingSession session(kStrictValidation);
  // Both coordinates lie outside the page: 1.5 is pulled down to 1 and -0.2 up to 0, and the
  // variable passed in receives the result.
  Point first{1.5, -0.2};
  session.beginDrawing(kPenKind, 0, {}, first, kSmoothedPath, 0, {});
  EXPECT_EQ(first, (Point{1, 0}));
  Point next{-3, 0.5};
  appendStrokeSamples(session, next, std::nullopt);
  EXPECT_EQ(next, (Point{0, 0.5}));
  EXPECT_EQ(session.activeDrawing()->points, (std::vector<Point>{{1, 0}, {0, 0.5}}));
  EXPECT_EQ(session.activeDrawing()->bounds, (BoundingBox{0, 0, 1, 0.5}));

  // NaN cannot be clamped, so it is refused, and the stroke keeps the two points it had.
  Point bad{kNaN, 0.5};
  EXPECT_EQ(errorOf([&] { appendStrokeSamples(session, bad, std::nullopt); }),
            "Invalid drawing point");
  EXPECT_EQ(session.activeDrawing()->points.size(), 2u);
  EXPECT_EQ(errorOf([&] { begin(session, kPenKind, {0.5, kNaN}); }), "Invalid drawing point");
}

TEST(ActiveDrawing, FinishingStoresTheDrawingWithAFreshIdentityAndOneEntry) {
  DrawingSession session(kStrictValidation);
  begin(session, kPenKind, {0.3, 0.3});
  ASSERT_TRUE(finishDrawing(session));
  ASSERT_EQ(session.drawings().size(), 1u);
  const Mark& stored = session.drawings()[0];
  EXPECT_NE(stored.identity, Uuid{});
  EXPECT_TRUE(session.usedIdentities().contains(stored.identity));
  EXPECT_EQ(session.historyCount(), 1u);
  ASSERT_EQ(session.history().size(), 1u);
  const DrawingHistoryEntry& entry = session.history()[0];
  ASSERT_EQ(entry.changes.size(), 1u);
  EXPECT_EQ(entry.changes[0].index, 0u);
  // A change without a `before` stands for an added drawing.
  EXPECT_FALSE(entry.changes[0].before);
  // The entry's cost is two fixed amounts plus the size of the stored drawing, so this line has to
  // follow any change in the history accounting.
  EXPECT_EQ(entry.bytes, 56u + 1272u + drawingHistoryBytes(stored));
  EXPECT_EQ(session.historyBytes(), entry.bytes);
  EXPECT_EQ(session.pointTotal(), 1u);
  EXPECT_FALSE(session.activeDrawing());
  // With no active stroke left, finishing again reports false.
  EXPECT_FALSE(finishDrawing(session));
}

TEST(ActiveDrawing, DropsDegenerateDrawings) {
  struct Case {
    uint32_t kind;
    std::vector<Point> points;
    bool kept;
  };
  // A single dab is enough for pen, marker and Tape. Lines need two different points, and
  // rectangles and an ellipse without extent in one direction are dropped: (0.3, 0.3) to (0.6,
  // 0.3) has no height.
  const Case cases[] = {
      {kPenKind, {{0.3, 0.3}}, true},
      {kMarkerKind, {{0.3, 0.3}}, true},
      {kTapeKind, {{0.3, 0.3}}, true},
      {kLineKind, {{0.3, 0.3}}, false},
      {kLineKind, {{0.3, 0.3}, {0.3, 0.3}}, false},
      {kLineKind, {{0.3, 0.3}, {0.3, 0.5}}, true},
      {kArrowKind, {{0.3, 0.3}, {0.5, 0.3}}, true},
      {kRectangleKind, {{0.3, 0.3}, {0.6, 0.3}}, false},
      {kEllipseKind, {{0.3, 0.3}, {0.3, 0.6}}, false},
      {kRectangleKind, {{0.3, 0.3}, {0.6, 0.4}}, true},
  };
  for (const Case& c : cases) {
    DrawingSession session(kStrictValidation);
    begin(session, c.kind, c.points[0]);
    for (size_t i = 1; i < c.points.size(); ++i) append(session, c.points[i]);
    EXPECT_EQ(finishDrawing(session), c.kept) << c.kind << " " << c.points.size();
    EXPECT_EQ(session.drawings().size(), c.kept ? 1u : 0u);
    // Finishing ends the stroke even when the drawing is dropped.
    EXPECT_FALSE(session.activeDrawing());
  }
}

TEST(ActiveDrawing, TwoPointKindsReplaceTheirSecondPoint) {
  DrawingSession session(kStrictValidation);
  begin(session, kRectangleKind, {0.1, 0.1});
  append(session, {0.5, 0.2});
  // Dragging moves the far corner instead of adding a third point. The bounds are computed afresh,
  // so the right edge falls back from 0.5 to 0.3.
  append(session, {0.3, 0.6});
  EXPECT_EQ(session.activeDrawing()->points, (std::vector<Point>{{0.1, 0.1}, {0.3, 0.6}}));
  EXPECT_EQ(session.activeDrawing()->bounds, (BoundingBox{0.1, 0.1, 0.3, 0.6}));
}

TEST(ActiveDrawing, RepeatedPointsAddNothing) {
  DrawingSession session(kStrictValidation);
  begin(session, kPenKind, {0.1, 0.1});
  // This repeats the starting point, and the last call repeats an appended one; neither adds to
  // the stroke.
  append(session, {0.1, 0.1});
  append(session, {0.2, 0.2});
  append(session, {0.2, 0.2});
  EXPECT_EQ(session.activeDrawing()->points.size(), 2u);
}

TEST(ActiveDrawing, WidthSampleOnlyWithAWidthProfile) {
  DrawingSession session(kStrictValidation);
  begin(session, kPenKind, {0.1, 0.1});
  Point point{0.2, 0.2};
  // The stroke was begun without a width profile, so a width sample is an error and its point is
  // not stored either.
  EXPECT_EQ(errorOf([&] { appendStrokeSamples(session, point, 0.5); }),
            "Missing or invalid ink width sample");
  EXPECT_EQ(session.activeDrawing()->points.size(), 1u);
}

TEST(ActiveDrawing, StrictStrokesStopAt8192Points) {
  for (uint32_t mode : {kStrictValidation, kTrustedValidation}) {
    DrawingSession session(mode);
    begin(session, kPenKind, {0, 0});
    // With the starting point, these 8191 samples make 8192. The small x steps keep neighbours
    // different, since a repeated point would not count, and the largest x is 0.8191, still on the
    // page.
    for (int i = 1; i < 8192; ++i) append(session, {i / 10000.0, 0.5});
    ASSERT_EQ(session.activeDrawing()->points.size(), 8192u);
    const std::string error = errorOf([&] { append(session, {0.9, 0.9}); });
    if (mode == kStrictValidation) {
      EXPECT_EQ(error, "Stroke limit reached \u2014 use shorter strokes");
      EXPECT_EQ(session.activeDrawing()->points.size(), 8192u);
    } else {
      EXPECT_EQ(error, "<no error>");
      EXPECT_EQ(session.activeDrawing()->points.size(), 8193u);
    }
  }
}

TEST(ActiveDrawing, BeginRefusesBadStylesInOrder) {
  // The styles below break one rule at a time, some by a narrow margin, except `dashedMiter`,
  // which combines two traits.
  StrokeStyle dashed;
  dashed.patternKind = kDashedPattern;
  StrokeStyle miter;
  miter.miterJoins = 1;
  StrokeStyle dashedMiter = dashed;
  dashedMiter.miterJoins = 1;
  StrokeStyle butt;
  butt.buttCaps = 1;
  StrokeStyle translucent;
  translucent.opacity = 0.99;
  StrokeStyle thin;
  thin.width = 0.2;
  StrokeStyle faint;
  faint.opacity = 0.04;
  StrokeStyle red;
  red.red = 1.5;
  const FillRequest fill{0.5, 0.5, 0.5, true};
  const FillRequest badFill{0.5, 1.5, 0.5, true};
  struct Case {
    uint32_t kind;
    StrokeStyle style;
    uint8_t tape;
    FillRequest fill;
    uint32_t page;
    uint32_t pathKind;
    const char* message;
  };
  // Rows with several faults fix which check speaks first: a pen with a fill, a dashed miter style
  // and a Tape pattern reports the fill. A dashed rectangle is refused miter joins although its
  // kind is right, and page 10000 is one past the last page.
  const Case cases[] = {
      {kPenKind, {}, 0, fill, 0, 1, "Invalid shape fill"},
      {kRectangleKind, {}, 0, badFill, 0, 1, "Invalid shape fill"},
      {kPenKind, dashedMiter, 3, fill, 0, 1, "Invalid shape fill"},
      {kRectangleKind, dashedMiter, 0, {}, 0, 1, "Miter joins require a rectangle"},
      {kEllipseKind, miter, 0, {}, 0, 1, "Miter joins require a rectangle"},
      {kPenKind, butt, 0, {}, 0, 1, "Butt caps require a straight line"},
      {kMarkerKind, {}, 3, {}, 0, 1, "Invalid Tape pattern"},
      {kTapeKind, {}, 9, {}, 0, 1, "Invalid Tape pattern"},
      {kTapeKind, translucent, 0, {}, 0, 1, "Invalid drawing style or page"},
      {kTapeKind, dashed, 0, {}, 0, 1, "Invalid drawing style or page"},
      {kTextHighlightKind, {}, 0, {}, 0, 1, "Invalid drawing style or page"},
      {kPencilKind, {}, 0, {}, 0, 1, "Invalid drawing style or page"},
      {kPenKind, {}, 0, {}, 10000, 1, "Invalid drawing style or page"},
      {kPenKind, thin, 0, {}, 0, 1, "Invalid drawing style or page"},
      {kPenKind, faint, 0, {}, 0, 1, "Invalid drawing style or page"},
      {kPenKind, red, 0, {}, 0, 1, "Invalid drawing style or page"},
      {kPenKind, {}, 0, {}, 0, 2, "Invalid drawing style or page"},
  };
  for (const Case& c : cases) {
    DrawingSession session(kStrictValidation);
    // A marker stroke is already running, so a start that cleared the old stroke before checking
    // its arguments would show up below.
    begin(session, kMarkerKind, {0.4, 0.4});
    Point first{0.1, 0.1};
    EXPECT_EQ(errorOf([&] {
                session.beginDrawing(c.kind, c.page, c.style, first, c.pathKind, c.tape, c.fill);
              }),
              c.message)
        << c.kind;
    // A refused start leaves the previous stroke as it was.
    ASSERT_TRUE(session.activeDrawing());
    EXPECT_EQ(session.activeDrawing()->kind, kMarkerKind);
  }

  // The accepted counterpart of the refused rows: a rectangle with a solid outline may have both
  // miter joins and a fill.
  DrawingSession session(kStrictValidation);
  Point first{0.1, 0.1};
  session.beginDrawing(kRectangleKind, 0, miter, first, kStraightPath, 0, fill);
  EXPECT_TRUE(session.activeDrawing()->hasFill);
  EXPECT_EQ(session.activeDrawing()->fillColor, (std::array<double, 3>{0.5, 0.5, 0.5}));
}

TEST(ActiveDrawing, MovesTheEndOfAStraightenedLine) {
  DrawingSession session(kStrictValidation);
  begin(session, kPenKind, {0.1, 0.1});
  append(session, {0.2, 0.2});
  EXPECT_FALSE(session.moveActiveLineEnd({0.5, 0.5}));  // a pen stroke, not a line

  // Beginning again replaces the unfinished pen stroke.
  begin(session, kLineKind, {0.1, 0.1});
  EXPECT_FALSE(session.moveActiveLineEnd({0.5, 0.5}));  // one point only
  append(session, {0.2, 0.2});
  // The new end is clamped like a sample, so x becomes 1. The move also turns the smoothed path
  // the helper asked for into a straight one, and the bounds follow.
  EXPECT_TRUE(session.moveActiveLineEnd({1.5, 0.25}));
  EXPECT_EQ(session.activeDrawing()->points[1], (Point{1, 0.25}));
  EXPECT_EQ(session.activeDrawing()->pathKind, kStraightPath);
  EXPECT_EQ(session.activeDrawing()->bounds, (BoundingBox{0.1, 0.1, 1, 0.25}));
}

TEST(ActiveDrawing, WritesOnAnUnlockedStickyNoteOfTheSamePage) {
  const Uuid noteId = testing::identityOf(9);
  Mark locked = testing::storedStickyNote(testing::identityOf(10));
  locked.locked = true;
  Mark otherPage = testing::storedStickyNote(testing::identityOf(11), 1);
  DrawingSession session = testing::loadedSession(
      {testing::storedStickyNote(noteId), locked, otherPage, testing::storedPen()});
  // The pen was loaded last of four, so it sits at index 3; its identity is read back from the
  // session.
  const Uuid penId = session.drawings()[3].identity;

  EXPECT_EQ(errorOf([&] { session.checkStickyWriteTarget(noteId); }),
            "Invalid sticky gesture parent");  // no active drawing
  // Tape is not a kind that can be written on a note, so even a valid note is refused.
  begin(session, kTapeKind, {0.3, 0.3});
  EXPECT_EQ(errorOf([&] { session.checkStickyWriteTarget(noteId); }),
            "Invalid sticky gesture parent");
  begin(session, kPenKind, {0.3, 0.3});
  // In turn: no identity, a drawing that is not a note, a note on another page, and an identity
  // the session does not hold.
  for (const Uuid& target : {Uuid{}, penId, testing::identityOf(11), testing::identityOf(99)}) {
    EXPECT_EQ(errorOf([&] { session.checkStickyWriteTarget(target); }),
              "Invalid sticky gesture parent");
  }
  EXPECT_EQ(errorOf([&] { session.checkStickyWriteTarget(testing::identityOf(10)); }),
            "Unlock the sticky note before writing on it");
  EXPECT_EQ(session.activeDrawing()->stickyParent, Uuid{});
  // Despite its name, a successful check also stores the note as the active stroke's parent, and
  // finishing carries that into the stored drawing.
  session.checkStickyWriteTarget(noteId);
  EXPECT_EQ(session.activeDrawing()->stickyParent, noteId);
  ASSERT_TRUE(finishDrawing(session));
  EXPECT_EQ(session.drawings().back().stickyParent, noteId);
}

TEST(ActiveDrawing, StrictSessionsAtTheDrawingLimitRefuseANewStroke) {
  std::vector<Mark> drawings(kSessionMaxDrawings, testing::storedPen({{0.5, 0.5}}));
  DrawingSession session = testing::loadedSession(drawings);
  // The strict session refuses at the start of the stroke, before further samples are taken.
  EXPECT_EQ(errorOf([&] {
              begin(session, kPenKind, {0.1, 0.1});
            }),
            "Session drawing limit reached");
  // The same list loaded in the other mode accepts one drawing beyond the limit.
  DrawingSession trusted = testing::loadedSession(drawings, kTrustedValidation);
  begin(trusted, kPenKind, {0.1, 0.1});
  EXPECT_TRUE(finishDrawing(trusted));
  EXPECT_EQ(trusted.drawings().size(), kSessionMaxDrawings + 1);
}

}  // namespace
}  // namespace quillary::drawing
