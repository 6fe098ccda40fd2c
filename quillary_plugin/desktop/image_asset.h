#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace quillary {

// Limits of the "QLIMG" container and of the pixels it holds.
inline constexpr uint32_t kImageMaxSide = 16384;
inline constexpr uint64_t kImageMaxPixels = 16777216;
inline constexpr size_t kImageContainerMinBytes = 17;
inline constexpr size_t kImageContainerMaxBytes = 68157440;  // 65 MiB

// The pixels of an image drawing, kept only as its encoded container. Immutable once made;
// shared as `std::shared_ptr<const ImageAsset>` by every drawing and copy that shows it.
//
// Container layout, little endian: "QLIMG", 0, 0, version (1 or 2), u32 width, u32 height,
// [version 2: u32 blend mode, always 1], then a zlib stream of width × height RGBA pixels
// (rows top to bottom, alpha not premultiplied).
class ImageAsset {
 public:
  // Reads a container and proves its pixel stream by inflating it once.
  static std::shared_ptr<const ImageAsset> parse(std::span<const uint8_t> bytes);
  // Compresses width × height × 4 RGBA bytes; blend mode 1 writes a version-2 container.
  static std::shared_ptr<const ImageAsset> encode(uint32_t width, uint32_t height,
                                                  std::span<const uint8_t> rgba,
                                                  uint32_t blendMode);
  // A fresh buffer of width × height × 4 bytes; the asset never keeps it.
  static std::vector<uint8_t> inflatePixels(const ImageAsset& asset);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t blendMode() const { return blendMode_; }
  const std::vector<uint8_t>& container() const { return container_; }

 private:
  ImageAsset(uint32_t width, uint32_t height, uint32_t blendMode, std::vector<uint8_t> container)
      : width_(width), height_(height), blendMode_(blendMode), container_(std::move(container)) {}

  uint32_t width_;
  uint32_t height_;
  uint32_t blendMode_;
  std::vector<uint8_t> container_;
};

// width × height × 4, after checking each side is 1..16384 and the pixel count at most 2^24.
size_t imagePixelByteCount(uint32_t width, uint32_t height);

// Left, top, right, bottom as fractions of the image.
struct ImageCrop {
  double left;
  double top;
  double right;
  double bottom;
};
void validateImageCrop(const ImageCrop& crop);

// A corner of a placement frame, in normalized page coordinates.
struct ImageCorner {
  double x;
  double y;
};
// Corners in the order top-left, top-right, bottom-right, bottom-left of the content; the
// frame must be a non-degenerate parallelogram on the page. Opacity within [0.05, 1].
void validateImagePlacement(const std::array<ImageCorner, 4>& corners, double opacity);

}  // namespace quillary
