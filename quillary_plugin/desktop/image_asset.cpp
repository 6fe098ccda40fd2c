/*
 * Converts between raw RGBA pixels and the zlib-compressed container, and checks the crop and
 * placement of an image. parse and encode both build an asset, and both pass the dimensions
 * through imagePixelByteCount before any pixel buffer is sized from them. inflatePixels works out
 * where the stream starts from the blend mode alone, so the header lengths used by all three must
 * stay in step. Input that fails a check is refused by throwing Error.
 */
#include "desktop/image_asset.h"

#include <zlib.h>

#include <cmath>
#include <cstring>

#include "desktop/byte_cursor.h"
#include "desktop/error.h"

namespace quillary {
namespace {

constexpr uint8_t kMagic[7] = {'Q', 'L', 'I', 'M', 'G', 0, 0};
// Seven magic bytes, one version byte and two 4-byte sides make 16; the version 2 blend word makes
// 20.
constexpr size_t kVersion1Header = 16;
constexpr size_t kVersion2Header = 20;

// Both bounds are inclusive; NaN and the infinities are refused.
bool finiteWithin(double value, double low, double high) {
  return std::isfinite(value) && value >= low && value <= high;
}

double length(double x, double y) { return std::sqrt(x * x + y * y); }

}  // namespace

// Each side and the product are limited separately: 4096 × 4096 is exactly 16777216 and passes,
// while 16384 × 1025 is refused although both sides are in range. The largest result is 67108864
// bytes.
size_t imagePixelByteCount(uint32_t width, uint32_t height) {
  if (width < 1 || width > kImageMaxSide || height < 1 || height > kImageMaxSide ||
      uint64_t{width} * height > kImageMaxPixels) {
    throw Error("Image exceeds supported pixel dimensions");
  }
  return size_t{width} * height * 4;
}

std::shared_ptr<const ImageAsset> ImageAsset::parse(std::span<const uint8_t> bytes) {
  // The size test comes first so that the magic and byte 7 are read only from a buffer that has
  // them.
  if (bytes.size() < kImageContainerMinBytes || bytes.size() > kImageContainerMaxBytes ||
      std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0 || (bytes[7] != 1 && bytes[7] != 2)) {
    throw Error("Invalid image asset header");
  }
  // The minimum container size covers the version 1 header; the version 2 word is checked
  // against the size before it is read.
  desktop::ByteReader header(bytes, "Invalid image asset header");
  header.skip(sizeof kMagic + 1);
  const uint32_t width = header.u32();
  const uint32_t height = header.u32();
  uint32_t blendMode = 0;
  if (bytes[7] == 2) {
    // A version 2 file needs 21 bytes, its header and at least one of stream; the general minimum
    // of 17 would let a shorter one through.
    if (bytes.size() < kVersion2Header + 1 || header.u32() != 1) {
      throw Error("Unsupported image blend mode");
    }
    blendMode = 1;
  }
  // Called for its throw alone, before the container is copied.
  imagePixelByteCount(width, height);
  std::shared_ptr<const ImageAsset> asset(
      new ImageAsset(width, height, blendMode, std::vector<uint8_t>(bytes.begin(), bytes.end())));
  // The pixels are dropped at once; the cost is a temporary buffer of up to 64 MiB for each parse.
  inflatePixels(*asset);
  return asset;
}

std::vector<uint8_t> ImageAsset::inflatePixels(const ImageAsset& asset) {
  const size_t pixelBytes = imagePixelByteCount(asset.width_, asset.height_);
  std::vector<uint8_t> pixels(pixelBytes);
  const size_t header = asset.blendMode_ == 1 ? kVersion2Header : kVersion1Header;
  const std::vector<uint8_t>& container = asset.container_;

  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) throw Error("Could not initialize image decoder");
  // Both sizes are bounded by the container and pixel limits, far below 4 GiB.
  stream.next_in = const_cast<Bytef*>(container.data() + header);
  stream.avail_in = static_cast<uInt>(container.size() - header);
  stream.next_out = pixels.data();
  stream.avail_out = static_cast<uInt>(pixelBytes);
  // Input and output are both complete, so one call must finish; a stream with too many pixels
  // runs out of room and never reports Z_STREAM_END.
  const int status = inflate(&stream, Z_FINISH);
  // total_out catches a stream that ends early (a 2 × 2 image needs exactly 16 bytes), and
  // avail_in catches bytes trailing after it.
  const bool complete =
      status == Z_STREAM_END && stream.total_out == pixelBytes && stream.avail_in == 0;
  // Freed before the throw, which would otherwise leak the decoder state.
  inflateEnd(&stream);
  if (!complete) throw Error("Corrupt image pixel stream");
  return pixels;
}

