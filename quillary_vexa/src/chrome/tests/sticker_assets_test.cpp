// The sticker pictures as the build draws them into the bundle: every catalog entry's file
// decodes, and a contact sheet of all of them lands in the build's screenshots folder.

#include "model/stickers.h"
#include "vexa/asset_bundle.h"
#include "vexa/ui/testing/ui_test_support.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPainter>

#include <gtest/gtest.h>

#include <optional>

namespace quillary_vexa {
namespace {

class StickerAssetsTest : public ::testing::Test {
 protected:
  // Drawing text with QPainter needs a Qt application object, so one has to exist before a test
  // body runs.
  void SetUp() override { vexa::ui::testing::ensureApplication(); }

  vexa::FolderAssetBundle bundle_{QUILLARY_VEXA_ASSETS};
};

// A picture with a transparent corner and something drawn: not an empty or opaque square.
bool hasTransparencyAndInk(const QImage& image) {
  // Every fourth pixel is sampled both ways, so a 256 x 256 picture gives 64 x 64 = 4096 samples,
  // of which more than 40 must be ink. Alpha 0 counts as transparent wherever it lies, above 200
  // counts as ink, and 1 to 200 counts as neither.
  int transparent = 0, ink = 0;
  for (int y = 0; y < image.height(); y += 4) {
    for (int x = 0; x < image.width(); x += 4) {
      const int alpha = qAlpha(image.pixel(x, y));
      transparent += alpha == 0;
      ink += alpha > 200;
    }
  }
  return transparent > 0 && ink > 40;
}

TEST_F(StickerAssetsTest, EveryStickerFileIsA256PixelPngWithTransparencyThatLoadsWhole) {
  int checked = 0;
  for (const QuillaryStickerPack& pack : quillaryBuiltInStickerPacks()) {
    for (const QuillarySticker& sticker : pack.stickers()) {
      SCOPED_TRACE(sticker.id().toStdString());
      const std::optional<std::vector<uint8_t>> file = bundle_.load(sticker.assetKey().toStdString());
      ASSERT_TRUE(file.has_value());
      // A load that ends without a value becomes an empty array, which then fails the size check
      // against the file read directly.
      QByteArray bytes = vexa::ui::testing::observe(sticker.loadBytes(bundle_))->value.value_or(QByteArray());
      // The sizes must agree before memcmp, which reads file->size() bytes from both sides.
      ASSERT_EQ(bytes.size(), static_cast<qsizetype>(file->size()));
      EXPECT_EQ(0, std::memcmp(bytes.constData(), file->data(), file->size()));
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::ReadOnly);
      QImageReader reader(&buffer, "png");
      const QImage image = reader.read();
      ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
      EXPECT_EQ(image.size(), QSize(256, 256));
      EXPECT_TRUE(image.hasAlphaChannel());
      EXPECT_TRUE(hasTransparencyAndInk(image));
      ++checked;
    }
  }
  // The loop body checks only what the catalog lists, so a shortened or empty catalog would pass
  // it; the total catches that.
  EXPECT_EQ(checked, 444);
}

TEST_F(StickerAssetsTest, EmojiCreditsSitBesideTheEmojiPictures) {
  QFile credits(QStringLiteral(QUILLARY_VEXA_ASSETS "/packages/quillary_vexa/assets/stickers/library/EMOJI-CREDITS.txt"));
  ASSERT_TRUE(credits.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(credits.readAll());
  EXPECT_TRUE(text.contains(QStringLiteral("@iconify-json/fluent-emoji-flat 1.2.6")));
  EXPECT_TRUE(text.contains(QStringLiteral("MIT License")));
  EXPECT_TRUE(text.contains(QStringLiteral("\nCopyright (c) ")));
  EXPECT_TRUE(text.contains(QStringLiteral("THE SOFTWARE IS PROVIDED \"AS IS\"")));
}

// All 444 pictures, pack by pack, for a person to look at.
TEST_F(StickerAssetsTest, ContactSheetOfEveryPicture) {
  constexpr int cell = 72, columns = 24;
  int rows = 0;
  // Each pack starts on a fresh row, so its count is rounded up: 48 stickers take (48 + 23) / 24 =
  // 2 rows, 49 take 3.
  for (const QuillaryStickerPack& pack : quillaryBuiltInStickerPacks())
    rows += (static_cast<int>(pack.stickers().size()) + columns - 1) / columns;
  const int packs = static_cast<int>(quillaryBuiltInStickerPacks().size());
  QImage sheet(columns * cell + 16, rows * cell + packs * 22 + 16, QImage::Format_ARGB32);
  sheet.fill(QColor(0xF3, 0xF1, 0xEC));
  QPainter painter(&sheet);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  int y = 8;
  int drawn = 0;
  for (const QuillaryStickerPack& pack : quillaryBuiltInStickerPacks()) {
    painter.setPen(QColor(0x20, 0x26, 0x34));
    painter.drawText(QRect(8, y, columns * cell, 20), Qt::AlignLeft | Qt::AlignVCenter, pack.name());
    y += 22;
    int index = 0;
    for (const QuillarySticker& sticker : pack.stickers()) {
      const QImage image = sticker.preview(bundle_, 256);
      // A 72 pixel cell holds a 64 pixel picture with 4 pixels free on each side. Index 25 lands
      // in column 1, row 1, at x = 8 + 72 + 4 = 84.
      const QRect box(8 + (index % columns) * cell + 4, y + (index / columns) * cell + 4, cell - 8, cell - 8);
      // A missing picture leaves its cell blank and the index still advances, so the gap shows on
      // the saved sheet while the drawn total falls short.
      if (!image.isNull()) {
        painter.drawImage(box, image);
        ++drawn;
      }
      ++index;
    }
    y += (index + columns - 1) / columns * cell;
  }
  painter.end();
  EXPECT_EQ(drawn, 444);
  // QImage::save does not create folders, so the path has to exist first.
  QDir().mkpath(QStringLiteral(QUILLARY_VEXA_SCREENSHOT_DIR));
  EXPECT_TRUE(sheet.save(QStringLiteral(QUILLARY_VEXA_SCREENSHOT_DIR "/reader_sticker_sheet.png")));
}

}  // namespace
}  // namespace quillary_vexa
