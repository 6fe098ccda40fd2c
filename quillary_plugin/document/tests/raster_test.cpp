/*
 * Checks the pixels and limits of the two raster calls of a document: renderPage for a PDF page
 * and renderAnnotationImage for an image placed on a page. Each test builds a small PDF, opens it,
 * renders it and compares bytes, which are packed as blue, green, red, alpha with colour already
 * multiplied by alpha. Image requests name their target by page index and a key made from the
 * image's container, so they work only while that image is on the page.
 */
#include <gtest/gtest.h>

#include "desktop/error.h"
#include "document/tests/document_test_support.h"
#include "drawing/session/tests/session_fixtures.h"

namespace quillary::desktop::testing {
namespace {

class Raster : public DocumentTest {};

std::array<uint8_t, 4> pixelAt(const DesktopRaster& raster, uint32_t x, uint32_t y) {
  // Rows follow each other without padding, four bytes to a pixel. Widening y first keeps the
  // product out of 32-bit arithmetic. The caller must keep x and y inside the raster.
  const uint8_t* p = &raster.pixels[(size_t{y} * raster.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

constexpr std::array<uint8_t, 4> kBlue{0xFF, 0, 0, 0xFF};
constexpr std::array<uint8_t, 4> kWhite{0xFF, 0xFF, 0xFF, 0xFF};

TEST_F(Raster, PageRasterLimits) {
  DesktopDocument document = openPdf(makeBlankPdf(2));
  // 4096 × 2048 is accepted on the last page. One more row breaks the area limit, and 4097 × 16 is
  // refused for its width although its area is small. Turns stop at 3, and index 2 is past the two
  // pages.
  const DesktopRaster largest = document.renderPage(1, 4096, 2048, 0);
  EXPECT_EQ(largest.pixels.size(), size_t{4096} * 2048 * 4);
  struct Row {
    uint64_t index;
    int32_t width, height;
    uint32_t turns;
  };
  for (const Row& row : std::vector<Row>{{0, 4096, 2049, 0},
                                         {0, 4097, 16, 0},
                                         {0, 0, 16, 0},
                                         {0, 16, 0, 0},
                                         {0, -1, 16, 0},
                                         {0, 16, 16, 4},
                                         {2, 16, 16, 0}}) {
    SCOPED_TRACE(row.width * 10000 + row.height);
    EXPECT_EQ(errorOf([&] { document.renderPage(row.index, row.width, row.height, row.turns); }),
              "PDF raster limit exceeded");
  }
}

TEST_F(Raster, ABlankPageIsOpaqueWhite) {
  DesktopDocument document = openPdf(makeBlankPdf(1));
  const DesktopRaster raster = document.renderPage(0, 61, 79, 0);
  ASSERT_EQ(raster.width, 61u);
  ASSERT_EQ(raster.height, 79u);
  // Alpha is among these bytes, so the page must be opaque as well as white. The assertion stops
  // at the first wrong byte.
  for (uint8_t byte : raster.pixels) ASSERT_EQ(byte, 0xFF);
}

TEST_F(Raster, ABoxLandsWhereEachQuarterTurnPutsIt) {
  // A 50-point square at the bottom-left corner of a 200 × 100 page.
  TestPage page;
  page.width = 200;
  page.height = 100;
  page.boxes = {{0, 0, 50, 50}};
  DesktopDocument document = openPdf(makeTestPdf({page}));
  struct Row {
    uint32_t turns;
    int32_t width, height;
    uint32_t boxX, boxY, emptyX, emptyY;
  };
  // PDF y runs upwards and raster y downwards, so unturned the box covers rows 50 to 100 and is
  // sampled at (25, 75). Each turn is clockwise: the box moves to the top left, top right, then
  // bottom right. Odd turns swap width and height, and the empty sample lies in the opposite
  // corner.
  for (const Row& row : std::vector<Row>{{0, 200, 100, 25, 75, 175, 25},
                                         {1, 100, 200, 25, 25, 75, 175},
                                         {2, 200, 100, 175, 25, 25, 75},
                                         {3, 100, 200, 75, 175, 25, 25}}) {
    SCOPED_TRACE(row.turns);
    const DesktopRaster raster = document.renderPage(0, row.width, row.height, row.turns);
    EXPECT_EQ(pixelAt(raster, row.boxX, row.boxY), kBlue);
    EXPECT_EQ(pixelAt(raster, row.emptyX, row.emptyY), kWhite);
  }
}

class ImageRaster : public DocumentTest {
 protected:
  // One image drawing on the only page.
  DesktopDocument documentWith(std::shared_ptr<const ImageAsset> asset) {
    const std::vector<uint8_t> pdf = makeBlankPdf(1);
    drawing::Mark image = drawing::testing::storedImage(std::move(asset));
    image.identity = drawing::testing::identityOf(7);
    const std::vector<PageSize> sizes{{612, 792}};
    // Kept in the fixture so the bytes outlive this call; a second call in the same test replaces
    // them.
    snapshot_ = snapshotOf(pdf, pagesFor(pdf, sizes, {{image}}), sizes);
    return openPdf(pdf, snapshot_);
  }
  std::vector<uint8_t> snapshot_;
};

TEST_F(ImageRaster, AtItsOwnSizeEachPixelIsPremultiplied) {
  const std::vector<uint8_t> rgba{255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 51};
  const auto asset = ImageAsset::encode(2, 2, rgba, 0);
  DesktopDocument document = documentWith(asset);
  const DesktopRaster raster =
      document.renderAnnotationImage(0, sha256Hex(asset->container()), 2, 2);
  // The last pixel has alpha 51, a fifth of 255, so 10, 20, 30 become 2, 4, 6 and are stored as 6,
  // 4, 2. The fully transparent blue pixel becomes all zeros.
  const std::vector<uint8_t> expected{0, 0, 255, 255, 0, 128, 0, 128, 0, 0, 0, 0, 6, 4, 2, 51};
  EXPECT_EQ(raster.pixels, expected);
}

TEST_F(ImageRaster, ScaledUpItBlendsTheNeighboursBilinearly) {
  const std::vector<uint8_t> rgba{200, 0, 0, 255, 0, 100, 0, 51};
  const auto asset = ImageAsset::encode(2, 1, rgba, 0);
  DesktopDocument document = documentWith(asset);
  const DesktopRaster raster =
      document.renderAnnotationImage(0, document.imageAssetKey(asset), 4, 1);
  // Columns sample the source at 0, 0.25, 0.75 and 1.
  const std::vector<uint8_t> expected{0, 0, 200, 255, 0, 5, 150, 204, 0, 15, 50, 102, 0, 20, 0, 51};
  EXPECT_EQ(raster.pixels, expected);
}

TEST_F(ImageRaster, RequestLimitsAndAStaleKey) {
  const auto asset = drawing::testing::tinyImage(9);
  DesktopDocument document = documentWith(asset);
  const std::string key = sha256Hex(asset->container());
  EXPECT_EQ(document.renderAnnotationImage(0, key, 2048, 1024).pixels.size(),
            size_t{2048} * 1024 * 4);
  std::string upper = key;
  // Subtracting 32 turns an ASCII lowercase letter into its capital. The key must contain a letter
  // from a to f, or there is no position to change.
  upper[upper.find_first_of("abcdef")] -= 32;
  struct Row {
    uint64_t page;
    std::string key;
    int32_t width, height;
  };
  // Keys must be 64 lowercase hex digits, so a capital or a missing digit is refused like a bad
  // size or page.
  for (const Row& row : std::vector<Row>{{0, key, 2048, 1025},
                                         {0, key, 2049, 1},
                                         {0, key, 0, 1},
                                         {0, upper, 1, 1},
                                         {0, key.substr(1), 1, 1},
                                         {1, key, 1, 1}}) {
    SCOPED_TRACE(row.key + " " + std::to_string(row.width) + "x" + std::to_string(row.height));
    EXPECT_EQ(
        errorOf([&] { document.renderAnnotationImage(row.page, row.key, row.width, row.height); }),
        "Invalid annotation image raster request");
  }
  // This key is well formed but matches no image, which gives a different message from a malformed
  // request.
  EXPECT_EQ(errorOf([&] { document.renderAnnotationImage(0, std::string(64, 'a'), 1, 1); }),
            "Annotation image target changed");
  const Uuid page = document.catalog().pages()[0]->identity;
  ASSERT_TRUE(document.editCatalog(document.catalog().revision(), [page](drawing::PageCatalog& c) {
    return c.replacePageDrawings(page, {});
  }));
  // The same key worked above; once the page's drawings are replaced by none, it no longer finds a
  // target.
  EXPECT_EQ(errorOf([&] { document.renderAnnotationImage(0, key, 1, 1); }),
            "Annotation image target changed");
}

}  // namespace
}  // namespace quillary::desktop::testing
