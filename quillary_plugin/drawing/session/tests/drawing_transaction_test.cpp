/*
 * Covers edits to stored drawings through commit, which replaces a target with a list of marks,
 * and applyEdits, which gives a target one new state or removes it. The tests follow an edit from
 * its target identity to the new drawing list, the point total, the reserved identities and the
 * history entry that undo relies on. Refusals are followed by checks that the session did not
 * change. The later tests reach the exact limits for points, drawings, history entries and history
 * bytes, and the last one applies history entries to a copy of the list.
 */
#include "drawing/session/drawing_transaction.h"

#include <gtest/gtest.h>

#include "drawing/geometry/ink_path.h"
#include "drawing/session/active_drawing.h"
#include "drawing/session/identity_source.h"
#include "drawing/geometry/tests/error_matchers.h"
#include "drawing/session/tests/session_fixtures.h"

namespace quillary::drawing {
namespace {

using testing::errorOf;
using testing::identityOf;

// Six strokes on page 0 with identities 1..6, each one point apart so they can be told apart.
DrawingSession sixStrokes(uint32_t mode = kStrictValidation) {
  std::vector<Mark> drawings;
  for (uint8_t i = 1; i <= 6; ++i) {
    // Two points per stroke give a session total of 12, the figure that later pointTotal checks
    // are measured against.
    Mark pen = testing::storedPen({{0.1 * i, 0.1}, {0.1 * i, 0.2}});
    pen.identity = identityOf(i);
    drawings.push_back(pen);
  }
  return testing::loadedSession(drawings, mode);
}

std::vector<Uuid> identities(const DrawingSession& session) {
  std::vector<Uuid> result;
  for (const Mark& m : session.drawings()) result.push_back(m.identity);
  return result;
}

// Keeps identity, kind and page, which a transaction insists on for the mark that replaces its
// target.
Mark restyled(const Mark& drawing, double red) {
  Mark copy = drawing;
  copy.style.red = red;
  return copy;
}

TEST(Transactions, RemovesTargetsFromTheHighestPositionDown) {
  DrawingSession session = sixStrokes();
  EXPECT_TRUE(session.applyEdits({{identityOf(3), std::nullopt}, {identityOf(6), std::nullopt}}));
  EXPECT_EQ(identities(session),
            (std::vector<Uuid>{identityOf(1), identityOf(2), identityOf(4), identityOf(5)}));
  ASSERT_EQ(session.history().size(), 1u);
  const DrawingHistoryEntry& entry = session.history()[0];
  ASSERT_EQ(entry.changes.size(), 2u);
  // Index 5 is recorded before index 2, so each index still holds when the entry is applied in
  // order. Taking out index 2 first would move the stroke with identity 6 from 5 to 4.
  EXPECT_EQ(entry.changes[0].index, 5u);
  EXPECT_EQ(entry.changes[1].index, 2u);
  EXPECT_FALSE(entry.changes[0].after);
  EXPECT_EQ(entry.changes[1].before->identity, identityOf(3));
  const Mark& removed = *entry.changes[0].before;
  // Both removed strokes have two points and cost the same, so the size of one can be doubled.
  EXPECT_EQ(entry.bytes, 56 + 2 * (1272 + drawingHistoryBytes(removed)));
  EXPECT_EQ(session.pointTotal(), 8u);
  // Removed identities stay reserved.
  EXPECT_TRUE(session.usedIdentities().contains(identityOf(6)));
}

TEST(Transactions, OneTargetReplacedByThreeTakesItsPlace) {
  DrawingSession session = sixStrokes();
  // This refers into the session's own list, so it is used only for building the transaction,
  // before commit changes that list.
  const Mark& target = session.drawings()[2];
  Mark second = restyled(target, 0.5);
  // A nil identity asks the session for a fresh one. The first replacement keeps the target's
  // identity, and the extra ones must not repeat it.
  second.identity = Uuid{};
  Mark third = restyled(target, 0.7);
  third.identity = Uuid{};
  DrawingTransaction transaction{{identityOf(3), {restyled(target, 0.3), second, third}}};
  ASSERT_TRUE(session.commit(transaction));
  ASSERT_EQ(session.drawings().size(), 8u);
  const auto& list = session.drawings();
  EXPECT_EQ(list[0].identity, identityOf(1));
  EXPECT_EQ(list[1].identity, identityOf(2));
  EXPECT_EQ(list[2].identity, identityOf(3));
  EXPECT_EQ(list[2].style.red, 0.3);
  EXPECT_EQ(list[3].style.red, 0.5);
  EXPECT_EQ(list[4].style.red, 0.7);
  // The three replacements fill positions 2 to 4, so the stroke that stood at 3 is now at 5.
  EXPECT_EQ(list[5].identity, identityOf(4));
  EXPECT_EQ(list[7].identity, identityOf(6));
  for (size_t i : {3, 4}) {
    EXPECT_NE(list[i].identity, Uuid{});
    EXPECT_TRUE(session.usedIdentities().contains(list[i].identity));
  }
  EXPECT_NE(list[3].identity, list[4].identity);
  const auto& changes = session.history()[0].changes;
  ASSERT_EQ(changes.size(), 3u);
  // The first change swaps the target in place and has a before state. The extra strokes are
  // insertions without one, which is how undo can tell removing them from restoring the target.
  EXPECT_EQ(changes[0].index, 2u);
  EXPECT_TRUE(changes[0].before);
  EXPECT_EQ(changes[2].index, 4u);
  EXPECT_FALSE(changes[2].before);
}

TEST(Transactions, RefusedReplacementsChangeNothing) {
  DrawingSession session = sixStrokes();
  const std::vector<Mark> before = session.drawings();
  // Copied before the refused commits, because a fresh identity reserved by a failed attempt would
  // show up as a difference here.
  const IdentitySet usedBefore = session.usedIdentities();
  const Mark& target = session.drawings()[1];
  Mark otherKind = target;
  otherKind.kind = kMarkerKind;
  Mark otherPage = target;
  otherPage.page = 1;
  Mark otherIdentity = target;
  otherIdentity.identity = identityOf(4);
  Mark outside = target;
  outside.points[1] = {0.5, 1.5};

  struct Case {
    DrawingTransaction transaction;
    const char* message;
  };
  // In the two-mark case the second mark repeats the target's identity, which is refused even
  // though the first is valid. The last case names one target seven times and gets the count
  // message, so the number of edits is checked ahead of duplicates.
  const Case cases[] = {
      {{{identityOf(2), {otherKind}}}, "Transaction cannot change drawing type, page or identity"},
      {{{identityOf(2), {otherPage}}}, "Transaction cannot change drawing type, page or identity"},
      {{{identityOf(2), {otherIdentity}}},
       "Transaction cannot change drawing type, page or identity"},
      {{{identityOf(2), {target, target}}},
       "Transaction cannot change drawing type, page or identity"},
      {{{identityOf(2), {outside}}}, "Drawing point outside page"},
      {{{identityOf(9), {}}}, "Missing or duplicate transaction target"},
      {{{Uuid{}, {}}}, "Missing or duplicate transaction target"},
      {{{identityOf(2), {}}, {identityOf(2), {}}}, "Missing or duplicate transaction target"},
      {DrawingTransaction(7, {identityOf(1), {}}), "Too many edits in one transaction"},
  };
  // The cases share one session, so anything left behind by one refusal would also disturb those
  // after it.
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { session.commit(c.transaction); }), c.message);
    EXPECT_EQ(session.drawings().size(), before.size());
    EXPECT_EQ(session.history().size(), 0u);
    EXPECT_EQ(session.usedIdentities(), usedBefore);
    EXPECT_EQ(session.pointTotal(), 12u);
  }
}

