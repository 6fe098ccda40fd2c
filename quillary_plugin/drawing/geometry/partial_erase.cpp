/*
 * Cuts the area swept by a round eraser out of an ink stroke and returns the rest as new cubic
 * marks. partialErase checks its input, converts the sweep to page points and walks the stroke
 * segment by segment. For each segment, sweepKeptIntervals bisects the curve and leaves the
 * surviving parameter ranges in the shared SweepCutState, and cubicPiece then cuts those ranges
 * from the normalized segment and its width segment. Distances are measured in page points while
 * the output stays normalized, so the curve parameters are what links the two.
 */
#include "drawing/geometry/partial_erase.h"

#include <algorithm>
#include <cmath>

#include "desktop/error.h"
#include "drawing/geometry/eraser_sweep.h"
#include "drawing/geometry/ink_path.h"
#include "drawing/geometry/session_limits.h"
#include "drawing/geometry/stroke_pattern.h"
#include "drawing/geometry/variable_ink.h"

namespace quillary::drawing {
namespace {

constexpr double kMaxEraseSide = 65536;
constexpr double kMaxEraseCoordinate = 1e9;
// In page points. A piece on the eraser's edge that is this small is dropped instead of being
// split further.
constexpr double kSmallestBoundaryPiece = 0.01;

constexpr const char* kFragmentBudgetMessage =
    "Partial erase fragment budget reached; use a shorter gesture";

bool isEraseCoordinate(Point p) {
  return isFiniteMagnitude(p.x, kMaxEraseCoordinate) && isFiniteMagnitude(p.y, kMaxEraseCoordinate);
}

// Exact comparison works because 0 and 1 are handed down unchanged and adjoining ranges are
// merged, so an untouched segment ends as the single range (0, 1).
bool isKept(const std::vector<std::pair<double, double>>& kept) {
  return kept.size() == 1 && kept[0].first == 0 && kept[0].second == 1;
}

void widenErased(BoundingBox& box, Point p) {
  box[0] = std::min(box[0], p.x);
  box[1] = std::min(box[1], p.y);
  box[2] = std::max(box[2], p.x);
  box[3] = std::max(box[3], p.y);
}

// A fragment carries what the stroke looks like and where it belongs, nothing of its identity.
Mark newFragment(const Mark& drawing, Point start) {
  Mark fragment;
  fragment.kind = drawing.kind;
  fragment.page = drawing.page;
  fragment.style = drawing.style;
  fragment.group = drawing.group;
  fragment.pencilSettings = drawing.pencilSettings;
  fragment.pencilFrame = drawing.pencilFrame;
  fragment.hasPencil = drawing.hasPencil;
  fragment.stickyParent = drawing.stickyParent;
  fragment.legacyMetadata = drawing.legacyMetadata;
  // Pieces are cut from cubic segments, so a fragment is cubic whatever the path kind of its
  // source.
  fragment.pathKind = kCubicPath;
  fragment.points = {start};
  fragment.bounds = {start.x, start.y, start.x, start.y};
  return fragment;
}

// The running totals of one call against its budget.
struct FragmentBudget {
  PartialEraseBudget limit;
  uint64_t metadataCost = 0;
  uint64_t points = 0;
  uint64_t bytes = 0;
};

}  // namespace

// Entries 0 to 3 are the part before t and entries 3 to 6 the part after it; both share the split
// point.
std::array<Point, 7> splitCubicAt(const CubicSegment& s, double t) {
  const Point p01 = interpolate(s.start, s.control1, t);
  const Point p12 = interpolate(s.control1, s.control2, t);
  const Point p23 = interpolate(s.control2, s.end, t);
  const Point p012 = interpolate(p01, p12, t);
  const Point p123 = interpolate(p12, p23, t);
  const Point split = interpolate(p012, p123, t);
  return {s.start, p01, p012, split, p123, p23, s.end};
}

CubicSegment cubicPiece(const CubicSegment& segment, double t0, double t1) {
  CubicSegment piece = segment;
  if (t1 < 1) {
    const auto p = splitCubicAt(piece, t1);
    piece = {p[0], p[1], p[2], p[3]};
  }
  if (t0 > 0) {
    // The piece now ends at t1, so t0 has to be rescaled to it: for 0.25 to 0.5 the second cut is
    // at 0.25 / 0.5 = 0.5.
    const auto p = splitCubicAt(piece, t0 / t1);
    piece = {p[3], p[4], p[5], p[6]};
  }
  return piece;
}

// Decides whether a piece is kept whole, erased whole or halved and tried again. The curve and its
// width segment are halved together, so both describe the same t0 to t1.
void sweepKeptIntervals(SweepCutState& state, const CubicSegment& c,
                        const CubicSegment& widthSegment, double t0, double t1, int depth) {
  // The counter is not reset between segments, so the limit covers the whole stroke.
  if (++state.steps > kPartialEraseSteps) {
    throw Error("Partial erase complexity limit reached \u2014 use a shorter gesture");
  }
  // A Bézier curve stays within the range of its control values, so these bound the width factor
  // over the piece.
  const double wMin = std::min(
      {widthSegment.start.x, widthSegment.control1.x, widthSegment.control2.x, widthSegment.end.x});
  const double wMax = std::max(
      {widthSegment.start.x, widthSegment.control1.x, widthSegment.control2.x, widthSegment.end.x});
  const double inner = state.halfWidth * wMin;
  const double outer = state.halfWidth * wMax + state.radius;
  const double flatness = std::max(pointSegmentDistance(c.control1, c.start, c.end),
                                   pointSegmentDistance(c.control2, c.start, c.end));

  // Kept when even the widest ink is out of reach. With half width 2, factors 0.5 to 1, radius 3
  // and flatness 0.1, the chord must be more than 2 + 3 + 0.1 = 5.1 away; erasing needs all
  // controls within 1 + 3 = 4.
  if (segmentDistance(state.sweepStart, state.sweepEnd, c.start, c.end) > flatness + outer) {
    auto& kept = state.keptIntervals;
    // Both halves receive the same middle value, so adjoining ranges compare exactly equal.
    if (!kept.empty() && kept.back().second == t0) {
      kept.back().second = t1;
    } else {
      kept.emplace_back(t0, t1);
    }
    return;
  }
  const Point controls[4] = {c.start, c.control1, c.control2, c.end};
  // The points within a fixed distance of a segment form a convex area, so four controls inside it
  // put the whole curve inside.
  const bool underSweep = std::all_of(std::begin(controls), std::end(controls), [&](Point p) {
    return pointSegmentDistance(p, state.sweepStart, state.sweepEnd) <= inner + state.radius;
  });
  if (underSweep) return;
  double spread = 0;
  for (int i = 0; i < 4; ++i) {
    for (int j = i + 1; j < 4; ++j) {
      spread = std::max(spread, pointDistance(controls[i], controls[j]));
    }
  }
  if (spread + state.halfWidth * (wMax - wMin) <= kSmallestBoundaryPiece) return;
  if (depth >= kPartialEraseDepth) throw Error("Partial erase could not meet boundary precision");

  const auto p = splitCubicAt(c, 0.5);
  const auto w = splitCubicAt(widthSegment, 0.5);
  const double middle = (t0 + t1) / 2;
  // The first half goes first, so ranges are appended in ascending order, which the merging above
  // and the caller's joining of pieces rely on.
  sweepKeptIntervals(state, {p[0], p[1], p[2], p[3]}, {w[0], w[1], w[2], w[3]}, t0, middle,
                     depth + 1);
  sweepKeptIntervals(state, {p[3], p[4], p[5], p[6]}, {w[3], w[4], w[5], w[6]}, middle, t1,
                     depth + 1);
}

PartialEraseResult partialErase(const Mark& drawing, Point p0, Point p1, PageSize pageSize,
                                double radius, PartialEraseBudget budget) {
  if (!isFinitePoint(p0) || !isFinitePoint(p1) || !pageSideInRange(pageSize.width) ||
      !pageSideInRange(pageSize.height) || !std::isfinite(radius) || radius < 0 ||
      radius > kMaxEraseSide) {
    throw Error("Invalid partial erase geometry");
  }
  if (drawing.kind != kPenKind && drawing.kind != kMarkerKind && drawing.kind != kPencilKind) {
    return {};
  }
  // Checked before the sweep test, whose ink stream would refuse the mismatch with its own,
  // less telling message.
  const bool hasProfile = !drawing.widthProfile.empty();
  if (hasProfile && drawing.widthProfile.size() != drawing.points.size()) {
    throw Error("Invalid erase width profile");
  }
  if (!sweepHitsMark(drawing, p0, p1, pageSize, radius)) return {};

  // Only now, because sweepHitsMark is given the normalized ends.
  p0 = toPagePoint(p0, pageSize);
  p1 = toPagePoint(p1, pageSize);
  if (!isEraseCoordinate(p0) || !isEraseCoordinate(p1)) {
    throw Error("Partial erase coordinates exceed limit");
  }

  const auto widths = hasProfile ? inkWidthSegments(drawing.widthProfile, drawing.pathKind)
                                 : std::vector<CubicSegment>{};
  // Width factors travel in x. A constant 1 lets strokes without a profile take the same path.
  const CubicSegment constantWidth{{1, 0}, {1, 0}, {1, 0}, {1, 0}};
  const auto segments = inkPathSegments(drawing.points, drawing.pathKind);

  const double width = drawing.style.width;
  // A single point has no segments to cut, so the dot goes or stays as a whole. With width 4,
  // factor 0.5 and radius 3 it goes within 4 * 0.5 * 0.5 + 3 = 4 points of the sweep.
  if (drawing.points.size() == 1) {
    const double factor = hasProfile ? drawing.widthProfile[0] : 1;
    const Point dot = toPagePoint(drawing.points[0], pageSize);
    PartialEraseResult result;
    result.erased = pointSegmentDistance(dot, p0, p1) <= width * 0.5 * factor + radius;
    return result;
  }

  FragmentBudget used{budget};
  if (budget.mode == kStrictValidation) {
    used.limit.drawings = std::min(budget.drawings, kSessionMaxDrawings);
    used.limit.points = std::min(budget.points, kSessionMaxPoints);
    used.limit.bytes = std::min(budget.bytes, kSessionMaxContentBytes);
  } else if (budget.mode != kTrustedValidation) {
    throw Error("Invalid erase admission");
  }
  // Each fragment gets its own copy of the metadata, so this cost is charged per fragment.
  used.metadataCost = legacyMetadataBytes(drawing.legacyMetadata);
  const bool strict = budget.mode == kStrictValidation;
  const bool patterned = drawing.style.patternKind != kSolidPattern;

  SweepCutState state;
  state.sweepStart = p0;
  state.sweepEnd = p1;
  state.radius = radius;
  state.halfWidth = width / 2;

  std::vector<Mark> fragments;
  // True while the last fragment ends exactly where the current segment begins.
  bool open = false;
  bool changed = false;
  double strokeLength = 0;
  for (size_t i = 0; i < segments.size(); ++i) {
    const CubicSegment& normalized = segments[i];
    const CubicSegment& widthSegment = hasProfile ? widths[i] : constantWidth;
    const CubicSegment inPoints = toPageSegment(normalized, pageSize);
    const double lengthBefore = strokeLength;
    if (patterned) strokeLength += cubicArcLength(inPoints);

    state.keptIntervals.clear();
    sweepKeptIntervals(state, inPoints, widthSegment, 0, 1, 0);
    if (!isKept(state.keptIntervals)) changed = true;
    // Without this, a fully erased segment would leave the flag set and the next piece would be
    // joined across the gap.
    if (state.keptIntervals.empty()) open = false;

    for (const auto& [t0, t1] : state.keptIntervals) {
      const CubicSegment piece = cubicPiece(normalized, t0, t1);
      const CubicSegment widthPiece = cubicPiece(widthSegment, t0, t1);
      // Under strict validation a full fragment is closed too, and the next one starts at the same
      // point.
      const bool continues =
          open && t0 == 0 &&
          (!strict || fragments.back().points.size() + 3 <= kStrictFragmentPoints);
      if (!continues) {
        const PartialEraseBudget& limit = used.limit;
        // The limits are compared by subtraction so that large totals cannot wrap. The 4 points
        // are the start and the three of the first piece.
        if (fragments.size() >= limit.drawings || used.metadataCost > limit.bytes - used.bytes ||
            used.points > limit.points || limit.points - used.points < 4) {
          throw Error(kFragmentBudgetMessage);
        }
        Mark fragment = newFragment(drawing, piece.start);
        // One factor per point: the start here, three more with each piece below.
        if (hasProfile) fragment.widthProfile = {widthPiece.start.x};
        if (patterned) {
          const StrokePatternLengths lengths = strokePatternLengths(drawing.style);
          // With phase 1, 10 points of stroke before this segment, a cut 4 points into it and a
          // dash plus gap of 6, the new phase is 15 mod 6 = 3.
          const double into = t0 > 0 ? cubicArcLength(cubicPiece(inPoints, 0, t0)) : 0;
          // Where the dash pattern stood at the cut, so the dashes stay where they were.
          fragment.style.patternPhase = std::fmod(drawing.style.patternPhase + lengthBefore + into,
                                                  lengths.dash + lengths.gap);
        }
        fragments.push_back(std::move(fragment));
        used.bytes += used.metadataCost;
        used.points += 1;
      }
      // Continued pieces skip the check above, so room for their three points is tested here.
      if (used.points > used.limit.points || used.limit.points - used.points < 3) {
        throw Error("Partial erase point limit reached");
      }
      Mark& fragment = fragments.back();
      for (const Point& p : {piece.control1, piece.control2, piece.end}) {
        fragment.points.push_back(p);
        widenErased(fragment.bounds, p);
      }
      if (hasProfile) {
        fragment.widthProfile.insert(
            fragment.widthProfile.end(),
            {widthPiece.control1.x, widthPiece.control2.x, widthPiece.end.x});
      }
      used.points += 3;
      open = t1 == 1;
    }
  }

  PartialEraseResult result;
  // A stroke with every segment fully kept is left alone, even if the strict point cap split it
  // into several fragments.
  if (!changed) return result;
  for (Mark& fragment : fragments) {
    // The box gathered so far also encloses control points, which can lie off the curve.
    fragment.bounds = normalizedCurveBounds(fragment.points, kCubicPath);
  }
  if (!fragments.empty()) fragments.front().identity = drawing.identity;
  result.fragments = std::move(fragments);
  result.erased = true;
  return result;
}

}  // namespace quillary::drawing
