#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quillary::windows {

// Premultiplied RGBA rows, top to bottom, without padding.
struct NativeParagraphRaster {
  uint32_t width = 0;
  uint32_t height = 0;
  double pixelsPerPointX = 0;
  double pixelsPerPointY = 0;
  std::vector<uint8_t> rgba;
};

inline constexpr uint32_t kParagraphRasterMaxSide = 8192;
inline constexpr uint64_t kParagraphRasterMaxPixels = 16777216;

// width x height x 4, or "Native paragraph raster exceeds limit".
uint64_t rasterByteCount(uint32_t width, uint32_t height);

// Premultiplied B, G, R, A pixels to premultiplied R, G, B, A, each scaled by the opacity.
std::vector<uint8_t> premultipliedToRgba(uint32_t width, uint32_t height,
                                         std::span<const uint8_t> bgra, double opacity);

}  // namespace quillary::windows
