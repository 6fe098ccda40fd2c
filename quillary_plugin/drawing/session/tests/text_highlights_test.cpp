/*
 * Checks adding text highlights and comment notes to a drawing session: what gets stored, what is
 * refused, and the strict budgets for points and note text. Both functions build their mark in the
 * session's single active drawing. The storage and refusal tests therefore begin a marker stroke
 * first: a successful add discards it, a refused one must leave it active.
 */
#include "drawing/session/text_highlights.h"

#include <gtest/gtest.h>

#include "drawing/geometry/tests/error_matchers.h"
#include "drawing/session/tests/session_fixtures.h"

namespace quillary::drawing {
namespace {

using testing::errorOf;

// Relies on a default StrokeStyle having a solid pattern with phase 0, since addTextHighlight
// refuses other fills.
StrokeStyle highlighter() {
  StrokeStyle style;
  style.red = 1;
  style.green = 0.9;
  style.blue = 0.2;
  style.opacity = 0.4;
  style.width = 12;
  return style;
}

// A marker can be told apart from the pen and rectangle drawings that the functions under test
// begin themselves, so a later kind check proves that this very stroke came back.
void beginStroke(DrawingSession& session) {
  Point first{0.7, 0.7};
  session.beginDrawing(kMarkerKind, 1, {}, first, kSmoothedPath, 0, {});
}

TEST(TextHighlights, StoresTheRectanglesAsCornerPairs) {
  DrawingSession session(kStrictValidation);
  beginStroke(session);
  // Each rectangle supplies two edges of the joint bounds: top 0.1 and right 0.5 come from the
  // first, left 0.05 and bottom 0.15 from the second.
  const std::vector<BoundingBox> rectangles{{0.1, 0.1, 0.5, 0.12}, {0.05, 0.13, 0.3, 0.15}};
  addTextHighlight(session, 2, highlighter(), rectangles);
  ASSERT_EQ(session.drawings().size(), 1u);
  const Mark& stored = session.drawings()[0];
  EXPECT_EQ(stored.kind, kTextHighlightKind);
  EXPECT_EQ(stored.page, 2u);
  EXPECT_EQ(stored.pathKind, kStraightPath);
  EXPECT_EQ(stored.points,
            (std::vector<Point>{{0.1, 0.1}, {0.5, 0.12}, {0.05, 0.13}, {0.3, 0.15}}));
  EXPECT_EQ(stored.bounds, (BoundingBox{0.05, 0.1, 0.5, 0.15}));
  EXPECT_EQ(stored.style, highlighter());
  EXPECT_NE(stored.identity, Uuid{});
  EXPECT_FALSE(session.activeDrawing());  // the stroke that was being drawn is gone
  EXPECT_EQ(session.historyCount(), 1u);
}

TEST(TextHighlights, RefusalsPutTheActiveStrokeBack) {
  StrokeStyle dashed = highlighter();
  dashed.patternKind = kDashedPattern;
  StrokeStyle wide = highlighter();
  wide.width = 41;
  struct Case {
    StrokeStyle style;
    std::vector<BoundingBox> rectangles;
    uint32_t page;
    const char* message;
  };
  // The first five cases fail before the stroke is set aside. The last two pass addTextHighlight's
  // own checks and fail later, so they are the ones that prove the stroke is put back.
  const Case cases[] = {
      {dashed, {{0.1, 0.1, 0.2, 0.2}}, 0, "Text highlights require solid fill"},
      {highlighter(), {}, 0, "Invalid highlight geometry count"},
      {highlighter(), std::vector<BoundingBox>(4097, {0.1, 0.1, 0.2, 0.2}), 0,
       "Invalid highlight geometry count"},
      {highlighter(), {{0.2, 0.1, 0.2, 0.2}}, 0, "Invalid highlight geometry"},
      {highlighter(), {{0.1, 0.1, 0.2, 1.2}}, 0, "Invalid highlight geometry"},
      {wide, {{0.1, 0.1, 0.2, 0.2}}, 0, "Invalid drawing style or page"},
      {highlighter(), {{0.1, 0.1, 0.2, 0.2}}, 10000, "Invalid drawing style or page"},
  };
  for (const Case& c : cases) {
    DrawingSession session(kStrictValidation);
    beginStroke(session);
    EXPECT_EQ(errorOf([&] { addTextHighlight(session, c.page, c.style, c.rectangles); }),
              c.message);
    ASSERT_TRUE(session.activeDrawing());
    EXPECT_EQ(session.activeDrawing()->kind, kMarkerKind);
    EXPECT_TRUE(session.drawings().empty());
  }
  DrawingSession trusted(kTrustedValidation);
  // The rectangle count limit applies to strict sessions only: 4097 rectangles give 2 × 4097 =
  // 8194 points.
  addTextHighlight(trusted, 0, highlighter(), std::vector<BoundingBox>(4097, {0.1, 0.1, 0.2, 0.2}));
  EXPECT_EQ(trusted.pointTotal(), 8194u);
}

TEST(TextHighlights, StrictPointBudget) {
  std::vector<Mark> strokes(61, testing::storedPen(std::vector<Point>(8192, Point{})));
  for (Mark& s : strokes) {
    // Dividing by 10000 keeps x at 0.8191 or less, on the page, with neighbouring points distinct.
    for (size_t i = 0; i < s.points.size(); ++i) s.points[i] = {i / 10000.0, 0.5};
  }
  strokes.push_back(testing::storedPen(std::vector<Point>(kSessionMaxPoints - 61 * 8192 - 3)));
  for (size_t i = 0; i < strokes.back().points.size(); ++i) {
    strokes.back().points[i] = {i / 10000.0, 0.25};
  }
  DrawingSession session = testing::loadedSession(strokes);
  ASSERT_EQ(session.pointTotal(), kSessionMaxPoints - 3);
  const std::vector<BoundingBox> two{{0.1, 0.1, 0.2, 0.2}, {0.3, 0.3, 0.4, 0.4}};
  // Three points are free. Two rectangles need four, so the whole highlight is refused; one needs
  // two and leaves one free.
  EXPECT_EQ(errorOf([&] { addTextHighlight(session, 0, highlighter(), two); }),
            "Session point limit reached");
  addTextHighlight(session, 0, highlighter(), std::span(two).first(1));
  EXPECT_EQ(session.pointTotal(), kSessionMaxPoints - 1);
}

TEST(CommentNotes, StoresTextAnchorAndTheFixedStyle) {
  DrawingSession session(kStrictValidation);
  beginStroke(session);
  const PdfTextAnchor anchor{10, 4, std::string(64, 'c')};
  addCommentNote(session, 1, {0.1, 0.1}, {0.3, 0.2}, "Check this", anchor);
  ASSERT_EQ(session.drawings().size(), 1u);
  const Mark& stored = session.drawings()[0];
  EXPECT_EQ(stored.kind, kCommentKind);
  EXPECT_EQ(stored.points, (std::vector<Point>{{0.1, 0.1}, {0.3, 0.2}}));
  EXPECT_EQ(stored.bounds, (BoundingBox{0.1, 0.1, 0.3, 0.2}));
  EXPECT_EQ(stored.noteText, "Check this");
  EXPECT_EQ(stored.sourceAnchor, anchor);
  EXPECT_EQ(stored.style, commentStyle());
  // Ten bytes of text plus a flat 64 for the anchor.
  EXPECT_EQ(session.contentBytes(), 10u + 64u);
  EXPECT_FALSE(session.activeDrawing());
}

TEST(CommentNotes, RefusalsPutTheActiveStrokeBack) {
  struct Case {
    Point a;
    Point b;
    std::string text;
    std::optional<PdfTextAnchor> anchor;
    const char* message;
  };
  // Each case spoils one argument and keeps the others valid, and all five fail before the stroke
  // is touched.
  const Case cases[] = {
      {{0.1, 0.1}, {0.3, 0.2}, "", std::nullopt, "Note text must contain 1\u20138192 UTF-8 bytes"},
      {{0.1, 0.1},
       {0.3, 0.2},
       "\x01",
       std::nullopt,
       "Note text contains unsupported control characters"},
      {{0.3, 0.1}, {0.1, 0.2}, "x", std::nullopt, "Invalid note rectangle"},
      {{0.1, 0.1}, {1.3, 0.2}, "x", std::nullopt, "Note rectangle outside page"},
      {{0.1, 0.1}, {0.3, 0.2}, "x", PdfTextAnchor{0, 1, "abc"}, "Invalid PDF text anchor"},
  };
  for (const Case& c : cases) {
    DrawingSession session(kStrictValidation);
    beginStroke(session);
    EXPECT_EQ(errorOf([&] { addCommentNote(session, 0, c.a, c.b, c.text, c.anchor); }), c.message);
    ASSERT_TRUE(session.activeDrawing());
    EXPECT_EQ(session.activeDrawing()->kind, kMarkerKind);
  }
}

TEST(CommentNotes, StrictNoteTextBudget) {
  DrawingSession session(kStrictValidation);
  const std::string full(8192, 'a');
  for (int i = 0; i < 127; ++i) addCommentNote(session, 0, {0.1, 0.1}, {0.3, 0.2}, full, {});
  const PdfTextAnchor anchor{10, 4, std::string(64, 'c')};
  // 127 notes use 1040384 bytes, leaving exactly 8192. The text alone would fit; the 64 bytes for
  // the anchor push it over.
  EXPECT_EQ(errorOf([&] {
              addCommentNote(session, 0, {0.1, 0.1}, {0.3, 0.2}, full, anchor);
            }),
            "Session note text limit reached");
  addCommentNote(session, 0, {0.1, 0.1}, {0.3, 0.2}, full, {});
  EXPECT_EQ(session.contentBytes(), kSessionMaxContentBytes);
  // The budget is now exactly full, so a single byte is refused.
  EXPECT_EQ(errorOf([&] {
              addCommentNote(session, 0, {0.1, 0.1}, {0.3, 0.2}, "x", {});
            }),
            "Session note text limit reached");
}

}  // namespace
}  // namespace quillary::drawing
