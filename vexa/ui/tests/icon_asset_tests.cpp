/*
 * Checks that the icon table, the icon files and the drawing code agree, and that images and SVGs
 * load by key from a bundle. The fixture reads icons from a configured folder through a registry;
 * tests look up an entry by code point or name, render it and inspect the pixels. Other tests swap
 * in the bundled assets or an in-memory bundle. Both lists of code points below must be kept in
 * step with the table, since the table test compares against them.
 */
#include "vexa/asset_bundle.h"
#include "vexa/ui/asset_images.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/testing/ui_test_support.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vexa::ui::testing {
namespace {

// Every icon code point the app's screens name.
constexpr char32_t kScreenCodePoints[] = {15194, 15223, 15225, 15226, 15431, 15458, 15460,
                                          15511, 15706, 15727, 15783, 15795, 15999, 16243,
                                          16370, 16481, 16729, 17088, 17126, 17229, 17407,
                                          17550, 18069, 18144, 18159, 18592, 18890};

// Icons the screens name by role.
constexpr const char16_t* kRoleNames[] = {u"back",  u"check",          u"delete",
                                          u"error", u"image",          u"upload",
                                          u"close", u"forwardChevron", u"search"};

// Code points that point along the reading direction.
constexpr char32_t kDirectional[] = {15225, 15226};

// Looks row by row for the first fully opaque pixel and hands back its colour. Partly covered edge
// pixels are passed over, because their colour can be rounded and would not match the tint
// exactly. An image without pixels has no ink.
bool hasInk(const QImage& image, QColor* colour = nullptr) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      if (pixel.alpha() == 255) {
        if (colour) *colour = pixel;
        return true;
      }
    }
  }
  return false;
}

// The members are built before SetUp runs, and the registry is declared after the folder because
// it is given the folder's address.
class IconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureApplication();
    if (std::string(VEXA_UI_ICON_DIR).empty()) GTEST_SKIP() << "TALVO_ICON_DIR not configured";
  }
  FolderAssetBundle folder{VEXA_UI_ICON_DIR};
  IconRegistry registry{&folder, QString()};
};

// Two ways to look up an icon are covered. For code points the picture must also contain ink,
// since a file that parses but draws nothing would still give a non-null image.
TEST_F(IconTest, EveryScreenCodePointHasAnIconThatDraws) {
  for (char32_t codePoint : kScreenCodePoints) {
    const IconEntry* entry = findIcon(codePoint);
    ASSERT_NE(entry, nullptr) << "no icon for code point " << unsigned(codePoint);
    const QImage image = registry.render(*entry, 24, Qt::black);
    ASSERT_FALSE(image.isNull()) << entry->file;
    EXPECT_TRUE(hasInk(image)) << entry->file;
  }
  for (const char16_t* name : kRoleNames) {
    const IconEntry* entry = findIcon(QStringView(name));
    ASSERT_NE(entry, nullptr) << QString::fromUtf16(name).toStdString();
    EXPECT_FALSE(registry.render(*entry, 24, Qt::black).isNull()) << entry->file;
  }
}

// Together with the test above this ties the table to the screens in both directions: each listed
// code point has an entry, and an entry with a code point must be on the list. insert().second is
// false for a duplicate, which catches repeated names and code points.
TEST_F(IconTest, TableHasOneEntryPerCodePointAndNameAndNoStrayCodePoints) {
  std::set<char32_t> codePoints;
  std::set<std::string> names;
  const std::set<char32_t> screen(std::begin(kScreenCodePoints), std::end(kScreenCodePoints));
  for (const IconEntry& entry : iconTable()) {
    EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral(VEXA_UI_ICON_DIR "/") + entry.file)) << entry.file;
    // Zero marks an entry that has a name but no code point. Several may share it, so they skip
    // the checks below, and findIcon(0) must not return one of them.
    if (entry.codePoint == 0) continue;
    EXPECT_TRUE(codePoints.insert(entry.codePoint).second) << unsigned(entry.codePoint);
    EXPECT_TRUE(screen.count(entry.codePoint)) << unsigned(entry.codePoint) << " is no screen's";
    const bool directional = std::find(std::begin(kDirectional), std::end(kDirectional),
                                       entry.codePoint) != std::end(kDirectional);
    // Compared both ways: a listed icon without the flag fails, and so does a flagged icon that is
    // not listed.
    EXPECT_EQ(entry.mirrorInRtl, directional) << entry.name;
  }
  EXPECT_EQ(findIcon(char32_t(0x4E00)), nullptr);
  EXPECT_EQ(findIcon(char32_t(0)), nullptr);
}

