/*
 * Drives drawing, erasing and selecting on a page through the document's gesture calls. A gesture
 * begins on a page, takes points through updateGesture, and ends in a commit or a cancel; one can
 * be open at a time, and the catalog changes only at the commit. Tests compare the catalog, the
 * live preview and the internal state between these steps. The last two follow longer chains of
 * edits, where each result depends on the page the one before it left.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string_view>

#include "desktop/error.h"
#include "document/tests/gesture_test_support.h"

namespace quillary::desktop::testing {
namespace {

using drawing::StrokeStyle;

class PageGestures : public DocumentTest {};

// The first point goes into the begin call and the rest arrive as updates. The gesture is left
// open, so the caller must commit or cancel it. The list must not be empty, because front() needs
// a point.
void drawPen(DesktopDocument& document, std::vector<Point> points) {
  document.beginDrawingGesture(0, drawing::kPenKind, StrokeStyle{}, points.front(),
                               DrawingToolOptions{});
  for (size_t i = 1; i < points.size(); ++i) document.updateGesture(points[i]);
}

// A set ignores order and folds drawings with equal identities into one, so tests that care about
// the number of drawings check the size separately.
std::set<Uuid> identitiesOf(const std::vector<Mark>& drawings) {
  std::set<Uuid> identities;
  for (const Mark& mark : drawings) identities.insert(mark.identity);
  return identities;
}

TEST_F(PageGestures, OnlyAStrokeThatIsADrawingIsCommitted) {
  DesktopDocument document = documentWith({});
  const uint64_t revision = document.catalog().revision();
  // Committing with no gesture open is not an error: it returns false and leaves the revision
  // alone.
  EXPECT_FALSE(document.commitGesture());  // nothing open
  EXPECT_EQ(document.catalog().revision(), revision);

  // A line of one point is nothing (a pen dot is a drawing of its own).
  document.beginDrawingGesture(0, drawing::kLineKind, StrokeStyle{}, {0.3, 0.3},
                               DrawingToolOptions{});
  EXPECT_TRUE(document.liveStroke().has_value());
  // The commit returns false because there is nothing to store, yet it still closes the gesture,
  // as the missing live stroke shows.
  EXPECT_FALSE(document.commitGesture());
  EXPECT_TRUE(firstPage(document).empty());
  EXPECT_EQ(document.catalog().revision(), revision);
  EXPECT_FALSE(document.liveStroke().has_value());

  drawPen(document, {{0.3, 0.3}, {0.4, 0.35}, {0.5, 0.3}});
  EXPECT_TRUE(firstPage(document).empty()) << "the catalog sees nothing before commit";
  EXPECT_TRUE(document.commitGesture());
  ASSERT_EQ(firstPage(document).size(), 1u);
  EXPECT_EQ(firstPage(document)[0].points.size(), 3u);
  EXPECT_NE(document.catalog().revision(), revision);
  EXPECT_EQ(document.stateForTesting().gestureOpen, 0);
  // An update, unlike a commit, throws when no gesture is open.
  EXPECT_EQ(errorOf([&] { document.updateGesture({0.5, 0.5}); }), "No active drawing gesture");
}

TEST_F(PageGestures, AStrokeBelongsToTheUnlockedNoteItStartsOn) {
  const Mark open = stickyWithin(1, 0.1, 0.1, 0.4, 0.4);
  Mark locked = stickyWithin(2, 0.5, 0.5, 0.9, 0.9);
  locked.locked = true;
  DesktopDocument document = documentWith({open, locked});

  // The three strokes start at (0.2, 0.2) on the open note, at (0.6, 0.6) on the locked one, and
  // at (0.45, 0.05) beside both.
  drawPen(document, {{0.2, 0.2}, {0.3, 0.25}});
  ASSERT_TRUE(document.commitGesture());
  drawPen(document, {{0.6, 0.6}, {0.7, 0.65}});
  ASSERT_TRUE(document.commitGesture());
  drawPen(document, {{0.45, 0.05}, {0.48, 0.08}});
  ASSERT_TRUE(document.commitGesture());

  const std::vector<Mark>& drawings = firstPage(document);
  ASSERT_EQ(drawings.size(), 5u);
  // New strokes are added behind the two notes, so they sit at positions 2, 3 and 4 in the order
  // they were drawn.
  EXPECT_EQ(drawings[2].stickyParent, open.identity);
  EXPECT_TRUE(drawing::isNilIdentity(drawings[3].stickyParent)) << "locked note";
  EXPECT_TRUE(drawing::isNilIdentity(drawings[4].stickyParent)) << "outside every note";
}

TEST_F(PageGestures, BeginsAreGuardedAndCheckTheirArguments) {
  DesktopDocument document = documentWith({horizontalPen(1, 0.5)});
  struct Row {
    const char* name;
    std::function<void()> begin;
    const char* message;
  };
  // The document has one page, so index 1 is the first invalid one. The eraser reports a bad page
  // or mode and a radius of zero or NaN with one shared message, but a point outside the page with
  // its own.
  const std::vector<Row> rows = {
      {"drawing page", [&] {
         document.beginDrawingGesture(1, 1, StrokeStyle{}, {0.5, 0.5}, DrawingToolOptions{});
       }, "Invalid drawing page"},
      {"selection page", [&] { document.beginSelectionGesture(1, {0.5, 0.5}, 0, 8, 28); },
       "Invalid selection page"},
      {"eraser page", [&] { document.beginErase(1, {0.5, 0.5}, 0, 5); },
       "Invalid eraser settings"},
      {"eraser mode", [&] { document.beginErase(0, {0.5, 0.5}, 2, 5); },
       "Invalid eraser settings"},
      {"eraser radius 0", [&] { document.beginErase(0, {0.5, 0.5}, 0, 0); },
       "Invalid eraser settings"},
      {"eraser radius NaN", [&] { document.beginErase(0, {0.5, 0.5}, 0, std::nan("")); },
       "Invalid eraser settings"},
      {"eraser point", [&] { document.beginErase(0, {1.5, 0.5}, 0, 5); },
       "Invalid eraser point"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(errorOf(row.begin), row.message);
    // A refused begin must leave no gesture open, or the next row would fail with the message
    // about finishing the current one.
    EXPECT_EQ(document.stateForTesting().gestureOpen, 0);
  }

  // With this stroke left open, other begins, selection changes and edits are refused until it
  // ends.
  drawPen(document, {{0.3, 0.3}, {0.4, 0.4}});
  EXPECT_EQ(errorOf([&] { document.beginErase(0, {0.5, 0.5}, 0, 5); }),
            "Finish current gesture first");
  EXPECT_EQ(errorOf([&] { document.clearSelection(); }), "Finish current gesture first");
  EXPECT_EQ(errorOf([&] { document.requireEditable(DesktopDocument::kCheckAll); }),
            "Finish current gesture first");
  // selectOn writes the selection straight into the state, so it works during a gesture. The token
  // is therefore current, and the open gesture is the only reason for the copy to fail.
  const std::string token = selectOn(document, 0, {identityOf(1)});
  EXPECT_EQ(errorOf([&] { document.copySelection(token); }), "Finish current gesture first");

  document.cancelGesture();
  document.cancelGesture();  // safe when nothing is open
  document.setAccessSuspended(true);
  EXPECT_EQ(errorOf([&] { document.beginErase(0, {0.5, 0.5}, 0, 5); }),
            "Document access suspended");
  // The earlier gesture was cancelled, so this commit would otherwise just return false;
  // suspension is checked before that.
  EXPECT_EQ(errorOf([&] { document.commitGesture(); }), "Document access suspended");
}

TEST_F(PageGestures, TheFirstEraserSweepIsADotAtTheStart) {
  DesktopDocument document = documentWith({horizontalPen(1, 0.5), horizontalPen(2, 0.7)});
  document.beginErase(0, {0.5, 0.5}, 0, 5);
  EXPECT_TRUE(document.eraseGestureActive());
  // Beginning alone already erases: the dot at y 0.5 hits the first stroke, while the second, at
  // 0.7, lies about 158 units lower on the 792-high page and is out of reach of radius 5.
  EXPECT_EQ(identitiesOf(document.erasePreview()), std::set<Uuid>{identityOf(2)});
  EXPECT_EQ(firstPage(document).size(), 2u) << "the catalog waits for the commit";

  // A sweep down the page takes the second stroke too.
  document.updateGesture({0.5, 0.75});
  // The path from y 0.5 to 0.75 crosses the stroke at 0.7, although neither end of the sweep
  // touches it.
  EXPECT_TRUE(document.erasePreview().empty());
  EXPECT_TRUE(document.commitGesture());
  EXPECT_TRUE(firstPage(document).empty());
  EXPECT_FALSE(document.eraseGestureActive());
  // Reading the preview needs an open erase gesture; after the commit it throws instead of
  // returning an empty list.
  EXPECT_EQ(errorOf([&] { document.erasePreview(); }), "No active erase gesture");
}

TEST_F(PageGestures, LockedDrawingsAndTheirNotesAreNeverErased) {
  const Mark plainNote = stickyWithin(1, 0.05, 0.05, 0.95, 0.3);
  Mark lockedNote = stickyWithin(2, 0.05, 0.35, 0.95, 0.6);
  lockedNote.locked = true;
  const Mark holdingNote = stickyWithin(3, 0.05, 0.65, 0.95, 0.95);
  // Only boxes, images and notes can be locked; a locked box shields the note it is on.
  Mark lockedBox = onSticky(textBoxWith(4, "kept"), holdingNote);
  lockedBox.locked = true;
  // From top to bottom the page holds a plain note, a locked note and a note with a locked box on
  // it, each carrying one stroke. The loose stroke at 0.62 lies in the gap between the second
  // note, which ends at 0.6, and the third, which starts at 0.65.
  DesktopDocument document = documentWith({
      plainNote, onSticky(horizontalPen(5, 0.2), plainNote), lockedNote,
      onSticky(horizontalPen(6, 0.5), lockedNote), holdingNote, lockedBox,
      onSticky(horizontalPen(7, 0.8), holdingNote), horizontalPen(8, 0.62)});

  // One sweep down the whole page touches every stroke.
  document.beginErase(0, {0.5, 0.0}, 0, 5);
  document.updateGesture({0.5, 1.0});
  EXPECT_TRUE(document.commitGesture());
  const std::set<Uuid> left = identitiesOf(firstPage(document));
  EXPECT_FALSE(left.contains(identityOf(5))) << "an unlocked stroke on an unlocked note";
  EXPECT_FALSE(left.contains(identityOf(8))) << "a loose stroke";
  // Notes 1 to 3 survive although the sweep crosses them, as does the locked box 4. Stroke 6 is
  // kept by its locked note, and stroke 7 by the locked box that shares its note.
  for (uint8_t kept : {1, 2, 3, 4, 6, 7}) {
    SCOPED_TRACE(kept);
    EXPECT_TRUE(left.contains(identityOf(kept)));
  }
}

TEST_F(PageGestures, PartialEraseCutsAStrokeAndAFailedSweepKeepsTheGesture) {
  DesktopDocument document = documentWith({horizontalPen(1, 0.5)});
  // Mode 1 cuts strokes where mode 0 removes them whole. The start is a tenth of the page above
  // the stroke, about 79 units, so the radius of 5 doesn't reach it.
  document.beginErase(0, {0.5, 0.4}, 1, 5);
  EXPECT_EQ(document.erasePreview().size(), 1u) << "the dot misses the stroke";
  document.updateGesture({0.5, 0.6});
  ASSERT_EQ(document.erasePreview().size(), 2u);
  // The first piece keeps the identity of the stroke it was cut from.
  EXPECT_EQ(document.erasePreview()[0].identity, identityOf(1));

  // A point outside the page is refused without ending the gesture or losing the cut already made,
  // so the commit below still stores both pieces.
  EXPECT_EQ(errorOf([&] { document.updateGesture({0.5, 1.2}); }), "Invalid eraser point");
  EXPECT_TRUE(document.eraseGestureActive());
  EXPECT_EQ(document.erasePreview().size(), 2u);
  EXPECT_TRUE(document.commitGesture());
  EXPECT_EQ(firstPage(document).size(), 2u);
}

TEST_F(PageGestures, StrictPartialEraseStaysWithinTheEditingBudget) {
  // The cut needs one more drawing than the stroke it replaces.
  struct Row {
    const char* name;
    uint32_t others;
    uint32_t mode;
    std::string error;
  };
  // The fillers sit on the second page. With 1998 of them the first page may hold two drawings,
  // just enough for the two pieces; with 1999 it may hold one, and the cut is refused.
  const std::vector<Row> rows = {
      {"strict with room", 1998, drawing::kStrictValidation, "no error"},
      {"strict at the budget", 1999, drawing::kStrictValidation,
       "Partial erase fragment budget reached; use a shorter gesture"},
      {"trusted past the budget", 2500, drawing::kTrustedValidation, "no error"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DesktopDocument document = documentWithPages({{horizontalPen(1, 0.5)}, fillers(row.others)},
                                                 row.mode);
    // This is a reference into the document, so the checks below see the budgets that beginErase
    // fills in.
    const DesktopDocumentState& state = document.stateForTesting();
    EXPECT_EQ(state.eraseDrawingBudget, 0);
    document.beginErase(0, {0.5, 0.4}, 1, 5);
    if (row.mode == drawing::kTrustedValidation) {
      // In trusted mode -1 stands for no limit, which is why 2500 other drawings don't stop the
      // cut.
      EXPECT_EQ(state.eraseDrawingBudget, -1);
      EXPECT_EQ(state.erasePointBudget, -1);
    } else {
      // The budgets are what the other pages leave of 2000 drawings and 200000 points. Each filler
      // has three points, so 1998 of them leave 194006. The stroke being erased is not deducted,
      // because its pieces take its place.
      EXPECT_EQ(state.eraseDrawingBudget, 2000 - int64_t{row.others});
      EXPECT_EQ(state.erasePointBudget, 200000 - 3 * int64_t{row.others});
    }
    EXPECT_EQ(errorOf([&] { document.updateGesture({0.5, 0.6}); }), row.error);
    if (row.error == "no error") {
      EXPECT_EQ(document.erasePreview().size(), 2u);
      EXPECT_TRUE(document.commitGesture());
      EXPECT_EQ(firstPage(document).size(), 2u);
    } else {
      // The refused sweep leaves the stroke whole in the preview and the gesture open, so a
      // shorter sweep could follow.
      EXPECT_EQ(document.erasePreview().size(), 1u);
      EXPECT_TRUE(document.eraseGestureActive());
    }
  }
}

TEST_F(PageGestures, EraserRadiusIsCutToThePage) {
  struct Row {
    PageSize page;
    double radius;
    double expected;
  };
  // A large radius is cut to the page diagonal plus 40, about 1040.9 for 612 by 792. For the 50000
  // square page that sum is about 70750, so the fixed ceiling of 65536 applies instead.
  const std::vector<Row> rows = {
      {{612, 792}, 5, 5},
      {{612, 792}, 1e9, std::hypot(612.0, 792.0) + 40},
      {{50000, 50000}, 1e9, 65536},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.page.width);
    DesktopDocument document = documentWithPages({{}}, drawing::kStrictValidation, row.page);
    document.beginErase(0, {0.5, 0.5}, 0, row.radius);
    EXPECT_DOUBLE_EQ(document.stateForTesting().eraseRadius, row.expected);
  }
}

TEST_F(PageGestures, SelectionGesturesKeepOrRestoreTheSelectionAndItsToken) {
  DesktopDocument document = documentWith({horizontalPen(1, 0.3), horizontalPen(2, 0.7)});
  const std::string before = selectOn(document, 0, {identityOf(1)});
  const Uuid innerToken = document.stateForTesting().selectionToken;

  // A box around the second stroke, cancelled.
  document.beginSelectionGesture(0, {0.1, 0.6}, 0, 8, 28);
  document.updateGesture({0.9, 0.8});
  EXPECT_TRUE(document.selectionGestureActive());
  // Cancelling puts back both the selection and its token, so a caller still holding the old token
  // can go on using it.
  document.cancelGesture();
  EXPECT_FALSE(document.selectionGestureActive());
  EXPECT_EQ(document.currentSelectionToken(), before);
  EXPECT_EQ(document.stateForTesting().selection.selected, drawing::IdentitySet{identityOf(1)});

  // The same box, committed: the second stroke is selected under a new token, nothing moved.
  const uint64_t revision = document.catalog().revision();
  document.beginSelectionGesture(0, {0.1, 0.6}, 0, 8, 28);
  document.updateGesture({0.9, 0.8});
  // The result tells whether the catalog changed, not whether the selection did, so a commit that
  // only selects returns false.
  EXPECT_FALSE(document.commitGesture());
  EXPECT_EQ(document.catalog().revision(), revision);
  EXPECT_EQ(document.stateForTesting().selection.selected, drawing::IdentitySet{identityOf(2)});
  EXPECT_NE(document.stateForTesting().selectionToken, innerToken);
  // The selection kept for a cancel is dropped once the gesture commits.
  EXPECT_FALSE(document.stateForTesting().savedSelection.has_value());

  // Dragging the selection moves the stroke once the gesture commits.
  const std::string selected = document.currentSelectionToken();
  // The gesture starts on the selected stroke, so it drags the selection instead of drawing a new
  // box.
  document.beginSelectionGesture(0, {0.5, 0.7}, 0, 8, 28);
  document.updateGesture({0.5, 0.8});
  // The catalog still holds exactly 0.7 during the drag. After the commit the value comes from
  // adding an offset, so it is compared with a tolerance.
  EXPECT_EQ(firstPage(document)[1].points[0].y, 0.7);
  EXPECT_TRUE(document.commitGesture());
  EXPECT_NEAR(firstPage(document)[1].points[0].y, 0.8, 1e-9);
  EXPECT_NE(document.currentSelectionToken(), selected);
}

// A page is published by moving the drawing session's list into it: every later edit loads
// the page again, and the history costs what it costs a catalog given copies of the same pages
// (the moved list and its drawings may hold spare room that the copies lack). A stroke on the
// page it was loaded from skips comparing the drawings it leaves alone and checks only the
// ones it adds; the page it publishes is the one sealing the whole list gives.
TEST_F(PageGestures, EditsAfterAPublishedPageStartFromTheCatalogAndCostWhatCopiesCost) {
  for (const uint32_t mode : {drawing::kStrictValidation, drawing::kTrustedValidation}) {
    SCOPED_TRACE(mode);
    DesktopDocument document = documentWithPages({fillers(40)}, mode);
    // The twin gets the same results as copied lists and repeats each undo and redo. It serves as
    // the reference for contents, history cost and position.
    drawing::PageCatalog twin = document.catalog();
    const Uuid page = twin.pages()[0]->identity;
    const auto select = [&](std::vector<size_t> positions) {
      std::vector<Uuid> identities;
      // Positions are looked up when the edit runs, not when the table is built, so they refer to
      // the page as the earlier rows left it.
      for (size_t at : positions) identities.push_back(firstPage(document).at(at).identity);
      return selectOn(document, 0, identities);
    };
    const auto stroke = [&](std::vector<Point> points) {
      drawPen(document, points);
      return document.commitGesture();
    };
    drawing::SelectionStyleEdit wider;
    wider.width = 4;
    // The flag marks the width as a field to change.
    wider.setWidth = true;
    struct Edit {
      const char* name;
      std::function<bool()> run;
      size_t drawings;  // on the page afterwards
    };
    // The rows form one chain and must keep their order. From 40 fillers the count goes to 41 and
    // 42 with two strokes, back and forth with undo and redo, and later from 43 to 46 with the
    // three duplicates. Position 40 there is the first stroke drawn, as the fillers take 0 to 39.
    const std::vector<Edit> edits = {
        {"stroke", [&] { return stroke({{0.2, 0.3}, {0.5, 0.32}, {0.8, 0.3}}); }, 41},
        {"stroke on the stroke",
         [&] { return stroke({{0.2, 0.35}, {0.5, 0.37}}); }, 42},
        {"undo the stroke", [&] { return document.undo(); }, 41},
        {"redo the stroke", [&] { return document.redo(); }, 42},
        {"stroke after the redo",
         [&] { return stroke({{0.6, 0.35}, {0.7, 0.37}}); }, 43},
        {"duplicate three", [&] { return document.applySelectionAction(select({0, 1, 40}), 1); },
         46},
        {"restyle", [&] { return document.setSelectionStyle(select({2, 3, 4}), wider); }, 46},
        {"stroke after the restyle",
         [&] { return stroke({{0.2, 0.7}, {0.5, 0.72}}); }, 47},
        {"delete", [&] { return document.applySelectionAction(select({5, 6}), 0); }, 45},
        {"bring to front", [&] { return document.applySelectionAction(select({7}), 2); }, 45},
        {"partial erase",
         [&] {
           // The sweep crosses strokes drawn earlier in the chain and leaves two more drawings
           // than before, 47 instead of 45. The undo after it takes the whole gesture back in one
           // step.
           document.beginErase(0, {0.5, 0.25}, 1, 5);
           document.updateGesture({0.5, 0.4});
           return document.commitGesture();
         },
         47},
        {"undo", [&] { return document.undo(); }, 45},
        {"stroke after the undo",
         [&] { return stroke({{0.3, 0.6}, {0.4, 0.62}}); }, 46},
    };
    for (const Edit& edit : edits) {
      SCOPED_TRACE(edit.name);
      // A failed edit stops the test here, since the later rows count on its result.
      ASSERT_TRUE(edit.run());
      const std::string_view name = edit.name;
      // The row's name decides how the twin follows, so a row that undoes or redoes has to begin
      // with that word. Names such as "stroke after the undo" don't match and take the copying
      // branch.
      if (name.starts_with("undo")) {
        twin.undo();
      } else if (name.starts_with("redo")) {
        twin.redo();
      } else {
        // The explicit copy gives the twin a list of its own, without spare room left over from
        // the session's list.
        twin.replacePageDrawings(page, std::vector<Mark>(firstPage(document)));
      }
      EXPECT_EQ(firstPage(document).size(), edit.drawings);
      EXPECT_TRUE(drawing::sameDrawings(firstPage(document), twin.pages()[0]->drawings));
      const drawing::CatalogPage& published = *document.catalog().pages()[0];
      // The published drawings are put on the twin's page and sealed again as a whole. Bounds,
      // file bytes and totals must match, which shows that checking only the added drawings lost
      // nothing.
      drawing::CatalogPage resealed = *twin.pages()[0];
      resealed.drawings = published.drawings;
      const drawing::SharedPage whole = drawing::sealCatalogPage(std::move(resealed), mode);
      ASSERT_EQ(whole->drawings.size(), published.drawings.size());
      for (size_t i = 0; i < whole->drawings.size(); ++i) {
        EXPECT_TRUE(drawing::sameDrawing(published.drawings[i], whole->drawings[i])) << i;
        EXPECT_EQ(published.drawings[i].bounds, whole->drawings[i].bounds) << i;
      }
      EXPECT_EQ(published.fileBytes, whole->fileBytes);
      // Both totals are optional, so they have to be present before the lines below read them.
      ASSERT_TRUE(published.loadedTotals && whole->loadedTotals);
      EXPECT_EQ(published.loadedTotals->contentBytes, whole->loadedTotals->contentBytes);
      EXPECT_EQ(published.loadedTotals->points, whole->loadedTotals->points);
      EXPECT_EQ(published.loadedTotals->historyBytes, whole->loadedTotals->historyBytes);
      // Equal bytes, length and position after each row mean that the history grew by the same
      // steps in both catalogs.
      EXPECT_EQ(document.catalog().historyBytes(), twin.historyBytes());
      EXPECT_EQ(document.catalog().history().size(), twin.history().size());
      EXPECT_EQ(document.catalog().position(), twin.position());
    }
  }
}

// A refused commit has already handed the session's list over; the next edit starts from the
// page the catalog still holds.
TEST_F(PageGestures, AnEditAfterARefusedCommitStartsFromTheCatalogsPage) {
  // The page is filled to the shared limit of 2000 drawings, so one more stroke can still be drawn
  // but not committed.
  DesktopDocument document = documentWithPages({fillers(2000)});
  drawPen(document, {{0.2, 0.3}, {0.5, 0.32}});
  EXPECT_EQ(errorOf([&] { document.commitGesture(); }),
            "Desktop annotations exceed the shared editing budget");
  ASSERT_EQ(firstPage(document).size(), 2000u);

  // The fillers are made from serial numbers alone, so a second call gives the same identities,
  // and the one at index 10 is fillerPen(10).
  std::vector<Mark> kept = fillers(2000);
  kept.erase(kept.begin() + 10);
  // Deleting one filler succeeds only if the refused stroke left nothing behind. It brings the
  // page to 1999, which makes room for exactly one stroke.
  EXPECT_TRUE(document.applySelectionAction(selectOn(document, 0, {fillerPen(10).identity}), 0));
  EXPECT_EQ(identitiesOf(firstPage(document)), identitiesOf(kept));
  drawPen(document, {{0.2, 0.3}, {0.5, 0.32}});
  EXPECT_TRUE(document.commitGesture());
  // Landing exactly on the limit is allowed; only going past it is refused.
  EXPECT_EQ(firstPage(document).size(), 2000u);
}

}  // namespace
}  // namespace quillary::desktop::testing
