/*
 * Renders symbol icons from the built asset folder and checks their pixels for size, coverage,
 * tint and mirroring. The bundle is registered through a static setter that the icons share, so
 * the fixture sets it before a test and clears it afterwards. Images are read straight from the
 * icon objects, without placing them in a window.
 */
#include "chrome/icons.h"
#include "vexa/asset_bundle.h"
#include "vexa/ui/testing/ui_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace quillary_vexa {
namespace {

// Counts a pixel as soon as its alpha is above 0, so soft edges weigh as much as solid areas.
int coveredPixels(const QImage& image) {
  int covered = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) covered += qAlpha(image.pixel(x, y)) > 0;
  }
  return covered;
}

class SymbolIconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, so the test body does not run and the bundle is not
    // registered. TearDown still runs, and clearing the pointer then changes nothing.
    if (std::string(QUILLARY_VEXA_ICON_SOURCE).empty()) GTEST_SKIP() << "TALVO_ICON_DIR not set";
    vexa::ui::testing::ensureApplication();
    QuillarySymbolIcon::setAssets(&bundle_);
  }
  // Runs before bundle_ is destroyed, so the shared pointer does not outlive the fixture that owns
  // the bundle.
  void TearDown() override { QuillarySymbolIcon::setAssets(nullptr); }

  vexa::FolderAssetBundle bundle_{QUILLARY_VEXA_ASSETS};
};

TEST_F(SymbolIconTest, EverySymbolsFileIsInTheBuiltBundleAndDraws) {
  for (QuillaryIconSymbol symbol : quillaryValues<QuillaryIconSymbol>()) {
    const std::string key = std::string("packages/quillary_vexa/") + assetPath(symbol);
    // Loading is checked apart from drawing, so a missing file is reported by its key.
    EXPECT_TRUE(bundle_.load(key).has_value()) << key;
    const QuillarySymbolIcon icon(symbol, QColor(Qt::black));
    const QImage image = icon.image();
    ASSERT_FALSE(image.isNull()) << quillaryName(symbol);
    EXPECT_EQ(image.size(), QSize(24, 24)) << quillaryName(symbol);
    // An image of the right size could still be blank, hence the minimum coverage.
    EXPECT_GT(coveredPixels(image), 10) << quillaryName(symbol);
  }
}

TEST_F(SymbolIconTest, FilledAndOutlinedBookmarksDiffer) {
  const QImage filled = QuillarySymbolIcon(QuillaryIconSymbol::bookmark, QColor(Qt::black)).image();
  const QImage outlined =
      QuillarySymbolIcon(QuillaryIconSymbol::bookmarkOutline, QColor(Qt::black)).image();
  // The margin of 60 pixels asks for a filled interior, not just a few more edge pixels.
  EXPECT_GT(coveredPixels(filled), coveredPixels(outlined) + 60);
}

TEST_F(SymbolIconTest, TintedWithTheColourOrThePalettesText) {
  const QImage red = QuillarySymbolIcon(QuillaryIconSymbol::check, QColor(255, 0, 0), 32).image();
  ASSERT_EQ(red.size(), QSize(32, 32));
  bool opaqueRedSeen = false;
  for (int y = 0; y < red.height(); ++y) {
    for (int x = 0; x < red.width(); ++x) {
      const QColor pixel = QColor::fromRgba(red.pixel(x, y));
      // A fully transparent pixel has no meaningful colour. Soft edges are still checked: their
      // alpha varies, but green and blue must stay 0.
      if (pixel.alpha() == 0) continue;
      EXPECT_EQ(pixel.green(), 0);
      EXPECT_EQ(pixel.blue(), 0);
      // Without this flag the loop would also pass on an empty image.
      opaqueRedSeen |= pixel.alpha() == 255 && pixel.red() == 255;
    }
  }
  EXPECT_TRUE(opaqueRedSeen);

  // No colour is given, so the tint comes from the palette's Text role and has to follow a palette
  // set after construction.
  QuillarySymbolIcon themed(QuillaryIconSymbol::check);
  QPalette palette = themed.palette();
  palette.setColor(QPalette::Text, QColor(0, 0, 255));
  themed.setPalette(palette);
  const QImage blue = themed.image();
  int bluePixels = 0;
  for (int y = 0; y < blue.height(); ++y) {
    for (int x = 0; x < blue.width(); ++x) {
      const QColor pixel = QColor::fromRgba(blue.pixel(x, y));
      bluePixels += pixel.alpha() == 255 && pixel.blue() == 255 && pixel.red() == 0;
    }
  }
  EXPECT_GT(bluePixels, 0);

  const QImage halfAlpha =
      QuillarySymbolIcon(QuillaryIconSymbol::check, QColor(0, 0, 0, 128)).image();
  // A fully covered pixel takes the colour's own alpha, so the peak is 128; a peak of 255 would
  // mean that this alpha was ignored.
  int strongest = 0;
  for (int y = 0; y < halfAlpha.height(); ++y) {
    for (int x = 0; x < halfAlpha.width(); ++x) {
      strongest = std::max(strongest, qAlpha(halfAlpha.pixel(x, y)));
    }
  }
  EXPECT_EQ(strongest, 128);
}

TEST_F(SymbolIconTest, OnlyBackMirrorsRightToLeft) {
  for (QuillaryIconSymbol symbol : {QuillaryIconSymbol::back, QuillaryIconSymbol::next,
                                    QuillaryIconSymbol::arrow, QuillaryIconSymbol::undo}) {
    QuillarySymbolIcon icon(symbol, QColor(Qt::black));
    const QImage leftToRight = icon.image();
    EXPECT_FALSE(icon.isMirrored());
    icon.setLayoutDirection(Qt::RightToLeft);
    const QImage rightToLeft = icon.image();
    const bool mirrors = symbol == QuillaryIconSymbol::back;
    EXPECT_EQ(icon.isMirrored(), mirrors) << quillaryName(symbol);
    // Mirroring must equal a horizontal flip of the first image, pixel for pixel; the other
    // symbols must not change at all.
    EXPECT_EQ(rightToLeft, mirrors ? leftToRight.mirrored(true, false) : leftToRight)
        << quillaryName(symbol);
    if (mirrors) {
      // Shows that the symbol is not symmetrical, since otherwise the comparison above would prove
      // nothing.
      EXPECT_NE(rightToLeft, leftToRight);
    }
  }
}

TEST_F(SymbolIconTest, WithoutAssetsTheIconDrawsNothingOfItsOwn) {
  // Undoes the registration made in SetUp, so the icon has no source to draw from.
  QuillarySymbolIcon::setAssets(nullptr);
  EXPECT_TRUE(QuillarySymbolIcon(QuillaryIconSymbol::pen).image().isNull());
}

}  // namespace
}  // namespace quillary_vexa
