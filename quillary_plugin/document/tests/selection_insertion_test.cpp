/*
 * Checks how new drawings enter a page, as images, sticky notes or pasted copies, and how the
 * selection they leave behind is then copied, restyled, cropped or cleared. Inserting selects the
 * new drawing, and later calls pass the current selection token to show that they mean that
 * selection. Images and notes also take the catalog revision the caller last saw, and are refused
 * when it is out of date. Positions are fractions of the page, while paper and page sizes are in
 * points.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "desktop/error.h"
#include "document/tests/editing_test_support.h"
#include "drawing/formats/drawing_clipboard.h"

namespace quillary::desktop::testing {
namespace {

using drawing::PageCatalog;
using drawing::testing::ruledPaper;

class SelectionAndInsertion : public DocumentTest {};

std::shared_ptr<const ImageAsset> solidImage(uint32_t width, uint32_t height) {
  // The widening to size_t comes first, so the byte count is multiplied in that type and not in 32
  // bits. Each pixel has four bytes, and alpha is 200 like the colours.
  const std::vector<uint8_t> rgba(size_t{width} * height * 4, 200);
  return ImageAsset::encode(width, height, rgba, 0);
}

// Expects exactly one selected drawing on a page that has drawings. The checks are the non-fatal
// kind, because fatal GoogleTest assertions work only in functions that return void. The reference
// points into the catalog and should not be used after another edit.
const Mark& selectedOnly(DesktopDocument& document) {
  const std::vector<Mark>& drawings =
      document.catalog().pages()[document.selectionFrame().pageIndex]->drawings;
  const auto& selected = document.stateForTesting().selection.selected;
  EXPECT_EQ(selected.size(), 1u);
  for (const Mark& mark : drawings) {
    if (mark.identity == *selected.begin()) return mark;
  }
  ADD_FAILURE() << "selected drawing missing";
  return drawings.front();
}

void expectCorners(const Mark& mark, double left, double top, double right, double bottom) {
  // The fatal check guards the indexing below. It leaves this helper only; the calling test
  // carries on.
  ASSERT_EQ(mark.points.size(), 4u);
  const std::array<Point, 4> expected{Point{left, top}, {right, top}, {right, bottom},
                                      {left, bottom}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(mark.points[i].x, expected[i].x, 1e-9);
    EXPECT_NEAR(mark.points[i].y, expected[i].y, 1e-9);
  }
}

StickySpec stickyOf(double width, double height) {
  return StickySpec{ruledPaper(), PageSize{width, height}};
}

// Images are scaled up or down to fit 240 by 480 points. The 10 by 10 square becomes 240 by 240,
// which is 0.4 of the width and 0.3 of the height. The 100 by 1000 image is held by its height and
// becomes 48 by 480, or 0.08 by 0.6. Near the right edge the box would span 0.79 to 1.19, so it is
// shifted left to 0.6 to 1.0 with its size unchanged.
TEST_F(SelectionAndInsertion, ImagesAreSizedByThePageAndKeptOnIt) {
  struct Row {
    const char* name;
    uint32_t width, height;
    Point centre;
    double left, top, right, bottom;
  };
  // A 600 × 800 page: at most 240 points wide and 480 high.
  const std::vector<Row> rows = {
      {"square", 10, 10, {0.5, 0.5}, 0.3, 0.35, 0.7, 0.65},
      {"tall", 100, 1000, {0.5, 0.5}, 0.46, 0.2, 0.54, 0.8},
      {"near the right edge", 10, 10, {0.99, 0.5}, 0.6, 0.35, 1.0, 0.65},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DesktopDocument document = documentWith({}, 1, {600, 800});
    const Uuid oldToken = document.stateForTesting().selectionToken;
    // The last argument is the revision the caller expects; a fresh document is at 0, and the
    // insertion takes it to 1.
    EXPECT_TRUE(document.insertImage(0, solidImage(row.width, row.height), row.centre, 0));
    const Mark& image = selectedOnly(document);
    expectCorners(image, row.left, row.top, row.right, row.bottom);
    EXPECT_EQ(image.crop, (std::array<double, 4>{0, 0, 1, 1}));
    EXPECT_FALSE(image.locked);
    EXPECT_EQ(document.changeStamp().first, 1u);
    EXPECT_EQ(document.catalog().revision(), 1u);
    // An insertion renews the stored selection token itself, unlike a paste, which leaves it as it
    // was.
    EXPECT_NE(document.stateForTesting().selectionToken, oldToken);
    const SelectionSummary summary = document.selectionFrame();
    EXPECT_EQ(summary.style.count, 1u);
    EXPECT_TRUE(summary.imageEditable);
    EXPECT_TRUE(summary.lockable);
    EXPECT_FALSE(summary.textEditable);
    EXPECT_FALSE(summary.token.empty());
  }
}

TEST_F(SelectionAndInsertion, StaleOrInvalidInsertionsChangeNothing) {
  DesktopDocument document = documentWith({}, 1, {600, 800});
  ASSERT_TRUE(document.insertImage(0, solidImage(4, 4), {0.5, 0.5}, 0));
  // A copy, so that the rows are compared with the state before them and not with the live
  // catalog.
  const PageCatalog before = document.catalog();
  const std::string token = document.currentSelectionToken();
  const double nan = std::nan("");
  // The document is at revision 1 with a single page. That makes revision 0 stale and page 1
  // absent, and both count as a changed target. The other rows keep the target valid and spoil one
  // thing, such as a null image, a centre outside the page or one that is not a number. The last
  // payload is 16 MiB plus one byte.
  const std::vector<std::pair<std::function<void()>, std::string>> rows = {
      {[&] { document.insertImage(0, solidImage(4, 4), {0.5, 0.5}, 0); }, "Image target changed"},
      {[&] { document.insertImage(1, solidImage(4, 4), {0.5, 0.5}, 1); }, "Image target changed"},
      {[&] { document.insertImage(0, nullptr, {0.5, 0.5}, 1); }, "Invalid image insertion"},
      {[&] { document.insertImage(0, solidImage(4, 4), {1.5, 0.5}, 1); },
       "Invalid image insertion"},
      {[&] { document.insertStickyNote(0, stickyOf(200, 150), {0.5, 0.5}, 0); },
       "Sticky insertion target changed"},
      {[&] { document.insertStickyNote(1, stickyOf(200, 150), {0.5, 0.5}, 1); },
       "Sticky insertion target changed"},
      {[&] { document.insertStickyNote(0, stickyOf(200, 150), {nan, 0.5}, 1); },
       "Invalid sticky insertion center"},
      {[&] { document.pasteDrawings(1, std::vector<uint8_t>{1}, {0.5, 0.5}); },
       "Invalid drawing paste"},
      {[&] { document.pasteDrawings(0, {}, {0.5, 0.5}); }, "Invalid drawing paste"},
      {[&] { document.pasteDrawings(0, std::vector<uint8_t>(16777217), {0.5, 0.5}); },
       "Invalid drawing paste"},
  };
  // The rows share one document, so a call that changed something would also upset the rows after
  // it; hence the full check after each.
  for (const auto& [call, error] : rows) {
    SCOPED_TRACE(error);
    EXPECT_EQ(errorOf(call), error);
    EXPECT_EQ(document.catalog().revision(), before.revision());
    EXPECT_EQ(document.catalog().pages(), before.pages());
    EXPECT_EQ(document.currentSelectionToken(), token);
  }
  EXPECT_EQ(document.changeStamp().first, 1u);
}

TEST_F(SelectionAndInsertion, StickyNotesKeepTheirPaperUnlessTooLarge) {
  struct Row {
    const char* name;
    StickySpec spec;
    double width, height;  // normalized
  };
  // Paper of 200 by 150 points keeps its size and is not enlarged as an image would be. Paper of
  // 720 by 400 is halved to 360 by 200, which on this page is 0.6 by 0.25.
  const std::vector<Row> rows = {
      {"small paper", stickyOf(200, 150), 200.0 / 600, 150.0 / 800},
      {"wide paper", stickyOf(720, 400), 0.6, 200.0 / 800},  // scale 0.5
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DesktopDocument document = documentWith({}, 1, {600, 800});
    EXPECT_TRUE(document.insertStickyNote(0, row.spec, {0.5, 0.5}, 0));
    const Mark& note = selectedOnly(document);
    EXPECT_TRUE(note.isStickyNote);
    // Scaling affects the corners on the page only; the note still records its full paper size,
    // 720 by 400 in the second row.
    EXPECT_EQ(note.stickyPaperSize, row.spec.paperSize);
    expectCorners(note, 0.5 - row.width / 2, 0.5 - row.height / 2, 0.5 + row.width / 2,
                  0.5 + row.height / 2);
    const SelectionSummary summary = document.selectionFrame();
    ASSERT_TRUE(summary.stickyPaper.has_value());
    EXPECT_EQ(*summary.stickyPaper, ruledPaper());
    EXPECT_TRUE(summary.lockable);
    EXPECT_TRUE(summary.textEditable);
    EXPECT_FALSE(summary.imageEditable);
  }
}

// Text written on a note just placed belongs to its selection: the note moves, goes and is
// copied with its words.
TEST_F(SelectionAndInsertion, TextWrittenOnANewStickyNoteStaysWithItsSelection) {
  struct Row {
    const char* name;
    std::function<void(DesktopDocument&)> act;
    std::function<void(const std::vector<Mark>&, const Mark& text)> check;
  };
  // Each row acts through the current selection and then checks the page against the text box as
  // it was before the action. Dragging from y 0.5 to 0.6 has to move the text by the same 0.1,
  // although the gesture begins on the page and never names the text.
  const std::vector<Row> rows = {
      {"dragged",
       [](DesktopDocument& document) {
         document.beginSelectionGesture(0, {0.5, 0.5}, 0, 8, 28);
         document.updateGesture({0.5, 0.6});
         EXPECT_TRUE(document.commitGesture());
       },
       [](const std::vector<Mark>& drawings, const Mark& text) {
         ASSERT_EQ(drawings.size(), 2u);
         EXPECT_NEAR(drawings[1].points[0].y, text.points[0].y + 0.1, 1e-9);
         EXPECT_NEAR(drawings[1].points[0].x, text.points[0].x, 1e-9);
       }},
      {"deleted",
       [](DesktopDocument& document) {
         EXPECT_TRUE(document.applySelectionAction(document.currentSelectionToken(), 0));
       },
       [](const std::vector<Mark>& drawings, const Mark&) { EXPECT_TRUE(drawings.empty()); }},
      {"duplicated",
       [](DesktopDocument& document) {
         EXPECT_TRUE(document.applySelectionAction(document.currentSelectionToken(), 1));
       },
       [](const std::vector<Mark>& drawings, const Mark&) {
         ASSERT_EQ(drawings.size(), 4u);
         std::vector<Uuid> notes;
         for (const Mark& mark : drawings) {
           if (mark.isStickyNote) notes.push_back(mark.identity);
         }
         ASSERT_EQ(notes.size(), 2u);
         // Every note must own exactly one text box. A copied text box that still named the
         // original note as its parent would give counts of two and zero.
         for (const Uuid& note : notes) {
           const auto words =
               std::count_if(drawings.begin(), drawings.end(), [&](const Mark& mark) {
                 // The pointer is tested before use, as a drawing may have no rich text.
                 return mark.stickyParent == note && mark.richText &&
                        mark.richText->plainText() == "note text";
               });
           EXPECT_EQ(words, 1);
         }
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DesktopDocument document = documentWith({}, 1, {600, 800});
    ASSERT_TRUE(document.insertStickyNote(0, stickyOf(200, 150), {0.5, 0.5}, 0));
    // The note covers about 0.333 to 0.667 across and 0.406 to 0.594 down, so a box placed at
    // (0.45, 0.45) starts on it and is given the note as parent. Committing the draft is what
    // turns the typed text into a drawing.
    document.insertTextBox(0, {0.45, 0.45}, text::TextStyle{}, document.catalog().revision());
    document.replaceText({0, 0}, "note text", std::nullopt, document.draftGeneration());
    document.commitTextDraft({}, std::nullopt);
    // Copied before the action, because the dragged row needs the old position and the action
    // replaces the list.
    const std::vector<Mark> written = document.catalog().pages()[0]->drawings;
    ASSERT_EQ(written.size(), 2u);
    ASSERT_EQ(written[1].stickyParent, written[0].identity);
    // The text joins the selection left by placing the note, without any further selecting.
    EXPECT_EQ(document.stateForTesting().selection.selected,
              (drawing::IdentitySet{written[0].identity, written[1].identity}));
    row.act(document);
    row.check(document.catalog().pages()[0]->drawings, written[1]);
  }
}

TEST_F(SelectionAndInsertion, PastingPlacesFreshCopiesAndSelectsThem) {
  const Mark pen = pointPen(1, {{0.1, 0.1}, {0.2, 0.3}});
  const Mark box = textBoxWith(2, "pasted");
  const std::vector<Mark> copied{pen, box};
  const std::vector<uint8_t> payload = drawing::encodeDrawingClipboard(copied, {612, 792});

  DesktopDocument document = documentWith({}, 2);
  const Uuid selectionToken = document.stateForTesting().selectionToken;
  // The same payload is pasted twice. Both pastes must get identities of their own, otherwise the
  // second would clash with the drawings of the first.
  ASSERT_TRUE(document.pasteDrawings(1, payload, {0.5, 0.5}));
  const drawing::IdentitySet first = document.stateForTesting().selection.selected;
  const std::string firstToken = document.currentSelectionToken();
  ASSERT_TRUE(document.pasteDrawings(1, payload, {0.5, 0.5}));
  const drawing::IdentitySet second = document.stateForTesting().selection.selected;

  const std::vector<Mark>& drawings = document.catalog().pages()[1]->drawings;
  ASSERT_EQ(drawings.size(), 4u);
  EXPECT_EQ(first.size(), 2u);
  EXPECT_EQ(second.size(), 2u);
  for (const Uuid& identity : first) EXPECT_FALSE(second.contains(identity));
  // Copies are appended in payload order, pen then box, so index 3 is the text box of the second
  // paste.
  EXPECT_EQ(drawings[3].richText->plainText(), "pasted");
  EXPECT_TRUE(second.contains(drawings[3].identity));
  EXPECT_EQ(document.selectionFrame().pageIndex, 1u);
  EXPECT_EQ(document.changeStamp().first, 2u);
  // Paste keeps the selection's random half; the token moves with the revision and the set.
  EXPECT_EQ(document.stateForTesting().selectionToken, selectionToken);
  EXPECT_NE(document.currentSelectionToken(), firstToken);

  // One pasted text box is editable text.
  const std::vector<uint8_t> lone = drawing::encodeDrawingClipboard({&box, 1}, {612, 792});
  ASSERT_TRUE(document.pasteDrawings(0, lone, {0.5, 0.5}));
  const SelectionSummary summary = document.selectionFrame();
  EXPECT_EQ(summary.style.count, 1u);
  EXPECT_TRUE(summary.textEditable);
  EXPECT_FALSE(summary.lockable);
  // The summary's token opens the pasted box for editing, and the draft starts with the text that
  // was pasted.
  document.editSelectedText(summary.token);
  EXPECT_EQ(draftText(document), "pasted");
}

TEST_F(SelectionAndInsertion, StrictPasteHoldsTheSharedDrawingBudget) {
  std::vector<Mark> drawings;
  for (uint32_t i = 0; i < 1999; ++i) {
    Mark pen = drawing::testing::storedPen({{0.1, 0.1}, {0.2, 0.2}});
    pen.identity = identityOf(0);
    // The index is spread over two bytes, low byte first, since a single byte would repeat after
    // 256 drawings. The last index, 1998, is 0x07CE and is stored as CE then 07.
    pen.identity[2] = static_cast<uint8_t>(i);
    pen.identity[3] = static_cast<uint8_t>(i >> 8);
    drawings.push_back(pen);
  }
  const std::vector<Mark> two{pointPen(1, {{0.1, 0.1}, {0.2, 0.2}}),
                              pointPen(2, {{0.3, 0.1}, {0.4, 0.2}})};
  const std::vector<uint8_t> payload = drawing::encodeDrawingClipboard(two, {612, 792});

  DesktopDocument strict = documentWith(drawings);
  // 1999 drawings plus two would be 2001, one over the budget of 2000. The paste is refused as a
  // whole and does not add the one drawing that would fit; a payload with a single drawing then
  // lands exactly on 2000.
  EXPECT_EQ(errorOf([&] { strict.pasteDrawings(0, payload, {0.5, 0.5}); }),
            "Desktop annotations exceed the shared editing budget");
  EXPECT_EQ(strict.catalog().pages()[0]->drawings.size(), 1999u);
  const std::vector<Mark> one{pointPen(1, {{0.1, 0.1}, {0.2, 0.2}})};
  EXPECT_TRUE(strict.pasteDrawings(0, drawing::encodeDrawingClipboard(one, {612, 792}),
                                   {0.5, 0.5}));
  EXPECT_EQ(strict.catalog().pages()[0]->drawings.size(), 2000u);

  // A trusted document's own catalog (one read from a snapshot is strict).
  DesktopDocument trusted = documentWith({}, 1, {612, 792}, drawing::kTrustedValidation);
  const Uuid page = trusted.catalog().pages()[0]->identity;
  // The drawings are put in by a catalog edit at revision 0, so the catalog keeps its trusted
  // validation and the same two-drawing paste may go past 2000.
  ASSERT_TRUE(trusted.editCatalog(
      0, [&](PageCatalog& catalog) { return catalog.replacePageDrawings(page, drawings); }));
  EXPECT_TRUE(trusted.pasteDrawings(0, payload, {0.5, 0.5}));
  EXPECT_EQ(trusted.catalog().pages()[0]->drawings.size(), 2001u);
}

TEST_F(SelectionAndInsertion, CopyWorksWhileTypingButNeedsTheCurrentToken) {
  DesktopDocument document = documentWith({}, 1, {600, 800});
  ASSERT_TRUE(document.insertImage(0, solidImage(4, 4), {0.5, 0.5}, 0));
  const std::string token = document.currentSelectionToken();
  document.insertTextBox(0, {0.1, 0.1}, text::TextStyle{}, document.catalog().revision());
  // The open draft is not part of the selection, so the copy below holds the image alone, together
  // with the size of the page it came from.
  ASSERT_TRUE(document.textDraft().has_value());

  const drawing::DrawingClipboard copied =
      drawing::decodeDrawingClipboard(document.copySelection(token));
  EXPECT_EQ(copied.pageSize, (PageSize{600, 800}));
  ASSERT_EQ(copied.drawings.size(), 1u);
  EXPECT_EQ(copied.drawings[0].kind, drawing::kImageKind);

  EXPECT_EQ(errorOf([&] { document.copySelection(""); }), "Selection changed");
  // The token has to match in full; one that merely starts with the right text is refused.
  EXPECT_EQ(errorOf([&] { document.copySelection(token + "0"); }), "Selection changed");
  // Set by hand to stand for a gesture in progress. It is cancelled before access is suspended, so
  // that the next error can only come from the suspension.
  document.stateForTesting().gestureOpen = 1;
  EXPECT_EQ(errorOf([&] { document.copySelection(token); }), "Finish current gesture first");
  document.cancelGesture();
  document.setAccessSuspended(true);
  EXPECT_EQ(errorOf([&] { document.copySelection(token); }), "Document access suspended");
}

TEST_F(SelectionAndInsertion, TokenFollowsRevisionAndDiesWithThePage) {
  DesktopDocument document = documentWith({}, 1, {600, 800});
  Uuid paper{};
  document.editCatalog(0, [&](PageCatalog& catalog) {
    catalog.insertPage(paper, {300, 400}, ruledPaper());
    return true;
  });
  // Adding the paper page raised the revision to 1, so the image is inserted at 1 and the bookmark
  // below is edited in at 2.
  ASSERT_TRUE(document.insertImage(1, solidImage(4, 4), {0.5, 0.5}, 1));
  const std::string token = document.currentSelectionToken();
  const Uuid first = document.catalog().pages()[0]->identity;
  document.editCatalog(2, [&](PageCatalog& catalog) { return catalog.setBookmark(first, true); });
  // The bookmark is on the other page and leaves the selection intact, yet the token changes
  // because it follows the revision of the whole catalog.
  EXPECT_EQ(document.selectionFrame().style.count, 1u);
  EXPECT_NE(document.currentSelectionToken(), token);

  // Undo runs newest first. The third one removes the page that holds the selection, and with it
  // the token and the selected page.
  ASSERT_TRUE(document.undo());  // the bookmark
  ASSERT_TRUE(document.undo());  // the image
  ASSERT_TRUE(document.undo());  // the paper page
  EXPECT_EQ(document.catalog().pages().size(), 1u);
  EXPECT_EQ(document.currentSelectionToken(), "");
  EXPECT_FALSE(document.selectionFrame().hasPage);
}

TEST_F(SelectionAndInsertion, StyleChangesRestyleTheSelection) {
  DesktopDocument document = documentWith({pointPen(1, {{0.1, 0.1}, {0.3, 0.2}})});
  const std::string token = selectOn(document, 0, {identityOf(1)});
  drawing::SelectionStyleEdit edit;
  edit.color = {0, 0.5, 0};
  // Values are paired with flags, so an edit states which properties it means to change, here
  // colour and width but not opacity.
  edit.setColor = true;
  edit.width = 6;
  edit.setWidth = true;
  EXPECT_TRUE(document.setSelectionStyle(token, edit));
  const Mark& pen = document.catalog().pages()[0]->drawings[0];
  EXPECT_EQ(pen.style.green, 0.5);
  EXPECT_EQ(pen.style.width, 6);
  EXPECT_EQ(document.changeStamp().first, 1u);
  EXPECT_EQ(document.selectionFrame().style.count, 1u);
  // The first change made its own token stale. With a fresh token the same edit finds nothing to
  // alter, returns false and leaves the change count at 1.
  EXPECT_EQ(errorOf([&] { document.setSelectionStyle(token, edit); }), "Selection changed");
  EXPECT_FALSE(document.setSelectionStyle(document.currentSelectionToken(), edit));
  EXPECT_EQ(document.changeStamp().first, 1u);
  edit.opacity = 2;
  edit.setOpacity = true;
  EXPECT_EQ(errorOf([&] { document.setSelectionStyle(document.currentSelectionToken(), edit); }),
            "Invalid selection opacity");
}

TEST_F(SelectionAndInsertion, CropsAreRelativeToWhatIsShown) {
  DesktopDocument document = documentWith({}, 1, {600, 800});
  ASSERT_TRUE(document.insertImage(0, solidImage(4, 4), {0.5, 0.5}, 0));  // (0.3, 0.35)-(0.7, 0.65)
  // A crop to the full range keeps what is shown, so it returns false and is not counted as a
  // change.
  EXPECT_FALSE(document.cropSelectedImage(document.currentSelectionToken(), {0, 0, 1, 1}));
  EXPECT_EQ(document.changeStamp().first, 1u);
  EXPECT_EQ(errorOf([&] {
              // Left and right are equal, which leaves no width; this is reported separately from
              // the next case, where an edge lies outside 0 to 1.
              document.cropSelectedImage(document.currentSelectionToken(), {0.5, 0, 0.5, 1});
            }),
            "Image crop is empty");
  EXPECT_EQ(errorOf([&] {
              document.cropSelectedImage(document.currentSelectionToken(), {-0.1, 0, 1, 1});
            }),
            "Invalid image crop");
  // Each pass keeps the top left quarter of what is then visible. The crop goes from 1 to 0.5 to
  // 0.25 on both axes, the width on the page from 0.4 to 0.2 to 0.1, and the height from 0.3 to
  // 0.15 to 0.075. The right edge ends at 0.4 and the bottom at 0.425.
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(document.cropSelectedImage(document.currentSelectionToken(), {0, 0, 0.5, 0.5}));
  }
  const Mark& image = selectedOnly(document);
  EXPECT_EQ(image.crop, (std::array<double, 4>{0, 0, 0.25, 0.25}));
  expectCorners(image, 0.3, 0.35, 0.4, 0.425);
  // One insertion and two crops make three changes; the refused and empty calls add none.
  EXPECT_EQ(document.changeStamp().first, 3u);

  DesktopDocument locked = documentWith({}, 1, {600, 800});
  ASSERT_TRUE(locked.insertImage(0, solidImage(4, 4), {0.5, 0.5}, 0));
  // The lock is set on a copy of the list, which then replaces the page's drawings at revision 1.
  // The token is read after that edit, so the refusal is about the lock and not about a stale
  // token.
  std::vector<Mark> drawings = locked.catalog().pages()[0]->drawings;
  drawings[0].locked = true;
  const Uuid page = locked.catalog().pages()[0]->identity;
  locked.editCatalog(1, [&](PageCatalog& c) { return c.replacePageDrawings(page, drawings); });
  EXPECT_EQ(errorOf([&] { locked.cropSelectedImage(locked.currentSelectionToken(), {0, 0, 0.5, 1}); }),
            "Select an unlocked image to crop");
}

TEST_F(SelectionAndInsertion, ClearingRenewsTheToken) {
  DesktopDocument document = documentWith({pointPen(1, {{0.1, 0.1}, {0.3, 0.2}})});
  const std::string token = selectOn(document, 0, {identityOf(1)});
  document.stateForTesting().gestureOpen = 1;
  // Clearing is refused while a gesture is open, so the gesture has to be cancelled first.
  EXPECT_EQ(errorOf([&] { document.clearSelection(); }), "Finish current gesture first");
  document.cancelGesture();
  document.clearSelection();
  EXPECT_FALSE(document.selectionFrame().hasPage);
  // Clearing makes no catalog edit, so the revision alone could not tell the old selection from a
  // new one of the same drawing. Renewing the token does, and keeps the old one refused.
  EXPECT_EQ(errorOf([&] { document.copySelection(token); }), "Selection changed");
  // Selecting the same drawing again gives another token.
  EXPECT_NE(selectOn(document, 0, {identityOf(1)}), token);
  EXPECT_EQ(counters(document)[0], 0u);
}

}  // namespace
}  // namespace quillary::desktop::testing

namespace quillary::desktop::testing {
namespace {

// The selection remembers its page by identity. After another catalog is adopted it still has a
// token, but no page with that identity exists, so a non-empty token does not prove that there is
// anything to act on.
TEST_F(SelectionAndInsertion, ASelectionWhosePageWasAdoptedAwayIsRefused) {
  DesktopDocument document = documentWith({}, 1, {612, 792}, drawing::kTrustedValidation);
  const std::vector<Mark> one{pointPen(1, {{0.1, 0.1}, {0.2, 0.2}})};
  ASSERT_TRUE(document.pasteDrawings(0, drawing::encodeDrawingClipboard(one, {612, 792}),
                                     {0.5, 0.5}));
  // A whole catalog adopted from the annotation store names its pages differently.
  const std::vector<uint8_t> pdf = makeBlankPdf(1);
  // The adopted catalog has one page of the same size as before, so page index and size would
  // still fit; the identity is what differs.
  document.adoptSession(drawing::AnnotationSnapshot{
      PageCatalog(pagesFor(pdf, {{612, 792}}), drawing::CatalogHistoryLimits{},
                  drawing::kTrustedValidation),
      std::nullopt,
      {}});
  const std::string token = document.currentSelectionToken();
  ASSERT_FALSE(token.empty());
  drawing::SelectionStyleEdit edit;
  edit.width = 4;
  edit.setWidth = true;
  EXPECT_EQ(errorOf([&] { document.copySelection(token); }), "Selection changed");
  EXPECT_EQ(errorOf([&] { document.setSelectionStyle(token, edit); }), "Selection changed");
  // Editing text reports the lack of a suitable drawing, whereas copying and restyling report a
  // changed selection.
  EXPECT_EQ(errorOf([&] { document.editSelectedText(token); }),
            "Select an unlocked text box or sticky note");
}

}  // namespace
}  // namespace quillary::desktop::testing
