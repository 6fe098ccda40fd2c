#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "drawing/geometry/mark.h"

namespace quillary::drawing {

// One annotation of an older viewer, as the application extracted it; points are in PDF
// user space of the page (y upwards) until the import maps them onto the page.
struct LegacyInkRecord {
  int32_t page = 0;
  StrokeStyle style;
  std::vector<Point> points;
  Uuid identity{};
  Uuid group{};
  LegacyMetadata legacyMetadata;
  uint32_t kind = kPenKind;
  std::optional<std::array<double, 3>> fillColor;
  std::string applicationDigest;  // empty, or 64 lower-case hex digits
};

}  // namespace quillary::drawing
