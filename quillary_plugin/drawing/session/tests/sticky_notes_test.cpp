/*
 * Exercises the sticky note functions on small hand-built lists of marks, from the content check
 * and note creation to hit testing and giving copies new identities. A child is tied to its note
 * only through stickyParent, which holds the note's identity, so the cases vary identities, list
 * order and page to see when that tie is accepted. Refusals are compared by exact message through
 * errorOf, which gives "<no error>" when nothing is thrown.
 */
#include "drawing/session/sticky_notes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "drawing/session/identity_source.h"
#include "drawing/geometry/tests/error_matchers.h"
#include "drawing/session/tests/session_fixtures.h"

namespace quillary::drawing {
namespace {

using testing::errorOf;
using testing::identityOf;
using testing::storedStickyNote;

// Only the fields set here change, so a child of another kind still has a pen's points and style.
// The page stays that of storedPen, and the accepted cases need it to match the note's page.
Mark childOf(const Uuid& parent, const Uuid& identity, uint32_t kind = kPenKind) {
  Mark child = testing::storedPen();
  child.kind = kind;
  child.identity = identity;
  child.stickyParent = parent;
  return child;
}

TEST(StickyContent, ChecksPaperSizesAndDensity) {
  struct Case {
    PageSize size;
    const char* message;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Both limits are inclusive: 24 and 4096 pass, 23.9 and 4096.5 do not. NaN needs its own case
  // because a plain less-than or greater-than test is false for it.
  const Case cases[] = {
      {{24, 24}, "<no error>"},
      {{4096, 4096}, "<no error>"},
      {{23.9, 100}, "Invalid sticky paper size"},
      {{100, 4096.5}, "Invalid sticky paper size"},
      {{nan, 100}, "Invalid sticky paper size"},
  };
  for (const Case& c : cases) {
    Mark note = storedStickyNote(identityOf(1));
    note.stickyPaper.margin = 1;
    note.stickyPaperSize = c.size;
    const std::vector<Mark> list{note};
    EXPECT_EQ(errorOf([&] { checkStickyContent(list, kStrictValidation); }), c.message)
        << c.size.width << "x" << c.size.height;
  }

  // Dots every 10 points: (63 + 1) rows × (127 + 1) columns × 4 = 32768 primitives.
  Mark dotted = storedStickyNote(identityOf(1));
  dotted.stickyPaper.kind = kDottedPaper;
  dotted.stickyPaper.spacing = 10;
  dotted.stickyPaperSize = {1270, 630};
  std::vector<Mark> list{dotted};
  EXPECT_EQ(errorOf([&] { checkStickyContent(list, kStrictValidation); }), "<no error>");
  // 1270 × 630 sits exactly on the limit. One point wider is refused, so a started step has to
  // count as a column: 64 × 129 × 4 = 33024.
  list[0].stickyPaperSize = {1271, 630};
  EXPECT_EQ(errorOf([&] { checkStickyContent(list, kStrictValidation); }),
            "Sticky paper pattern is too dense");
  // The sheet is still too dense here, so this message also shows that the template is checked
  // before the density.
  list[0].stickyPaper.spacing = 1;  // below the template's own minimum
  EXPECT_EQ(errorOf([&] { checkStickyContent(list, kStrictValidation); }),
            "Invalid paper template");
}

TEST(StickyContent, ChecksIdentitiesAndOwnership) {
  const Uuid noteId = identityOf(1);
  const Mark note = storedStickyNote(noteId);
  Mark textBox = testing::storedImage(nullptr);
  textBox.kind = kTextBoxKind;
  textBox.identity = identityOf(5);
  textBox.stickyParent = noteId;
  // Differs from textBox in textInputMode alone, which is enough to bar it from being a child.
  Mark nativeBox = textBox;
  nativeBox.textInputMode = 1;
  // Its parent comes first in the list and is valid, so the refusal is about nesting: a note
  // cannot belong to a note.
  Mark noteWithParent = storedStickyNote(identityOf(2));
  noteWithParent.stickyParent = noteId;
  Mark mismatched = testing::storedPen();
  mismatched.isStickyNote = true;

  struct Case {
    std::vector<Mark> list;
    const char* message;
  };
  // A child must follow its note, so the same pair passes as note, child and fails as child, note.
  // Notes themselves need a non-nil identity that no other note in the list has.
  const Case cases[] = {
      {{note, childOf(noteId, identityOf(3))}, "<no error>"},
      {{note, textBox}, "<no error>"},
      {{note, nativeBox}, "Invalid sticky content ownership"},
      {{note, childOf(noteId, identityOf(3), kTapeKind)}, "Invalid sticky content ownership"},
      {{childOf(noteId, identityOf(3)), note}, "Invalid sticky content ownership"},
      {{note, childOf(identityOf(8), identityOf(3))}, "Invalid sticky content ownership"},
      {{storedStickyNote(Uuid{})}, "Invalid sticky paper identity"},
      {{note, note}, "Invalid sticky paper identity"},
      {{note, noteWithParent}, "Invalid sticky paper identity"},
      {{mismatched}, "Sticky paper content/type mismatch"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { checkStickyContent(c.list, kStrictValidation); }), c.message);
  }
  Mark elsewhere = childOf(noteId, identityOf(3));
  elsewhere.page = 1;
  const std::vector<Mark> otherPage{note, elsewhere};
  EXPECT_EQ(errorOf([&] { checkStickyContent(otherPage, kStrictValidation); }),
            "Invalid sticky content ownership");
}

TEST(StickyContent, CountRuleAppliesToStrictListsOnly) {
  const std::vector<Mark> many(10001, testing::storedPen());
  EXPECT_EQ(errorOf([&] { checkStickyContent(many, kStrictValidation); }),
            "Too many sticky drawings");
  EXPECT_EQ(errorOf([&] { checkStickyContent(many, kTrustedValidation); }), "<no error>");
}

TEST(StickyNotes, NewNoteIsValidatedAndHasAFreshIdentity) {
  const Mark note = newStickyNote(2, 0.1, 0.2, 0.4, 0.5, testing::ruledPaper(), {300, 300});
  EXPECT_EQ(note.kind, kStickyNoteKind);
  EXPECT_TRUE(note.isStickyNote);
  EXPECT_EQ(note.page, 2u);
  EXPECT_NE(note.identity, Uuid{});
  EXPECT_EQ(note.points, (std::vector<Point>{{0.1, 0.2}, {0.4, 0.2}, {0.4, 0.5}, {0.1, 0.5}}));
  EXPECT_EQ(note.bounds, (BoundingBox{0.1, 0.2, 0.4, 0.5}));
  EXPECT_EQ(note.style.red, 0);
  EXPECT_EQ(note.style.width, 1);
  EXPECT_EQ(note.stickyPaperSize, (PageSize{300, 300}));

  // Each call breaks one rule only: 20 is below the smallest paper side of 24, and 1.4 is past the
  // page edge at 1.
  EXPECT_EQ(errorOf([] {
              newStickyNote(0, 0.1, 0.2, 0.4, 0.5, testing::ruledPaper(), {20, 300});
            }),
            "Invalid sticky paper size");
  EXPECT_EQ(errorOf([] {
              newStickyNote(0, 0.1, 0.2, 1.4, 0.5, testing::ruledPaper(), {30, 30});
            }),
            "Drawing point outside page");
}

TEST(StickyNotes, PaperChangeKeepsTheSizeAndRefusesLockedNotes) {
  const Mark note = newStickyNote(0, 0.1, 0.2, 0.4, 0.5, testing::ruledPaper(), {300, 200});
  PaperTemplate grid = testing::ruledPaper();
  grid.kind = kGridPaper;
  const Mark changed = withStickyPaper(note, grid);
  EXPECT_EQ(changed.stickyPaper, grid);
  EXPECT_EQ(changed.stickyPaperSize, note.stickyPaperSize);
  // Children refer to the note by identity, so a new one here would orphan them.
  EXPECT_EQ(changed.identity, note.identity);

  Mark locked = note;
  locked.locked = true;
  for (const Mark& bad : {locked, testing::storedPen()}) {
    EXPECT_EQ(errorOf([&] { withStickyPaper(bad, grid); }),
              "Select an unlocked sticky note to change its paper");
  }
}

TEST(StickyNotes, CommonParentAndParentLock) {
  const Uuid noteId = identityOf(1);
  Mark note = storedStickyNote(noteId);
  const Mark child = childOf(noteId, identityOf(2));
  Mark free = testing::storedPen();
  free.identity = identityOf(3);

  // The note itself must be in the list, before or after its child. A lone child, an unrelated
  // drawing or a second note leaves no common parent.
  EXPECT_EQ(commonStickyParent(std::vector<Mark>{note, child}), noteId);
  EXPECT_EQ(commonStickyParent(std::vector<Mark>{child, note}), noteId);
  EXPECT_EQ(commonStickyParent(std::vector<Mark>{note, child, free}), std::nullopt);
  EXPECT_EQ(commonStickyParent(std::vector<Mark>{child}), std::nullopt);
  EXPECT_EQ(commonStickyParent(std::vector<Mark>{note, storedStickyNote(identityOf(4))}),
            std::nullopt);

  EXPECT_FALSE(stickyParentLocked(std::vector<Mark>{note, child}, child));
  // Only the note is locked; the child counts as locked through it while the unrelated drawing
  // does not.
  note.locked = true;
  EXPECT_TRUE(stickyParentLocked(std::vector<Mark>{note, child}, child));
  EXPECT_FALSE(stickyParentLocked(std::vector<Mark>{note, child}, free));
  // A parent that is not in the list is an error, not an unlocked answer.
  EXPECT_EQ(errorOf([&] { stickyParentLocked(std::vector<Mark>{child}, child); }),
            "Missing sticky parent");
  free.locked = true;
  EXPECT_TRUE(stickyParentLocked(std::vector<Mark>{}, free));
}

TEST(StickyNotes, HitTestReturnsTheTopmostNoteOnThePage) {
  Mark lower = storedStickyNote(identityOf(1));
  Mark upper = storedStickyNote(identityOf(2));
  upper.points = {{0.4, 0.4}, {0.8, 0.4}, {0.8, 0.8}, {0.4, 0.8}};
  Mark otherPage = storedStickyNote(identityOf(3), 1);
  // Later marks lie on top, so upper wins at (0.5, 0.45). The last mark is on page 1 and must not
  // hide the notes of page 0.
  const std::vector<Mark> list{lower, upper, otherPage};
  EXPECT_EQ(hitStickyNote(list, 0, 0.5, 0.45), identityOf(2));
  EXPECT_EQ(hitStickyNote(list, 0, 0.3, 0.3), identityOf(1));
  EXPECT_EQ(hitStickyNote(list, 0, 0.2, 0.2), identityOf(1));  // corner counts
  EXPECT_EQ(hitStickyNote(list, 0, 0.9, 0.9), std::nullopt);
  EXPECT_EQ(hitStickyNote(list, 1, 0.3, 0.3), identityOf(3));
  EXPECT_EQ(errorOf([&] { hitStickyNote(list, 0, std::nan(""), 0.3); }),
            "Invalid sticky hit point");
  Mark broken = lower;
  // A note needs its four corners; with three the hit test throws instead of reporting a miss.
  broken.points.pop_back();
  EXPECT_EQ(errorOf([&] { hitStickyNote(std::vector<Mark>{broken}, 0, 0.3, 0.3); }),
            "Invalid sticky placement");
}

TEST(StickyNotes, ReidentifiesCopiesKeepingFamiliesAndGroups) {
  const Uuid noteId = identityOf(1);
  const Uuid group = identityOf(50);
  Mark a = testing::storedPen();
  a.identity = identityOf(4);
  a.group = group;
  Mark b = testing::storedRectangle();
  b.identity = identityOf(5);
  b.group = group;
  std::vector<Mark> copies{storedStickyNote(noteId), childOf(noteId, identityOf(2)),
                           childOf(noteId, identityOf(3)), a, b};
  // Works in place. Links inside the copied set must be translated along with the identities, or
  // the copies would still point at the originals.
  reidentifyCopiedDrawings(copies, kStrictValidation);

  std::set<Uuid> identities;
  for (const Mark& m : copies) identities.insert(m.identity);
  EXPECT_EQ(identities.size(), 5u);
  for (uint8_t old : {1, 2, 3, 4, 5}) EXPECT_FALSE(identities.contains(identityOf(old)));
  EXPECT_EQ(copies[1].stickyParent, copies[0].identity);
  EXPECT_EQ(copies[2].stickyParent, copies[0].identity);
  EXPECT_EQ(copies[3].group, copies[4].group);
  EXPECT_NE(copies[3].group, group);
  EXPECT_FALSE(identities.contains(copies[3].group));
}

TEST(StickyNotes, ReidentificationRefusesBadCopiesAndChangesNothing) {
  Mark a = testing::storedPen();
  a.identity = identityOf(4);
  std::vector<Mark> duplicate{a, a};
  EXPECT_EQ(errorOf([&] { reidentifyCopiedDrawings(duplicate, kStrictValidation); }),
            "Invalid copied drawing identity");
  std::vector<Mark> nil{testing::storedPen()};
  EXPECT_EQ(errorOf([&] { reidentifyCopiedDrawings(nil, kStrictValidation); }),
            "Invalid copied drawing identity");

  std::vector<Mark> copies{a};
  Mark b = testing::storedPen();
  b.identity = identityOf(5);
  copies.push_back(b);
  int draws = 0;
  // The first copy gets identity 9; every draw for the second collides with it.
  ScopedIdentitySource source([&] {
    ++draws;
    return identityOf(9);
  });
  EXPECT_EQ(errorOf([&] { reidentifyCopiedDrawings(copies, kStrictValidation); }),
            "Cannot allocate copied drawing identity");
  // One draw serves the first copy and 16 tries go to the second, 17 in all, after which it gives
  // up rather than loop forever.
  EXPECT_EQ(draws, 17);
  // The first copy had already drawn its identity when the second failed, yet it keeps 4: results
  // are written back only once every copy has one.
  EXPECT_EQ(copies[0].identity, identityOf(4));
}

}  // namespace
}  // namespace quillary::drawing
