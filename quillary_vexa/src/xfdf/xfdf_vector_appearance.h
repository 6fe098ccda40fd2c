#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillary_vexa {

// Looks of older annotations that plain drawings cannot carry, drawn into PNG images. Every
// refusal is talvo::QuillaryXfdfError("unsupported_legacy_annotation").

// Red, green and blue in 0..1.
using LegacyColor = std::array<double, 3>;

struct LegacyPoint {
  double x = 0;
  double y = 0;
};

struct LegacyVectorPath {
  std::vector<LegacyPoint> points;  // in the page's PDF user space
  double width = 0;                 // 0 or less: not stroked
  std::optional<LegacyColor> fill;  // also filled as a closed polygon
  // Each stroked segment ends in a half disc (which rounds the joins too); otherwise every
  // segment is cut square at its end points.
  bool roundCaps = false;
};

// Shared by every rasterisation of one migration; a charge past a limit refuses and keeps
// what was charged.
struct LegacyRasterBudget {
  static constexpr std::int64_t kMaxWork = 96'000'000;
  static constexpr std::int64_t kMaxPoints = 500'000;
  static constexpr std::int64_t kMaxPixels = 33'554'432;

  std::int64_t work = 0;
  std::int64_t points = 0;
  std::int64_t pixels = 0;

  void charge(std::int64_t units);
};

// The paths that draw the polyline with the dash pattern (none: the one solid path).
std::vector<LegacyVectorPath> legacyDashedPaths(const std::vector<LegacyPoint>& points,
                                                const std::optional<std::vector<double>>& dashes,
                                                double width, bool roundCaps = false);

// One line-end decoration at `tip`, for a line whose previous point is `neighbour`.
std::vector<LegacyVectorPath> legacyLineEnd(const QString& style, LegacyPoint tip,
                                            LegacyPoint neighbour, const LegacyColor& fill,
                                            double lineWidth);

// The paths drawn inside the rectangle [x1, y1, x2, y2] (PDF user space, y up) as PNG bytes,
// stroked in `stroke`.
QByteArray legacyVectorPng(const std::vector<LegacyVectorPath>& paths,
                           const std::array<double, 4>& rectangle, const LegacyColor& stroke,
                           LegacyRasterBudget& budget);

// PNG bytes of straight RGBA rows, top row first.
QByteArray legacyRgbaPng(int width, int height, const QByteArray& rgba);

// A 1 x 1 opaque PNG of the colour, its image data stored uncompressed.
QByteArray legacySolidPng(const LegacyColor& colour);

}  // namespace quillary_vexa
