/*
 * Checks image import from encoded bytes to stored pixels, and the reading of a file the user
 * selected. The decoding cases paint a QImage, encode it with encodeAs, pass the bytes to
 * importImage and look at the asset's size, with pixelAt inflating its pixels where colour or
 * position matters. Refusals are compared by exact text through failureOf, so rewording an
 * importer error means changing it here too. The file tests share a temporary directory and call
 * readSelectedImageFile alone, without decoding.
 */
#include "windows/image_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QColorSpace>
#include <QDir>
#include <QImageReader>
#include <QFile>
#include <QTemporaryDir>

#include <zlib.h>

#include <random>
#include <vector>

#include "windows/tests/image_fixtures.h"

namespace quillary::windows {
namespace {

using testing::encodeAs;
using testing::failureOf;
using testing::spanOf;

struct Rgba {
  int r, g, b, a;
};

// Inflates the whole asset on each call and reads four bytes per pixel, rows packed without
// padding: (10, 10) in a 300-wide asset starts at byte (10 × 300 + 10) × 4 = 12040. The point must
// lie inside the asset.
Rgba pixelAt(const ImageAsset& asset, uint32_t x, uint32_t y) {
  const std::vector<uint8_t> pixels = ImageAsset::inflatePixels(asset);
  const size_t i = (static_cast<size_t>(y) * asset.width() + x) * 4;
  return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
}

// Blue with a red 20 × 20 block in the top-left corner, big enough to survive JPEG.
QImage markedImage(int width, int height) {
  // Both sides must be at least 20, because the block loops are not clipped to the image.
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(0, 0, 255));
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) image.setPixelColor(x, y, QColor(255, 0, 0));
  }
  return image;
}

// Puts an APP1 segment with one orientation tag right after the JPEG's start marker.
QByteArray withExifOrientation(QByteArray jpeg, uint16_t orientation) {
  const char tiff[] = {'I', 'I', 0x2A, 0, 8, 0, 0, 0,  // little-endian header, IFD at 8
                       1, 0,                            // one entry
                       0x12, 0x01, 3, 0, 1, 0, 0, 0,    // tag 274, SHORT, count 1
                       static_cast<char>(orientation & 0xFF), static_cast<char>(orientation >> 8), 0, 0,
                       0, 0, 0, 0};                      // no next IFD
  QByteArray app1("\xFF\xE1", 2);
  // The segment length counts its own two bytes, the six-byte Exif prefix and the 26-byte TIFF
  // block, but not the marker: 34 here, stored high byte first although the TIFF block is
  // little-endian.
  const int length = 2 + 6 + static_cast<int>(sizeof tiff);
  app1.append(static_cast<char>(length >> 8)).append(static_cast<char>(length & 0xFF));
  // The explicit 6 keeps the two zero bytes, which a plain C string append would drop.
  app1.append("Exif\0\0", 6).append(tiff, sizeof tiff);
  return jpeg.insert(2, app1);
}

