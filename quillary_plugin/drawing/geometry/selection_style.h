#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "drawing/geometry/mark.h"

namespace quillary::drawing {

// What can be done with a set of drawings and which style values they share.
struct SelectionStyleSummary {
  uint64_t count = 0;
  bool canColor = false;
  bool canWidth = false;
  bool canOpacity = false;
  bool canGroup = false;
  bool canUngroup = false;
  bool canTransform = false;
  bool canPattern = false;
  bool canFill = false;
  bool fillMixed = false;
  bool anyLocked = false;
  std::array<double, 3> color{};
  bool colorUniform = false;
  double width = 0;
  bool widthUniform = false;
  double opacity = 0;
  bool opacityUniform = false;
  uint32_t pattern = 0;
  bool patternUniform = false;
  std::array<double, 3> fillColor{};
  bool hasFill = false;
};

// Never fails; an empty list gives count 0 and every flag false.
SelectionStyleSummary summarizeSelectionStyle(std::span<const Mark> drawings);

}  // namespace quillary::drawing
