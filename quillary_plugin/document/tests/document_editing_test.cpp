/*
 * Checks edits to an opened document: which ones are refused, which refusal comes first and what a
 * refusal leaves behind. A test opens a generated PDF, changes pages through editCatalog with the
 * revision it last read, then compares the pages, the change stamp or the error text. States that
 * would need pen or selection gestures are written straight into stateForTesting(). The budget
 * test instead builds catalogs by hand and calls the check on them directly.
 */
#include <gtest/gtest.h>

#include <random>

#include "desktop/error.h"
#include "document/desktop_document_state.h"
#include "document/tests/document_test_support.h"
#include "drawing/session/tests/session_fixtures.h"
#include "drawing/snapshot/revision_digest.h"
#include "drawing/snapshot/tests/snapshot_fixtures.h"

namespace quillary::desktop::testing {
namespace {

using drawing::Mark;
using drawing::PageCatalog;
using drawing::testing::identityOf;
using drawing::testing::storedImage;
using drawing::testing::storedPen;

class DocumentEditing : public DocumentTest {};

// The serial sits in bytes 2 and 3 of the identity, low byte first, so marks stay distinct up to
// serial 65535. Serial 2000 is 0x07D0 and is stored as 0xD0, 0x07.
Mark penWith(uint32_t serial, size_t points = 3) {
  std::vector<Point> line(points);
  // x repeats every 97 points, so a line of any length stays between 0.1 and 0.9: i = 96 gives
  // about 0.892 and i = 97 is back at 0.1.
  for (size_t i = 0; i < points; ++i) line[i] = {0.1 + 0.8 * double(i % 97) / 97, 0.5};
  Mark mark = storedPen(std::move(line));
  mark.identity = identityOf(0);
  mark.identity[2] = static_cast<uint8_t>(serial);
  mark.identity[3] = static_cast<uint8_t>(serial >> 8);
  return mark;
}

// Incompressible pixels, so that the container is about four bytes a pixel.
std::shared_ptr<const ImageAsset> noiseImage(uint32_t width, uint32_t height, uint32_t seed) {
  // A fixed seed gives the same pixels on every run, while different seeds give images with
  // different content.
  std::mt19937 random(seed);
  std::vector<uint8_t> rgba(size_t{width} * height * 4);
  for (uint8_t& byte : rgba) byte = static_cast<uint8_t>(random());
  return ImageAsset::encode(width, height, rgba, 0);
}

// Builds a one-page catalog without opening a document, so that the budget check can be called by
// itself on exactly these drawings.
PageCatalog strictCatalogOf(std::vector<Mark> drawings) {
  const std::vector<uint8_t> pdf = makeBlankPdf(1);
  return PageCatalog(pagesFor(pdf, {{612, 792}}, {std::move(drawings)}),
                     drawing::CatalogHistoryLimits{}, drawing::kStrictValidation);
}

// Puts each limit on drawings and points at its exact value and one above, and tests images both
// singly and as a total.
TEST_F(DocumentEditing, SharedEditingBudgetRows) {
  const auto a = noiseImage(880, 880, 1);  // about 3 MiB each
  const auto b = noiseImage(880, 880, 2);
  const auto c = noiseImage(880, 880, 3);
  const auto huge = noiseImage(1100, 1000, 4);
  // These checks guard the fixtures. At four bytes a pixel, 1100 x 1000 is 4,400,000 bytes, above
  // 4 MiB (4,194,304), while 880 x 880 is 3,097,600 and fits. If the encoder ever compressed the
  // noise, the image rows would no longer test the limits they name.
  ASSERT_GT(huge->container().size(), kEditingBudgetImageBytes);
  ASSERT_LT(a->container().size(), kEditingBudgetImageBytes);
  // With no spare capacity, the size of a container is also the memory it holds.
  ASSERT_EQ(a->container().capacity(), a->container().size());

  std::vector<Mark> drawings2000;
  for (uint32_t i = 0; i < 2000; ++i) drawings2000.push_back(penWith(i));
  std::vector<Mark> drawings2001 = drawings2000;
  drawings2001.push_back(penWith(2000));
  std::vector<Mark> points200k;
  // 25 pens of 8000 points make exactly 200,000. Swapping the last for one of 8001 points crosses
  // the limit by one while the count stays at 25 drawings, so only the point limit can refuse it.
  for (uint32_t i = 0; i < 25; ++i) points200k.push_back(penWith(i, 8000));
  std::vector<Mark> points200k1 = points200k;
  points200k1.back() = penWith(24, 8001);
  // Each placement gets its own identity even when the asset is shared, so the rows can tell
  // repeated use of one image from several images.
  auto imageOf = [](std::shared_ptr<const ImageAsset> asset, uint32_t serial) {
    Mark mark = storedImage(std::move(asset));
    mark.identity = identityOf(static_cast<uint8_t>(100 + serial));
    return mark;
  };

  // The error field is compared with the result of errorOf, which gives "no error" when the call
  // throws nothing.
  struct Row {
    const char* name;
    std::vector<Mark> drawings;
    std::string error;
  };
  // The last two rows both place three images of about 3 MiB. Only the row with three different
  // assets is refused, so the total counts each asset once, however often it is placed. Two
  // assets, about 6 MiB, still fit.
  const std::vector<Row> rows = {
      {"2000 drawings", drawings2000, "no error"},
      {"2001 drawings", drawings2001, "Desktop annotations exceed the shared editing budget"},
      {"200,000 points", points200k, "no error"},
      {"200,001 points", points200k1, "Desktop annotations exceed the shared editing budget"},
      {"image over 4 MiB", {imageOf(huge, 0)}, "Image exceeds the shared asset budget"},
      {"two distinct images", {imageOf(a, 0), imageOf(b, 1)}, "no error"},
      {"one asset three times", {imageOf(a, 0), imageOf(a, 1), imageOf(a, 2)}, "no error"},
      {"three distinct images",
       {imageOf(a, 0), imageOf(b, 1), imageOf(c, 2)},
       "Images exceed the shared asset budget"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const PageCatalog catalog = strictCatalogOf(row.drawings);
    EXPECT_EQ(errorOf([&] { checkSharedEditingBudget(catalog); }), row.error);
  }
  // Trusted catalogs are not counted.
  const std::vector<uint8_t> pdf = makeBlankPdf(1);
  // These are the 2001 drawings that the strict row refuses, so the validation mode is the only
  // difference.
  const PageCatalog trusted(pagesFor(pdf, {{612, 792}}, {drawings2001}),
                            drawing::CatalogHistoryLimits{}, drawing::kTrustedValidation);
  EXPECT_NO_THROW(checkSharedEditingBudget(trusted));
}

// Each document meets several refusal conditions or just one, so the error text shows which check
// runs first: suspension, then revision preview, then an open text draft. An open gesture is
// tested alone.
TEST_F(DocumentEditing, EditingChecksRefuseInOrder) {
  const std::vector<uint8_t> pdf = makeBlankPdf(1);
  const std::vector<PageSize> sizes{{612, 792}};
  const PageCatalog catalog(pagesFor(pdf, sizes), drawing::CatalogHistoryLimits{},
                            drawing::kStrictValidation);
  // The draft carries the digest of the catalog it was typed on. This catalog therefore uses the
  // same PDF and sizes as the snapshot pages below, and also supplies the identity of the page
  // under the text box.
  drawing::TextDraft draft;
  draft.catalogDigest = drawing::drawingSessionDigest(catalog);
  draft.target =
      drawing::TextBoxDraft{catalog.pages()[0]->identity, drawing::testing::textBox(0, "typed")};
  const std::vector<uint8_t> snapshot = snapshotOf(pdf, pagesFor(pdf, sizes), sizes, draft);

  DesktopDocument preview = openPdf(pdf, snapshot, true);
  ASSERT_TRUE(preview.textDraft().has_value());
  // Reads the page and the revision through catalog(), which itself throws while access is
  // suspended. That is why the suspended case below calls editCatalog directly with a literal
  // revision.
  auto bookmark = [](DesktopDocument& document) {
    const Uuid page = document.catalog().pages()[0]->identity;
    document.editCatalog(document.catalog().revision(),
                         [page](PageCatalog& c) { return c.setBookmark(page, true); });
  };
  preview.setAccessSuspended(true);
  // The null callback would throw std::bad_function_call if it were run, so the suspension text
  // shows that the refusal comes before the callback.
  EXPECT_EQ(errorOf([&] { preview.editCatalog(0, nullptr); }), "Document access suspended");
  preview.setAccessSuspended(false);
  // This document also has a text draft, so getting the read-only error places the preview check
  // ahead of the draft check.
  EXPECT_EQ(errorOf([&] { bookmark(preview); }), "Revision preview is read-only");

  DesktopDocument drafting = openPdf(pdf, snapshot);
  EXPECT_EQ(errorOf([&] { bookmark(drafting); }), "Finish text editing first");
  EXPECT_EQ(errorOf([&] { drafting.undo(); }), "Finish text editing first");

  DesktopDocument plain = openPdf(pdf);
  plain.stateForTesting().gestureOpen = 1;
  EXPECT_EQ(errorOf([&] { bookmark(plain); }), "Finish current gesture first");
  // Cancelling clears the gesture flag set above, after which the same edit goes through.
  plain.cancelGesture();
  EXPECT_NO_THROW(bookmark(plain));
}

// Follows the first part of the change stamp through edits that do nothing, fail and succeed. It
// moves only when the document really changes.
TEST_F(DocumentEditing, CatalogEditsUndoAndRedo) {
  DesktopDocument document = openPdf(makeBlankPdf(2));
  EXPECT_FALSE(document.undo());
  EXPECT_FALSE(document.redo());
  EXPECT_EQ(document.changeStamp().first, 0u);

  const Uuid page = document.catalog().pages()[1]->identity;
  const uint64_t revision = document.catalog().revision();
  const drawing::PageList before = document.catalog().pages();
  // A callback that returns false reports no change, and editCatalog passes that on without moving
  // the stamp.
  EXPECT_FALSE(document.editCatalog(revision, [](PageCatalog&) { return false; }));
  EXPECT_EQ(document.changeStamp().first, 0u);
  EXPECT_EQ(errorOf([&] {
              // The caller must pass the revision it last saw. Any other number is refused, here
              // one too high, and the pages stay as they were.
              document.editCatalog(revision + 1,
                                   [page](PageCatalog& c) { return c.setBookmark(page, true); });
            }),
            "Page catalog changed; refresh the displayed document");
  EXPECT_EQ(document.catalog().pages(), before);
  // The revision matches here, so the empty callback is really called and its exception reaches
  // the caller. The next edit still succeeds with the same revision, so the failed call did not
  // advance it.
  EXPECT_THROW(document.editCatalog(revision, nullptr), std::bad_function_call);

  ASSERT_TRUE(
      document.editCatalog(revision, [page](PageCatalog& c) { return c.setBookmark(page, true); }));
  const drawing::PageList after = document.catalog().pages();
  EXPECT_EQ(document.changeStamp().first, 1u);
  ASSERT_TRUE(document.undo());
  EXPECT_FALSE(document.catalog().pages()[1]->bookmarked);
  ASSERT_TRUE(document.redo());
  EXPECT_TRUE(document.catalog().pages()[1]->bookmarked);
  EXPECT_EQ(document.catalog().pages(), after);
  // Undo and redo move the stamp forward just as an edit does: 1 after the edit, 2 after undo, 3
  // after redo. Equal pages can therefore have different stamps.
  EXPECT_EQ(document.changeStamp().first, 3u);
  EXPECT_FALSE(document.redo());
}

TEST_F(DocumentEditing, AStrictEditThatCannotBeSavedChangesNothingWhileTrustedChecksGeometry) {
  std::vector<Mark> drawings;
  for (uint32_t i = 0; i < 2001; ++i) drawings.push_back(penWith(i));
  // Each mode gets a new document, so both edits start from an empty page at revision 0.
  for (uint32_t mode : {drawing::kStrictValidation, drawing::kTrustedValidation}) {
    SCOPED_TRACE(mode);
    DesktopDocument document = openPdf(makeBlankPdf(1), {}, false, mode);
    const Uuid page = document.catalog().pages()[0]->identity;
    auto fill = [&](PageCatalog& c) { return c.replacePageDrawings(page, drawings); };
    if (mode == drawing::kStrictValidation) {
      // The refusal must leave no trace: the page stays empty, and neither the revision nor the
      // stamp moves.
      EXPECT_EQ(errorOf([&] { document.editCatalog(0, fill); }),
                "Desktop annotations exceed the shared editing budget");
      EXPECT_TRUE(document.catalog().pages()[0]->drawings.empty());
      EXPECT_EQ(document.catalog().revision(), 0u);
      EXPECT_EQ(document.changeStamp().first, 0u);
    } else {
      EXPECT_TRUE(document.editCatalog(0, fill));
      EXPECT_EQ(document.catalog().pages()[0]->drawings.size(), 2001u);
    }
  }
}

// The registry is ordered from oldest at the front to newest at the back, and 257 lookups compete
// for its 256 places.
TEST_F(DocumentEditing, ImageRegistryKeepsTheNewest256Keys) {
  DesktopDocument document = openPdf(makeBlankPdf(1));
  std::vector<std::shared_ptr<const ImageAsset>> assets;
  for (int i = 0; i < 257; ++i) {
    // The index is spread over two colour bytes to keep all 257 images different: 0 becomes (0, 0)
    // and 256 becomes (0, 1).
    const std::vector<uint8_t> rgba{uint8_t(i), uint8_t(i >> 8), 7, 255};
    assets.push_back(ImageAsset::encode(1, 1, rgba, 0));
  }
  std::vector<std::string> keys;
  for (const auto& asset : assets) keys.push_back(document.imageAssetKey(asset));
  // A key is the SHA-256 of the container, so it depends on content alone and comes out the same
  // when an evicted asset is looked up again.
  EXPECT_EQ(keys[0], sha256Hex(assets[0]->container()));
  auto& registry = document.stateForTesting().assetDigests;
  ASSERT_EQ(registry.size(), 256u);
  EXPECT_EQ(registry.front().asset.lock(), assets[1]);  // the first one was evicted
  // The evicted asset is entered again at the back. As the registry is full, this pushes out
  // assets[1], the oldest entry at that point.
  EXPECT_EQ(document.imageAssetKey(assets[0]), keys[0]);
  EXPECT_EQ(registry.back().asset.lock(), assets[0]);
  // Freed assets are dropped on the next lookup: of the first ten, the second was evicted.
  assets.resize(10);
  // The registry holds weak references, so dropping assets 10 to 256 lets their entries expire.
  // assets[5] is already registered and adds nothing, which leaves assets 0 and 2 to 9, nine
  // entries.
  document.imageAssetKey(assets[5]);
  EXPECT_EQ(registry.size(), 9u);
  EXPECT_EQ(errorOf([&] { document.imageAssetKey(nullptr); }), "Invalid desktop image asset");
}

TEST_F(DocumentEditing, SuspensionRefusesCheckedAccessorsAndCancelsTheGesture) {
  DesktopDocument document = openPdf(makeBlankPdf(1));
  DesktopDocumentState& state = document.stateForTesting();
  // A selection gesture in flight, started from a saved selection.
  state.gestureOpen = 1;
  // The original token is saved before the live one is overwritten, so the checks after suspension
  // can tell whether it was put back.
  state.selectionGesture = 1;
  state.savedSelection = drawing::SelectionState{};
  state.savedSelectionToken = state.selectionToken;
  state.selectionToken = Uuid{};
  document.setAccessSuspended(true);
  EXPECT_TRUE(document.accessSuspended());
  // Suspending cancels the gesture completely: both flags are cleared, the saved selection is used
  // up and the token from before the gesture returns.
  EXPECT_EQ(state.gestureOpen, 0);
  EXPECT_EQ(state.selectionGesture, 0);
  EXPECT_FALSE(state.savedSelection.has_value());
  EXPECT_EQ(state.selectionToken, state.savedSelectionToken);

  const auto asset = drawing::testing::tinyImage();
  // One row per checked call. The suspension text is expected whatever the arguments are, so
  // access has to be checked before a token, page or size is looked at.
  const std::vector<std::pair<const char*, std::function<void()>>> checked = {
      {"catalog", [&] { document.catalog(); }},
      {"textDraft", [&] { document.textDraft(); }},
      {"draftGeneration", [&] { document.draftGeneration(); }},
      {"selectionFrame", [&] { document.selectionFrame(); }},
      {"selectionPreviewDrawings", [&] { document.selectionPreviewDrawings(); }},
      {"selectionGestureActive", [&] { document.selectionGestureActive(); }},
      {"checkSelectionToken", [&] { document.checkSelectionToken("x"); }},
      {"imageAssetKey", [&] { document.imageAssetKey(asset); }},
      {"straightenHeldLine", [&] { document.straightenHeldLine(); }},
      {"undo", [&] { document.undo(); }},
      {"renderPage", [&] { document.renderPage(0, 8, 8, 0); }},
      {"renderAnnotationImage", [&] { document.renderAnnotationImage(0, "", 8, 8); }},
      {"search", [&] { document.search(0, u"x", 1, nullptr); }},
      {"legacyPageGeometry", [&] { document.legacyPageGeometry(); }},
  };
  for (const auto& [name, call] : checked) {
    SCOPED_TRACE(name);
    EXPECT_EQ(errorOf(call), "Document access suspended");
  }
  // The stamp, digest and sizes stay readable for the session layer.
  EXPECT_EQ(document.pageSizes().size(), 1u);
  // Cancelling the gesture through suspension does not count as a change to the document.
  EXPECT_EQ(document.changeStamp().first, 0u);

  document.setAccessSuspended(false);
  const SelectionSummary summary = document.selectionFrame();
  EXPECT_FALSE(summary.hasPage);
  EXPECT_TRUE(summary.token.empty());
  EXPECT_EQ(document.currentSelectionToken(), "");
  // With nothing selected the current token is empty, yet an empty token is still refused. A
  // caller cannot pass the check without a selection.
  EXPECT_EQ(errorOf([&] { document.checkSelectionToken(""); }), "Selection changed");
  EXPECT_EQ(errorOf([&] { document.selectionPreviewDrawings(); }), "No active selection gesture");
  EXPECT_FALSE(document.straightenHeldLine());
}

TEST_F(DocumentEditing, SelectionTokenNamesSelectionPageAndRevision) {
  const std::vector<uint8_t> pdf = makeBlankPdf(2);
  const std::vector<PageSize> sizes{{612, 792}, {612, 792}};
  Mark image = storedImage(drawing::testing::tinyImage(3));
  image.identity = identityOf(9);
  const std::vector<uint8_t> snapshot =
      snapshotOf(pdf, pagesFor(pdf, sizes, {{penWith(1), image}}), sizes);
  DesktopDocument document = openPdf(pdf, snapshot);
  DesktopDocumentState& state = document.stateForTesting();
  const drawing::CatalogPage& page = *document.catalog().pages()[0];
  // What selecting the image would leave behind.
  state.selection.select(page.drawings, {image.identity}, page.size);
  state.selectionPageId = page.identity;
  state.hasSelectionPage = 1;

  // Rebuilds the token by hand: document token, selection token, page id, an eight-byte revision
  // and the identity of the selected mark, hashed in this order. Changing the order or adding a
  // field changes every token.
  std::vector<uint8_t> bytes;
  for (const Uuid* id : {&state.documentToken, &state.selectionToken, &state.selectionPageId}) {
    bytes.insert(bytes.end(), id->begin(), id->end());
  }
  bytes.resize(bytes.size() + 8, 0);  // revision 0
  bytes.insert(bytes.end(), image.identity.begin(), image.identity.end());
  const std::string token = document.currentSelectionToken();
  EXPECT_EQ(token, sha256Hex(bytes));
  EXPECT_NO_THROW(document.checkSelectionToken(token));

  const SelectionSummary summary = document.selectionFrame();
  EXPECT_TRUE(summary.hasPage);
  EXPECT_EQ(summary.pageIndex, 0u);
  EXPECT_EQ(summary.style.count, 1u);
  EXPECT_EQ(summary.token, token);
  EXPECT_TRUE(summary.imageEditable);
  EXPECT_TRUE(summary.lockable);
  EXPECT_FALSE(summary.textEditable);
  EXPECT_FALSE(summary.stickyPaper.has_value());
  ASSERT_EQ(document.selectionDrawings().size(), 1u);
  EXPECT_EQ(document.selectionDrawings()[0].identity, image.identity);

  // An edit of another page keeps the selection but moves the revision, so the token changes.
  const Uuid other = document.catalog().pages()[1]->identity;
  ASSERT_TRUE(
      document.editCatalog(0, [other](PageCatalog& c) { return c.setBookmark(other, true); }));
  EXPECT_EQ(document.selectionDrawings().size(), 1u);
  EXPECT_NE(document.currentSelectionToken(), token);
  EXPECT_EQ(errorOf([&] { document.checkSelectionToken(token); }), "Selection changed");

  // Removing the drawing under the selection refreshes it to nothing.
  const Uuid first = page.identity;
  // The revision is read again because the bookmark edit moved it. The new list keeps the pen and
  // leaves out the selected image.
  ASSERT_TRUE(document.editCatalog(document.catalog().revision(), [first](PageCatalog& c) {
    return c.replacePageDrawings(first, {penWith(1)});
  }));
  EXPECT_TRUE(document.selectionDrawings().empty());
  EXPECT_EQ(document.currentSelectionToken(), "");
}

// Adoption needs kTrustedValidation on both sides. Each refusal below has just one side in strict
// mode, so neither side can make up for the other.
TEST_F(DocumentEditing, AdoptionNeedsTrustedDocumentAndSnapshot) {
  const std::vector<uint8_t> pdf = makeBlankPdf(1);
  const std::vector<PageSize> sizes{{612, 792}};
  auto snapshotIn = [&](uint32_t mode) {
    return drawing::AnnotationSnapshot{
        PageCatalog(pagesFor(pdf, sizes, {{penWith(1)}}), drawing::CatalogHistoryLimits{}, mode),
        std::nullopt,
        {}};
  };
  DesktopDocument strict = openPdf(pdf);
  EXPECT_EQ(errorOf([&] { strict.adoptSession(snapshotIn(drawing::kTrustedValidation)); }),
            "Invalid segmented editor adoption");
  DesktopDocument trusted = openPdf(pdf, {}, false, drawing::kTrustedValidation);
  EXPECT_EQ(errorOf([&] { trusted.adoptSession(snapshotIn(drawing::kStrictValidation)); }),
            "Invalid segmented editor adoption");
  trusted.adoptSession(snapshotIn(drawing::kTrustedValidation));
  EXPECT_EQ(trusted.catalog().pages()[0]->drawings.size(), 1u);
  // Adopting a session replaces the pages without counting as an edit, so the stamp stays at 0.
  EXPECT_EQ(trusted.changeStamp().first, 0u);
}

TEST_F(DocumentEditing, LegacyGeometryReportsBoxAndRotation) {
  TestPage turned;
  turned.width = 300;
  turned.height = 400;
  turned.rotate = 90;
  DesktopDocument document = openPdf(makeTestPdf({TestPage{}, turned}));
  const std::vector<LegacyPageGeometry> geometry = document.legacyPageGeometry();
  ASSERT_EQ(geometry.size(), 2u);
  EXPECT_EQ(geometry[0].rotation, 0u);
  EXPECT_EQ(geometry[1].rotation, 90u);
  // The box keeps its unrotated sides, 300 by 400, and the turn is reported separately. This
  // differs from pageSizes(), which gives sizes as shown.
  EXPECT_DOUBLE_EQ(geometry[1].x1 - geometry[1].x0, 300);
  EXPECT_DOUBLE_EQ(geometry[1].y1 - geometry[1].y0, 400);
}

}  // namespace
}  // namespace quillary::desktop::testing