TEST(Transactions, ReplacementsAreRebuilt) {
  DrawingSession session = sixStrokes();
  Mark repeated = session.drawings()[0];
  // Neighbouring equal points collapse, leaving two of the four. The stroke had two points before,
  // so the total stays at 12, and the bounds follow the new points.
  repeated.points = {{0.1, 0.1}, {0.1, 0.1}, {0.3, 0.3}, {0.3, 0.3}};
  ASSERT_TRUE(session.applyEdits({{identityOf(1), repeated}}));
  EXPECT_EQ(session.drawings()[0].points, (std::vector<Point>{{0.1, 0.1}, {0.3, 0.3}}));
  EXPECT_EQ(session.drawings()[0].bounds, (BoundingBox{0.1, 0.1, 0.3, 0.3}));
  EXPECT_EQ(session.pointTotal(), 12u);
}

TEST(Transactions, EmptyTransactionChangesNothing) {
  DrawingSession session = sixStrokes();
  EXPECT_FALSE(session.commit({}));
  EXPECT_FALSE(session.applyEdits({}));
  EXPECT_EQ(session.historyCount(), 0u);
}

TEST(Transactions, CommittingDropsTheActiveStroke) {
  DrawingSession session = sixStrokes();
  Point first{0.5, 0.5};
  session.beginDrawing(kPenKind, 0, {}, first, kSmoothedPath, 0, {});
  // The edit concerns stored stroke 1 and not the one being drawn, yet the active stroke is still
  // dropped.
  ASSERT_TRUE(session.applyEdits({{identityOf(1), std::nullopt}}));
  EXPECT_FALSE(session.activeDrawing());
}

