/*
 * Rebuilds the expected digests step by step and compares them with drawingSessionDigest. The page
 * and region helpers here write their bytes separately from the code under test, so a change in
 * field order or chain order shows up as a mismatch. The last tests cover the strict form and the
 * sensitivity of both modes to drawing changes.
 */
#include "drawing/snapshot/revision_digest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "desktop/byte_cursor.h"
#include "desktop/sha256.h"
#include "drawing/catalog/catalog_file.h"
#include "drawing/formats/mark_digest.h"
#include "drawing/snapshot/tests/snapshot_fixtures.h"
#include "text/rich_text_archive.h"

namespace quillary::drawing {
namespace {

using namespace testing;

std::string hexOf(const std::vector<uint8_t>& bytes) { return sha256Hex(bytes); }
std::string hexOf(const std::string& text) { return sha256Hex(text.data(), text.size()); }

// The page alone, as its own one-page strict catalog record.
std::vector<uint8_t> barePageRecord(CatalogPage page) {
  // The page came in by value, so the caller's drawings and story stay in place.
  page.drawings.clear();
  page.textStory = nullptr;
  std::vector<CatalogPage> pages;
  pages.push_back(std::move(page));
  // The empty braces take the default history limits, which must lead to the same record as the
  // constants used by the digest.
  return encodePageCatalog(PageCatalog(std::move(pages), {}, kStrictValidation));
}

// Field order and width must match the digest's own: a 16-byte identity and four 8-byte numbers,
// 48 bytes in all.
std::vector<uint8_t> regionBytes(const PageTextRegion& region) {
  std::vector<uint8_t> bytes;
  desktop::ByteWriter out(bytes);
  out.identity(region.owner);
  out.f64(region.x);
  out.f64(region.y);
  out.f64(region.width);
  out.f64(region.height);
  return bytes;
}

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// A page without drawings or story has just two links after the start value: the bare page, then
// 16 zero bytes for the missing story.
TEST(RevisionDigestTest, TrustedPageChainedByHand) {
  CatalogPage page = sourcePage(1, 3);
  page.quarterTurns = 1;
  page.bookmarked = true;
  const PageCatalog catalog = catalogOf({page}, kTrustedValidation);

  const std::string start = hexOf(std::string("QLRYDG01"));
  EXPECT_EQ(start, "dee02a743c34d3672e94c1a8962c5dc810aeda4a718129917156119739f5392a");
  const std::string afterPage = hexOf(start + hexOf(barePageRecord(page)));
  const std::string afterStory = hexOf(afterPage + hexOf(std::vector<uint8_t>(16, 0)));
  EXPECT_EQ(drawingSessionDigest(catalog), afterStory);

  // Ties chainDigest to the same hand-made value, so that the later tests can build on it.
  std::string state = start;
  chainDigest(state, barePageRecord(page));
  EXPECT_EQ(state, afterPage);
}

TEST(RevisionDigestTest, SharedStoryIsChainedOnceAtItsFirstPage) {
  CatalogPage first = paperPage(1);
  first.drawings = {pen(7), pen(8, {{0.5, 0.5}, {0.6, 0.7}})};
  CatalogPage second = paperPage(2);
  const auto story = storyOver(5, {frameOn(1), frameOn(2, 10, 20, 30, 40)});
  first.textStory = story;
  second.textStory = story;
  const PageCatalog catalog = catalogOf({first, second}, kTrustedValidation);
  // Drawings and size are read from the page the catalog holds, as the digest does, not from the
  // local copy.
  const CatalogPage& held = *catalog.pages()[0];

  std::string state = hexOf(std::string("QLRYDG01"));
  chainDigest(state, barePageRecord(first));
  for (const Mark& drawing : held.drawings) {
    chainDigest(state, bytesOf(canonicalMarkBytes(drawing, held.size)));
  }
  chainDigest(state, story->identity());
  chainDigest(state, text::encodeRichTextArchive(story->text()));
  for (const PageTextRegion& region : story->regions()) chainDigest(state, regionBytes(region));
  // The second page adds its bare record and the story's identity, but not the text or regions
  // again.
  chainDigest(state, barePageRecord(second));
  chainDigest(state, story->identity());
  EXPECT_EQ(drawingSessionDigest(catalog), state);
}

TEST(RevisionDigestTest, StrictCatalogIsItsRecordDigest) {
  const PageCatalog catalog = draftCatalog();
  EXPECT_EQ(drawingSessionDigest(catalog), sha256Hex(encodePageCatalog(catalog)));
}

TEST(RevisionDigestTest, DrawingOrderAndContentEnterBothModes) {
  for (uint32_t mode : {kStrictValidation, kTrustedValidation}) {
    const auto digestOf = [&](std::vector<Mark> drawings) {
      return drawingSessionDigest(catalogOf({sourcePage(1, 0, std::move(drawings))}, mode));
    };
    const Mark a = pen(7);
    const Mark b = pen(8, {{0.5, 0.5}, {0.6, 0.7}});
    Mark nudged = b;
    // Moves y from 0.7 to the next double above it, the smallest possible change, which must still
    // alter the digest.
    nudged.points[1].y = std::nextafter(nudged.points[1].y, 1.0);
    const std::string base = digestOf({a, b});
    // The catalog is built anew here, so equal content must give an equal digest.
    EXPECT_EQ(digestOf({a, b}), base) << mode;
    EXPECT_NE(digestOf({b, a}), base) << mode;
    EXPECT_NE(digestOf({a, nudged}), base) << mode;
    EXPECT_NE(digestOf({a}), base) << mode;
  }
}

}  // namespace
}  // namespace quillary::drawing
