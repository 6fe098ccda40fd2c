#pragma once

#include <cstdint>
#include <optional>

// The main window's size rules in physical pixels, as plain arithmetic. Qt lays windows out in
// logical pixels and scales them itself; these functions fix the numbers that scaling must
// produce and turn the physical minimum back into the logical one the widget is given.
namespace talvo::runner {

inline constexpr uint32_t kBaseDpi = 96;

struct WindowPoint {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const WindowPoint&) const = default;
};

struct WindowSize {
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const WindowSize&) const = default;
};

struct WindowRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const WindowRect&) const = default;
};

// Frame thickness on each side, as the window manager reports it for the window's style.
struct FrameExtents {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

inline constexpr WindowPoint kMainWindowOrigin{10, 10};
inline constexpr WindowSize kMainWindowSize{1280, 720};
inline constexpr WindowSize kMinimumClientLogical{600, 700};

// number * numerator / denominator rounded half away from zero; -1 when the denominator is 0
// or the result does not fit.
int32_t MulDiv(int32_t number, int32_t numerator, int32_t denominator);

double ScaleForDpi(uint32_t dpi);

// Each of origin and size multiplied by dpi / 96 and truncated toward zero.
WindowRect ScaleWindowRect(WindowPoint origin, WindowSize size, uint32_t dpi);

// The smallest client area in physical pixels; a dpi of 0 counts as 96.
WindowSize MinimumClientArea(uint32_t dpi);

// The smallest outer size: the client minimum grown by the frame at that dpi; without frame
// extents, by how much the current window exceeds its client area (when it does).
WindowSize MinimumTrackSize(uint32_t dpi, std::optional<FrameExtents> frame,
                            std::optional<WindowSize> window, std::optional<WindowSize> client);

// The dpi a device pixel ratio stands for (96 per 1.0).
uint32_t DpiForDevicePixelRatio(double ratio);

// The client minimum in logical pixels at a device pixel ratio, rounded up so the physical
// area never falls below MinimumClientArea.
WindowSize MinimumLogicalClientSize(double ratio);

}  // namespace talvo::runner