TEST(Transactions, NewIdentitiesGiveUpAfterSixteenMisses) {
  DrawingSession session = sixStrokes();
  const Mark& target = session.drawings()[0];
  Mark extra = restyled(target, 0.2);
  extra.identity = Uuid{};
  // Identity 5 is held by a stored stroke, so no draw can succeed for the extra mark.
  ScopedIdentitySource source([] { return identityOf(5); });
  EXPECT_EQ(errorOf([&] {
              session.commit({{identityOf(1), {target, extra}}});
            }),
            "Cannot allocate a unique drawing identity");
  EXPECT_EQ(session.drawings().size(), 6u);
}

TEST(Transactions, StrictBudgetsRefuseOversizedReplacements) {
  DrawingSession session = sixStrokes();
  Mark huge = session.drawings()[0];
  // The other five strokes hold 10 points, so the total would be one above the limit. The points
  // are identical and would collapse when rebuilt, which shows that the budget is measured on the
  // points as submitted.
  huge.points.assign(kSessionMaxPoints - 9, Point{0.5, 0.5});
  EXPECT_EQ(errorOf([&] {
              session.applyEdits({{identityOf(1), huge}});
            }),
            "Session drawing budget exceeded");
  // The marks can stay blank because the count decides before their content matters.
  std::vector<Mark> many(kSessionMaxDrawings + 1);
  EXPECT_EQ(errorOf([&] {
              session.commit({{identityOf(1), many}});
            }),
            "Session drawing limit reached");
  many.resize(kSessionMaxDrawings - 4);  // 5 others + 9,996 = 10,001
  EXPECT_EQ(errorOf([&] {
              session.commit({{identityOf(1), many}});
            }),
            "Session drawing limit reached");
  EXPECT_EQ(session.history().size(), 0u);
}

TEST(Transactions, TransactionsCheckGroupsAndStickyFamilies) {
  const Uuid noteId = identityOf(20);
  Mark note = testing::storedStickyNote(noteId);
  Mark child = testing::storedPen();
  child.identity = identityOf(21);
  child.stickyParent = noteId;
  Mark groupedA = testing::storedPen();
  groupedA.identity = identityOf(22);
  groupedA.group = identityOf(30);
  Mark groupedB = testing::storedRectangle();
  groupedB.identity = identityOf(23);
  groupedB.page = 1;
  DrawingSession session = testing::loadedSession({note, child, groupedA, groupedB});

  // Removing the note alone would leave the child pointing at a parent that is gone.
  EXPECT_EQ(errorOf([&] {
              session.applyEdits({{noteId, std::nullopt}});
            }),
            "Invalid sticky content ownership");
  Mark joined = session.drawings()[3];
  // Group 30 already has a member on page 0, while this rectangle is on page 1.
  joined.group = identityOf(30);
  EXPECT_EQ(errorOf([&] {
              session.applyEdits({{identityOf(23), joined}});
            }),
            "A drawing group cannot span pages");
  // When note and child go in the same transaction, no child is left without its parent.
  EXPECT_TRUE(session.applyEdits({{noteId, std::nullopt}, {identityOf(21), std::nullopt}}));
  EXPECT_EQ(session.drawings().size(), 2u);
}

TEST(Transactions, HistoryLimitIsStrictAndTrustedSessionsTrim) {
  for (uint32_t mode : {kStrictValidation, kTrustedValidation}) {
    DrawingSession session = sixStrokes(mode);
    for (uint64_t i = 0; i < kSessionMaxHistoryEntries; ++i) {
      // Red alternates between 0 for even i and 0.5 for odd i. Entry 0 therefore holds 0 and entry
      // 1 holds 0.5, which later shows whether the oldest entry was dropped.
      session.applyEdits({{identityOf(1), restyled(session.drawings()[0], (i % 2) * 0.5)}});
    }
    ASSERT_EQ(session.historyCount(), kSessionMaxHistoryEntries);
    ASSERT_EQ(session.history()[1].changes[0].after->style.red, 0.5);
    const uint64_t bytes = session.historyBytes();
    const std::string error = errorOf([&] {
      session.applyEdits({{identityOf(2), restyled(session.drawings()[1], 0.9)}});
    });
    if (mode == kStrictValidation) {
      EXPECT_EQ(error, "Undo history limit reached \u2014 save and reopen the session");
      // The refused edit must not reach the drawing, so it still has the default red.
      EXPECT_EQ(session.drawings()[1].style.red, StrokeStyle{}.red);
      // Clearing the history makes room again, and the same edit is then accepted.
      session.resetHistory();
      EXPECT_TRUE(session.applyEdits({{identityOf(2), restyled(session.drawings()[1], 0.9)}}));
    } else {
      EXPECT_EQ(error, "<no error>");
      EXPECT_EQ(session.historyCount(), kSessionMaxHistoryEntries);
      EXPECT_EQ(session.history().size(), kSessionMaxHistoryEntries);
      EXPECT_EQ(session.history().back().changes[0].after->style.red, 0.9);
      EXPECT_EQ(session.history()[0].changes[0].after->style.red, 0.5);  // the oldest went
      EXPECT_EQ(session.historyBytes(), bytes);  // every entry here costs the same
    }
  }
}

