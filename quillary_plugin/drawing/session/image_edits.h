#pragma once

#include <array>
#include <cstdint>

#include "drawing/geometry/mark.h"

namespace quillary::drawing {

inline constexpr uint32_t kFlipHorizontal = 0;
inline constexpr uint32_t kFlipVertical = 1;

// The image drawing showing `crop` (left, top, right, bottom of the image) instead of its
// current crop; the content stays where it was on the page.
Mark croppedImage(const Mark& image, const std::array<double, 4>& crop);

// The image drawing mirrored about its vertical (axis 0) or horizontal (axis 1) centre line.
Mark flippedImage(const Mark& image, uint32_t axis);

}  // namespace quillary::drawing
