/*
 * Exercises the two calls that put finished drawings into a DrawingSession: insertDrawings, which
 * adds a batch on top of the list as a single undo entry, and putDrawing, which here appends or
 * removes at an index. A test makes the call and then reads back the drawing list, point total,
 * used identities and history to see that they agree. Refusals are compared by message through
 * errorOf, and the checks after them show that the session kept its earlier state.
 */
#include "drawing/session/drawing_insertion.h"

#include <gtest/gtest.h>

#include <set>

#include "drawing/session/identity_source.h"
#include "drawing/geometry/tests/error_matchers.h"
#include "drawing/session/tests/session_fixtures.h"

namespace quillary::drawing {
namespace {

using testing::errorOf;
using testing::identityOf;

// The stroke has three points and holds identity 1, so the tests start with a point total of 3 and
// with that identity taken.
DrawingSession oneStroke() {
  Mark pen = testing::storedPen();
  pen.identity = identityOf(1);
  return testing::loadedSession({pen});
}

TEST(InsertDrawings, AppendsOnTopAsOneEntry) {
  DrawingSession session = oneStroke();
  Mark kept = testing::storedRectangle();
  kept.identity = identityOf(5);
  const std::vector<Uuid> ids =
      session.insertDrawings({testing::storedImage(), kept, testing::storedPen()}, 4);
  ASSERT_EQ(ids.size(), 3u);
  ASSERT_EQ(session.drawings().size(), 4u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(session.drawings()[i + 1].identity, ids[i]);
  EXPECT_EQ(ids[1], identityOf(5));
  EXPECT_EQ(std::set<Uuid>(ids.begin(), ids.end()).size(), 3u);
  EXPECT_NE(ids[0], identityOf(1));
  ASSERT_EQ(session.historyCount(), 1u);
  const DrawingHistoryEntry& entry = session.history()[0];
  ASSERT_EQ(entry.changes.size(), 3u);
  // The batch is one entry, so the 56 bytes are charged once, while 1272 plus the drawing's own
  // size is charged per change.
  uint64_t bytes = 56;
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(entry.changes[i].index, i + 1);
    EXPECT_FALSE(entry.changes[i].before);
    EXPECT_EQ(entry.changes[i].after->identity, ids[i]);
    bytes += 1272 + drawingHistoryBytes(session.drawings()[i + 1]);
  }
  EXPECT_EQ(entry.bytes, bytes);
  // The stored pen has 3 points, the image 4, the rectangle 2 and the new pen 3, which makes 12.
  EXPECT_EQ(session.pointTotal(), 3u + 4 + 2 + 3);
  for (const Uuid& id : ids) EXPECT_TRUE(session.usedIdentities().contains(id));

  // An empty batch succeeds but records nothing, so undo gains no step without an effect.
  EXPECT_TRUE(session.insertDrawings({}, 4).empty());
  EXPECT_EQ(session.historyCount(), 1u);
}

TEST(InsertDrawings, RefusesIdentitiesInUseAndChangesNothing) {
  DrawingSession session = oneStroke();
  Mark twin = testing::storedPen();
  twin.identity = identityOf(7);
  Mark taken = testing::storedPen();
  taken.identity = identityOf(1);
  // The first batch clashes with itself, since identity 7 is not in the session. The second
  // clashes with the stored stroke.
  for (const std::vector<Mark>& input : {std::vector<Mark>{twin, twin}, std::vector<Mark>{taken}}) {
    EXPECT_EQ(errorOf([&] { session.insertDrawings(input, 4); }),
              "Inserted drawing identity is already in use");
  }
  // Removed drawings keep their identities reserved until the history is reset.
  session.applyEdits({{identityOf(1), std::nullopt}});
  EXPECT_EQ(errorOf([&] { session.insertDrawings({taken}, 4); }),
            "Inserted drawing identity is already in use");
  EXPECT_EQ(session.drawings().size(), 0u);
  // Resetting the history gives up the removed stroke for good, which frees identity 1 for the
  // insert below.
  session.resetHistory();
  EXPECT_EQ(session.insertDrawings({taken}, 4), std::vector<Uuid>{identityOf(1)});
}

TEST(InsertDrawings, ChecksFamiliesGroupsAndBudgets) {
  const Uuid noteId = identityOf(3);
  DrawingSession session = oneStroke();
  Mark child = testing::storedPen();
  child.stickyParent = noteId;
  // No note with identity 3 is stored yet. Once it is, the same child is accepted.
  EXPECT_EQ(errorOf([&] { session.insertDrawings({child}, 4); }),
            "Invalid sticky content ownership");
  session.insertDrawings({testing::storedStickyNote(noteId)}, 4);
  session.insertDrawings({child}, 4);
  EXPECT_EQ(session.drawings().back().stickyParent, noteId);

  Mark grouped = testing::storedPen();
  grouped.group = identityOf(40);
  Mark elsewhere = grouped;
  elsewhere.page = 2;
  // Here the conflict lies inside the batch, with one member on page 0 and the other on page 2.
  EXPECT_EQ(errorOf([&] {
              session.insertDrawings({grouped, elsewhere}, 4);
            }),
            "A drawing group cannot span pages");
  // A page count of 1 still admits page 0. This stores a member of group 40, which the next insert
  // then conflicts with.
  EXPECT_EQ(errorOf([&] { session.insertDrawings({grouped}, 1); }), "<no error>");
  EXPECT_EQ(errorOf([&] { session.insertDrawings({elsewhere}, 4); }),
            "A drawing group cannot span pages");
  // With two pages, page 2 does not exist, and that is reported ahead of the group conflict.
  EXPECT_EQ(errorOf([&] { session.insertDrawings({elsewhere}, 2); }), "Invalid drawing record");

  // This stroke alone would use up the whole point allowance, and the session already holds
  // points.
  Mark heavy = testing::storedPen(std::vector<Point>(kSessionMaxPoints, Point{0.5, 0.5}));
  EXPECT_EQ(errorOf([&] { session.insertDrawings({heavy}, 4); }),
            "Session drawing budget exceeded");
}

TEST(InsertDrawings, StrictSessionsStopAtTheDrawingLimit) {
  // One free place is left. The pair is refused as a whole, so the single dot still fits
  // afterwards.
  std::vector<Mark> drawings(kSessionMaxDrawings - 1, testing::storedPen({{0.5, 0.5}}));
  DrawingSession session = testing::loadedSession(drawings);
  const Mark dot = testing::storedPen({{0.2, 0.2}});
  EXPECT_EQ(errorOf([&] {
              session.insertDrawings({dot, dot}, 4);
            }),
            "Session drawing limit reached");
  EXPECT_EQ(session.insertDrawings({dot}, 4).size(), 1u);
}

TEST(PutDrawing, AppendsReplacesAndRemoves) {
  DrawingSession session = oneStroke();
  Mark withIdentity = testing::storedPen();
  withIdentity.identity = identityOf(9);
  EXPECT_EQ(errorOf([&] { putDrawing(session, 1, withIdentity); }),
            "New drawing already has an identity");

  // A copy of the stored stroke with its identity cleared, as putDrawing expects of a new drawing.
  Mark added = session.drawings()[0];
  added.identity = Uuid{};
  putDrawing(session, 7, added);
  ASSERT_EQ(session.drawings().size(), 2u);
  const Uuid fresh = session.drawings()[1].identity;
  EXPECT_NE(fresh, Uuid{});
  EXPECT_TRUE(session.usedIdentities().contains(fresh));
  // Index 7 lies past the end, so the stroke was appended, and the history records its real
  // position 1.
  EXPECT_EQ(session.history().back().changes[0].index, 1u);

  putDrawing(session, 0, std::nullopt);
  ASSERT_EQ(session.drawings().size(), 1u);
  EXPECT_EQ(session.drawings()[0].identity, fresh);
  EXPECT_EQ(session.pointTotal(), 3u);
  const DrawingHistoryEntry& removal = session.history().back();
  EXPECT_EQ(removal.bytes, 56 + 1272 + drawingHistoryBytes(*removal.changes[0].before));
  EXPECT_EQ(session.historyCount(), 2u);
  // Removal needs an existing index. With one drawing left, 1 is refused, although a new drawing
  // could be appended there.
  EXPECT_EQ(errorOf([&] { putDrawing(session, 1, std::nullopt); }), "Drawing index out of range");

  // Each draw returns an identity already in use, so allocation runs out of attempts and nothing
  // is appended.
  ScopedIdentitySource colliding([&] { return fresh; });
  EXPECT_EQ(errorOf([&] { putDrawing(session, 1, added); }),
            "Cannot allocate a unique drawing identity");
  EXPECT_EQ(session.drawings().size(), 1u);
}

}  // namespace
}  // namespace quillary::drawing
