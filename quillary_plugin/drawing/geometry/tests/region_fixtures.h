#pragma once

#include <vector>

#include "drawing/geometry/geometry_types.h"

namespace quillary::drawing::testing {

// A truly complex region (normalized, 2,005 points): a spine over x 0.05..0.3 with 500 teeth
// hanging from a bar along the top to y 0.95, so every row through the spine crosses a
// thousand edges and no index can spare a point inside the spine from testing them.
inline std::vector<Point> combRegion() {
  constexpr int kTeeth = 500;
  constexpr double pitch = (0.95 - 0.3) / kTeeth;
  std::vector<Point> comb{{0.05, 0.05}, {0.95, 0.05}};
  for (int k = kTeeth - 1; k >= 0; --k) {
    const double right = 0.3 + pitch * (k + 1);
    const double left = right - pitch / 2;
    comb.insert(comb.end(), {{right, 0.1}, {right, 0.95}, {left, 0.95}, {left, 0.1}});
  }
  comb.insert(comb.end(), {{0.3, 0.1}, {0.3, 0.95}, {0.05, 0.95}});
  return comb;
}

// A stroke of `count` points zigzagging inside the comb's spine.
inline std::vector<Point> spineZigzag(int count) {
  std::vector<Point> zigzag;
  for (int i = 0; i < count; ++i) {
    zigzag.push_back({0.1 + 0.15 * (i % 2), 0.2 + 0.6 * i / count});
  }
  return zigzag;
}

}  // namespace quillary::drawing::testing
