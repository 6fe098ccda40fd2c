/*
 * Rasterises stroked and filled paths in software and wraps the result as PNG. The dash and
 * line-end helpers only produce path lists; legacyVectorPng maps such lists onto a grid with two
 * samples per pixel in both directions, paints them in list order and averages the samples into
 * RGBA rows. Those rows go through legacyRgbaPng, while legacySolidPng writes its own tiny stream.
 * The caller's budget grows across images, so an earlier drawing can cause a later one to be
 * refused. Bad geometry and exceeded limits end in the same exception.
 */
#include "xfdf/xfdf_vector_appearance.h"

#include "reader_errors/quillary_errors.h"
#include "xfdf/legacy_png_compression_io.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillary_vexa {

namespace {

// Limit for one image, next to the budget's limit over all images that share it. A unit is one
// polygon edge tested at one sample, or one sample visited for one stroke segment.
constexpr std::int64_t kMaxImageWork = 64'000'000;
constexpr std::int64_t kMaxImagePoints = 500'000;
constexpr std::size_t kMaxDashes = 8192;
constexpr qsizetype kMaxPngBytes = 8'388'608;

[[noreturn]] void vectorRefuse() {
  throw talvo::QuillaryXfdfError(QStringLiteral("unsupported_legacy_annotation"));
}

// A colour outside 0..1 would spill into the next channel of the packed value.
std::uint32_t tint(const LegacyColor& colour) {
  // Packs as 0xFFRRGGBB: {1, 0.5, 0} gives 255, 128 and 0, so 0xFFFF8000.
  std::uint32_t packed = 0xFF000000u;
  for (int i = 0; i < 3; ++i) {
    const double component = colour[static_cast<std::size_t>(i)];
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(component >= 0.0 && component <= 1.0)) vectorRefuse();
    packed += static_cast<std::uint32_t>(std::round(component * 255.0)) << (8 * (2 - i));
  }
  return packed;
}

std::uint32_t channel(std::uint32_t packed, int shift) { return (packed >> shift) & 0xFFu; }

// A sample index from a coordinate that may be huge or not a number: always inside 0..limit.
int gridIndex(double value, int limit) {
  if (!(value > 0.0)) return 0;
  // Tested before the cast, since converting a double that does not fit an int is undefined.
  if (value >= static_cast<double>(limit)) return limit;
  return static_cast<int>(value);
}

// Most significant byte first, the order PNG uses for its lengths, sizes and checksums.
void appendWord(QByteArray& out, std::uint32_t value) {
  out.append(static_cast<char>((value >> 24) & 0xFF));
  out.append(static_cast<char>((value >> 16) & 0xFF));
  out.append(static_cast<char>((value >> 8) & 0xFF));
  out.append(static_cast<char>(value & 0xFF));
}

// The length counts the data alone, whereas the checksum covers the type and the data, which is
// why the two are joined first.
void appendChunk(QByteArray& out, const char* type, const QByteArray& data) {
  appendWord(out, static_cast<std::uint32_t>(data.size()));
  QByteArray typed(type, 4);
  typed.append(data);
  out.append(typed);
  appendWord(out, legacyPngCrc32(typed));
}