std::shared_ptr<const ImageAsset> ImageAsset::encode(uint32_t width, uint32_t height,
                                                     std::span<const uint8_t> rgba,
                                                     uint32_t blendMode) {
  if (blendMode > 1) throw Error("Unsupported image blend mode");
  const size_t pixelBytes = imagePixelByteCount(width, height);
  if (rgba.size() != pixelBytes) throw Error("Image pixel buffer size mismatch");

  const size_t header = blendMode == 1 ? kVersion2Header : kVersion1Header;
  // The worst-case size goes into compress2 as the capacity and comes back as the real length.
  uLongf streamBytes = compressBound(static_cast<uLong>(pixelBytes));
  std::vector<uint8_t> buffer;
  buffer.reserve(header + streamBytes);
  desktop::ByteWriter out(buffer);
  out.bytes(kMagic);
  out.u8(blendMode == 1 ? 2 : 1);
  out.u32(width);
  out.u32(height);
  if (blendMode == 1) out.u32(1);
  buffer.resize(header + streamBytes);
  if (compress2(buffer.data() + header, &streamBytes, rgba.data(), static_cast<uLong>(pixelBytes),
                Z_DEFAULT_COMPRESSION) != Z_OK) {
    throw Error("Could not encode image pixels");
  }
  const size_t total = header + streamBytes;
  if (total > kImageContainerMaxBytes) throw Error("Encoded image exceeds byte budget");
  // Copied at its exact length so that the asset does not hold on to the worst-case buffer.
  std::vector<uint8_t> container(buffer.begin(), buffer.begin() + total);
  return std::shared_ptr<const ImageAsset>(
      new ImageAsset(width, height, blendMode, std::move(container)));
}

void validateImageCrop(const ImageCrop& crop) {
  for (double value : {crop.left, crop.top, crop.right, crop.bottom}) {
    if (!finiteWithin(value, 0.0, 1.0)) throw Error("Invalid image crop");
  }
  // Also refuses swapped edges: left 0.6 and right 0.4 give -0.2.
  if (crop.right - crop.left < 1e-6 || crop.bottom - crop.top < 1e-6) {
    throw Error("Image crop is empty");
  }
}

void validateImagePlacement(const std::array<ImageCorner, 4>& corners, double opacity) {
  if (!finiteWithin(opacity, 0.05, 1.0)) throw Error("Invalid image opacity");
  for (const ImageCorner& corner : corners) {
    if (!finiteWithin(corner.x, 0.0, 1.0) || !finiteWithin(corner.y, 0.0, 1.0)) {
      throw Error("Image corner outside page");
    }
  }
  const ImageCorner& p0 = corners[0];
  const ImageCorner& p1 = corners[1];
  const ImageCorner& p2 = corners[2];
  const ImageCorner& p3 = corners[3];
  const double ux = p1.x - p0.x, uy = p1.y - p0.y;
  const double vx = p3.x - p0.x, vy = p3.y - p0.y;
  const double uLength = length(ux, uy);
  const double vLength = length(vx, vy);
  // u runs along the top edge and v down the left one. Their cross product is compared with the
  // product of their lengths, which limits the angle between them whatever the size; fabs lets
  // mirrored frames pass. The last test wants p2 at p0 + u + v: with p0 (0.1, 0.1), p1 (0.5, 0.1)
  // and p3 (0.1, 0.3), p2 must be (0.5, 0.3).
  const bool valid = uLength >= 1e-8 && vLength >= 1e-8 &&
                     std::fabs(ux * vy - uy * vx) >= uLength * vLength * 1e-6 &&
                     length(p2.x - p0.x - ux - vx, p2.y - p0.y - uy - vy) <= 1e-9;
  if (!valid) throw Error("Invalid affine image placement");
}

}  // namespace quillary
