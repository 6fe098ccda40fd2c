/*
 * Turns a tape strip's box into drawable elements and derives the colour they are drawn in. The
 * entry point validates its input, clamps the box to the page and scales it to page points. It
 * then lays stripes, grid lines or dots directly, or walks a grid of cells and lets a helper add
 * one motif per cell. A shared builder collects the elements, dividing coordinates back to page
 * fractions while sizes stay in points. Grid positions are multiples of the spacing counted from
 * the page origin, so moving the box does not shift the pattern.
 */
#include "drawing/geometry/tape_pattern.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "desktop/error.h"

namespace quillary::drawing {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2 * std::numbers::pi;

class TapeBuilder {
 public:
  TapeBuilder(double pageWidth, double pageHeight, double lineWidth)
      : width_(pageWidth), height_(pageHeight), lineWidth_(lineWidth) {}

  void segment(Point a, Point b, double size) {
    elements_.push_back({a.x / width_, a.y / height_, b.x / width_, b.y / height_, size, {}});
  }

  // Leaves the end points at 0, which marks the element as a polygon, and uses the line width
  // given to the constructor as its size.
  void polygon(const std::vector<Point>& points) {
    TapePatternElement element{0, 0, 0, 0, lineWidth_, {}};
    element.polygon.reserve(points.size());
    for (const Point& p : points) element.polygon.push_back({p.x / width_, p.y / height_});
    elements_.push_back(std::move(element));
  }

  // Moves the collected elements out, so this has to be the last call on a builder.
  std::vector<TapePatternElement> take() { return std::move(elements_); }

 private:
  double width_;
  double height_;
  double lineWidth_;
  std::vector<TapePatternElement> elements_;
};

// Cell side in points, at least 10, growing with the tape width and the page area so that the
// motif count stays within kMaxTapeMotifCells. The two extra cells per axis cover the row and
// column that the caller's loops add beyond the box.
double motifCell(double pageWidth, double pageHeight, double width) {
  double c = std::max({10.0, width * 0.85, std::sqrt(pageWidth * pageHeight * 0.000244140625)});
  const auto cells = [&] {
    return (std::ceil(pageWidth / c) + 2) * (std::ceil(pageHeight / c) + 2);
  };
  // Each round enlarges c by at least 5%, so the loop ends even when rounding up keeps the count
  // just over the limit. A 600 x 800 page with thin tape starts at c = 10.83 with 58 * 76 = 4408
  // cells; one step to 11.37 gives 55 * 73 = 4015.
  while (cells() > static_cast<double>(kMaxTapeMotifCells)) {
    c = std::max(std::sqrt((std::ceil(pageHeight / c) + 2) * (std::ceil(pageWidth / c) + 2) *
                           0.000244140625),
                 1.05) *
        c;
  }
  return c;
}

// Stars, flowers and hearts are centred on (x, y), while the checker square and the wave start
// there. The first three fill scratch, which is reused between cells to avoid reallocating, and
// share the polygon call at the end; the other two add their elements themselves and return.
void addMotif(TapeBuilder& builder, uint8_t pattern, double x, double y, double c, double r,
              double lineWidth, std::vector<Point>& scratch) {
  scratch.clear();
  switch (pattern) {
    case 8:
      // Rounding recovers whole column and row numbers, because x and y come from repeated
      // addition and may be slightly off a multiple of c.
      if ((std::llround(y / c) + std::llround(x / c)) % 2 == 0) {
        builder.polygon({{x, y}, {x + c, y}, {x + c, y + c}, {x, y + c}});
      }
      return;
    case 7: {
      // One full sine period per cell, so the curve ends at the height where the next cell's
      // begins and the waves join up.
      const double amplitude = c * 0.18;
      for (int k = 0; k < 12; ++k) {
        const double f0 = k / 12.0;
        const double f1 = (k + 1) / 12.0;
        builder.segment({x + c * f0, y + amplitude * std::sin(kTwoPi * f0)},
                        {x + c * f1, y + amplitude * std::sin(kTwoPi * f1)}, lineWidth);
      }
      return;
    }
    case 4:
      for (int i = 0; i < 10; ++i) {
        const double theta = (i * kTwoPi) / 10 - kPi / 2;
        // Outer and inner vertices alternate, giving five points; the first outer one lies at y -
        // r.
        const double d = i % 2 == 0 ? r : r * 0.44;
        scratch.push_back({x + std::cos(theta) * d, y + std::sin(theta) * d});
      }
      break;
    case 5:
      for (int i = 0; i < 32; ++i) {
        const double phi = (i * kTwoPi) / 32;
        // The radius swings between r and 0.46 r five times per turn, which forms the petals.
        const double d = (std::cos(5 * phi) * 0.27 + 0.73) * r;
        const double theta = phi - kPi / 2;
        scratch.push_back({x + std::cos(theta) * d, y + std::sin(theta) * d});
      }
      break;
    default: {  // 6, hearts
      // The curve's lowest point is 17 units from the centre (lobe = -17 at phi = pi), so dividing
      // by 17 puts the tip exactly r away.
      const double q = r / 17;
      for (int i = 0; i < 32; ++i) {
        const double phi = (i * kTwoPi) / 32;
        const double s = std::sin(phi);
        const double lobe =
            13 * std::cos(phi) - 5 * std::cos(2 * phi) - 2 * std::cos(3 * phi) - std::cos(4 * phi);
        scratch.push_back({x + s * s * s * (16 * q), y - lobe * q});
      }
      break;
    }
  }
  builder.polygon(scratch);
}

}  // namespace

