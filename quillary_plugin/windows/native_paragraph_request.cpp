/*
 * Checks the numeric bounds of a paragraph request before any hashing, decoding or layout is spent
 * on it.
 */
#include "windows/native_paragraph_request.h"

#include <cmath>

#include "desktop/error.h"

namespace quillary::windows {

void validateParagraphRequest(const NativeParagraphRequest& r) {
  // The start is compared with the end before they are subtracted, as the unsigned difference
  // would wrap otherwise. A probe of 5000 to 9096 spans 4096 units and passes; 9097 fails. The
  // marker reserve stays below the width, so some width is left for text.
  const bool valid =
      r.paragraph < 2048 && r.probeStart <= r.probeEnd && r.probeEnd <= 1048576 &&
      r.probeEnd - r.probeStart <= 4096 && std::isfinite(r.width) && r.width > 0 &&
      r.width <= 65536 && std::isfinite(r.markerReserve) && r.markerReserve >= 0 &&
      r.markerReserve < r.width && std::isfinite(r.pixelScale) && r.pixelScale >= 0.5 &&
      r.pixelScale <= 4 && std::isfinite(r.clipHeight) && r.clipHeight > 0 &&
      r.clipHeight <= 65536 &&
      (!r.hitPoint || (std::isfinite(r.hitPoint->x) && std::isfinite(r.hitPoint->y) &&
                       r.hitPoint->x >= 0 && r.hitPoint->x <= r.width && r.hitPoint->y >= 0 &&
                       r.hitPoint->y <= 65536));
  if (!valid) throw Error("Invalid native paragraph projection request");
}

}  // namespace quillary::windows