TEST(Transactions, StrictHistoryBytesHoldTheEntryThatFillsThemExactly) {
  // An entry replacing an n-point stroke by an m-point one costs 56 + 1,272 + 2 × 624 +
  // 16 × (n + m) bytes: 264,720 for two strokes of 8,192 points. After 253 of them 134,704 bytes
  // are left, which a 4,129-point stroke replaced by another of 4,129 points fills exactly.
  const auto penOf = [](size_t count, uint8_t seed) {
    std::vector<Point> points;
    for (size_t i = 0; i < count; ++i) {
      // The x values rise from 0.05 and stay below 0.95, so no neighbours are equal. Equal
      // neighbours would collapse on rebuild and upset the byte count.
      points.push_back({0.05 + 0.9 * double(i) / double(count), 0.5});
    }
    Mark pen = testing::storedPen(std::move(points));
    pen.identity = identityOf(seed);
    return pen;
  };
  DrawingSession session = testing::loadedSession({penOf(kMaxFreehandPoints, 1), penOf(4129, 2)});
  for (int i = 0; i < 253; ++i) {
    ASSERT_TRUE(session.applyEdits({{identityOf(1), restyled(session.drawings()[0], i % 2)}}));
  }
  ASSERT_EQ(session.historyBytes(), kSessionMaxHistoryBytes - 134704);

  Mark tooLarge = session.drawings()[1];
  // One more point costs 16 bytes, so this entry needs 134,720 where 134,704 are left. Its x of
  // 0.96 differs from the last point, so it is not collapsed.
  tooLarge.points.push_back({0.96, 0.5});
  const std::vector<Mark> before = session.drawings();
  EXPECT_EQ(errorOf([&] {
              session.applyEdits({{identityOf(2), tooLarge}});
            }),
            "Undo history limit reached \u2014 save and reopen the session");
  EXPECT_EQ(session.drawings().size(), before.size());
  EXPECT_EQ(session.drawings()[1].points.size(), 4129u);
  EXPECT_EQ(session.historyBytes(), kSessionMaxHistoryBytes - 134704);

  // The point count is unchanged, so the entry costs exactly what is left. The limit itself is
  // still allowed.
  EXPECT_TRUE(session.applyEdits({{identityOf(2), restyled(session.drawings()[1], 0.25)}}));
  EXPECT_EQ(session.historyBytes(), kSessionMaxHistoryBytes);
  EXPECT_EQ(session.drawings()[1].style.red, 0.25);
}

TEST(Transactions, ApplyHistoryEntryLeavesTheSessionAlone) {
  const DrawingSession session = sixStrokes();
  DrawingHistoryEntry reorder;
  // The order lists indexes into the present list, so identity 6, at index 5, comes to the front.
  reorder.order = {5, 4, 3, 2, 1, 0};
  const std::vector<Mark> reversed = applyHistoryEntry(session, reorder);
  EXPECT_EQ(reversed.front().identity, identityOf(6));
  EXPECT_EQ(session.drawings().front().identity, identityOf(1));

  DrawingHistoryEntry insertion;
  // Changes run in the order given. Inserting at 6, the size of the list, appends the rectangle,
  // and removing index 0 then brings the seven drawings back to six. The other way round, 6 would
  // lie past the end of a list of five.
  insertion.changes.push_back({6, std::nullopt, testing::storedRectangle()});
  insertion.changes.push_back({0, session.drawings()[0], std::nullopt});
  const std::vector<Mark> changed = applyHistoryEntry(session, insertion);
  ASSERT_EQ(changed.size(), 6u);
  EXPECT_EQ(changed.front().identity, identityOf(2));
  EXPECT_EQ(changed.back().kind, kRectangleKind);

  DrawingHistoryEntry broken;
  // An insertion may use index 6, but a removal needs a drawing there, and the last one is at 5.
  broken.changes.push_back({6, session.drawings()[0], std::nullopt});
  EXPECT_EQ(errorOf([&] { applyHistoryEntry(session, broken); }), "Invalid drawing history entry");
  // The length is right, but 9 is not an index into six drawings.
  reorder.order = {0, 1, 2, 3, 4, 9};
  EXPECT_EQ(errorOf([&] { applyHistoryEntry(session, reorder); }), "Invalid drawing history entry");
}

}  // namespace
}  // namespace quillary::drawing
