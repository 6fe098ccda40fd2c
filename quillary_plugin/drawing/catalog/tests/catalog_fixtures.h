/*
 * Builds the pages, strokes, text stories and catalogs that the page catalog tests start from. A
 * page, drawing or story takes its identity from a small seed, with byte 1 keeping page and story
 * identities apart. Frames turn their seed into an identity with the same function as the pages,
 * so a story made of frames on seeds 3 and 4 belongs to the pages built from those seeds. The
 * finished pages then go by value into a catalog with the chosen limits and mode.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drawing/catalog/page_catalog.h"
#include "drawing/catalog/page_text_story.h"
#include "drawing/session/tests/session_fixtures.h"
#include "text/rich_text.h"

// Small catalogs for the page catalog tests: pages and drawings with fixed identities, so that
// a test can name them, and stories over them.
namespace quillary::drawing::testing {

// Its length counts in the byte prices the history tests expect: a source page costs 168 + 64 + 1
// = 233 bytes.
inline const std::string kCatalogSource(64, 'a');

// Page identities live apart from drawing identities (byte 1 set).
inline Uuid pageId(uint8_t seed) {
  Uuid id = identityOf(seed);
  id[1] = 0xC4;
  return id;
}

inline Uuid storyId(uint8_t seed) {
  Uuid id = identityOf(seed);
  id[1] = 0x57;
  return id;
}

inline Mark pen(uint8_t seed, std::vector<Point> points = {{0.1, 0.1}, {0.2, 0.3}, {0.4, 0.2}}) {
  Mark mark = storedPen(std::move(points));
  mark.identity = identityOf(seed);
  return mark;
}

inline CatalogPage sourcePage(uint8_t seed, uint64_t index = 0, std::vector<Mark> drawings = {}) {
  CatalogPage page;
  page.identity = pageId(seed);
  page.size = {600, 800};
  page.backing = SourcePageRef{kCatalogSource, index};
  page.drawings = std::move(drawings);
  return page;
}

inline CatalogPage paperPage(uint8_t seed, PaperTemplate paper = ruledPaper()) {
  CatalogPage page;
  page.identity = pageId(seed);
  page.size = {600, 800};
  page.backing = paper;
  return page;
}

inline text::RichText plainText(const std::string& content) {
  text::TextParagraph paragraph;
  // Relies on a new paragraph already holding one run.
  paragraph.runs.front().text = content;
  return text::RichText::validate({paragraph});
}

inline PageTextRegion frameOn(uint8_t pageSeed, double x = 50, double y = 50, double width = 100,
                              double height = 100) {
  return {pageId(pageSeed), x, y, width, height};
}

inline std::shared_ptr<const PageTextStory> storyOver(uint8_t seed,
                                                      std::vector<PageTextRegion> regions,
                                                      const std::string& content = "story") {
  return PageTextStory::create(storyId(seed), plainText(content), std::move(regions));
}

inline PageCatalog catalogOf(std::vector<CatalogPage> pages, uint32_t mode = kStrictValidation,
                             CatalogHistoryLimits limits = {}) {
  return PageCatalog(std::move(pages), limits, mode);
}

// Pages 1..count, all source pages of kCatalogSource.
inline std::vector<CatalogPage> sourcePages(size_t count) {
  std::vector<CatalogPage> pages;
  for (size_t i = 0; i < count; ++i) {
    CatalogPage page = sourcePage(0, i);
    // A seed has only 8 bits, so byte 2 takes the next 8 bits of the index: index 258 gives seed 2
    // and byte 2 = 1.
    page.identity = identityOf(static_cast<uint8_t>(i));
    page.identity[1] = 0xC4;
    page.identity[2] = static_cast<uint8_t>(i >> 8);
    pages.push_back(std::move(page));
  }
  return pages;
}

}  // namespace quillary::drawing::testing