// Uses one directional icon and one that is not. The chevron has to differ between directions,
// which rules out a symmetric picture, and its right-to-left form must equal the plain one flipped
// horizontally, pixel for pixel.
TEST_F(IconTest, TintsAndMirrorsOnlyDirectionalIconsInRightToLeft) {
  const IconEntry* chevron = findIcon(15225);
  const QImage ltr = registry.render(*chevron, 32, QColor(0xE7, 0x59, 0x36));
  QColor ink;
  ASSERT_TRUE(hasInk(ltr, &ink));
  EXPECT_EQ(ink.rgb(), QColor(0xE7, 0x59, 0x36).rgb());
  const QImage rtl = registry.render(*chevron, 32, QColor(0xE7, 0x59, 0x36), Qt::RightToLeft);
  EXPECT_NE(ltr, rtl);
  EXPECT_EQ(ltr.mirrored(true, false), rtl);

  const IconEntry* home = findIcon(16729);
  EXPECT_EQ(registry.render(*home, 32, Qt::black),
            registry.render(*home, 32, Qt::black, Qt::RightToLeft));
  // Device pixels follow the ratio.
  EXPECT_EQ(registry.render(*home, 32, Qt::black, Qt::LeftToRight, 2.0).size(), QSize(64, 64));
}

// The folder comes from the environment at run time, so the test is skipped when it is not set. It
// asks for the SVG bytes of each table entry, including those found by name alone.
TEST_F(IconTest, BundledIconsLoadThroughTheAssetBundle) {
  const QByteArray bundleDir = qgetenv("TALVO_BUNDLE_DIR");
  if (bundleDir.isEmpty()) GTEST_SKIP() << "run through ctest for the bundle's folder";
  FolderAssetBundle assets(bundleDir.toStdString() + "/data/vexa_assets");
  IconRegistry bundled(&assets);
  for (const IconEntry& entry : iconTable()) {
    EXPECT_FALSE(bundled.svg(entry).isEmpty()) << entry.file;
  }
}

// Covers two separate failures: a known icon whose file is absent from the bundle, and a code
// point that has no entry at all. The first gives a null image, the second a view that still
// draws.
TEST_F(IconTest, MissingFileRendersNullAndIconViewDrawsABoxForAnUnknownCodePoint) {
  InMemoryAssetBundle empty;
  IconRegistry none(&empty);
  EXPECT_TRUE(none.render(*findIcon(16729), 24, Qt::black).isNull());

  IconView unknown(char32_t(0x4E00), 20, Qt::black);
  unknown.setRegistry(&registry);
  EXPECT_EQ(unknown.entry(), nullptr);
  QImage drawn(20, 20, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels, so it is cleared before the widget paints into it.
  drawn.fill(Qt::transparent);
  unknown.render(&drawn);
  EXPECT_TRUE(hasInk(drawn));
}

// The source images are made in memory, so this test needs no icon folder and stands outside the
// fixture.
TEST(AssetImagesTest, ImagesAndSvgsByKeyFromAnInMemoryBundle) {
  ensureApplication();
  QImage source(800, 400, QImage::Format_RGB32);
  source.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  source.save(&buffer, "PNG");
  InMemoryAssetBundle bundle;
  bundle.add("packages/quillary_vexa/stickers/a.png", std::vector<uint8_t>(png.begin(), png.end()));
  bundle.add("packages/quillary_vexa/papers/dot.svg",
             std::string("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'>"
                         "<rect width='10' height='10' fill='#00ff00'/></svg>"));

  EXPECT_EQ(assetImage(bundle, "packages/quillary_vexa/stickers/a.png").size(), QSize(800, 400));
  // A limit of 256 scales 800 by 400 by 256 / 800 = 0.32, which keeps the proportions: 400 * 0.32
  // = 128.
  EXPECT_EQ(assetImage(bundle, "packages/quillary_vexa/stickers/a.png", 256).size(),
            QSize(256, 128));
  const QImage svg = assetSvg(bundle, "packages/quillary_vexa/papers/dot.svg", QSize(16, 16));
  ASSERT_FALSE(svg.isNull());
  // The rectangle fills the whole view box, so the middle of the 16 by 16 result is plain green,
  // away from any edge blending.
  EXPECT_EQ(svg.pixelColor(8, 8).rgb(), QColor(0, 255, 0).rgb());
  // A key the bundle does not hold gives a null image or empty bytes.
  EXPECT_TRUE(assetImage(bundle, "packages/quillary_vexa/none.png").isNull());
  EXPECT_TRUE(assetBytes(bundle, "../etc/passwd").isEmpty());
}

}  // namespace
}  // namespace vexa::ui::testing