QByteArray pngFile(int width, int height, const QByteArray& zlibStream) {
  static const char kSignature[] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1A', '\n'};
  QByteArray header;
  appendWord(header, static_cast<std::uint32_t>(width));
  appendWord(header, static_cast<std::uint32_t>(height));
  // The explicit count is needed because the zero bytes would otherwise end the string early.
  header.append("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter, no interlace
  QByteArray out(kSignature, sizeof kSignature);
  appendChunk(out, "IHDR", header);
  appendChunk(out, "IDAT", zlibStream);
  appendChunk(out, "IEND", {});
  return out;
}

LegacyVectorPath strokedPath(std::vector<LegacyPoint> points, double width) {
  return LegacyVectorPath{std::move(points), width, std::nullopt, false};
}

// Width 0 keeps legacyVectorPng from also stroking the outline.
LegacyVectorPath filledPath(std::vector<LegacyPoint> points, const LegacyColor& fill) {
  return LegacyVectorPath{std::move(points), 0.0, fill, true};
}

// Samples lie row by row from the top at row * columns + column. Coverage runs from 0 to 255, and
// a colour means something only where coverage is above 0.
struct SampleGrid {
  int columns = 0;
  int rows = 0;
  std::vector<std::uint32_t> colour;
  std::vector<std::uint8_t> coverage;
};

// Called before the sample loops, so an expensive path is refused before its time is spent. The
// cost is added before the tests and stays charged after a refusal.
void chargeImage(std::int64_t cost, std::int64_t& imageWork, LegacyRasterBudget& budget) {
  imageWork += cost;
  budget.charge(cost);
  if (imageWork > kMaxImageWork) vectorRefuse();
}

// Fills by the non-zero winding rule: a sample is inside when the edges around its centre do not
// cancel out. Inside samples are overwritten with full coverage, whatever was there; soft edges
// come later, from averaging samples into pixels.
void fillPolygon(const std::vector<LegacyPoint>& mapped, std::uint32_t colour, SampleGrid& grid,
                 std::int64_t& imageWork, LegacyRasterBudget& budget) {
  if (mapped.size() < 3) vectorRefuse();
  double minX = mapped[0].x, maxX = mapped[0].x, minY = mapped[0].y, maxY = mapped[0].y;
  for (const LegacyPoint& p : mapped) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  // The bounds are clamped to the grid, so parts outside it cost nothing, and a polygon wholly
  // outside gives an empty range and charges 0.
  const int c0 = gridIndex(std::floor(minX), grid.columns);
  const int c1 = gridIndex(std::ceil(maxX), grid.columns);
  const int r0 = gridIndex(std::floor(minY), grid.rows);
  const int r1 = gridIndex(std::ceil(maxY), grid.rows);
  // A four-point polygon over 10 x 10 samples costs 400. The 64-bit factor comes first so that the
  // product is not computed in int.
  const std::int64_t cost = static_cast<std::int64_t>(mapped.size()) * (c1 - c0) * (r1 - r0);
  chargeImage(cost, imageWork, budget);
  const std::size_t n = mapped.size();
  for (int row = r0; row < r1; ++row) {
    const double cy = row + 0.5;
    for (int column = c0; column < c1; ++column) {
      const double cx = column + 0.5;
      int winding = 0;
      for (std::size_t k = 0; k < n; ++k) {
        const LegacyPoint& a = mapped[k];
        const LegacyPoint& b = mapped[(k + 1) % n];
        const double z = (b.x - a.x) * (cy - a.y) - (cx - a.x) * (b.y - a.y);
        // The half-open test counts a vertex lying exactly at cy for one of its two edges, not
        // both, and skips horizontal edges. For the square (0,0), (4,0), (4,4), (0,4) and the
        // sample centre (2.5, 2.5), the edge at x = 4 has z = 6 and adds one; the edge at x = 0
        // has z = 10 and adds nothing, so the winding is 1.
        if (a.y <= cy && cy < b.y && z > 0) ++winding;
        else if (b.y <= cy && cy < a.y && z < 0) --winding;
      }
      if (winding != 0) {
        const std::size_t index = static_cast<std::size_t>(row) * grid.columns + column;
        grid.colour[index] = colour;
        grid.coverage[index] = 255;
      }
    }
  }
}

// Lays one stroke sample over what the grid holds. Over the same colour the larger coverage wins,
// so overlapping segments of a line do not build up at their joins; over another colour the stroke
// is blended on top.
void depositStroke(SampleGrid& grid, std::size_t index, double coverage, std::uint32_t stroke) {
  const double a = std::round(coverage * 255.0);
  // Coverage that rounds to 0 leaves the sample alone. It also keeps z at 1 or more, so the
  // division below is defined.
  if (!(a >= 1.0)) return;
  const double b = grid.coverage[index];
  const std::uint32_t old = grid.colour[index];
  if (b > 0 && old != stroke) {
    const double t = 1.0 - a / 255.0;
    // Stroke 128 over a full 255 gives 128 + 127 = 255: the sample stays full, with the colours
    // mixed 128 to 127.
    const double z = a + b * t;
    std::uint32_t blended = 0xFF000000u;
    for (int shift : {16, 8, 0}) {
      const double mixed = (channel(stroke, shift) * a + channel(old, shift) * b * t) / z;
      blended |= static_cast<std::uint32_t>(std::round(mixed)) << shift;
    }
    grid.colour[index] = blended;
    grid.coverage[index] = static_cast<std::uint8_t>(std::round(z));
  } else {
    grid.colour[index] = stroke;
    grid.coverage[index] = static_cast<std::uint8_t>(std::max(a, b));
  }
}

// Coverage of a sample is estimated from its centre's offset along and across the segment, with r
// as half the line width in samples. Square ends multiply the overlaps in both directions. With
// round caps, samples beyond the ends are measured by their distance to the nearer end point
// instead. A segment of zero length therefore draws a dot with round caps and nothing without.
void strokeSegment(LegacyPoint a, LegacyPoint b, double r, double k, bool roundCaps,
                   std::uint32_t stroke, SampleGrid& grid, std::int64_t& imageWork,
                   LegacyRasterBudget& budget) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length = std::hypot(dx, dy);
  // A zero-length segment gets an arbitrary direction, which keeps m and n away from zero.
  const double ux = length == 0 ? 1.0 : dx / length;
  const double uy = length == 0 ? 0.0 : dy / length;
  // Half the extent of a unit sample seen along the line: 0.5 for a horizontal line, about 0.707
  // for a diagonal one.
  const double m = (std::abs(ux) + std::abs(uy)) / 2;
  const double n = 2 * m;
  // The margin of 0.71 is just over half a sample's diagonal, so partly covered samples at the rim
  // are still visited.
  const int c0 = gridIndex(std::floor(std::min(a.x, b.x) - r - 0.71), grid.columns);
  const int c1 = gridIndex(std::ceil(std::max(a.x, b.x) + r + 0.71), grid.columns);
  const int r0 = gridIndex(std::floor(std::min(a.y, b.y) - r - 0.71), grid.rows);
  const int r1 = gridIndex(std::ceil(std::max(a.y, b.y) + r + 0.71), grid.rows);
  chargeImage(static_cast<std::int64_t>(c1 - c0) * (r1 - r0), imageWork, budget);
  for (int row = r0; row < r1; ++row) {
    const double cy = row + 0.5;
    for (int column = c0; column < c1; ++column) {
      const double cx = column + 0.5;
      const double vx = cx - a.x, vy = cy - a.y;
      const double along = vx * ux + vy * uy;
      const double across = std::abs(vx * uy - vy * ux);
      double coverage = 0;
      if (!roundCaps || (length > 0 && along >= 0 && along <= length)) {
        if (length > 0) {
          // With r = 1 on a horizontal line, a centre 1.2 away gives min(-0.2, 0.5) - max(-2.2,
          // -0.5) = 0.3, so 30 percent coverage.
          coverage = std::clamp(std::min(r - across, m) - std::max(-r - across, -m), 0.0, n) / n;
          if (!roundCaps)
            coverage *= std::clamp(std::min(along + m, length) - std::max(along - m, 0.0), 0.0, n) / n;
        }
      } else {
        // With a length above 0, this branch sees along >= 0 only past the far end, so the
        // distance is taken to b; otherwise it is taken to a.
        const bool nearEnd = along >= 0 && length > 0;
        const double e = nearEnd ? std::hypot(cx - b.x, cy - b.y) : std::hypot(vx, vy);
        coverage = std::clamp(std::min(r - e, 0.5) - std::max(-r - e, -0.5), 0.0, 1.0);
        // At the centre of a tiny dot the formula above gives 2r; times k = r * pi / 2 that
        // becomes pi * r * r, the area of the disc.
        if (r < 0.5) coverage *= k;
      }
      depositStroke(grid, static_cast<std::size_t>(row) * grid.columns + column, coverage, stroke);
    }
  }
}

}  // namespace

