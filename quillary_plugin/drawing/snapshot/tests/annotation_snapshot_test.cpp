/*
 * Checks the rules a snapshot must meet before it is stored, without encoding anything. Receipts
 * are validated on their own first, then the binding of catalog pages to a source digest and page
 * sizes, which also covers the draft and the receipts. The remaining tests derive the sizes to
 * archive and decide whether the bare session form is enough. Most checks compare the exact error
 * text, with a placeholder text standing for success.
 */
#include "drawing/snapshot/annotation_snapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "drawing/formats/session_file.h"
#include "drawing/snapshot/tests/snapshot_fixtures.h"

namespace quillary::drawing {
namespace {

using namespace testing;

const std::vector<PageSize> kTwoSourcePages{{600, 800}, {600, 800}};

AnnotationSnapshot snapshotOf(std::vector<CatalogPage> pages, uint32_t mode = kStrictValidation) {
  return {catalogOf(std::move(pages), mode), std::nullopt, {}};
}

// Different seeds give different note and drawing identities, while the digest and the page stay
// the same, since receipts may share those.
ReviewedNoteReceipt receipt(uint8_t seed) {
  return {identityOf(seed), std::string(64, 'd'), pageId(kTextPage), identityOf(seed + 100)};
}

// Each case edits the second of two valid receipts, and a null message means acceptance.
// Identities must not be zero, the digest must be 64 lower-case hex digits, and neither a note nor
// a drawing may occur twice. The last case shows that receipts may name different pages.
TEST(ReviewedNoteReceiptTest, Rules) {
  const std::vector<std::pair<std::function<void(std::vector<ReviewedNoteReceipt>&)>, const char*>>
      cases = {
          {[](auto&) {}, nullptr},
          {[](auto& r) { r[1].noteIdentity = Uuid{}; }, "Invalid reviewed note receipt"},
          {[](auto& r) { r[1].pageIdentity = Uuid{}; }, "Invalid reviewed note receipt"},
          {[](auto& r) { r[1].drawingIdentity = Uuid{}; }, "Invalid reviewed note receipt"},
          {[](auto& r) { r[1].applicationDigest[5] = 'D'; }, "Invalid reviewed note receipt"},
          {[](auto& r) { r[1].applicationDigest.pop_back(); }, "Invalid reviewed note receipt"},
          {[](auto& r) { r[1].noteIdentity = r[0].noteIdentity; }, "Invalid reviewed note receipt"},
          {[](auto& r) { r[1].drawingIdentity = r[0].drawingIdentity; },
           "Invalid reviewed note receipt"},
          {[](auto& r) { r[1].pageIdentity = pageId(kStoryPage); }, nullptr},
      };
  for (size_t i = 0; i < cases.size(); ++i) {
    std::vector<ReviewedNoteReceipt> receipts{receipt(1), receipt(2)};
    cases[i].first(receipts);
    EXPECT_EQ(errorOf([&] { validateReviewedNoteReceipts(receipts, kStrictValidation); }),
              cases[i].second ? cases[i].second : "<no error>")
        << "case " << i;
  }
}

// The limit holds in strict mode alone; trusted mode accepts one receipt more.
TEST(ReviewedNoteReceiptTest, OnlyStrictModeCountsThem) {
  std::vector<ReviewedNoteReceipt> receipts;
  for (size_t i = 0; i < kSnapshotMaxReceipts + 1; ++i) {
    ReviewedNoteReceipt r = receipt(1);
    // The index is spread over two bytes, low byte first, to keep identities distinct beyond 256
    // receipts: 300 becomes 44 and 1. Otherwise the duplicate rule could fail instead of the
    // limit.
    r.noteIdentity[2] = r.drawingIdentity[2] = static_cast<uint8_t>(i);
    r.noteIdentity[3] = r.drawingIdentity[3] = static_cast<uint8_t>(i >> 8);
    receipts.push_back(r);
  }
  EXPECT_EQ(errorOf([&] { validateReviewedNoteReceipts(receipts, kStrictValidation); }),
            "Reviewed note receipt limit exceeded");
  EXPECT_EQ(errorOf([&] { validateReviewedNoteReceipts(receipts, kTrustedValidation); }),
            "<no error>");
  // One fewer leaves exactly the limit, which strict mode still accepts.
  receipts.pop_back();
  EXPECT_EQ(errorOf([&] { validateReviewedNoteReceipts(receipts, kStrictValidation); }),
            "<no error>");
}

// Malformed input and a mismatch have different messages. A digest of the wrong form, no pages,
// too many pages, or a size that is zero, NaN or too large is refused as invalid; well-formed
// input that disagrees with the catalog is a different source. Source pages that the catalog does
// not show are allowed, but a page it does show must exist and have the same size.
TEST(CheckSnapshotSourceTest, BindsSourcePagesOnly) {
  const AnnotationSnapshot snapshot{draftCatalog(), std::nullopt, {}};
  struct Case {
    const char* name;
    std::string source;
    std::vector<PageSize> pages;
    uint32_t mode;
    const char* message;
  };
  const std::string bad = "Invalid annotation source identity or geometry";
  const std::string other = "Annotations reference a different source PDF or geometry";
  const std::vector<Case> cases = {
      {"the source", kCatalogSource, kTwoSourcePages, 0, nullptr},
      {"a third page the catalog does not show",
       kCatalogSource,
       {{600, 800}, {600, 800}, {10, 10}},
       0,
       nullptr},
      {"upper-case source", std::string(64, 'A'), kTwoSourcePages, 0, bad.c_str()},
      {"63-digit source", std::string(63, 'a'), kTwoSourcePages, 0, bad.c_str()},
      {"no pages", kCatalogSource, {}, 0, bad.c_str()},
      {"10,001 pages", kCatalogSource, std::vector<PageSize>(10001, {600, 800}), 0, bad.c_str()},
      {"zero width", kCatalogSource, {{600, 800}, {0, 800}}, 0, bad.c_str()},
      {"NaN height", kCatalogSource, {{600, 800}, {600, std::nan("")}}, 0, bad.c_str()},
      {"65,537 points", kCatalogSource, {{600, 800}, {65537, 800}}, 0, bad.c_str()},
      {"another PDF", std::string(64, 'b'), kTwoSourcePages, 0, other.c_str()},
      {"page 1 missing", kCatalogSource, {{600, 800}}, 0, other.c_str()},
      {"another size", kCatalogSource, {{600, 800}, {600, 801}}, 0, other.c_str()},
      {"single precision, exact mode",
       kCatalogSource,
       {{600, 800}, {600, 800.00001}},
       0,
       other.c_str()},
      {"single precision", kCatalogSource, {{600, 800}, {600, 800.00001}}, 1, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { checkSnapshotSource(snapshot, c.source, c.pages, c.mode); }),
              c.message ? c.message : "<no error>")
        << c.name;
  }
}

// The zero digest is well formed but is not this catalog's, so the draft is refused as belonging
// to another version.
TEST(CheckSnapshotSourceTest, ChecksTheDraftAndReceipts) {
  AnnotationSnapshot snapshot{draftCatalog(), std::nullopt, {}};
  snapshot.draft = boxDraft(snapshot.catalog, textBox(0));
  EXPECT_EQ(errorOf([&] { checkSnapshotSource(snapshot, kCatalogSource, kTwoSourcePages, 0); }),
            "<no error>");
  snapshot.draft->catalogDigest = std::string(64, '0');
  EXPECT_EQ(errorOf([&] { checkSnapshotSource(snapshot, kCatalogSource, kTwoSourcePages, 0); }),
            "Text draft belongs to a different document version");
  // The draft is removed so that the repeated receipt is the only thing left to refuse.
  snapshot.draft.reset();
  snapshot.receipts = {receipt(1), receipt(1)};
  EXPECT_EQ(errorOf([&] { checkSnapshotSource(snapshot, kCatalogSource, kTwoSourcePages, 0); }),
            "Invalid reviewed note receipt");
}

// Source page 0 takes the height recorded in the catalog, 792.00001, while page 1 is not shown and
// keeps its 500 by 500. The added paper has no source page and contributes nothing. In exact mode
// the same difference is refused.
TEST(ArchivedSourceGeometryTest, RecordedSizesReplaceTheSourceSizes) {
  CatalogPage shown = sourcePage(1, 0);
  shown.size = {612, 792.00001};
  const AnnotationSnapshot snapshot = snapshotOf({shown, paperPage(2)});
  const std::vector<PageSize> source{{612, 792}, {500, 500}};
  const std::vector<PageSize> archived =
      archivedSourceGeometry(snapshot, kCatalogSource, source, kSinglePrecisionGeometry);
  EXPECT_EQ(archived, (std::vector<PageSize>{{612, 792.00001}, {500, 500}}));
  EXPECT_EQ(errorOf([&] { archivedSourceGeometry(snapshot, kCatalogSource, source, 0); }),
            "Annotations reference a different source PDF or geometry");
}

// Both catalog pages show source page 0, and each matches 792 in single precision. They differ
// from each other as doubles, so no one size could be archived that fits both exactly.
TEST(ArchivedSourceGeometryTest, PagesOfOneSourcePageMustAgreeExactly) {
  CatalogPage exact = sourcePage(1, 0);
  exact.size = {612, 792};
  CatalogPage near = sourcePage(2, 0);
  near.size = {612, 792.00001};
  const AnnotationSnapshot snapshot = snapshotOf({exact, near});
  const std::vector<PageSize> source{{612, 792}};
  EXPECT_EQ(errorOf([&] {
              checkSnapshotSource(snapshot, kCatalogSource, source, kSinglePrecisionGeometry);
            }),
            "<no error>");
  EXPECT_EQ(errorOf([&] {
              archivedSourceGeometry(snapshot, kCatalogSource, source, kSinglePrecisionGeometry);
            }),
            "Inconsistent archived source geometry");
}

// A bare session has room for the source pages, complete and in order, with drawings and
// bookmarks. Each later case adds one thing it cannot hold. The added paper comes with a count of
// 3, so the number of pages matches and the kind of page must decide.
TEST(CanStoreAsBareSessionTest, OnlyTheSourcePagesInOrder) {
  // Builds a fresh list for each case, so one case's change cannot leak into the next.
  const auto pages = [] {
    std::vector<CatalogPage> list{sourcePage(1, 0, {pen(7)}), sourcePage(2, 1)};
    list[1].bookmarked = true;
    return list;
  };
  struct Case {
    const char* name;
    std::function<void(std::vector<CatalogPage>&)> change;
    std::function<void(AnnotationSnapshot&)> extra;
    uint64_t sourcePages;
    bool bare;
  };
  // The generic parameter lets this one no-op fill both the page change and the snapshot change.
  const auto none = [](auto&) {};
  const std::vector<Case> cases = {
      {"drawings and a bookmark", none, none, 2, true},
      {"the source has a third page", none, none, 3, false},
      {"pages swapped", [](auto& p) { std::swap(p[0], p[1]); }, none, 2, false},
      {"a turned page", [](auto& p) { p[1].quarterTurns = 2; }, none, 2, false},
      {"a story", [](auto& p) { p[1].textStory = storyOver(5, {frameOn(2)}); }, none, 2, false},
      {"added paper", [](auto& p) { p.push_back(paperPage(3)); }, none, 3, false},
      {"a draft", none, [](AnnotationSnapshot& s) { s.draft = boxDraft(s.catalog, textBox(0)); }, 2,
       false},
      {"a receipt", none, [](AnnotationSnapshot& s) { s.receipts = {receipt(1)}; }, 2, false},
  };
  for (const Case& c : cases) {
    std::vector<CatalogPage> list = pages();
    c.change(list);
    AnnotationSnapshot snapshot = snapshotOf(std::move(list));
    // Runs after the catalog is built, because a draft is made from the finished catalog.
    c.extra(snapshot);
    EXPECT_EQ(canStoreAsBareSession(snapshot, c.sourcePages), c.bare) << c.name;
  }
}

}  // namespace
}  // namespace quillary::drawing
