#pragma once

#include <array>
#include <cstdint>

namespace quillary::drawing {

// The pattern of an added paper page or a sticky note's paper. Lengths in PDF points.
struct PaperTemplate {
  uint8_t kind = 0;  // 0 blank, 1 ruled, 2 grid, 3 dots
  double spacing = 0;
  double margin = 0;
  double lineWidth = 0;  // stroke width of lines, diameter of dots
  std::array<double, 3> background{};
  std::array<double, 3> line{};
  friend bool operator==(const PaperTemplate&, const PaperTemplate&) = default;
};

inline constexpr uint8_t kBlankPaper = 0;
inline constexpr uint8_t kRuledPaper = 1;
inline constexpr uint8_t kGridPaper = 2;
inline constexpr uint8_t kDottedPaper = 3;

// Throws "Invalid paper template".
void validatePaperTemplate(const PaperTemplate& paper, double width, double height);

// An upper bound of the primitives the template paints on a page of that size, which callers
// hold against their drawing budgets. Validates first.
uint64_t paperTemplateElementCount(const PaperTemplate& paper, double width, double height);

}  // namespace quillary::drawing
