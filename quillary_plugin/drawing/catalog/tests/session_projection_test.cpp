/*
 * Checks the three ways a page catalog and a flat drawing session exchange data. Projecting turns
 * the pages into parallel arrays in catalog order, with each drawing numbered by its page's
 * position; adopting takes edited drawings and bookmarks back into the catalog; building makes a
 * catalog from session contents. Adoption must report whether anything changed and raise the
 * revision only then. Failures are told apart by their message text, so rewording an error breaks
 * these tests.
 */
#include "drawing/catalog/session_projection.h"

#include <gtest/gtest.h>

#include "drawing/formats/session_file.h"
#include "drawing/catalog/tests/catalog_fixtures.h"
#include "drawing/geometry/tests/error_matchers.h"

namespace quillary::drawing::testing {
namespace {

// Alternates source pages (1 and 3) with paper pages (2 and 4), so that catalog position and
// source page index differ: page 3 stands at position 2 but refers to source index 1. Both paper
// pages hold the same story pointer.
PageCatalog mixedCatalog() {
  CatalogPage first = sourcePage(1, 0, {pen(1), pen(2)});
  CatalogPage third = sourcePage(3, 1, {pen(3)});
  first.bookmarked = true;
  third.quarterTurns = 1;
  const auto story = storyOver(1, {frameOn(2), frameOn(4)});
  CatalogPage paper = paperPage(2), last = paperPage(4);
  paper.textStory = last.textStory = story;
  return catalogOf({first, paper, third, last});
}

TEST(SessionProjection, FlattensPagesInCatalogOrder) {
  const PageCatalog catalog = mixedCatalog();
  const SessionProjection projection = catalog.projectSession();
  EXPECT_EQ(projection.pageIdentities,
            (std::vector<Uuid>{pageId(1), pageId(2), pageId(3), pageId(4)}));
  EXPECT_EQ(projection.bookmarkedPages, (std::vector<Uuid>{pageId(1)}));
  EXPECT_EQ(projection.quarterTurns, (std::vector<uint32_t>{0, 0, 1, 0}));
  EXPECT_EQ(projection.pageSizes[2], (PageSize{600, 800}));  // unrotated
  // Position 1 is a paper page, whose backing is the variant's second alternative; the source page
  // after it still refers to source index 1, not to its catalog position 2.
  EXPECT_EQ(projection.backings[1].index(), 1u);
  EXPECT_EQ(std::get<SourcePageRef>(projection.backings[2]).pageIndex, 1u);
  ASSERT_EQ(projection.drawings.size(), 3u);
  EXPECT_EQ(projection.drawings[0].page, 0u);
  EXPECT_EQ(projection.drawings[1].page, 0u);
  EXPECT_EQ(projection.drawings[2].page, 2u);  // past the added paper page
  EXPECT_EQ(projection.drawings[2].identity, identityOf(3));
  // Two pages share this story, yet the projection must list it once.
  ASSERT_EQ(projection.stories.size(), 1u);
  EXPECT_EQ(projection.stories[0]->identity(), storyId(1));
  EXPECT_EQ(catalog.pages()[2]->drawings[0].page, 0u);  // the catalog keeps page-local drawings
}

TEST(SessionProjection, AdoptingRecordsOnlyRealChanges) {
  PageCatalog catalog = mixedCatalog();
  // Keeps the page handles from before the edits, so that the comparisons below can tell a
  // replaced page from one left alone.
  const PageList before = catalog.pages();
  EXPECT_FALSE(catalog.adoptProjectedDrawings(catalog.projectSession().drawings));
  EXPECT_EQ(catalog.revision(), 0u);

  // Moving a drawing from page 0 to page 3 replaces exactly those two pages.
  std::vector<Mark> drawings = catalog.projectSession().drawings;
  // Index 1 is pen(2), the second drawing of page 0. It should arrive on the last paper page with
  // its page number back at 0, since drawings inside the catalog are page-local.
  drawings[1].page = 3;
  ASSERT_TRUE(catalog.adoptProjectedDrawings(drawings));
  EXPECT_EQ(catalog.revision(), 1u);
  EXPECT_NE(catalog.pages()[0], before[0]);
  EXPECT_EQ(catalog.pages()[1], before[1]);
  EXPECT_EQ(catalog.pages()[2], before[2]);
  ASSERT_EQ(catalog.pages()[3]->drawings.size(), 1u);
  EXPECT_EQ(catalog.pages()[3]->drawings[0].identity, identityOf(2));
  EXPECT_EQ(catalog.pages()[3]->drawings[0].page, 0u);
  // The replaced page must carry over everything but its drawings, here the story shared with page
  // 2.
  EXPECT_EQ(catalog.pages()[3]->textStory, before[3]->textStory);

  // With four pages the highest valid position is 3, so 4 is the first one refused. The refusal
  // must leave the revision at 1.
  drawings[1].page = 4;
  EXPECT_EQ(errorOf([&] { catalog.adoptProjectedDrawings(drawings); }),
            "Projected drawing page out of range");
  EXPECT_EQ(catalog.revision(), 1u);
}

TEST(SessionProjection, AdoptingBookmarks) {
  PageCatalog catalog = mixedCatalog();
  const std::vector<Mark> drawings = catalog.projectSession().drawings;
  // Lists the pages in reverse catalog order: the selection is accepted in this order, and
  // adopting it a second time counts as no change.
  const std::vector<Uuid> all{pageId(4), pageId(3), pageId(2), pageId(1)};
  ASSERT_TRUE(catalog.adoptProjection(drawings, all));
  for (const SharedPage& page : catalog.pages()) EXPECT_TRUE(page->bookmarked);
  EXPECT_FALSE(catalog.adoptProjection(drawings, all));
  EXPECT_EQ(errorOf([&] {
              catalog.adoptProjection(drawings, std::vector{pageId(1), pageId(1)});
            }),
            "Duplicate selected page");
  EXPECT_EQ(errorOf([&] { catalog.adoptProjection(drawings, std::vector{pageId(8)}); }),
            "Unknown selected page");
  // An empty selection clears every bookmark. The revision ends at 2 because only the first
  // adoption and this one changed anything; the repeated and the two refused ones add nothing.
  ASSERT_TRUE(catalog.adoptProjection(drawings, std::vector<Uuid>{}));
  for (const SharedPage& page : catalog.pages()) EXPECT_FALSE(page->bookmarked);
  EXPECT_EQ(catalog.revision(), 2u);
}

TEST(SessionProjection, AdoptingHoldsTheStrictBudgets) {
  PageCatalog catalog = catalogOf({sourcePage(1)});
  // Every copy has the identity of pen(1), yet the expected error is the one about the count.
  std::vector<Mark> many(10001, pen(1));
  EXPECT_EQ(errorOf([&] { catalog.adoptProjectedDrawings(many); }),
            "Catalog drawing count exceeded");
  std::vector<Mark> heavy;
  // 62 drawings of 8,100 points make 502,200 points while the number of drawings stays far below
  // the 10,001 refused above, so only the budget can be the reason. The x values climb from 0.1 to
  // just under 0.9, which keeps neighbouring samples distinct.
  for (int i = 0; i < 62; ++i) {
    std::vector<Point> points;
    for (int k = 0; k < 8100; ++k) points.push_back({0.1 + 0.8 * k / 8100.0, 0.5});
    heavy.push_back(pen(static_cast<uint8_t>(i), points));
  }
  EXPECT_EQ(errorOf([&] { catalog.adoptProjectedDrawings(heavy); }),
            "Catalog drawing budget exceeded");
  EXPECT_EQ(catalog.revision(), 0u);
}

TEST(SessionProjection, BuildsSourcePagesFromSessionContents) {
  SessionContents contents;
  contents.source = std::string(64, 'c');
  contents.pages = {{600, 800}, {500, 700}, {600, 800}};
  contents.pageIdentities = {pageId(1), pageId(2), pageId(3)};
  contents.bookmarks = {pageId(3)};
  Mark a = pen(1), b = pen(2);
  // Both marks lie on session page 1, so they must end up in the catalog's second page, in their
  // given order and with their page number reset to 0.
  a.page = b.page = 1;
  contents.drawings = {a, b};
  const PageCatalog catalog = PageCatalog::fromDrawingSession(contents, {});
  ASSERT_EQ(catalog.pages().size(), 3u);
  EXPECT_FALSE(catalog.trusted());
  EXPECT_EQ(catalog.revision(), 0u);
  for (uint64_t i = 0; i < 3; ++i) {
    const auto& source = std::get<SourcePageRef>(catalog.pages()[i]->backing);
    EXPECT_EQ(source.sourceDigest, contents.source);
    EXPECT_EQ(source.pageIndex, i);
    EXPECT_EQ(catalog.pages()[i]->bookmarked, i == 2);
  }
  EXPECT_EQ(catalog.pages()[1]->size, (PageSize{500, 700}));
  ASSERT_EQ(catalog.pages()[1]->drawings.size(), 2u);
  EXPECT_EQ(catalog.pages()[1]->drawings[1].identity, identityOf(2));
  EXPECT_EQ(catalog.pages()[1]->drawings[0].page, 0u);
  EXPECT_TRUE(catalog.pages()[0]->drawings.empty());

  // Without stored identities the derived ones are used; the session file's rules apply.
  contents.pageIdentities.clear();
  // The bookmark names pageId(3), which is no longer a page of the session once identities are
  // derived from the source text, so it has to go along with the stored identities.
  contents.bookmarks.clear();
  const PageCatalog derived = PageCatalog::fromDrawingSession(contents, {});
  EXPECT_NE(derived.pages()[0]->identity, Uuid{});
  EXPECT_NE(derived.pages()[0]->identity, derived.pages()[1]->identity);
  // An upper-case C is still a hex digit, but a source identity must be written in lower case.
  contents.source = std::string(64, 'C');
  EXPECT_EQ(errorOf([&] { PageCatalog::fromDrawingSession(contents, {}); }),
            "Invalid session source identity");
}

}  // namespace
}  // namespace quillary::drawing::testing
