/*
 * Exercises the merge of imported notes into a student's snapshot: placement, repetition,
 * refusals, receipt limits, the open draft and a full save and reload. Most tests build the
 * current snapshot by hand and the prepared one through the real importer, then compare counts,
 * drawing identities per page, receipt pages or encoded bytes. Equal bytes stand for an unchanged
 * snapshot, which lets one comparison cover catalog, draft and receipts together.
 */
#include "drawing/legacy/legacy_augmentation.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "drawing/formats/derived_identities.h"
#include "drawing/formats/session_file.h"
#include "drawing/legacy/legacy_ink_import.h"
#include "drawing/legacy/tests/legacy_fixtures.h"
#include "drawing/snapshot/annotation_snapshot_file.h"
#include "drawing/snapshot/revision_digest.h"
#include "drawing/snapshot/tests/snapshot_fixtures.h"

namespace quillary::drawing {
namespace {

using namespace testing;

// The identities derived for pages 0 and 1 of the source. Prepared receipts name these, so a
// catalog using them is matched by name and one using other identities by source page alone.
const Uuid kSourcePage0 = sourcePageIdentity(kLegacySource, 0);
const Uuid kSourcePage1 = sourcePageIdentity(kLegacySource, 1);

// Identity and source index are set independently, so a test can let a page keep its name while
// showing another source page.
CatalogPage letterPage(const Uuid& identity, uint64_t index, std::vector<Mark> drawings = {}) {
  CatalogPage page;
  page.identity = identity;
  page.size = {612, 792};
  page.backing = SourcePageRef{kLegacySource, index};
  page.drawings = std::move(drawings);
  return page;
}

// No draft and no receipts; tests that need them add them afterwards.
AnnotationSnapshot snapshotOf(std::vector<CatalogPage> pages, uint32_t mode = kStrictValidation) {
  return {catalogOf(std::move(pages), mode), std::nullopt, {}};
}

// The student's own page 0 with one pen stroke, and page 1, under the identities an opened
// document derives.
AnnotationSnapshot studentSnapshot(uint32_t mode = kStrictValidation) {
  return snapshotOf({letterPage(kSourcePage0, 0, {pen(50)}), letterPage(kSourcePage1, 1)}, mode);
}

// Note 1 on page 0 and note 2 on page 1, each with its digest.
AnnotationSnapshot preparedNotes() {
  std::vector<LegacyInkRecord> records{legacyStroke(1), legacyStroke(2, 1)};
  // The digests are set here because the importer makes a receipt only for records that have one.
  records[0].applicationDigest = digestOf('1');
  records[1].applicationDigest = digestOf('2');
  return importLegacyInk(records, letterPages(), kLegacySource, letterSizes());
}

std::vector<uint8_t> bytesOf(const AnnotationSnapshot& snapshot) {
  return encodeAnnotationSnapshot(snapshot, kLegacySource, letterSizes(), false);
}

// Fixes source and page sizes, so each test varies only the two snapshots.
LegacyAugmentationCounts merge(AnnotationSnapshot& current, const AnnotationSnapshot& prepared) {
  return applyLegacyAugmentation(current, prepared, kLegacySource, letterSizes());
}

// Keeps each page's own order, so the expected lists also show that merged notes come after the
// student's drawings.
std::vector<std::vector<Uuid>> drawingsByPage(const AnnotationSnapshot& snapshot) {
  std::vector<std::vector<Uuid>> pages;
  for (const SharedPage& page : snapshot.catalog.pages()) {
    pages.emplace_back();
    for (const Mark& drawing : page->drawings) pages.back().push_back(drawing.identity);
  }
  return pages;
}

// In receipt order, which is the order of the prepared notes; an unplaced note leaves no entry.
std::vector<Uuid> receiptPages(const AnnotationSnapshot& snapshot) {
  std::vector<Uuid> pages;
  for (const ReviewedNoteReceipt& receipt : snapshot.receipts)
    pages.push_back(receipt.pageIdentity);
  return pages;
}

// A new text box being typed on page 1.
TextDraft newBoxDraft(const PageCatalog& catalog, const std::string& text = "hello") {
  TextDraft draft;
  // The digest is taken from the catalog as it is now, so the catalog must be complete before the
  // draft is made.
  draft.catalogDigest = drawingSessionDigest(catalog);
  draft.target = TextBoxDraft{kSourcePage1, textBox(0, text)};
  return draft;
}

std::vector<ReviewedNoteReceipt> manyReceipts(size_t count) {
  std::vector<ReviewedNoteReceipt> receipts;
  for (size_t i = 0; i < count; ++i) {
    ReviewedNoteReceipt receipt{identityOf(200), digestOf('e'), kSourcePage0, identityOf(201)};
    // The counter is spread over two bytes of both identities to keep the receipts distinct. For i
    // = 300 byte 2 holds 44 and byte 3 holds 1, and this stays unique up to 65536 receipts.
    receipt.noteIdentity[2] = receipt.drawingIdentity[2] = static_cast<uint8_t>(i);
    receipt.noteIdentity[3] = receipt.drawingIdentity[3] = static_cast<uint8_t>(i >> 8);
    receipts.push_back(receipt);
  }
  return receipts;
}

// The second merge must find both notes through the receipts left by the first one.
TEST(LegacyAugmentation, MergingTwiceAddsEachNoteOnceOnTopOfThePage) {
  AnnotationSnapshot current = studentSnapshot();
  const AnnotationSnapshot prepared = preparedNotes();
  // The counts are in the order added, already applied, already present, unplaced.
  EXPECT_EQ(merge(current, prepared), (LegacyAugmentationCounts{2, 0, 0, 0}));
  EXPECT_EQ(drawingsByPage(current),
            (std::vector<std::vector<Uuid>>{{identityOf(50), identityOf(1)}, {identityOf(2)}}));
  EXPECT_EQ(current.receipts, prepared.receipts);
  EXPECT_EQ(current.catalog.revision(), 1u);  // one catalog edit for both notes

  const std::vector<uint8_t> once = bytesOf(current);
  EXPECT_EQ(merge(current, prepared), (LegacyAugmentationCounts{0, 2, 0, 0}));
  // Equal bytes show that the repeat changed neither the drawings nor the receipts.
  EXPECT_EQ(bytesOf(current), once);
}

// Each case is a different current catalog merged with the same two notes, which name the derived
// pages 0 and 1. The named page wins only while it shows the right source page; otherwise exactly
// one page must show it. In the swapped case note 1 therefore lands on the page with the other
// identity, and note 2 on the page that carries the name of page 0 but shows source page 1.
TEST(LegacyAugmentation, PlacesEachNoteOnTheOnePageShowingItsSourcePage) {
  struct Case {
    const char* name;
    std::vector<CatalogPage> pages;
    LegacyAugmentationCounts counts;
    // Pages of the recorded receipts, including that of a note whose drawing was already there.
    std::vector<Uuid> receiptPages;
    std::vector<std::vector<Uuid>> drawings;
  };
  const std::vector<Case> cases = {
      {"pages of other identities",
       {letterPage(pageId(1), 0, {pen(50)}), letterPage(pageId(2), 1)},
       {2, 0, 0, 0},
       {pageId(1), pageId(2)},
       {{identityOf(50), identityOf(1)}, {identityOf(2)}}},
      {"two pages showing source page 0, neither named",
       {letterPage(pageId(1), 0), letterPage(pageId(2), 0), letterPage(pageId(3), 1)},
       {1, 0, 0, 1},
       {pageId(3)},
       {{}, {}, {identityOf(2)}}},
      {"the named page among two showing it",
       {letterPage(pageId(1), 0), letterPage(kSourcePage0, 0), letterPage(kSourcePage1, 1)},
       {2, 0, 0, 0},
       {kSourcePage0, kSourcePage1},
       {{}, {identityOf(1)}, {identityOf(2)}}},
      {"the named identity now showing another source page",
       {letterPage(kSourcePage0, 1), letterPage(pageId(2), 0)},
       {2, 0, 0, 0},
       {pageId(2), kSourcePage0},
       {{identityOf(2)}, {identityOf(1)}}},
      {"no page showing source page 1",
       {letterPage(kSourcePage0, 0)},
       {1, 0, 0, 1},
       {kSourcePage0},
       {{identityOf(1)}}},
      {"the note's drawing already on the page",
       {letterPage(kSourcePage0, 0, {pen(1)}), letterPage(kSourcePage1, 1)},
       {1, 0, 1, 0},
       {kSourcePage0, kSourcePage1},
       {{identityOf(1)}, {identityOf(2)}}},
  };
  const AnnotationSnapshot prepared = preparedNotes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnnotationSnapshot current = snapshotOf(c.pages);
    // Copied before the merge, which replaces the catalog.
    const std::vector<Mark> before = current.catalog.pages()[0]->drawings;
    EXPECT_EQ(merge(current, prepared), c.counts);
    EXPECT_EQ(receiptPages(current), c.receiptPages);
    EXPECT_EQ(drawingsByPage(current), c.drawings);
    // Throws, and so fails the test, if the merged result no longer fits the source with exact
    // geometry.
    checkSnapshotSource(current, kLegacySource, letterSizes(), kExactGeometry);
    if (c.counts.alreadyPresent != 0) {
      // The student's drawing of that identity stays as it was.
      EXPECT_TRUE(sameDrawings(current.catalog.pages()[0]->drawings, before));
    }
  }
}

// Each case damages one of the snapshots in its own way and expects a particular message. Several
// cases change the second receipt, so the first note has already been placed in the working copy
// when the error is thrown; the current snapshot must still show none of it.
TEST(LegacyAugmentation, AFailedMergeLeavesTheCurrentSnapshotAsItWas) {
  struct Case {
    const char* name;
    std::function<void(AnnotationSnapshot& current, AnnotationSnapshot& prepared)> change;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"a prepared draft",
       [](AnnotationSnapshot&, AnnotationSnapshot& p) {
         // The draft is complete and fits the prepared catalog, so its mere presence is what gets
         // refused.
         TextDraft draft;
         draft.catalogDigest = drawingSessionDigest(p.catalog);
         draft.target = TextBoxDraft{kSourcePage0, textBox(0)};
         p.draft = std::move(draft);
       },
       "Legacy preparation must not contain an editing draft"},
      {"a receipt of the note with another digest",
       [](AnnotationSnapshot& c, AnnotationSnapshot& p) {
         // The current snapshot already holds a receipt for note 2, with a digest other than the
         // prepared one.
         c.receipts = {p.receipts[1]};
         c.receipts[0].applicationDigest = digestOf('9');
       },
       "Legacy application payload changed"},
      {"a receipt of the note with another drawing",
       [](AnnotationSnapshot& c, AnnotationSnapshot& p) {
         c.receipts = {p.receipts[1]};
         c.receipts[0].drawingIdentity = identityOf(60);
       },
       "Legacy application payload changed"},
      {"a receipt naming a drawing not prepared",
       [](AnnotationSnapshot&, AnnotationSnapshot& p) {
         // No prepared page has a drawing of this identity, so the lookup by drawing fails
         // although the page exists.
         p.receipts[1].drawingIdentity = identityOf(70);
       },
       "Missing prepared legacy output"},
      {"a receipt naming a page not prepared",
       [](AnnotationSnapshot&, AnnotationSnapshot& p) { p.receipts[1].pageIdentity = pageId(9); },
       "Missing prepared legacy output"},
      {"a receipt naming the other page",
       [](AnnotationSnapshot&, AnnotationSnapshot& p) {
         // Both the page and the drawing exist in the preparation, but drawing 2 lies on page 1
         // while the receipt now names page 0.
         p.receipts[1].pageIdentity = kSourcePage0;
       },
       "Legacy output owner mismatch"},
      {"a note prepared on added paper",
       [](AnnotationSnapshot&, AnnotationSnapshot& p) {
         // The receipt agrees with the paper page and its drawing, so the earlier checks pass and
         // the missing source backing is what fails.
         CatalogPage paper = paperPage(5);
         paper.drawings = {pen(1)};
         p = AnnotationSnapshot{catalogOf({std::move(paper)}),
                                std::nullopt,
                                {{identityOf(80), digestOf('1'), pageId(5), identityOf(1)}}};
       },
       "Legacy preparation requires source PDF pages"},
      {"10,000 receipts in a strict catalog",
       [](AnnotationSnapshot& c, AnnotationSnapshot&) { c.receipts = manyReceipts(10000); },
       "Legacy application receipt limit reached"},
      {"notes prepared for another source",
       [](AnnotationSnapshot&, AnnotationSnapshot& p) {
         // A valid import in itself; it differs only in the source it was made for, which is
         // tested before any receipt is looked at.
         p = importLegacyInk(std::vector<LegacyInkRecord>{legacyStroke(1)}, letterPages(),
                             std::string(64, 'b'), letterSizes());
       },
       "Annotations reference a different source PDF or geometry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnnotationSnapshot current = studentSnapshot();
    // A draft is present in every case, so the byte comparison also covers its text and digest.
    current.draft = newBoxDraft(current.catalog);
    AnnotationSnapshot prepared = preparedNotes();
    c.change(current, prepared);
    // Taken after the change, because some cases alter the current snapshot themselves.
    const std::vector<uint8_t> before = bytesOf(current);
    EXPECT_EQ(errorOf([&] { merge(current, prepared); }), c.message);
    EXPECT_EQ(bytesOf(current), before);
    // The revision is checked as well, since an edit of the catalog would raise it.
    EXPECT_EQ(current.catalog.revision(), 0u);
  }
}

// Both sides of the limit, which the merge applies in strict mode only.
TEST(LegacyAugmentation, OnlyAStrictCatalogLimitsTheReceipts) {
  AnnotationSnapshot trusted = studentSnapshot(kTrustedValidation);
  trusted.receipts = manyReceipts(10000);
  EXPECT_EQ(merge(trusted, preparedNotes()), (LegacyAugmentationCounts{2, 0, 0, 0}));
  // The 10,000 receipts from before and one for each of the two notes.
  EXPECT_EQ(trusted.receipts.size(), 10002u);

  AnnotationSnapshot strict = studentSnapshot();
  // One place is left: note 1 takes it in the working copy and note 2 is refused. The failure
  // drops the copy, so the list still has 9,999 entries and the single note below fits.
  strict.receipts = manyReceipts(9999);
  EXPECT_EQ(errorOf([&] { merge(strict, preparedNotes()); }),
            "Legacy application receipt limit reached");
  std::vector<LegacyInkRecord> one{legacyStroke(1)};
  one[0].applicationDigest = digestOf('1');
  const AnnotationSnapshot oneNote =
      importLegacyInk(one, letterPages(), kLegacySource, letterSizes());
  EXPECT_EQ(merge(strict, oneNote), (LegacyAugmentationCounts{1, 0, 0, 0}));
  // A note already applied needs no new receipt, so a full list still takes it.
  EXPECT_EQ(merge(strict, oneNote), (LegacyAugmentationCounts{0, 1, 0, 0}));
}

// The draft's digest must follow the catalog when drawings are added and stay as it is when none
// are.
TEST(LegacyAugmentation, ADraftKeepsItsTextAndFollowsOnlyAddedDrawings) {
  AnnotationSnapshot current = studentSnapshot();
  current.draft = newBoxDraft(current.catalog, "still typing");
  // A copy, so it still holds the earlier state when it is compared after the merge.
  const TextBoxDraft target = std::get<TextBoxDraft>(current.draft->target);
  const std::string digestBefore = current.draft->catalogDigest;

  EXPECT_EQ(merge(current, preparedNotes()).added, 2u);
  ASSERT_TRUE(current.draft);
  EXPECT_NE(current.draft->catalogDigest, digestBefore);
  // The new value must be the digest of the merged catalog, not just a different one.
  EXPECT_EQ(current.draft->catalogDigest, drawingSessionDigest(current.catalog));
  const TextBoxDraft& kept = std::get<TextBoxDraft>(current.draft->target);
  EXPECT_EQ(kept.pageIdentity, target.pageIdentity);
  EXPECT_EQ(kept.box.richText->plainText(), "still typing");
  // Throws if the draft no longer fits the catalog it is attached to.
  validateTextDraft(*current.draft, current.catalog);

  const std::string digestAfter = current.draft->catalogDigest;
  // Both notes are already applied, so the catalog is not edited and the digest has no reason to
  // change.
  EXPECT_EQ(merge(current, preparedNotes()).added, 0u);
  EXPECT_EQ(current.draft->catalogDigest, digestAfter);
}

// The record has no digest, so the import holds its drawing but no receipt. The merge goes by
// receipts and returns with all counts at zero.
TEST(LegacyAugmentation, APreparationWithoutReceiptsChangesNothing) {
  AnnotationSnapshot current = studentSnapshot();
  const std::vector<uint8_t> before = bytesOf(current);
  const AnnotationSnapshot prepared = importLegacyInk(std::vector<LegacyInkRecord>{legacyStroke(1)},
                                                      letterPages(), kLegacySource, letterSizes());
  EXPECT_EQ(merge(current, prepared), LegacyAugmentationCounts{});
  EXPECT_EQ(bytesOf(current), before);
}

// The road the notes take: import, the prepared snapshot as bytes and back, the merge into the
// student's snapshot, a save and a reload, and the same notes imported again.
TEST(LegacyAugmentation, ImportedNotesSurviveASaveAndAreNotAddedAgain) {
  std::vector<LegacyInkRecord> records{legacyStroke(1), legacyStroke(2, 1),
                                       legacyShape(kRectangleKind, {100, 100}, {200, 150}, 10),
                                       legacyStroke(4)};
  records[0].legacyMetadata = {{"title", "chapter 2"}, {"date", "D:20190301"}};
  // Turns the fourth stroke into a highlight, so the trip covers strokes, a rectangle and a
  // highlight box; kind and points have to be changed together.
  records[3].kind = kTextHighlightKind;
  records[3].points = highlightQuad(100, 700, 300, 712);
  for (size_t i = 0; i < records.size(); ++i) {
    // Gives the four records the characters '1' to '4', so each gets its own digest and its own
    // receipt.
    records[i].applicationDigest = digestOf(static_cast<char>('1' + i));
  }
  // Imports anew on every call, so the second merge meets freshly built notes and has to recognize
  // them by their derived identities. The trip through bytes matches how a stored preparation is
  // read back.
  auto prepare = [&] {
    const std::vector<uint8_t> bytes = encodeAnnotationSnapshot(
        importLegacyInk(records, letterPages(), kLegacySource, letterSizes()), kLegacySource,
        letterSizes(), true);
    return decodeAnnotationSnapshot(bytes, kLegacySource, letterSizes(), kSinglePrecisionGeometry);
  };
  // The student's notes as an opened document holds them.
  SessionContents own;
  own.source = kLegacySource;
  own.pages = letterSizes();
  own.drawings = {pen(50), pen(51)};
  // Moves the second stroke to page 1, so both pages have a drawing of the student below the
  // notes.
  own.drawings[1].page = 1;
  AnnotationSnapshot current{PageCatalog::fromDrawingSession(own, {}), std::nullopt, {}};

  EXPECT_EQ(merge(current, prepare()), (LegacyAugmentationCounts{4, 0, 0, 0}));
  const std::vector<uint8_t> saved =
      encodeAnnotationSnapshot(current, kLegacySource, letterSizes(), true);
  AnnotationSnapshot reloaded =
      decodeAnnotationSnapshot(saved, kLegacySource, letterSizes(), kSinglePrecisionGeometry);
  // Notes follow the student's drawing on each page in record order; the rectangle appears under
  // identity 30.
  EXPECT_EQ(drawingsByPage(reloaded),
            (std::vector<std::vector<Uuid>>{
                {identityOf(50), identityOf(1), identityOf(30), identityOf(4)},
                {identityOf(51), identityOf(2)}}));
  // Index 1 is the first note, right after the student's own stroke, and its metadata must have
  // survived both encodings.
  EXPECT_EQ(reloaded.catalog.pages()[0]->drawings[1].legacyMetadata, records[0].legacyMetadata);
  EXPECT_EQ(reloaded.receipts.size(), 4u);

  EXPECT_EQ(merge(reloaded, prepare()), (LegacyAugmentationCounts{0, 4, 0, 0}));
  // Importing and merging again after a reload must produce the very same file.
  EXPECT_EQ(encodeAnnotationSnapshot(reloaded, kLegacySource, letterSizes(), true), saved);
}

}  // namespace
}  // namespace quillary::drawing
