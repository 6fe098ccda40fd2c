/*
 * Checks the actions that work on selected drawings: delete, duplicate, restack, group, lock,
 * flip, change of sticky paper, and the lookup of an image to crop. Tests build a page of drawings
 * with known identities, select some, and pass the resulting token with an action code or a paper.
 * The token ties a call to one selection at one catalog revision, so it is read again after an
 * edit before the next call. Refused calls are checked to leave the catalog, its history and the
 * token as they were.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "desktop/error.h"
#include "desktop/uuid.h"
#include "document/tests/editing_test_support.h"

namespace quillary::desktop::testing {
namespace {

using drawing::testing::storedImage;
using drawing::testing::storedStickyNote;

class SelectionActions : public DocumentTest {};

// Seeds for identityOf, kept distinct so that each drawing can be found again by identity after an
// edit has reordered or replaced the list.
constexpr uint8_t kNote = 20;
constexpr uint8_t kNoteBox = 21;
constexpr uint8_t kNotePen = 22;
constexpr uint8_t kImage = 30;
constexpr uint8_t kSecondImage = 31;
constexpr uint8_t kPen = 40;

// Corners run from the top left through top right and bottom right to bottom left, and the flip
// and crop tests depend on that order. Points and bounds are both overwritten because the stored
// image brings its own, and the two must describe the same box.
Mark imageAt(uint8_t seed, double left, double top, double right, double bottom) {
  Mark image = withIdentity(storedImage(), seed);
  image.points = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
  image.bounds = {left, top, right, bottom};
  return image;
}

// This records just the parent's identity; the note itself has to be placed on the same page for
// the two to form a family.
Mark onNote(Mark mark) {
  mark.stickyParent = identityOf(kNote);
  return mark;
}

// A note over (0.2, 0.2)-(0.6, 0.5) with a text box and a pen stroke written on it, then an
// image and a pen stroke of their own.
std::vector<Mark> mixedPage() {
  Mark box = onNote(textBoxWith(kNoteBox, "on the note"));
  box.points = {{0.25, 0.25}, {0.5, 0.25}, {0.5, 0.35}, {0.25, 0.35}};
  box.bounds = {0.25, 0.25, 0.5, 0.35};
  // The order is the stacking order and tests rely on it: the text box is at index 1, and after
  // the note's family is deleted the image and the last pen remain, in that order.
  return {storedStickyNote(identityOf(kNote)), std::move(box),
          onNote(pointPen(kNotePen, {{0.3, 0.4}, {0.4, 0.45}})),
          imageAt(kImage, 0.65, 0.6, 0.9, 0.8), pointPen(kPen, {{0.05, 0.9}, {0.1, 0.95}})};
}

// Looks on page 0 alone. The result refers into the catalog's own list, so callers copy what they
// need before the next edit. A missing drawing throws, since a reference has to be returned and
// there is none to give.
const Mark& drawingOf(DesktopDocument& document, uint8_t seed) {
  const std::vector<Mark>& drawings = document.catalog().pages()[0]->drawings;
  const auto found = std::find_if(drawings.begin(), drawings.end(),
                                  [&](const Mark& m) { return m.identity == identityOf(seed); });
  if (found == drawings.end()) throw Error("test drawing missing");
  return *found;
}

// What a failed action must leave as it was.
struct Untouched {
  // The address is kept, not a copy, so putting another catalog object in its place counts as a
  // change even when its contents are equal.
  const drawing::PageCatalog* catalog;
  uint64_t revision;
  size_t history;
  std::string token;
};

Untouched observe(DesktopDocument& document) {
  return {&document.catalog(), document.catalog().revision(), document.catalog().history().size(),
          document.currentSelectionToken()};
}

void expectUntouched(DesktopDocument& document, const Untouched& before) {
  EXPECT_EQ(&document.catalog(), before.catalog);
  EXPECT_EQ(document.catalog().revision(), before.revision);
  EXPECT_EQ(document.catalog().history().size(), before.history);
  EXPECT_EQ(document.currentSelectionToken(), before.token);
}

TEST_F(SelectionActions, TokensCodesAndAVanishedSelection) {
  DesktopDocument document = documentWith(mixedPage());
  const std::string first = selectOn(document, 0, {identityOf(kPen)});
  const std::string second = selectOn(document, 0, {identityOf(kImage)});
  // Code 0 deletes and is valid, so these two refusals come from the token: the first went stale
  // when the second selection was made, and an empty one is never accepted. Code 12 is the first
  // past the known range of 0 to 11 and is tried with a good token.
  EXPECT_EQ(errorOf([&] { document.applySelectionAction(first, 0); }), "Selection changed");
  EXPECT_EQ(errorOf([&] { document.applySelectionAction("", 0); }), "Selection changed");
  EXPECT_EQ(errorOf([&] { document.applySelectionAction(second, 12); }),
            "Invalid selection action");
  EXPECT_EQ(document.catalog().revision(), 0u);

  // A selection whose page has gone (a catalog adopted whole) still has a token but no
  // drawings: every action is a no-op, and an unknown code is still refused.
  document.stateForTesting().selectionPageId = randomUuid();
  const std::string orphan = document.currentSelectionToken();
  ASSERT_FALSE(orphan.empty());
  // Even codes that refuse a wrong kind of drawing, such as lock or flip, return false here
  // instead of throwing.
  for (uint32_t code = 0; code <= 11; ++code) {
    SCOPED_TRACE(code);
    EXPECT_FALSE(document.applySelectionAction(orphan, code));
  }
  EXPECT_EQ(errorOf([&] { document.applySelectionAction(orphan, 12); }),
            "Invalid selection action");
  EXPECT_EQ(document.catalog().revision(), 0u);
  EXPECT_EQ(document.catalog().pages()[0]->drawings.size(), 5u);
}

TEST_F(SelectionActions, DeletePublishesOnePageAndTheSelectionEmpties) {
  DesktopDocument document = documentWith(mixedPage());
  const std::string token = selectOn(document, 0, {identityOf(kNote)});
  // The note brings its content along.
  ASSERT_EQ(document.selectionFrame().style.count, 3u);
  // Read before the action because the check is relative: deleting three drawings has to count as
  // one edit and one history entry, so that a single undo brings them back.
  const uint64_t edits = document.changeStamp().first;
  EXPECT_TRUE(document.applySelectionAction(token, 0));
  const std::vector<Mark>& left = document.catalog().pages()[0]->drawings;
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].identity, identityOf(kImage));
  EXPECT_EQ(left[1].identity, identityOf(kPen));
  EXPECT_EQ(document.changeStamp().first, edits + 1);
  EXPECT_EQ(document.catalog().history().size(), 1u);
  EXPECT_EQ(document.selectionFrame().style.count, 0u);
  EXPECT_TRUE(document.currentSelectionToken().empty());
}

TEST_F(SelectionActions, LockingFollowsKindsAndStickyFamilies) {
  {
    SCOPED_TRACE("a note with its content");
    DesktopDocument document = documentWith(mixedPage());
    const std::string token = selectOn(document, 0, {identityOf(kNote)});
    EXPECT_TRUE(document.applySelectionAction(token, 8));
    // The lock is stored on the note alone. Its text box and pen stay unlocked although they
    // belong to the selection, and anyLocked reports that at least one member is locked.
    EXPECT_TRUE(drawingOf(document, kNote).locked);
    EXPECT_FALSE(drawingOf(document, kNoteBox).locked);
    EXPECT_FALSE(drawingOf(document, kNotePen).locked);
    EXPECT_TRUE(document.selectionFrame().style.anyLocked);

    // Locked now: only unlocking is allowed, and it clears the lock again.
    const std::string locked = document.currentSelectionToken();
    // Code 8 locks and code 2 restacks; both are refused while the selection holds a lock. As
    // refusals keep the token, the same one still serves for the unlock with code 9.
    const Untouched before = observe(document);
    EXPECT_EQ(errorOf([&] { document.applySelectionAction(locked, 8); }),
              "Unlock the selection before editing it");
    EXPECT_EQ(errorOf([&] { document.applySelectionAction(locked, 2); }),
              "Unlock the selection before editing it");
    expectUntouched(document, before);
    EXPECT_TRUE(document.applySelectionAction(locked, 9));
    EXPECT_FALSE(drawingOf(document, kNote).locked);
  }
  {
    SCOPED_TRACE("ink refuses, and the refusal after loading the page leaves no trace");
    DesktopDocument document = documentWith(mixedPage());
    // The image could be locked by itself, but the pen cannot, and one unsupported member refuses
    // the whole action. The image must not be left locked by a half-finished pass.
    const std::string token = selectOn(document, 0, {identityOf(kImage), identityOf(kPen)});
    const Untouched before = observe(document);
    EXPECT_EQ(errorOf([&] { document.applySelectionAction(token, 8); }),
              "This drawing does not support locking");
    expectUntouched(document, before);
    EXPECT_FALSE(drawingOf(document, kImage).locked);
  }
  {
    SCOPED_TRACE("an image locks alone");
    DesktopDocument document = documentWith(mixedPage());
    const std::string token = selectOn(document, 0, {identityOf(kImage)});
    EXPECT_TRUE(document.applySelectionAction(token, 8));
    EXPECT_TRUE(drawingOf(document, kImage).locked);
    // A locked image is still selected but no longer counts as editable.
    EXPECT_FALSE(document.selectionFrame().imageEditable);
  }
}

TEST_F(SelectionActions, DuplicatesLandOffsetAndStayOnThePage) {
  struct Row {
    const char* name;
    double left, top, right, bottom;
    double centreX, centreY;  // of the copy
  };
  // A 612 × 792 page: 12 points are 1/51 across and 1/66 down.
  const std::vector<Row> rows = {
      {"mid page", 0.4, 0.4, 0.5, 0.5, 0.45 + 1.0 / 51, 0.45 + 1.0 / 66},
      // The centre clamps to the corner and the copy is kept whole on the page.
      {"bottom right", 0.96, 0.97, 1.0, 1.0, 0.98, 0.985},
  };
  // In the corner row the image centre is (0.98, 0.985) and the offset would take it to about
  // (0.9996, 1.0002). Keeping the whole 0.04 by 0.03 copy on the page brings its centre back to
  // (0.98, 0.985), so it lies exactly over the original.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DesktopDocument document = documentWith({imageAt(kImage, row.left, row.top, row.right,
                                                     row.bottom)});
    const std::string token = selectOn(document, 0, {identityOf(kImage)});
    EXPECT_TRUE(document.applySelectionAction(token, 1));
    const std::vector<Mark>& drawings = document.catalog().pages()[0]->drawings;
    ASSERT_EQ(drawings.size(), 2u);
    // The copy is placed directly above its original in the list and has an identity of its own;
    // the original keeps its points.
    const Mark& copy = drawings[1];
    EXPECT_NE(copy.identity, identityOf(kImage));
    EXPECT_EQ(drawings[0].points, imageAt(kImage, row.left, row.top, row.right, row.bottom).points);
    EXPECT_NEAR((copy.bounds[0] + copy.bounds[2]) / 2, row.centreX, 1e-9);
    EXPECT_NEAR((copy.bounds[1] + copy.bounds[3]) / 2, row.centreY, 1e-9);
    EXPECT_GE(copy.bounds[0], 0.0);
    EXPECT_LE(copy.bounds[2], 1.0);
    EXPECT_LE(copy.bounds[3], 1.0);
    // The selection moves to the copy, so a following action works on the new drawing and not on
    // the original.
    const auto& selected = document.stateForTesting().selection.selected;
    EXPECT_EQ(selected, drawing::IdentitySet{copy.identity});
  }
}

TEST_F(SelectionActions, FlipsOneImageAndTwiceRestoresIt) {
  DesktopDocument document =
      documentWith({imageAt(kImage, 0.1, 0.1, 0.4, 0.3), imageAt(kSecondImage, 0.5, 0.5, 0.7, 0.7),
                    pointPen(kPen, {{0.8, 0.8}, {0.9, 0.85}})});
  // Copied by value, because the flip replaces the drawing that drawingOf refers to.
  const std::vector<Point> original = drawingOf(document, kImage).points;
  std::string token = selectOn(document, 0, {identityOf(kImage)});
  EXPECT_TRUE(document.applySelectionAction(token, 10));
  const std::vector<Point> flipped = drawingOf(document, kImage).points;
  EXPECT_NE(flipped, original);
  // Code 10 mirrors left to right, so the first corner takes the old top right. Code 11 mirrors
  // top to bottom, so it takes the old bottom left, index 3. Equality is exact, which means corner
  // values must come back without rounding.
  EXPECT_EQ(flipped[0], original[1]);
  token = document.currentSelectionToken();
  EXPECT_TRUE(document.applySelectionAction(token, 10));
  EXPECT_EQ(drawingOf(document, kImage).points, original);
  token = document.currentSelectionToken();
  EXPECT_TRUE(document.applySelectionAction(token, 11));
  EXPECT_EQ(drawingOf(document, kImage).points[0], original[3]);

  // Two images and a lone pen are refused with different messages: the first is about the number
  // selected, the second about the kind.
  token = selectOn(document, 0, {identityOf(kImage), identityOf(kSecondImage)});
  EXPECT_EQ(errorOf([&] { document.applySelectionAction(token, 10); }),
            "Select one editable image to flip");
  token = selectOn(document, 0, {identityOf(kPen)});
  const Untouched before = observe(document);
  EXPECT_EQ(errorOf([&] { document.applySelectionAction(token, 11); }),
            "Select an unlocked image to flip");
  expectUntouched(document, before);
}

// Pens A B C D bottom to top.
std::string orderOn(DesktopDocument& document) {
  std::string letters;
  for (const Mark& mark : document.catalog().pages()[0]->drawings) {
    // The seed is the first byte of the identity, and here the seeds are the letters themselves,
    // so the list can be read back as text.
    letters.push_back(static_cast<char>(mark.identity[0]));
  }
  return letters;
}

TEST_F(SelectionActions, StackingAndGroupingRunTheSessionOperations) {
  struct Row {
    const char* selected;
    uint32_t action;
    const char* order;  // after; equal to "ABCD" means nothing changed
  };
  const std::vector<Row> rows = {
      {"B", 2, "ACDB"}, {"C", 3, "CABD"}, {"B", 4, "ACBD"}, {"C", 5, "ACBD"},
      {"D", 2, "ABCD"}, {"A", 3, "ABCD"}, {"D", 4, "ABCD"}, {"A", 5, "ABCD"},
  };
  // Code 2 moves to the top, 3 to the bottom, 4 one place up and 5 one place down. B with code 2
  // turns ABCD into ACDB. A drawing already at the end it is sent to gives false and no history
  // entry.
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.selected) + " action " + std::to_string(row.action));
    std::vector<Mark> pens;
    for (char letter : std::string("ABCD")) {
      // The pens start 0.2 apart and are 0.05 wide, so none overlap: one step up or down is a step
      // in the list and needs no overlapping neighbour.
      const double x = 0.1 + 0.2 * (letter - 'A');
      pens.push_back(pointPen(static_cast<uint8_t>(letter), {{x, 0.1}, {x + 0.05, 0.15}}));
    }
    DesktopDocument document = documentWith(std::move(pens));
    std::vector<Uuid> ids;
    for (char letter : std::string(row.selected)) ids.push_back(identityOf(letter));
    const std::string token = selectOn(document, 0, ids);
    const bool moves = std::string(row.order) != "ABCD";
    EXPECT_EQ(document.applySelectionAction(token, row.action), moves);
    EXPECT_EQ(orderOn(document), row.order);
    EXPECT_EQ(document.catalog().history().size(), moves ? 1u : 0u);
    EXPECT_EQ(document.selectionFrame().style.count, ids.size());
  }

  DesktopDocument document = documentWith(mixedPage());
  std::string token = selectOn(document, 0, {identityOf(kImage), identityOf(kPen)});
  EXPECT_TRUE(document.applySelectionAction(token, 6));
  // Grouped drawings share one non-nil identity, and a nil one means no group. Ungrouping has to
  // reset it on both members.
  const Uuid group = drawingOf(document, kImage).group;
  EXPECT_FALSE(drawing::isNilIdentity(group));
  EXPECT_EQ(drawingOf(document, kPen).group, group);
  EXPECT_TRUE(document.selectionFrame().style.canUngroup);
  token = document.currentSelectionToken();
  EXPECT_TRUE(document.applySelectionAction(token, 7));
  EXPECT_TRUE(drawing::isNilIdentity(drawingOf(document, kImage).group));
  EXPECT_TRUE(drawing::isNilIdentity(drawingOf(document, kPen).group));
}

drawing::PaperTemplate dottedPaper() {
  drawing::PaperTemplate paper;
  paper.kind = drawing::kDottedPaper;
  paper.spacing = 16;
  paper.margin = 8;
  paper.lineWidth = 4;
  paper.background = {0.9, 1, 0.9};
  paper.line = {0.684, 0.76, 0.684};
  return paper;
}

TEST_F(SelectionActions, StickyPaperChangesOneFamilyOnly) {
  DesktopDocument document = documentWith(mixedPage());
  std::string token = selectOn(document, 0, {identityOf(kNote)});
  const drawing::PaperTemplate current = drawingOf(document, kNote).stickyPaper;
  const PageSize size = drawingOf(document, kNote).stickyPaperSize;

  // Setting the paper the note already has returns false and records nothing, so the token stays
  // good for the real change that follows.
  EXPECT_FALSE(document.setStickyPaper(token, current));
  EXPECT_EQ(document.catalog().history().size(), 0u);
  EXPECT_EQ(document.changeStamp().first, 0u);

  EXPECT_TRUE(document.setStickyPaper(token, dottedPaper()));
  EXPECT_EQ(drawingOf(document, kNote).stickyPaper, dottedPaper());
  // The change replaces the paper template only; the size of the sticky paper is kept.
  EXPECT_EQ(drawingOf(document, kNote).stickyPaperSize, size);
  EXPECT_EQ(document.catalog().history().size(), 1u);
  EXPECT_EQ(document.selectionFrame().stickyPaper, dottedPaper());

  // The note with an unrelated drawing, and content selected without its note.
  token = selectOn(document, 0, {identityOf(kNote), identityOf(kPen)});
  EXPECT_EQ(errorOf([&] { document.setStickyPaper(token, current); }),
            "Select one sticky family to change its paper");
  token = selectOn(document, 0, {identityOf(kPen)});
  // Written straight into the state so that the text box is selected without its note. The token
  // depends on the selected set and therefore has to be read again.
  document.stateForTesting().selection.selected = {identityOf(kNoteBox)};
  token = document.currentSelectionToken();
  EXPECT_EQ(errorOf([&] { document.setStickyPaper(token, current); }),
            "Select one sticky family to change its paper");
}

TEST_F(SelectionActions, StickyPaperRefusesLockedContent) {
  std::vector<Mark> page = mixedPage();
  // The note itself stays unlocked. Selecting it brings its content along, and one locked member
  // of the family is enough to refuse the new paper.
  page[1].locked = true;  // the text box on the note
  DesktopDocument document = documentWith(std::move(page));
  const std::string token = selectOn(document, 0, {identityOf(kNote)});
  const Untouched before = observe(document);
  EXPECT_EQ(errorOf([&] { document.setStickyPaper(token, dottedPaper()); }),
            "Unlock sticky content before changing its paper");
  expectUntouched(document, before);
}

TEST_F(SelectionActions, CropTargetOfOneUnlockedImage) {
  std::vector<Mark> drawings = mixedPage();
  Mark locked = imageAt(kSecondImage, 0.05, 0.55, 0.15, 0.65);
  locked.locked = true;
  drawings.push_back(std::move(locked));
  DesktopDocument document = documentWith(std::move(drawings), 2);
  std::string token = selectOn(document, 0, {identityOf(kImage)});
  const ImageCropTarget target = document.selectedImageCrop(token);
  EXPECT_EQ(target.pageIndex, 0u);
  EXPECT_EQ(target.pageIdentity, document.catalog().pages()[0]->identity);
  EXPECT_EQ(target.imageIdentity, identityOf(kImage));
  // The first element names its type because std::array wraps a plain array: a bare brace in that
  // place would be taken as opening the inner array.
  const std::array<Point, 4> corners{Point{0.65, 0.6}, {0.9, 0.6}, {0.9, 0.8}, {0.65, 0.8}};
  EXPECT_EQ(target.corners, corners);
  // Looking up the crop target is a read and must not raise the revision.
  EXPECT_EQ(document.catalog().revision(), 0u);

  // A locked image, an image together with a pen, and a pen alone are refused with the same
  // message.
  for (const std::vector<Uuid>& ids :
       {std::vector<Uuid>{identityOf(kSecondImage)}, {identityOf(kImage), identityOf(kPen)},
        {identityOf(kPen)}}) {
    token = selectOn(document, 0, ids);
    EXPECT_EQ(errorOf([&] { document.selectedImageCrop(token); }),
              "Select an unlocked image to crop");
  }
}

}  // namespace
}  // namespace quillary::desktop::testing
