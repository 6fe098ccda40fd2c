/*
 * Reads a picture file and turns its bytes into an image asset small enough for the annotation
 * budget. Import first checks the byte count and the dimensions in the header, then decodes once
 * at no more than the first long-side limit and converts that picture to sRGB. Each further round
 * scales this one base picture to a lower limit, turns it upright and encodes it, until the
 * container fits or the last limit has failed. Failures are thrown as Error.
 */
#include "windows/image_import.h"


#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "desktop/error.h"
#include "desktop/file_descriptor.h"

namespace quillary::windows {
namespace {

// Qt refuses decodes above 256 MB by default, which would refuse sources the import limits
// accept (104,857,600 pixels of 32-bit RGBA are 400 MiB). Raised once, to exactly that.
void allowLargestImportSource() {
  static std::once_flag once;
  std::call_once(once, [] {
    constexpr int kMebibytes = static_cast<int>(kImageImportMaxPixels * 4 / (1024 * 1024));
    // Qt's limit applies to the whole process, so a value already at 400 MiB or above is left
    // alone.
    if (QImageReader::allocationLimit() < kMebibytes) QImageReader::setAllocationLimit(kMebibytes);
  });
}

// Qt reports the orientation tag as a transformation; this maps it back to EXIF 1..8.
int exifOrientation(QImageIOHandler::Transformations t) {
  switch (static_cast<int>(t)) {
    case QImageIOHandler::TransformationMirror: return 2;
    case QImageIOHandler::TransformationRotate180: return 3;
    case QImageIOHandler::TransformationFlip: return 4;
    case QImageIOHandler::TransformationFlipAndRotate90: return 5;
    case QImageIOHandler::TransformationRotate90: return 6;
    case QImageIOHandler::TransformationMirrorAndRotate90: return 7;
    case QImageIOHandler::TransformationRotate270: return 8;
    default: return 1;
  }
}

// Keeps the proportions, rounds down and never enlarges. With a limit of 4096, 8192 × 6144 becomes
// 4096 × 3072. A very thin picture keeps at least one pixel: 32768 × 3 at limit 64 would have
// height 0 and gets 1.
QSize targetSize(QSize source, uint32_t longSide) {
  const double scale =
      std::min(static_cast<double>(longSide) / std::max(source.width(), source.height()), 1.0);
  const int w = std::max(static_cast<int>(std::floor(source.width() * scale)), 1);
  const int h = std::max(static_cast<int>(std::floor(source.height() * scale)), 1);
  return {w, h};
}

// Pixels without a valid colour space are taken as they are. The final format fixes the byte order
// R, G, B, A that the row copy in encodeOriented relies on.
QImage toSrgbRgba(QImage image) {
  const QColorSpace space = image.colorSpace();
  if (space.isValid() && space != QColorSpace(QColorSpace::SRgb)) {
    image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
  }
  return image.convertToFormat(QImage::Format_RGBA8888);
}

std::shared_ptr<const ImageAsset> encodeOriented(const QImage& rgba, int orientation) {
  uint32_t width = static_cast<uint32_t>(rgba.width());
  uint32_t height = static_cast<uint32_t>(rgba.height());
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    // Rows are fetched one by one because the packed buffer has no padding, whatever stride the
    // QImage uses.
    const uchar* row = rgba.constScanLine(static_cast<int>(y));
    std::copy(row, row + width * 4, pixels.begin() + static_cast<ptrdiff_t>(y * width * 4));
  }
  // orientPixels swaps `width` and `height` by reference for orientations 5 to 8, so it must run
  // before the sides are passed to the encoder.
  if (orientation != 1) pixels = orientPixels(pixels, width, height, orientation);
  return ImageAsset::encode(width, height, pixels, 0);
}

}  // namespace

std::vector<uint8_t> readSelectedImageFile(const std::string& path) {
  desktop::RegularFile file = desktop::readRegularFile(path, kImageImportMaxBytes);
  switch (file.status) {
    case desktop::RegularFileStatus::ok: return std::move(file.bytes);
    case desktop::RegularFileStatus::badSize:
      throw Error("Selected image exceeds the 24 MiB import limit");
    case desktop::RegularFileStatus::shortRead:
      throw Error("Could not finish reading selected image");
    default: throw Error("Could not read selected image file");
  }
}

// Integer division rounds down, as from 729 to 546. The clamp makes the sequence land exactly on
// the last limit (72 would give 54 and becomes 64), which importImage's stop test needs.
uint32_t nextImportLongSide(uint32_t limit) {
  return std::max<uint32_t>(limit * 3 / 4, kImageImportLastLongSide);
}

