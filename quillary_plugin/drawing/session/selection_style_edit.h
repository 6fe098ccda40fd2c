#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "drawing/geometry/mark.h"

namespace quillary::drawing {

// One requested style change; any combination of the five parts may be set.
struct SelectionStyleEdit {
  std::array<double, 3> color{};
  bool setColor = false;
  double width = 0;
  bool setWidth = false;
  double opacity = 0;
  bool setOpacity = false;
  uint32_t pattern = 0;
  bool setPattern = false;
  std::array<double, 3> fillColor{};
  bool fillOn = false;
  bool setFill = false;
};

// The edits that apply the change, one per drawing it alters, in the drawings' order. Throws
// "Invalid selection color", "Invalid selection stroke width", "Invalid selection opacity",
// "Invalid selection stroke pattern", "Invalid shape fill" or "This style change is not
// supported by every selected drawing".
std::vector<DrawingEdit> editSelectionStyle(std::span<const Mark> drawings,
                                            const SelectionStyleEdit& edit);

}  // namespace quillary::drawing