void LegacyRasterBudget::charge(std::int64_t units) {
  // Added before the test, so once the limit is passed further charges refuse as well.
  work += units;
  if (work > kMaxWork) vectorRefuse();
}

// Walks the polyline and cuts out the "on" stretches as separate two-point paths. The position in
// the pattern carries over corners: with [3, 2] and a first segment of length 4, the gap's
// remaining 1 is used up on the next segment. A dash that crosses a corner becomes two paths.
std::vector<LegacyVectorPath> legacyDashedPaths(const std::vector<LegacyPoint>& points,
                                                const std::optional<std::vector<double>>& dashes,
                                                double width, bool roundCaps) {
  if (!dashes) return {LegacyVectorPath{points, width, std::nullopt, roundCaps}};
  std::vector<double> pattern = *dashes;
  // An odd pattern is repeated once, [4, 2, 1] becoming [4, 2, 1, 4, 2, 1], so that even indexes
  // are dashes and odd ones gaps on every round.
  if (pattern.size() % 2 == 1) pattern.insert(pattern.end(), dashes->begin(), dashes->end());
  if (pattern.empty() || pattern.size() > 32) vectorRefuse();
  // A zero or negative length would keep the loop below from moving forward.
  for (double length : pattern)
    if (!std::isfinite(length) || length <= 0 || length > 10'000) vectorRefuse();

  std::vector<LegacyVectorPath> out;
  std::size_t index = 0;
  double remaining = pattern[0];
  for (std::size_t p = 0; p + 1 < points.size(); ++p) {
    const LegacyPoint from = points[p];
    const LegacyPoint to = points[p + 1];
    const double length = std::hypot(to.x - from.x, to.y - from.y);
    if (length == 0) continue;
    double position = 0;
    while (position < length) {
      const double step = std::min(remaining, length - position);
      if (index % 2 == 0) {
        const double start = position / length, end = (position + step) / length;
        out.push_back(LegacyVectorPath{
            {{from.x + (to.x - from.x) * start, from.y + (to.y - from.y) * start},
             {from.x + (to.x - from.x) * end, from.y + (to.y - from.y) * end}},
            width, std::nullopt, roundCaps});
      }
      // Bounds the output, and also ends the walk when tiny lengths would barely advance it.
      if (out.size() > kMaxDashes) vectorRefuse();
      position += step;
      remaining -= step;
      // The tolerance absorbs rounding from the repeated subtraction, which could otherwise leave
      // a sliver of a dash or gap.
      if (remaining < 1e-8) {
        index = (index + 1) % pattern.size();
        remaining = pattern[index];
      }
    }
  }
  return out;
}

// Builds the shape in a local frame at the tip: positive "along" points away from the neighbour,
// "across" is perpendicular to it. A shape is then a few offsets in units of s, whatever the
// direction of the line.
std::vector<LegacyVectorPath> legacyLineEnd(const QString& style, LegacyPoint tip,
                                            LegacyPoint neighbour, const LegacyColor& fill,
                                            double lineWidth) {
  if (style == QLatin1String("None")) return {};
  const double length = std::hypot(tip.x - neighbour.x, tip.y - neighbour.y);
  // Without a direction there is no frame. "None" has already returned, so it is accepted even
  // when both points coincide.
  if (length == 0) vectorRefuse();
  const double ux = (tip.x - neighbour.x) / length, uy = (tip.y - neighbour.y) / length;
  const double nx = -uy, ny = ux;
  // At least 6 and at most a third of the segment: width 1 on length 12 gives min(6, 4) = 4, width
  // 4 on length 60 gives 12.
  const double s = std::min(std::max(3 * lineWidth, 6.0), length / 3);
  auto at = [&](double along, double across) {
    return LegacyPoint{tip.x + along * ux + across * nx, tip.y + along * uy + across * ny};
  };
  if (style == QLatin1String("OpenArrow"))
    return {strokedPath({at(-s, -s / 2), tip, at(-s, s / 2)}, lineWidth)};
  // The R styles put the open side ahead of the tip instead of back over the line.
  if (style == QLatin1String("ROpenArrow"))
    return {strokedPath({at(s, -s / 2), tip, at(s, s / 2)}, lineWidth)};
  if (style == QLatin1String("ClosedArrow"))
    return {filledPath({at(-s, -s / 2), tip, at(-s, s / 2)}, fill)};
  if (style == QLatin1String("RClosedArrow"))
    return {filledPath({at(s, -s / 2), tip, at(s, s / 2)}, fill)};
  if (style == QLatin1String("Butt")) return {strokedPath({at(0, -s / 2), at(0, s / 2)}, lineWidth)};
  if (style == QLatin1String("Slash"))
    return {strokedPath({at(-s / 3, -s / 2), at(s / 3, s / 2)}, lineWidth)};
  if (style == QLatin1String("Square"))
    return {filledPath({at(-s / 2, -s / 2), at(s / 2, -s / 2), at(s / 2, s / 2), at(-s / 2, s / 2)},
                       fill)};
  if (style == QLatin1String("Diamond"))
    return {filledPath({at(-s / 2, 0), at(0, -s / 2), at(s / 2, 0), at(0, s / 2)}, fill)};
  if (style == QLatin1String("Circle")) {
    std::vector<LegacyPoint> circle;
    circle.reserve(48);
    // 48 steps of pi / 24 make one full turn; fillPolygon joins the last point to the first.
    for (int k = 0; k < 48; ++k) {
      const double angle = k * std::numbers::pi / 24;
      circle.push_back(at(std::cos(angle) * s / 2, std::sin(angle) * s / 2));
    }
    return {filledPath(std::move(circle), fill)};
  }
  // Unknown styles are refused. No return is needed after a call declared noreturn.
  vectorRefuse();
}

QByteArray legacyVectorPng(const std::vector<LegacyVectorPath>& paths,
                           const std::array<double, 4>& rectangle, const LegacyColor& stroke,
                           LegacyRasterBudget& budget) {
  const double x1 = rectangle[0], y1 = rectangle[1], x2 = rectangle[2], y2 = rectangle[3];
  const double w = x2 - x1, h = y2 - y1;
  // A rectangle that is not finite would make the image size meaningless.
  if (!std::isfinite(w) || !std::isfinite(h) || !std::isfinite(x1) || !std::isfinite(y2))
    vectorRefuse();
  if (!(w > 0) || !(h > 0) || paths.empty()) vectorRefuse();
  // The smallest of three limits: 2048 pixels on the longer side, about a megapixel of area, and 2
  // pixels per unit. A 100 x 50 rectangle takes 2 and gives 200 x 100 pixels; 2000 x 2000 takes
  // 0.512 and gives 1024 x 1024.
  const double scale =
      std::min({2048.0 / std::max(w, h), std::sqrt(1'048'576.0 / (w * h)), 2.0});
  const int width = static_cast<int>(std::max(std::ceil(w * scale), 1.0));
  const int height = static_cast<int>(std::max(std::ceil(h * scale), 1.0));
  // Charged before the grid is allocated, so a refused image costs no memory.
  budget.pixels += static_cast<std::int64_t>(width) * height;
  if (budget.pixels > LegacyRasterBudget::kMaxPixels) vectorRefuse();

  SampleGrid grid;
  grid.columns = 2 * width;
  grid.rows = 2 * height;
  const std::size_t samples = static_cast<std::size_t>(grid.columns) * grid.rows;
  grid.colour.assign(samples, 0);
  grid.coverage.assign(samples, 0);
  std::int64_t imageWork = 0;
  std::int64_t imagePoints = 0;
  const std::uint32_t strokeColour = tint(stroke);
  auto map = [&](LegacyPoint p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) vectorRefuse();
    // Flips y: the rectangle's top edge y2 lands on row 0, as PNG rows run downwards.
    return LegacyPoint{(p.x - x1) / w * grid.columns, (y2 - p.y) / h * grid.rows};
  };

  for (const LegacyVectorPath& path : paths) {
    const auto count = static_cast<std::int64_t>(path.points.size());
    budget.points += count;
    imagePoints += count;
    if (budget.points > LegacyRasterBudget::kMaxPoints || imagePoints > kMaxImagePoints)
      vectorRefuse();
    if (path.points.empty()) vectorRefuse();
    std::vector<LegacyPoint> mapped;
    mapped.reserve(path.points.size());
    for (const LegacyPoint& p : path.points) mapped.push_back(map(p));
    // The fill goes first so that the path's own stroke lies over it. Later paths cover earlier
    // ones.
    if (path.fill) fillPolygon(mapped, tint(*path.fill), grid, imageWork, budget);
    if (path.width > 0) {
      // Half the width times the mean of the two scales: width 2 at 4 samples per unit gives 2 * 8
      // / 4 = 4.
      const double r = path.width * (grid.columns / w + grid.rows / h) / 4;
      const double k = std::min(r * std::numbers::pi / 2, 1.0);
      if (mapped.size() == 1) {
        strokeSegment(mapped[0], mapped[0], r, k, path.roundCaps, strokeColour, grid, imageWork,
                      budget);
      } else {
        for (std::size_t i = 0; i + 1 < mapped.size(); ++i)
          strokeSegment(mapped[i], mapped[i + 1], r, k, path.roundCaps, strokeColour, grid,
                        imageWork, budget);
      }
    }
  }

  QByteArray rgba(static_cast<qsizetype>(width) * height * 4, '\0');
  bool visible = false;
  for (int i = 0; i < height; ++i) {
    for (int j = 0; j < width; ++j) {
      // Colours are weighted by coverage, so empty samples do not darken an edge. Two full samples
      // and two empty ones keep the pure colour with alpha 510 / 4, rounded to 128.
      double sum = 0, red = 0, green = 0, blue = 0;
      for (int sr = 2 * i; sr <= 2 * i + 1; ++sr) {
        for (int sc = 2 * j; sc <= 2 * j + 1; ++sc) {
          const std::size_t index = static_cast<std::size_t>(sr) * grid.columns + sc;
          const double c = grid.coverage[index];
          const std::uint32_t colour = grid.colour[index];
          sum += c;
          red += channel(colour, 16) * c;
          green += channel(colour, 8) * c;
          blue += channel(colour, 0) * c;
        }
      }
      // An untouched pixel stays transparent, and the divisions below never see zero.
      if (sum == 0) continue;
      char* pixel = rgba.data() + (static_cast<qsizetype>(i) * width + j) * 4;
      pixel[0] = static_cast<char>(static_cast<int>(std::round(red / sum)));
      pixel[1] = static_cast<char>(static_cast<int>(std::round(green / sum)));
      pixel[2] = static_cast<char>(static_cast<int>(std::round(blue / sum)));
      const int alpha = static_cast<int>(std::round(sum / 4));
      pixel[3] = static_cast<char>(alpha);
      visible = visible || alpha > 0;
    }
  }
  // Paths that miss the rectangle, or are too faint to leave any alpha, are refused instead of
  // giving a blank image.
  if (!visible) vectorRefuse();
  return legacyRgbaPng(width, height, rgba);
}

