/*
 * Follows a text story through extendTextStory, the catalog call that creates a story, rewrites it
 * and adds pages for it to flow onto. A call passes the text, the frames on existing pages and the
 * flow pages to add, and the story then gets one region per frame followed by one per flow page.
 * The pages that own a region all link to the same story object, so a change replaces that object
 * on each of them. A call that changes something takes one revision, and a refused call leaves the
 * catalog as it was.
 */
#include "drawing/catalog/page_text_story.h"

#include <gtest/gtest.h>

#include "drawing/catalog/page_catalog.h"
#include "drawing/catalog/tests/catalog_fixtures.h"
#include "drawing/geometry/tests/error_matchers.h"

namespace quillary::drawing::testing {
namespace {

// Describes a page to be added together with the frame on it, 300 by 500 at (x, 40). On a page 600
// wide the frame fits up to x = 300.
FlowPage flowPage(double x = 40) { return {{600, 800}, ruledPaper(), x, 40, 300, 500}; }

TEST(PageTextStory, CreatesAStoryAndIgnoresAnUnchangedRewrite) {
  PageCatalog catalog = catalogOf({sourcePage(1), paperPage(2)});
  // Passing nullopt as the story asks for a new one, whose identity comes back in the result.
  // Later calls need that identity to address the same story.
  const TextStoryExtension created =
      catalog.extendTextStory(std::nullopt, plainText("notes"), {frameOn(2)}, {});
  EXPECT_TRUE(created.changed);
  EXPECT_NE(created.story, Uuid{});
  EXPECT_TRUE(created.addedPages.empty());
  EXPECT_EQ(catalog.revision(), 1u);
  const auto& story = catalog.pages()[1]->textStory;
  ASSERT_TRUE(story);
  EXPECT_EQ(story->identity(), created.story);
  EXPECT_EQ(story->text().plainText(), "notes");
  EXPECT_FALSE(catalog.pages()[0]->textStory);

  const TextStoryExtension again =
      catalog.extendTextStory(created.story, plainText("notes"), {frameOn(2)}, {});
  // A rewrite with equal text and frames takes no revision, so repeated saves of the same content
  // do not pile up in the history.
  EXPECT_FALSE(again.changed);
  EXPECT_EQ(again.story, created.story);
  EXPECT_EQ(catalog.revision(), 1u);

  // A changed frame or text is a new story object under the same identity.
  const TextStoryExtension moved =
      catalog.extendTextStory(created.story, plainText("notes"), {frameOn(2, 60)}, {});
  EXPECT_TRUE(moved.changed);
  EXPECT_EQ(catalog.pages()[1]->textStory->identity(), created.story);
  EXPECT_EQ(catalog.pages()[1]->textStory->regions()[0].x, 60);
  EXPECT_EQ(catalog.revision(), 2u);
}

TEST(PageTextStory, FlowPagesAreAddedInOrderAtTheAnchorOrTheEnd) {
  PageCatalog catalog = catalogOf({sourcePage(1), sourcePage(2, 1)});
  // With no frames on existing pages, the story lives entirely on the added pages. Without an
  // anchor they go to the end, in the order given.
  const TextStoryExtension appended = catalog.extendTextStory(std::nullopt, plainText("long text"),
                                                              {}, {flowPage(40), flowPage(41)});
  ASSERT_EQ(appended.addedPages.size(), 2u);
  ASSERT_EQ(catalog.pages().size(), 4u);
  EXPECT_EQ(catalog.pages()[2]->identity, appended.addedPages[0]);
  EXPECT_EQ(catalog.pages()[3]->identity, appended.addedPages[1]);
  const auto& story = catalog.pages()[2]->textStory;
  ASSERT_TRUE(story);
  EXPECT_EQ(catalog.pages()[3]->textStory, story);
  ASSERT_EQ(story->regions().size(), 2u);
  EXPECT_EQ(story->regions()[0].owner, appended.addedPages[0]);
  // The second flow page was given x = 41, so this confirms that regions keep the order of the
  // flow pages.
  EXPECT_EQ(story->regions()[1].x, 41);
  EXPECT_TRUE(std::holds_alternative<PaperTemplate>(catalog.pages()[3]->backing));

  // Continuing the story on one more page inserted before page 2.
  std::vector<PageTextRegion> frames = story->regions();
  const TextStoryExtension inserted = catalog.extendTextStory(
      appended.story, plainText("long text, longer"), std::move(frames), {flowPage()}, pageId(2));
  ASSERT_EQ(inserted.addedPages.size(), 1u);
  ASSERT_EQ(catalog.pages().size(), 5u);
  EXPECT_EQ(catalog.pages()[1]->identity, inserted.addedPages[0]);
  const auto& longer = catalog.pages()[1]->textStory;
  EXPECT_EQ(longer->regions().size(), 3u);
  // The new page is second in the catalog but third in the story. Regions follow the order in
  // which text flows, not the order of the pages.
  EXPECT_EQ(longer->regions()[2].owner, inserted.addedPages[0]);
  // The two earlier story pages moved from indexes 2 and 3 to 3 and 4 and now link to the longer
  // story.
  EXPECT_EQ(catalog.pages()[3]->textStory, longer);
  EXPECT_EQ(catalog.pages()[4]->textStory, longer);
  EXPECT_EQ(catalog.revision(), 2u);

  // One undo takes the pages and the story change back together.
  ASSERT_TRUE(catalog.undo());
  EXPECT_EQ(catalog.pages().size(), 4u);
  // This compares pointers, so undo brings back the earlier story object itself and not a rebuilt
  // equal one.
  EXPECT_EQ(catalog.pages()[2]->textStory, story);
}

TEST(PageTextStory, RefusesBadOwnersAndLeavesTheCatalogAlone) {
  CatalogPage owned = paperPage(3);
  owned.textStory = storyOver(9, {frameOn(3)});
  PageCatalog catalog = catalogOf({paperPage(1), paperPage(2), owned});
  struct Case {
    std::optional<Uuid> story;
    std::vector<PageTextRegion> frames;
    std::optional<Uuid> before;
    const char* message;
  };
  const Case cases[] = {
      {std::nullopt, {frameOn(3)}, std::nullopt, "Page already belongs to another text story"},
      {std::nullopt,
       {frameOn(1), frameOn(1, 300)},
       std::nullopt,
       "Unknown or duplicate page text owner"},
      {std::nullopt, {frameOn(7)}, std::nullopt, "Unknown or duplicate page text owner"},
      {storyId(4), {frameOn(1)}, std::nullopt, "Unknown page text story"},
      {std::nullopt, {frameOn(1)}, pageId(7), "Unknown catalog page"},
      {std::nullopt,
       {frameOn(1), frameOn(2), frameOn(3), frameOn(4)},
       std::nullopt,
       "Page text page limit reached"},
      {std::nullopt, {frameOn(1, 550)}, std::nullopt, "Page text region outside its owner page"},
      {std::nullopt, {frameOn(1, -1)}, std::nullopt, "Invalid page text region"},
      {std::nullopt, {}, std::nullopt, "Invalid page text story identity or region count"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        errorOf([&] { catalog.extendTextStory(c.story, plainText("x"), c.frames, {}, c.before); }),
        c.message);
  }
  EXPECT_EQ(
      errorOf([&] { catalog.extendTextStory(std::nullopt, plainText("x"), {}, {flowPage(400)}); }),
      "Page text region outside its owner page");
  // All refused calls ran against this one catalog, so an unchanged revision and page count show
  // that none of them left a partial change.
  EXPECT_EQ(catalog.revision(), 0u);
  EXPECT_EQ(catalog.pages().size(), 3u);
}

TEST(PageTextStory, DroppingAFrameUnlinksItsPage) {
  PageCatalog catalog = catalogOf({paperPage(1), paperPage(2), paperPage(3)});
  const TextStoryExtension created = catalog.extendTextStory(
      std::nullopt, plainText("x"), {frameOn(1), frameOn(2), frameOn(3)}, {});
  // Holding the old page keeps its address from being reused, which makes the pointer comparison
  // at the end meaningful. Page 3 keeps its frame but must become a new page object, because its
  // story was replaced.
  const SharedPage third = catalog.pages()[2];
  catalog.extendTextStory(created.story, plainText("x"), {frameOn(1), frameOn(3)}, {});
  EXPECT_FALSE(catalog.pages()[1]->textStory);
  EXPECT_EQ(catalog.pages()[0]->textStory, catalog.pages()[2]->textStory);
  EXPECT_EQ(catalog.pages()[2]->textStory->regions().size(), 2u);
  EXPECT_NE(catalog.pages()[2], third);
}

TEST(PageTextStory, FlowPagesStopAtThePageLimit) {
  PageCatalog catalog = catalogOf(sourcePages(9999));
  // 9,999 + 2 = 10,001 pages is one too many, and the call adds neither page. The single page
  // added afterwards brings the catalog to exactly 10,000.
  EXPECT_EQ(errorOf([&] {
              catalog.extendTextStory(std::nullopt, plainText("x"), {}, {flowPage(), flowPage()});
            }),
            "Page text page limit reached");
  const auto result = catalog.extendTextStory(std::nullopt, plainText("x"), {}, {flowPage()});
  EXPECT_EQ(result.addedPages.size(), 1u);
  EXPECT_EQ(catalog.pages().size(), 10000u);
}

}  // namespace
}  // namespace quillary::drawing::testing