std::vector<uint8_t> orientPixels(std::span<const uint8_t> rgba, uint32_t& width,
                                  uint32_t& height, int orientation) {
  const uint32_t w = width;
  const uint32_t h = height;
  const bool swaps = orientation >= 5 && orientation <= 8;
  // Output rows are as long as the source is high when the sides swap. Under orientation 6 a 3 × 2
  // image becomes 2 × 3, and its pixel (0, 0) moves to (1, 0), the top right corner.
  const uint32_t outWidth = swaps ? h : w;
  std::vector<uint8_t> out(rgba.size());
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t nx = x;
      uint32_t ny = y;
      switch (orientation) {
        case 2: nx = w - 1 - x; break;
        case 3: nx = w - 1 - x; ny = h - 1 - y; break;
        case 4: ny = h - 1 - y; break;
        case 5: nx = y; ny = x; break;
        case 6: nx = h - 1 - y; ny = x; break;
        case 7: nx = h - 1 - y; ny = w - 1 - x; break;
        case 8: nx = y; ny = w - 1 - x; break;
        default: break;
      }
      const size_t from = (static_cast<size_t>(y) * w + x) * 4;
      const size_t to = (static_cast<size_t>(ny) * outWidth + nx) * 4;
      std::copy_n(rgba.begin() + static_cast<ptrdiff_t>(from), 4,
                  out.begin() + static_cast<ptrdiff_t>(to));
    }
  }
  if (swaps) std::swap(width, height);
  return out;
}

std::shared_ptr<const ImageAsset> importImage(std::span<const uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > kImageImportMaxBytes) {
    throw Error("Image input exceeds desktop import limit");
  }
  allowLargestImportSource();
  // The array only refers to the caller's bytes without copying them, so they must stay alive
  // while the reader is in use.
  QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                            static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // The reader must leave the pixels unturned, since encodeOriented applies the orientation
  // itself; otherwise they would be turned twice.
  reader.setAutoTransform(false);
  if (!reader.canRead()) throw Error("Unsupported image format");
  // The size comes from the header, so an oversized source is refused before any pixel.
  const QSize source = reader.size();
  if (!source.isValid()) throw Error("Cannot read image dimensions");
  // The pixel limit is needed beside the side limit: 32768 × 32768 passes the side test but has
  // 1,073,741,824 pixels.
  if (source.width() < 1 || source.height() < 1 ||
      static_cast<uint32_t>(source.width()) > kImageImportMaxSide ||
      static_cast<uint32_t>(source.height()) > kImageImportMaxSide ||
      static_cast<uint64_t>(source.width()) * static_cast<uint64_t>(source.height()) >
          kImageImportMaxPixels) {
    throw Error("Image source dimensions exceed import limit");
  }
  const int orientation = exifOrientation(reader.transformation());

  // The first round lets the reader scale while decoding where its format can; later rounds
  // scale the decoded picture down again instead of decoding once more.
  uint32_t limit = kImageImportFirstLongSide;
  const QSize first = targetSize(source, limit);
  if (first != source) reader.setScaledSize(first);
  QImage decoded = reader.read();
  if (decoded.isNull()) throw Error("Cannot decode image frame");
  if (decoded.size() != first) {
    decoded = decoded.scaled(first, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  // Converting here means that the colour work is done once, on the base picture, and not in every
  // round.
  const QImage base = toSrgbRgba(std::move(decoded));
  if (base.isNull()) throw Error("Cannot convert image pixels");

  QSize tried;
  for (;;) {
    // Scaling starts from `base` each time, so resampling losses do not add up. An 800 × 600
    // source keeps its size for every limit down to 972 and is encoded once for them; the next new
    // size is 729 × 546.
    const QSize target = targetSize(source, limit);
    // A rung that does not shrink a small picture would give the same asset again.
    if (target != tried) {
      tried = target;
      const QImage round =
          target == base.size()
              ? base
              : base.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      if (round.isNull()) throw Error("Cannot resize image");
      auto asset = encodeOriented(round, orientation);
      if (asset->container().size() <= kImageImportMaxAssetBytes) return asset;
    }
    // Tested after the attempt, so the last limit gets its try. Without this exit the loop would
    // never end, because the limit after 64 is 64 again.
    if (limit == kImageImportLastLongSide) {
      throw Error("Image cannot fit the annotation asset budget");
    }
    limit = nextImportLongSide(limit);
  }
}

}  // namespace quillary::windows
