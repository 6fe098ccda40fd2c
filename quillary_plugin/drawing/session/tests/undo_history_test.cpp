/*
 * Exercises a drawing session's recorded changes: edits and insertions that add history entries,
 * the image and rich text budgets that can refuse them, and the reset that releases what the
 * history held. Work on the active drawing is covered too, because it enters the history only when
 * finished, blocks a reset and is dropped by an edit. Refused operations are checked by message
 * and, in several places, for leaving the history as it was.
 */
#include "drawing/session/undo_history.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "drawing/session/active_drawing.h"
#include "drawing/session/sticky_notes.h"
#include "drawing/geometry/tests/error_matchers.h"
#include "drawing/session/tests/session_fixtures.h"
#include "text/rich_text.h"

namespace quillary::drawing {
namespace {

using testing::errorOf;
using testing::identityOf;

TEST(UndoHistory, ResetRefusesWhileDrawingAndOtherwiseReservesOnlyCurrentIdentities) {
  DrawingSession empty(kStrictValidation);
  empty.resetHistory();
  EXPECT_TRUE(empty.usedIdentities().empty());

  Mark pen = testing::storedPen();
  pen.identity = identityOf(1);
  DrawingSession session(kStrictValidation);
  validateDrawingSession(session, std::vector<Mark>{pen, testing::storedRectangle()}, 1);
  // An edit without a replacement removes the drawing. The two loaded drawings and this removal
  // make three entries.
  session.applyEdits({{identityOf(1), std::nullopt}});
  ASSERT_EQ(session.historyCount(), 3u);
  Point first{0.5, 0.5};
  session.beginDrawing(kPenKind, 0, {}, first, kSmoothedPath, 0, {});
  // Taken after the stroke has begun, so the comparison shows that the refused reset changed
  // nothing.
  const IdentitySet used = session.usedIdentities();
  EXPECT_EQ(errorOf([&] { session.resetHistory(); }),
            "Finish the active drawing before resetting history");
  EXPECT_EQ(session.historyCount(), 3u);
  EXPECT_EQ(session.usedIdentities(), used);

  cancelDrawing(session);
  session.resetHistory();
  EXPECT_EQ(session.historyCount(), 0u);
  EXPECT_TRUE(session.history().empty());
  EXPECT_EQ(session.historyBytes(), 0u);
  // Identity 1 stayed in use while the history could bring the pen back; once the history is gone
  // only the rectangle's remains.
  EXPECT_EQ(session.usedIdentities(), IdentitySet{session.drawings()[0].identity});
}

TEST(UndoHistory, TrustedSessionsKeepTheirNewestEntryHoweverLarge) {
  // 2,800,000 points with width factors cost 24 bytes each: more than 64 MiB in one entry.
  Mark huge = testing::storedPen(std::vector<Point>(2800000, Point{0.5, 0.5}));
  // Two coordinates and a width factor at 8 bytes each make 24 per point, so the entry needs at
  // least 67,200,000 bytes against 67,108,864 in 64 MiB.
  huge.widthProfile.assign(huge.points.size(), 0.5);
  DrawingSession session(kTrustedValidation);
  session.insertDrawings({huge}, 1);
  ASSERT_EQ(session.historyCount(), 1u);
  EXPECT_GT(session.historyBytes(), kSessionMaxHistoryBytes);

  session.insertDrawings({testing::storedPen()}, 1);
  // The second entry pushes out the oversized one, but only from the history: index 1 shows that
  // the huge stroke is still in the drawing list.
  ASSERT_EQ(session.historyCount(), 1u);
  EXPECT_EQ(session.history()[0].changes[0].index, 1u);
  EXPECT_EQ(session.historyBytes(), session.history()[0].bytes);
}

TEST(UndoHistory, ImageBudgetCountsDistinctAssetsAcrossSessionHistoryAndTransaction) {
  std::vector<Mark> images;
  for (int i = 0; i < 127; ++i) images.push_back(testing::storedImage(testing::tinyImage(i)));
  const auto shared = testing::tinyImage(200);
  // 127 separate assets plus the shared one make 128, the most that is allowed; the marks number
  // 130 with the pen.
  images.push_back(testing::storedImage(shared));
  images.push_back(testing::storedImage(shared));  // one asset, counted once
  images.push_back(testing::storedPen());
  DrawingSession session = testing::loadedSession(images, kStrictValidation, 1);
  ASSERT_EQ(session.drawings().size(), 130u);

  // A transaction that produces no image passes, however many images the session holds.
  Mark pen = session.drawings().back();
  pen.style.red = 0.1;
  EXPECT_TRUE(session.applyEdits({{pen.identity, pen}}));

  // Replacing an image by a copy with a new asset puts 129 distinct assets in play.
  Mark replaced = session.drawings()[0];
  replaced.image = testing::tinyImage(250);
  EXPECT_EQ(errorOf([&] {
              session.applyEdits({{replaced.identity, replaced}});
            }),
            "Image history budget exceeded \u2014 save and reopen the document");
  // Moving an image keeps its asset and passes.
  Mark moved = session.drawings()[1];
  for (Point& p : moved.points) p.x += 0.1;
  EXPECT_TRUE(session.applyEdits({{moved.identity, moved}}));

  // Removing an asset's drawing does not free it while the history still holds it.
  ASSERT_TRUE(session.applyEdits({{session.drawings()[0].identity, std::nullopt}}));
  // Index 0 is now the image moved above. Assets in play are 127 in the session and the removed
  // one in the history, so a new one makes 129.
  Mark again = session.drawings()[0];
  again.image = testing::tinyImage(251);
  EXPECT_EQ(errorOf([&] {
              session.applyEdits({{again.identity, again}});
            }),
            "Image history budget exceeded \u2014 save and reopen the document");
  // The reset releases the removed asset: 127 remain, and the new one brings the count to 128,
  // which passes.
  session.resetHistory();
  EXPECT_TRUE(session.applyEdits({{again.identity, again}}));
}

TEST(UndoHistory, TrustedSessionsSkipTheImageBudget) {
  std::vector<Mark> images;
  for (int i = 0; i < 130; ++i) images.push_back(testing::storedImage(testing::tinyImage(i)));
  DrawingSession session = testing::loadedSession(images, kTrustedValidation, 1);
  // The 130 distinct assets are already past the strict limit, and one more is still accepted.
  Mark replaced = session.drawings()[0];
  replaced.image = testing::tinyImage(250);
  EXPECT_TRUE(session.applyEdits({{replaced.identity, replaced}}));
}

TEST(UndoHistory, RichTextBudgetCountsEveryTextBox) {
  text::TextParagraph paragraph;
  paragraph.runs = {text::TextRun{std::string(1000000, 'a'), {}}};
  const auto story = std::make_shared<const text::RichText>(text::RichText::validate({paragraph}));
  const uint64_t cost = text::richTextBudgetBytes(*story);
  // These two checks guard the test itself: eight boxes must fit the budget and nine must not, or
  // the refusal below would prove nothing.
  ASSERT_LT(8 * cost, kHistoryRichTextBudgetBytes);
  ASSERT_GT(9 * cost, kHistoryRichTextBudgetBytes);
  Mark box = testing::storedImage(nullptr);
  box.kind = kTextBoxKind;
  box.richText = story;  // one shared text still counts once per box

  const std::vector<Mark> eight(8, box);
  DrawingSession session = testing::loadedSession(eight, kStrictValidation, 1);
  EXPECT_EQ(errorOf([&] { session.insertDrawings({box}, 1); }),
            "Document rich text budget exceeded");
  // Replacing a box by another with the same text keeps the sum.
  Mark moved = session.drawings()[0];
  // Unlike a replaced image, the old text is not counted on top of the new one: the sum stays at
  // eight boxes.
  for (Point& p : moved.points) p.y += 0.1;
  EXPECT_TRUE(session.applyEdits({{moved.identity, moved}}));

  DrawingSession trusted = testing::loadedSession(eight, kTrustedValidation, 1);
  EXPECT_EQ(trusted.insertDrawings({box}, 1).size(), 1u);
}

TEST(UndoHistory, GroupsStayOnOnePage) {
  Mark a = testing::storedPen();
  a.group = identityOf(1);
  Mark b = a;
  b.page = 1;
  Mark c = testing::storedPen();
  c.page = 1;
  c.group = identityOf(2);
  // A group is compared with its own earlier members, not with its neighbour in the list, so c,
  // from another group and page, does no harm in between.
  EXPECT_EQ(errorOf([&] { checkGroupPages(std::vector<Mark>{a, c, a}); }), "<no error>");
  EXPECT_EQ(errorOf([&] {
              checkGroupPages(std::vector<Mark>{a, c, b});
            }),
            "A drawing group cannot span pages");
  Mark free = b;
  // A nil group means ungrouped, so such marks may lie on different pages.
  free.group = Uuid{};
  EXPECT_EQ(errorOf([&] { checkGroupPages(std::vector<Mark>{a, free}); }), "<no error>");
}

TEST(UndoHistory, EditDrawingReplacesByIdentity) {
  Mark pen = testing::storedPen();
  pen.identity = identityOf(1);
  pen.group = identityOf(9);
  Mark rectangle = testing::storedRectangle();
  rectangle.identity = identityOf(2);
  DrawingSession session = testing::loadedSession({pen, rectangle});

  Mark recoloured = session.drawings()[0];
  // A nil identity in the replacement is accepted and filled with that of the target.
  recoloured.identity = Uuid{};
  recoloured.style.blue = 0.8;
  recoloured.points.push_back(recoloured.points.back());  // rebuilt away
  session.editDrawing(identityOf(1), recoloured);
  EXPECT_EQ(session.drawings()[0].identity, identityOf(1));
  EXPECT_EQ(session.drawings()[0].style.blue, 0.8);
  EXPECT_EQ(session.drawings()[0].points.size(), 3u);
  EXPECT_EQ(session.drawings()[0].group, identityOf(9));
  ASSERT_EQ(session.historyCount(), 1u);
  // The entry keeps the previous drawing, which undoing the edit needs.
  EXPECT_TRUE(session.history()[0].changes[0].before);

  // Each replacement below is the stored drawing with one forbidden change, so the message points
  // at the rule that stopped it.
  Mark otherKind = session.drawings()[0];
  otherKind.kind = kMarkerKind;
  Mark otherIdentity = session.drawings()[0];
  otherIdentity.identity = identityOf(2);
  Mark ungrouped = session.drawings()[0];
  ungrouped.group = Uuid{};
  Mark outside = session.drawings()[0];
  outside.points[0].x = 2;
  struct Case {
    Uuid target;
    Mark replacement;
    const char* message;
  };
  const Case cases[] = {
      {Uuid{}, recoloured, "Drawing identity is not present"},
      {identityOf(7), recoloured, "Drawing identity is not present"},
      {identityOf(1), otherKind, "Edit cannot change drawing type or page"},
      {identityOf(1), otherIdentity, "Edit cannot change drawing identity"},
      {identityOf(1), ungrouped, "Use a group transaction to change membership"},
      {identityOf(1), outside, "Drawing point outside page"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { session.editDrawing(c.target, c.replacement); }), c.message);
    EXPECT_EQ(session.historyCount(), 1u);
  }
  // Two drawings have indexes 0 and 1, so 2 is the first one out of range.
  EXPECT_EQ(errorOf([&] { session.replaceDrawingAt(2, recoloured); }),
            "Drawing index out of range");
}

TEST(UndoHistory, EditDrawingDropsTheActiveStroke) {
  Mark pen = testing::storedPen();
  pen.identity = identityOf(1);
  DrawingSession session = testing::loadedSession({pen});
  Point first{0.5, 0.5};
  session.beginDrawing(kPenKind, 0, {}, first, kSmoothedPath, 0, {});
  // Even a replacement equal to the stored drawing discards the stroke.
  session.editDrawing(identityOf(1), session.drawings()[0]);
  EXPECT_FALSE(session.activeDrawing());
}

TEST(UndoHistory, StickyEditsGoThroughATransaction) {
  const Uuid noteId = identityOf(1);
  Mark child = testing::storedPen();
  child.identity = identityOf(2);
  child.stickyParent = noteId;
  DrawingSession session = testing::loadedSession({testing::storedStickyNote(noteId), child});
  PaperTemplate grid = testing::ruledPaper();
  grid.kind = kGridPaper;
  // The note keeps its identity when its paper changes, so the child's stickyParent still finds it
  // after the replacement.
  session.editDrawing(noteId, withStickyPaper(session.drawings()[0], grid));
  EXPECT_EQ(session.drawings()[0].stickyPaper, grid);
  Mark moved = session.drawings()[1];
  moved.points[0] = {0.3, 0.3};
  session.editDrawing(identityOf(2), moved);
  EXPECT_EQ(session.drawings()[1].points[0], (Point{0.3, 0.3}));
  EXPECT_EQ(session.drawings()[1].stickyParent, noteId);
  EXPECT_EQ(session.historyCount(), 2u);
}

TEST(UndoHistory, RecognizeActiveShapeStraightensWithoutRecording) {
  DrawingSession session(kStrictValidation);
  EXPECT_FALSE(session.recognizeActiveShape({600, 800}));
  Point first{0.1, 0.1};
  session.beginDrawing(kPenKind, 0, {}, first, kSmoothedPath, 0, {});
  // On a 600 by 800 page the samples lie at (60, 80), (180, 200) and (300, 400). The middle one is
  // 24 away from a chord 400 long, which still counts as a line.
  Point next{0.3, 0.25};
  appendStrokeSamples(session, next, std::nullopt);
  next = {0.5, 0.5};
  appendStrokeSamples(session, next, std::nullopt);
  EXPECT_TRUE(session.recognizeActiveShape({600, 800}));
  EXPECT_EQ(session.activeDrawing()->kind, kLineKind);
  EXPECT_TRUE(session.moveActiveLineEnd({0.6, 0.4}));
  // Neither recognising the shape nor moving its end is recorded; the entry comes with
  // finishDrawing.
  EXPECT_EQ(session.historyCount(), 0u);
  ASSERT_TRUE(finishDrawing(session));
  // The middle sample is gone: a line keeps its two ends.
  EXPECT_EQ(session.drawings()[0].points, (std::vector<Point>{{0.1, 0.1}, {0.6, 0.4}}));

  session.beginDrawing(kPenKind, 0, {}, first, kSmoothedPath, 0, {});
  EXPECT_FALSE(session.recognizeActiveShape({600, 800}));  // a dot stays a dot
  EXPECT_EQ(session.activeDrawing()->kind, kPenKind);
}

// The range is 0.05 to 1 with both ends included; NaN and infinity are refused.
TEST(UndoHistory, InkWidthSamples) {
  EXPECT_TRUE(isValidInkWidthSample(0.05));
  EXPECT_TRUE(isValidInkWidthSample(1));
  EXPECT_FALSE(isValidInkWidthSample(0.0499));
  EXPECT_FALSE(isValidInkWidthSample(1.0001));
  EXPECT_FALSE(isValidInkWidthSample(std::nan("")));
  EXPECT_FALSE(isValidInkWidthSample(std::numeric_limits<double>::infinity()));
}

}  // namespace
}  // namespace quillary::drawing