std::vector<TapePatternElement> tapePatternGeometry(uint8_t pattern, PageSize pageSize,
                                                    const BoundingBox& box, double width) {
  const double W = pageSize.width;
  const double H = pageSize.height;
  if (pattern > kMaxTapePattern || !pageSideInRange(W) || !pageSideInRange(H) ||
      !std::isfinite(width) || width < 0.25 || width > 40) {
    throw Error("Invalid Tape pattern geometry");
  }
  for (double value : box) {
    if (!std::isfinite(value)) throw Error("Invalid Tape pattern bounds");
  }
  if (box[0] > box[2] || box[1] > box[3]) throw Error("Invalid Tape pattern bounds");
  // Comes after the checks, so a plain tape still throws on bad input.
  if (pattern == 0) return {};

  const auto unit = [](double value) { return std::clamp(value, 0.0, 1.0); };
  const double X0 = W * unit(box[0]);
  const double X1 = W * unit(box[2]);
  const double Y0 = H * unit(box[1]);
  const double Y1 = H * unit(box[3]);
  const double lw = std::max(width * 0.045, 0.5);
  TapeBuilder builder(W, H, lw);

  if (pattern <= 3) {
    // The area term is W * H / 16384, which holds a full page of dots to roughly that number
    // however large the page is.
    const double s = std::max({6.0, width * 0.5, std::sqrt(W * H * 6.103515625e-05)});
    if (pattern == 1) {
      for (double d = std::floor((X0 + Y0) / s) * s; d <= X1 + Y1; d = d + s) {
        // Stripe d is the line x + y = d, cut to the box. With x from 10 to 40, y from 20 to 30
        // and d = 36, a = 10 and b = 16, so it runs from (10, 26) to (16, 20). The first d can
        // fall before the box's corner, which leaves a > b and adds nothing.
        const double a = std::max(d - Y1, X0);
        const double b = std::min(d - Y0, X1);
        if (a <= b) builder.segment({a, d - a}, {b, d - b}, lw);
      }
    } else if (pattern == 2) {
      for (double x = std::ceil(X0 / s) * s; x <= X1; x = x + s) {
        builder.segment({x, Y0}, {x, Y1}, lw);
      }
      for (double y = std::ceil(Y0 / s) * s; y <= Y1; y = y + s) {
        builder.segment({X0, y}, {X1, y}, lw);
      }
    } else {
      const double dot = std::max(width * 0.12, 1.0);
      for (double x = std::ceil(X0 / s) * s; x <= X1; x = x + s) {
        for (double y = std::ceil(Y0 / s) * s; y <= Y1; y = y + s) {
          builder.segment({x, y}, {x, y}, dot);
        }
      }
    }
    return builder.take();
  }

  const double c = motifCell(W, H, width);
  const double r = c * 0.29;
  std::vector<Point> scratch;
  // Starts at or before the box and runs one cell past it, so motifs cut by an edge are included.
  // Elements can therefore stick out of the box and the page; they are not clipped here.
  for (double x = std::floor(X0 / c) * c; x <= X1 + c; x = x + c) {
    for (double y = std::floor(Y0 / c) * c; y <= Y1 + c; y = y + c) {
      addMotif(builder, pattern, x, y, c, r, lw, scratch);
    }
  }
  return builder.take();
}

StrokeStyle tapeDetailStyle(const StrokeStyle& style) {
  StrokeStyle detail = style;
  // Taken from the unmodified style before the loop changes any channel, so the three channels
  // take the same branch. White is darkened to 0.72, black is lifted to 0.35.
  const double luma = (style.red * 0.2126 + style.green * 0.7152) + style.blue * 0.0722;
  for (double* channel : {&detail.red, &detail.green, &detail.blue}) {
    *channel = luma > 0.35 ? *channel * 0.72 : *channel * 0.65 + 0.35;
  }
  detail.opacity = 1;
  return detail;
}

}  // namespace quillary::drawing
