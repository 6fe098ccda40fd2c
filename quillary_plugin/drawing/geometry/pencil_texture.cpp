/*
 * Validates Pencil texture settings and frames, and converts page points to texture coordinates. A
 * frame is an origin with two axes; pencilTextureCoordinate solves it for a point, and
 * transformPencilTextureFrame carries it through an affine map. Both validate the frame first and
 * then repeat the precision check with the magnitudes of their own operands, since validation
 * covers only the frame's own components.
 */
#include "drawing/geometry/pencil_texture.h"

#include <algorithm>
#include <cmath>

#include "desktop/error.h"

namespace quillary::drawing {
namespace {

constexpr double kCoordinateLimit = 1e7;

void requireTextureCoordinate(double value) {
  if (!isFiniteMagnitude(value, kCoordinateLimit)) throw Error("Invalid Pencil texture coordinate");
}

}  // namespace

void validatePencilTextureSettings(const PencilTextureSettings& settings) {
  if (settings.version != 1 || !isFiniteWithin(settings.scale, 0.25, 4) ||
      !isFiniteWithin(settings.firstFactor, 0, 1) || !isFiniteWithin(settings.secondFactor, 0, 1)) {
    throw Error("Invalid Pencil texture settings");
  }
}

std::vector<PencilEdgeStop> pencilEdgeProfile(double edgeSoftness) {
  if (!isFiniteWithin(edgeSoftness, 0, 0.8)) throw Error("Invalid Pencil edge softness");
  // Without softness, one full-strength stop replaces the six, which would otherwise all sit at
  // position 1.
  if (edgeSoftness == 0) return {{1.0, 1.0}};
  static constexpr double kFactors[6] = {0.1, 0.12, 0.16, 0.2, 0.3, 1.0};
  std::vector<PencilEdgeStop> stops;
  stops.reserve(6);
  // Positions run inward from 1: softness 0.5 gives 1, 0.9, 0.8, 0.7, 0.6 and 0.5, with factors
  // rising from 0.1 to 1.
  for (int i = 0; i < 6; ++i) stops.push_back({1 - i * edgeSoftness / 5, kFactors[i]});
  return stops;
}

void validatePencilTexture(const PencilTextureSettings& settings) {
  validatePencilTextureSettings(settings);
  // Called only for its range check; the stops are discarded.
  pencilEdgeProfile(settings.edgeSoftness);
}

void validatePencilTextureFrame(const PencilTextureFrame& frame) {
  const Point& o = frame.origin;
  const Point& u = frame.uAxis;
  const Point& v = frame.vAxis;
  for (double value : {o.x, o.y, u.x, u.y, v.x, v.y}) requireTextureCoordinate(value);

  const double lu = std::hypot(u.x, u.y);
  const double lv = std::hypot(v.x, v.y);
  // Axes of 0.001 and 2000 are each in range but fail here, as their ratio is 2e6.
  if (!(lu >= 1e-12 && lu <= 10000 && lv >= 1e-12 && lv <= 10000 &&
        std::max(lu, lv) / std::min(lu, lv) <= 1e6)) {
    throw Error("Invalid Pencil texture frame scale");
  }
  // The axes are scaled to unit length first, so short axes are not mistaken for parallel ones.
  const double sine = std::fabs((v.y / lv) * (u.x / lu) - (v.x / lv) * (u.y / lu));
  // The second term grows with unequal lengths and small angles; equal perpendicular axes give 2.
  if (!(sine >= 1e-8 && (lu / lv + lv / lu) / sine <= 1e8)) {
    throw Error("Singular Pencil texture frame");
  }
  checkPencilFramePrecision(frame, std::fabs(o.x) + std::fabs(u.x) + std::fabs(v.x),
                            std::fabs(o.y) + std::fabs(u.y) + std::fabs(v.y));
}

void checkPencilFramePrecision(const PencilTextureFrame& frame, double magnitudeX,
                               double magnitudeY) {
  const Point& u = frame.uAxis;
  const Point& v = frame.vAxis;
  const double det = std::fabs(v.y * u.x - v.x * u.y);
  // Relative rounding error of the determinant, which grows as its two products come close to
  // cancelling.
  const double e = (std::fabs(v.y * u.x) + std::fabs(v.x * u.y)) * 8.881784197001252e-16 / det;
  // Written as "not within" so that a singular frame (a NaN bound) fails instead of passing.
  if (!(e < 0.5)) throw Error("Pencil texture frame loses coordinate precision");
  // Largest texture coordinate the given magnitudes can produce; the test below limits the
  // absolute error at that size.
  const double m = std::max((std::fabs(u.x) * magnitudeY + std::fabs(u.y) * magnitudeX) / det,
                            (std::fabs(v.y) * magnitudeX + std::fabs(v.x) * magnitudeY) / det);
  if (!((2 * e + 1.7763568394002505e-15) * m <= 0.0001)) {
    throw Error("Pencil texture frame loses coordinate precision");
  }
}

Point pencilTextureCoordinate(const PencilTextureFrame& frame, Point point) {
  validatePencilTextureFrame(frame);
  if (!isFiniteMagnitude(point.x, kCoordinateLimit) ||
      !isFiniteMagnitude(point.y, kCoordinateLimit)) {
    throw Error("Invalid Pencil texture coordinate");
  }
  const Point& o = frame.origin;
  const Point& u = frame.uAxis;
  const Point& v = frame.vAxis;
  checkPencilFramePrecision(frame, std::fabs(o.x) + std::fabs(point.x),
                            std::fabs(o.y) + std::fabs(point.y));
  const double dx = point.x - o.x;
  const double dy = point.y - o.y;
  const double det = v.y * u.x - v.x * u.y;
  // Cramer's rule. With axes (2, 0) and (0, 4) and an offset of (1, 1), det is 8 and the result is
  // (4 / 8, 2 / 8) = (0.5, 0.25).
  const Point result{(dx * v.y - dy * v.x) / det, (dy * u.x - dx * u.y) / det};
  requireTextureCoordinate(result.x);
  requireTextureCoordinate(result.y);
  return result;
}

PencilTextureFrame transformPencilTextureFrame(const PencilTextureFrame& frame, Point mapOrigin,
                                               Point axisA, Point axisB) {
  validatePencilTextureFrame(frame);
  // The map has the same shape as a frame, so the same limits keep it invertible.
  validatePencilTextureFrame({mapOrigin, axisA, axisB});
  const Point& o = frame.origin;
  const Point& u = frame.uAxis;
  const Point& v = frame.vAxis;
  // Only the origin takes the translation; axes are directions.
  const PencilTextureFrame mapped{
      {mapOrigin.x + o.x * axisA.x + o.y * axisB.x, mapOrigin.y + o.x * axisA.y + o.y * axisB.y},
      {u.x * axisA.x + u.y * axisB.x, u.x * axisA.y + u.y * axisB.y},
      {v.x * axisA.x + v.y * axisB.x, v.x * axisA.y + v.y * axisB.y}};
  for (double value : {mapped.origin.x, mapped.origin.y, mapped.uAxis.x, mapped.uAxis.y,
                       mapped.vAxis.x, mapped.vAxis.y}) {
    requireTextureCoordinate(value);
  }
  validatePencilTextureFrame(mapped);
  // Uses the absolute terms before summing, because large terms that cancel leave a small origin
  // that hides their rounding error.
  checkPencilFramePrecision(
      mapped, std::fabs(mapOrigin.x) + std::fabs(o.x * axisA.x) + std::fabs(o.y * axisB.x),
      std::fabs(o.x * axisA.y) + std::fabs(mapOrigin.y) + std::fabs(o.y * axisB.y));
  return mapped;
}

}  // namespace quillary::drawing
