/*
 * Reduces a catalog to one hex digest. A strict catalog is encoded and hashed whole; in another
 * mode, pages are folded one by one into a running state that each step replaces. Since each link
 * hashes the state before it, the order of pages, drawings and story regions shapes the result as
 * much as their content does.
 */
#include "drawing/snapshot/revision_digest.h"

#include <set>
#include <vector>

#include "desktop/byte_cursor.h"
#include "desktop/sha256.h"
#include "drawing/catalog/catalog_file.h"
#include "drawing/catalog/page_text_story.h"
#include "drawing/formats/mark_digest.h"
#include "drawing/geometry/session_limits.h"
#include "text/rich_text_archive.h"

namespace quillary::drawing {
namespace {

constexpr char kChainDomain[] = "QLRYDG01";

void chainText(std::string& state, const std::string& text) {
  chainDigest(state, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

// The page alone: identity, size, backing, turns and bookmark, without drawings or story.
std::vector<uint8_t> barePageRecord(const CatalogPage& page) {
  CatalogPage bare;
  bare.identity = page.identity;
  bare.size = page.size;
  bare.backing = page.backing;
  bare.quarterTurns = page.quarterTurns;
  bare.bookmarked = page.bookmarked;
  std::vector<CatalogPage> pages;
  pages.push_back(std::move(bare));
  // The history limits are constants, not those of the catalog being digested, so that catalog's
  // own limits cannot change the page's bytes.
  const PageCatalog alone(std::move(pages),
                          {kCatalogDefaultHistoryEntries, kCatalogDefaultHistoryBytes},
                          kStrictValidation);
  return encodePageCatalog(alone);
}

std::string trustedDigest(const PageCatalog& catalog) {
  // sizeof counts the terminating zero, so one is taken off and 8 characters are hashed.
  std::string state = sha256Hex(kChainDomain, sizeof kChainDomain - 1);
  std::set<Uuid> digestedStories;
  for (const SharedPage& shared : catalog.pages()) {
    const CatalogPage& page = *shared;
    chainDigest(state, barePageRecord(page));
    for (const Mark& drawing : page.drawings)
      chainText(state, canonicalMarkBytes(drawing, page.size));
    // A page without a story still adds a link, made of the zero identity.
    const Uuid story = page.textStory ? page.textStory->identity() : Uuid{};
    chainDigest(state, story);
    // insert reports false for an identity already seen, so a later page sharing the story adds
    // its identity and nothing more.
    if (!page.textStory || !digestedStories.insert(story).second) continue;
    chainDigest(state, text::encodeRichTextArchive(page.textStory->text()));
    for (const PageTextRegion& region : page.textStory->regions()) {
      std::vector<uint8_t> bytes;
      desktop::ByteWriter writer(bytes);
      writer.identity(region.owner);
      writer.f64(region.x);
      writer.f64(region.y);
      writer.f64(region.width);
      writer.f64(region.height);
      chainDigest(state, bytes);
    }
  }
  return state;
}

}  // namespace

void chainDigest(std::string& state, std::span<const uint8_t> bytes) {
  // Both halves are 64 characters long, so the boundary between old state and new content stays
  // fixed.
  std::string joined = state;
  joined += sha256Hex(bytes);
  state = sha256Hex(joined.data(), joined.size());
}

std::string drawingSessionDigest(const PageCatalog& catalog) {
  if (catalog.mode() == kStrictValidation) return sha256Hex(encodePageCatalog(catalog));
  return trustedDigest(catalog);
}

}  // namespace quillary::drawing