QByteArray legacyRgbaPng(int width, int height, const QByteArray& rgba) {
  // The exact size matters because the loop below copies whole rows without further checks.
  if (width < 1 || height < 1 ||
      rgba.size() != static_cast<qsizetype>(width) * static_cast<qsizetype>(height) * 4)
    vectorRefuse();
  const qsizetype rowBytes = static_cast<qsizetype>(width) * 4;
  QByteArray raw;
  raw.reserve((rowBytes + 1) * height);
  for (int row = 0; row < height; ++row) {
    // Every PNG row starts with its filter type; 0 means the bytes follow unchanged.
    raw.append('\0');
    raw.append(rgba.constData() + row * rowBytes, rowBytes);
  }
  QByteArray png = pngFile(width, height, compressLegacyPng(raw));
  if (png.size() > kMaxPngBytes) vectorRefuse();
  return png;
}

QByteArray legacySolidPng(const LegacyColor& colour) {
  const std::uint32_t packed = tint(colour);
  const char rawRow[5] = {0, static_cast<char>(channel(packed, 16)),
                          static_cast<char>(channel(packed, 8)),
                          static_cast<char>(channel(packed, 0)), static_cast<char>(0xFF)};
  // The running Adler-32 sums that end a zlib stream. Black gives bytes 0, 0, 0, 0, 255, so low =
  // 256, high = 260 and the word 0x01040100.
  std::uint32_t low = 1, high = 0;
  for (char byte : rawRow) {
    // The cast matters where char is signed, as 0xFF would otherwise count as -1.
    low = (low + static_cast<std::uint8_t>(byte)) % 65521;
    high = (high + low) % 65521;
  }
  // The stored block's length, 05 00, and its complement, FA FF, are fixed here, so they must
  // change together with the size of rawRow.
  QByteArray stream("\x78\x01\x01\x05\x00\xFA\xFF", 7);
  stream.append(rawRow, 5);
  QByteArray checksum;
  appendWord(checksum, (high << 16) | low);
  stream.append(checksum);
  return pngFile(1, 1, stream);
}

}  // namespace quillary_vexa
