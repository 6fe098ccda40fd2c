#pragma once

#include <cstdint>
#include <optional>

namespace quillary::windows {

struct ParagraphHitPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const ParagraphHitPoint&, const ParagraphHitPoint&) = default;
};

// The layout request of one paragraph of a rich-text archive.
struct NativeParagraphRequest {
  uint64_t paragraph = 0;
  uint64_t probeStart = 0;
  uint64_t probeEnd = 0;
  double width = 0;
  double markerReserve = 0;
  double pixelScale = 1.0;
  double clipHeight = 65536;
  bool rightToLeft = false;
  bool paint = false;
  std::optional<ParagraphHitPoint> hitPoint;
};

// Throws "Invalid native paragraph projection request" when any bound is broken.
void validateParagraphRequest(const NativeParagraphRequest& request);

}  // namespace quillary::windows