TEST(ImageImport, EveryFormatDecodesToAnAssetOfItsSize) {
  const QImage image = markedImage(48, 30);
  struct Case {
    const char* format;
    QByteArray bytes;
    uint32_t width, height;
  };
  // 1 × 1 GIF laid by hand: Qt reads GIF but cannot write it.
  const QByteArray gif = QByteArray::fromHex(
      "4749463839610100010080000000ff00ffffff21f90401000000002c00000000010001000002024401003b");
  // importImage receives no name or format hint, so each row has to be recognised from its bytes
  // alone.
  const std::vector<Case> cases = {
      {"png", encodeAs(image, "png"), 48, 30},   {"jpeg", encodeAs(image, "jpeg"), 48, 30},
      {"webp", encodeAs(image, "webp"), 48, 30}, {"tiff", encodeAs(image, "tiff"), 48, 30},
      {"bmp", encodeAs(image, "bmp"), 48, 30},   {"gif", gif, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // encodeAs does not report a failed write, so a format that Qt cannot write here would
    // otherwise surface as a puzzling import error.
    ASSERT_FALSE(c.bytes.isEmpty());
    const auto asset = importImage(spanOf(c.bytes));
    EXPECT_EQ(asset->width(), c.width);
    EXPECT_EQ(asset->height(), c.height);
    EXPECT_EQ(asset->blendMode(), 0u);
  }
  // cases[0] is the PNG, which is lossless, so exact colours can be expected; keep it first in the
  // table.
  const Rgba corner = pixelAt(*importImage(spanOf(cases[0].bytes)), 0, 0);
  EXPECT_EQ(corner.r, 255);
  EXPECT_EQ(corner.b, 0);
  EXPECT_EQ(corner.a, 255);
}

TEST(ImageImport, InputAndFormatRefusals) {
  const std::vector<uint8_t> empty;
  // One byte over the limit. It shares its message with empty input, while the 12 junk bytes pass
  // the size check and fail on format.
  const std::vector<uint8_t> tooLarge(kImageImportMaxBytes + 1, 0);
  const std::vector<uint8_t> junk = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  EXPECT_EQ(failureOf([&] { importImage(empty); }), "Image input exceeds desktop import limit");
  EXPECT_EQ(failureOf([&] { importImage(tooLarge); }), "Image input exceeds desktop import limit");
  EXPECT_EQ(failureOf([&] { importImage(junk); }), "Unsupported image format");
}

TEST(ImageImport, OversizedSourceIsRefusedFromItsHeader) {
  // A PNG whose header claims 40,000 × 10 and whose pixel data is garbage: only a check made
  // before decoding can give the size message.
  QByteArray png = encodeAs(QImage(4, 4, QImage::Format_RGB32), "png");
  // 33 bytes are the 8-byte signature plus the header chunk: length 4, type 4, data 13, checksum
  // 4. The width sits at bytes 16 to 19; the height after it is left at 4.
  const QByteArray header = png.left(33);
  QByteArray claimed = header;
  const uint32_t width = 40000;
  claimed[16] = static_cast<char>(width >> 24);
  claimed[17] = static_cast<char>(width >> 16);
  claimed[18] = static_cast<char>(width >> 8);
  claimed[19] = static_cast<char>(width);
  // The chunk checksum covers type and data, 4 + 13 = 17 bytes from offset 12. It must be redone
  // for the new width, or a decoder could reject the header as corrupt before the size is looked
  // at.
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(claimed.constData()) + 12, 17);
  for (int i = 0; i < 4; ++i) claimed[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
  claimed.append(png.mid(33));  // the 4 × 4 image's own data and end
  EXPECT_EQ(failureOf([&] { importImage(spanOf(claimed)); }),
            "Image source dimensions exceed import limit");
}

TEST(ImageImport, ScalesDownToTheLongSideLimitButNeverUp) {
  const auto small = importImage(spanOf(encodeAs(markedImage(100, 50), "png")));
  EXPECT_EQ(small->width(), 100u);
  EXPECT_EQ(small->height(), 50u);

  // 100,000,000 pixels: accepted as a source and brought to 4096 on its long side. A 1-bit
  // BMP keeps the fixture at 12.5 MB and quick to write.
  QImage huge(10000, 10000, QImage::Format_Mono);
  huge.fill(1);
  const QByteArray bmp = encodeAs(huge, "bmp");
  // Guards the fixture: a file over the byte limit would be refused for that, and the scaling
  // would go untested.
  ASSERT_LE(static_cast<size_t>(bmp.size()), kImageImportMaxBytes);
  const auto scaled = importImage(spanOf(bmp));
  EXPECT_EQ(scaled->width(), 4096u);
  EXPECT_EQ(scaled->height(), 4096u);
  // Qt's default 256 MB decode limit would refuse a 32-bit source of that size.
  EXPECT_GE(QImageReader::allocationLimit(), 400);
}

TEST(ImageImport, NoiseWalksTheLadderUntilTheAssetFits) {
  QImage noise(1200, 1200, QImage::Format_RGBA8888);
  // The fixed seed makes the noise the same on each run. Random bytes barely compress, so the
  // asset's size follows its pixel count.
  std::mt19937 random(7);
  for (int y = 0; y < noise.height(); ++y) {
    auto* row = reinterpret_cast<uint32_t*>(noise.scanLine(y));
    for (int x = 0; x < noise.width(); ++x) row[x] = random();
  }
  // PNG is lossless, so the noise reaches the importer undiminished. The 1296 rung would enlarge a
  // 1200-pixel side, which makes 972 the next one to try: 972 × 972 × 4 = 3,779,136 bytes.
  const auto asset = importImage(spanOf(encodeAs(noise, "png")));
  EXPECT_LE(asset->container().size(), kImageImportMaxAssetBytes);
  // 1200² does not fit whole (5.76 MB of pixels); 972 is the first rung below it that does.
  EXPECT_EQ(asset->width(), 972u);
  EXPECT_EQ(asset->height(), 972u);
}

TEST(ImageImport, TheLadderRunsFrom4096To64) {
  // Each rung is three quarters of the last, rounded down: 729 gives 546.75, so 546. After 72 that
  // would be 54, but the ladder stops at 64. The loop ends only on that exact value.
  std::vector<uint32_t> ladder{kImageImportFirstLongSide};
  while (ladder.back() != kImageImportLastLongSide) ladder.push_back(nextImportLongSide(ladder.back()));
  EXPECT_EQ(ladder, (std::vector<uint32_t>{4096, 3072, 2304, 1728, 1296, 972, 729, 546, 409, 306,
                                           229, 171, 128, 96, 72, 64}));
}

TEST(ImageImport, ExifOrientationPutsTheMarkedCornerWhereTheRemapSays) {
  const QByteArray jpeg = encodeAs(markedImage(300, 200), "jpeg", 95);
  struct Case {
    uint16_t orientation;
    uint32_t width, height;
    uint32_t x, y;  // where the source point (10, 10) lands
  };
  // Orientations 5 to 8 swap the sides. For 6 a source point (x, y) lands at (199 - y, x), so (10,
  // 10) goes to (189, 10). Value 9 is outside the defined 1 to 8 and is treated as upright.
  const std::vector<Case> cases = {
      {1, 300, 200, 10, 10},  {2, 300, 200, 289, 10}, {3, 300, 200, 289, 189},
      {4, 300, 200, 10, 189}, {5, 200, 300, 10, 10},  {6, 200, 300, 189, 10},
      {7, 200, 300, 189, 289}, {8, 200, 300, 10, 289}, {9, 300, 200, 10, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    const auto asset = importImage(spanOf(withExifOrientation(jpeg, c.orientation)));
    ASSERT_EQ(asset->width(), c.width);
    ASSERT_EQ(asset->height(), c.height);
    const Rgba mark = pixelAt(*asset, c.x, c.y);
    EXPECT_GT(mark.r, 200);
    EXPECT_LT(mark.b, 60);
    // The diagonally opposite point must not be red, so the mark has to be in one place only. The
    // loose colour bounds allow for JPEG loss.
    const Rgba far = pixelAt(*asset, c.width - 1 - c.x, c.height - 1 - c.y);
    EXPECT_LT(far.r, 60);
  }
}

TEST(ImageImport, WideGamutPicturesComeOutInSrgb) {
  QImage p3(8, 8, QImage::Format_RGB32);
  p3.fill(QColor(200, 40, 40));
  // This only labels the pixels; their numbers stay 200, 40, 40 and are now read as Display P3.
  p3.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
  const QByteArray png = encodeAs(p3, "png");
  QImage expected = p3.convertedToColorSpace(QColorSpace(QColorSpace::SRgb));
  const QColor want = expected.pixelColor(0, 0);
  // If the two differences sum to more than 10, one channel is off by more than 5, so an import
  // that ignored the profile could not pass the ±2 checks below.
  ASSERT_GT(std::abs(want.red() - 200) + std::abs(want.green() - 40), 10)
      << "the fixture colour must differ between the two spaces";
  const Rgba got = pixelAt(*importImage(spanOf(png)), 3, 3);
  EXPECT_NEAR(got.r, want.red(), 2);
  EXPECT_NEAR(got.g, want.green(), 2);
  EXPECT_NEAR(got.b, want.blue(), 2);
}

class SelectedFile : public ::testing::Test {
 protected:
  std::string path(const char* name) const { return QDir(dir_.path()).filePath(name).toStdString(); }
  QTemporaryDir dir_;
};

TEST_F(SelectedFile, ReadsARegularFileWhole) {
  const std::string file = path("photo.png");
  QFile out(QString::fromStdString(file));
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  // The explicit length is the eight bytes expected back. They are not a valid PNG, which shows
  // that reading does not check the format.
  out.write("\x89PNG-ish", 8);
  out.close();
  EXPECT_EQ(readSelectedImageFile(file), (std::vector<uint8_t>{0x89, 'P', 'N', 'G', '-', 'i', 's', 'h'}));
}

TEST_F(SelectedFile, RefusalsNeverBlock) {
  const std::string empty = path("empty.png");
  const std::string large = path("large.png");
  const std::string fifo = path("fifo.png");
  // Opening for writing creates the file, and the temporary closes it at once, leaving it empty.
  ASSERT_TRUE(QFile(QString::fromStdString(empty)).open(QIODevice::WriteOnly));
  {
    QFile f(QString::fromStdString(large));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Resizing gives the file its length without writing 24 MiB of data.
    ASSERT_TRUE(f.resize(static_cast<qint64>(kImageImportMaxBytes) + 1));
  }
  // A plain blocking open of a FIFO for reading waits for a writer. None ever comes here, so a
  // reader that opened it that way would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(failureOf([&] { readSelectedImageFile(empty); }),
            "Selected image exceeds the 24 MiB import limit");
  EXPECT_EQ(failureOf([&] { readSelectedImageFile(large); }),
            "Selected image exceeds the 24 MiB import limit");
  EXPECT_EQ(failureOf([&] { readSelectedImageFile(fifo); }), "Could not read selected image file");
  EXPECT_EQ(failureOf([&] { readSelectedImageFile(path("missing.png")); }),
            "Could not read selected image file");
  // A directory exists and can be opened on POSIX, so existence alone is not enough to accept a
  // path.
  EXPECT_EQ(failureOf([&] { readSelectedImageFile(dir_.path().toStdString()); }),
            "Could not read selected image file");
}

}  // namespace
}  // namespace quillary::windows
