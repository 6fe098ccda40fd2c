#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drawing/formats/legacy_ink_record.h"
#include "drawing/geometry/tests/error_matchers.h"
#include "drawing/legacy/legacy_ink_import.h"
#include "drawing/session/tests/session_fixtures.h"

// Letter pages in PDF user space and older notes on them.
namespace quillary::drawing::testing {

inline const std::string kLegacySource(64, '0');
inline constexpr LegacyPageGeometry kLetterPage{0, 0, 612, 792, 0};

inline std::vector<LegacyPageGeometry> letterPages(size_t count = 2) {
  return std::vector<LegacyPageGeometry>(count, kLetterPage);
}

inline std::vector<PageSize> letterSizes(size_t count = 2) {
  return std::vector<PageSize>(count, PageSize{612, 792});
}

inline std::string digestOf(char digit) { return std::string(64, digit); }

// A three-point pen stroke in the upper half of the page.
inline LegacyInkRecord legacyStroke(uint8_t seed, int32_t page = 0,
                                    std::vector<Point> points = {
                                        {100, 700}, {200, 650}, {300, 600}}) {
  LegacyInkRecord record;
  record.page = page;
  record.identity = identityOf(seed);
  record.points = std::move(points);
  record.style.width = 2;
  record.style.opacity = 1;
  return record;
}

inline LegacyInkRecord legacyShape(uint32_t kind, Point first, Point second, double width) {
  LegacyInkRecord record = legacyStroke(30, 0, {first, second});
  record.kind = kind;
  record.style.width = width;
  return record;
}

// One text line of a highlight: top edge left to right, then the bottom edge.
inline std::vector<Point> highlightQuad(double left, double bottom, double right, double top) {
  return {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
}

}  // namespace quillary::drawing::testing
