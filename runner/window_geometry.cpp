/*
 * Derives window sizes from a dpi or a device pixel ratio with pure functions that share no state.
 * The minimum client area is computed in physical pixels through MulDiv. The track size then adds
 * the frame to it, and the logical minimum divides it by the ratio again.
 */
#include "runner/window_geometry.h"

#include <cmath>
#include <limits>

namespace talvo::runner {

int32_t MulDiv(int32_t number, int32_t numerator, int32_t denominator) {
  if (denominator == 0) return -1;
  const int64_t product = static_cast<int64_t>(number) * numerator;
  // The sign is set aside so that adding half the divisor rounds away from zero on both sides: 5 *
  // 1 / 2 gives (5 + 1) / 2 = 3, and -5 gives -3.
  const bool negative = (product < 0) != (denominator < 0);
  const uint64_t magnitude = static_cast<uint64_t>(product < 0 ? -product : product);
  const uint64_t divisor =
      static_cast<uint64_t>(denominator < 0 ? -static_cast<int64_t>(denominator) : denominator);
  const uint64_t rounded = (magnitude + divisor / 2) / divisor;
  if (rounded > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return -1;
  return negative ? -static_cast<int32_t>(rounded) : static_cast<int32_t>(rounded);
}

double ScaleForDpi(uint32_t dpi) { return dpi / 96.0; }

// At 120 dpi the scale is 1.25, so an origin of 10 becomes 12 (from 12.5) and 1280x720 becomes
// 1600x900.
WindowRect ScaleWindowRect(WindowPoint origin, WindowSize size, uint32_t dpi) {
  const double scale = ScaleForDpi(dpi);
  auto scaled = [scale](int32_t v) { return static_cast<int32_t>(std::trunc(v * scale)); };
  return {scaled(origin.x), scaled(origin.y), scaled(size.width), scaled(size.height)};
}

WindowSize MinimumClientArea(uint32_t dpi) {
  const int32_t d = dpi == 0 ? static_cast<int32_t>(kBaseDpi) : static_cast<int32_t>(dpi);
  return {MulDiv(kMinimumClientLogical.width, d, kBaseDpi),
          MulDiv(kMinimumClientLogical.height, d, kBaseDpi)};
}

WindowSize MinimumTrackSize(uint32_t dpi, std::optional<FrameExtents> frame,
                            std::optional<WindowSize> window, std::optional<WindowSize> client) {
  WindowSize size = MinimumClientArea(dpi);
  if (frame) {
    return {size.width + frame->left + frame->right, size.height + frame->top + frame->bottom};
  }
  if (window && client) {
    if (window->width > client->width) size.width += window->width - client->width;
    if (window->height > client->height) size.height += window->height - client->height;
  }
  return size;
}

uint32_t DpiForDevicePixelRatio(double ratio) {
  // Written as a negation so that NaN takes the fallback too.
  if (!(ratio > 0.0) || ratio > 64.0) return kBaseDpi;
  return static_cast<uint32_t>(std::lround(ratio * kBaseDpi));
}

WindowSize MinimumLogicalClientSize(double ratio) {
  // Same bounds as DpiForDevicePixelRatio, so the dpi and the divisor below describe one scale and
  // a zero ratio never divides.
  if (!(ratio > 0.0) || ratio > 64.0) ratio = 1.0;
  const WindowSize physical = MinimumClientArea(DpiForDevicePixelRatio(ratio));
  // The small tolerance keeps 900 / 1.5 at 600 rather than 601 from rounding noise.
  auto logical = [ratio](int32_t v) { return static_cast<int32_t>(std::ceil(v / ratio - 1e-9)); };
  return {logical(physical.width), logical(physical.height)};
}

}  // namespace talvo::runner
