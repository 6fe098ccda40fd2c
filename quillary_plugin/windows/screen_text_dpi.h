#pragma once

#include <cstdint>
#include <optional>

// The pixel density native paragraphs lay out at. The GUI thread records the primary screen's
// logical density (at application start and again whenever it changes); worker threads read
// the recorded value.
namespace quillary::windows {

struct TextDeviceDpi {
  int32_t x = 96;
  int32_t y = 96;
  friend bool operator==(const TextDeviceDpi&, const TextDeviceDpi&) = default;
};

// Throws "Native text device unavailable" when no screen was recorded and "Invalid native
// text device metrics" when a value is outside 1..960.
TextDeviceDpi screenTextDpi();

// GUI thread only: records the primary screen now and follows later changes. Runs by itself
// when the Qt application starts; calling it again is harmless.
void recordScreenTextDpi();

// Replaces the screen's value for every thread until reset with none.
void setScreenTextDpiForTesting(std::optional<TextDeviceDpi> dpi);

}  // namespace quillary::windows
