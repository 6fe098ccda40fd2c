// The select tool's gesture: what a press starts, how each sample reshapes the previews, and
// what the release commits.
#include <algorithm>
#include <cmath>

#include "desktop/error.h"
#include "drawing/geometry/drawing_transform.h"
#include "drawing/geometry/hit_test.h"
#include "drawing/geometry/selection_style.h"
#include "drawing/session/selection_state.h"

namespace quillary::drawing {
namespace {

bool isGestureLength(double value, bool zeroAllowed) {
  return std::isfinite(value) && (zeroAllowed ? value >= 0 : value > 0) &&
         value <= kMaxGestureLength;
}

// Points are fractions of the page, so each axis is scaled by its own side before measuring;
// tolerances are in page points.
double pagePointDistance(Point a, Point b, PageSize pageSize) {
  return std::hypot((a.x - b.x) * pageSize.width, (a.y - b.y) * pageSize.height);
}

// Orders the corners from the smallest x and y round to the smallest x and largest y, whichever
// way the drag went; commitGesture relies on corners 0 and 2 being the extremes.
SelectionFrame selectionBoxOf(Point a, Point b) {
  const double minX = std::min(a.x, b.x);
  const double maxX = std::max(a.x, b.x);
  const double minY = std::min(a.y, b.y);
  const double maxY = std::max(a.y, b.y);
  return {{Point{minX, minY}, Point{maxX, minY}, Point{maxX, maxY}, Point{minX, maxY}}};
}

// Twice the largest triangle the first two freeform points span with any other, in square
// page points: a region that encloses nothing stays below the threshold.
double lassoSpread(const std::vector<Point>& lasso, PageSize pageSize) {
  const Point l0 = lasso[0];
  const Point l1 = lasso[1];
  double spread = 0;
  for (const Point& p : lasso) {
    // Each product pairs one x with one y difference, so a single factor of width times height
    // converts it: on a 600 by 800 page, legs of 0.1 and 0.1 give 0.01 * 480000 = 4800, which is
    // 60 * 80.
    const double cross = (p.y - l0.y) * (l1.x - l0.x) - (p.x - l0.x) * (l1.y - l0.y);
    spread = std::max(spread, std::fabs(cross) * pageSize.width * pageSize.height);
  }
  return spread;
}

}  // namespace

// Picks the gesture by priority: rotation handle, resize corner, inside of the frame, a drawing
// under the point, and last a new region. Bad arguments or a gesture already running throw before
// any field changes.
void SelectionState::beginGesture(std::span<const Mark> drawings, uint32_t gesturePage,
                                  PageSize size, Point point, double handleTolerance,
                                  double rotationHandleOffset, SelectionMode regionMode) {
  validateSelectionInput(size, point);
  if (regionMode > kFreeformSelection || mode != kGestureIdle || gesturePage > kMaxGesturePage ||
      !isGestureLength(handleTolerance, false) || !isGestureLength(rotationHandleOffset, true)) {
    throw Error("Invalid selection gesture");
  }
  selectionMode = regionMode;
  lasso.clear();
  page = gesturePage;
  changed = false;
  rejected = false;
  // Least distance between lasso points, in page points: a tolerance of 12 gives 1, and tiny
  // tolerances stop at 0.01.
  lassoSpacing = std::max(handleTolerance / 12, 0.01);
  pageSize = size;
  startPoint = currentPoint = point;
  selectedAtStart = selected;
  priorFrame = frame;

  startDrawings = selectedDrawings(selected, drawings);
  // Looking at the first drawing is enough, since selectedDrawings throws on a mixture of pages.
  // The frame goes together with the selection, or its handles would answer presses on this page.
  if (!startDrawings.empty() && startDrawings.front().page != page) {
    selected.clear();
    startDrawings.clear();
    selectedAtStart.clear();
    frame.reset();
    priorFrame.reset();
  }

  const SelectionStyleSummary summary = summarizeSelectionStyle(startDrawings);
  // One locked drawing disables the handles and the frame for the whole selection, and the press
  // falls through to the hit test.
  if (frame && !summary.anyLocked) {
    if (summary.canTransform) {
      // Reads the frame and pageSize of this object, so pageSize has to be assigned before this
      // point. Rotation is tested first and wins where its handle overlaps a corner.
      const Point handlePoint = rotationHandlePoint(*this, rotationHandleOffset);
      if (pagePointDistance(point, handlePoint, pageSize) <= handleTolerance) {
        mode = kGestureRotate;
      } else {
        for (uint64_t corner = 0; corner < 4; ++corner) {
          if (pagePointDistance(point, frame->corners[corner], pageSize) <= handleTolerance) {
            mode = kGestureResize;
            handle = corner;
            break;
          }
        }
      }
    }
    if (mode == kGestureIdle && frameContainsPoint(*frame, point)) mode = kGestureMove;
  }

  if (mode == kGestureIdle) {
    const Mark* hit = nullptr;
    // Goes backwards so that, of overlapping drawings, the one latest in the list is hit.
    for (auto it = drawings.rbegin(); it != drawings.rend(); ++it) {
      if (it->page != page) continue;
      if (pointHitsMark(*it, point, pageSize, handleTolerance, true)) {
        hit = &*it;
        break;
      }
    }
    if (hit) {
      const Uuid identity = hit->identity;
      // Replaces the old selection by the hit drawing plus its group and sticky relatives, so
      // pressing one member moves them all.
      validateSelection(selected, drawings, std::span<const Uuid>(&identity, 1));
      startDrawings = selectedDrawings(selected, drawings);
      frameForDrawings(*this, startDrawings);
      if (summarizeSelectionStyle(startDrawings).anyLocked) {
        // Selected, but nothing of it moves.
        startDrawings.clear();
        previews.clear();
        // The mode stays idle, so later samples and the release do nothing.
        return;
      }
      mode = kGestureMove;
    } else {
      selected.clear();
      startDrawings.clear();
      mode = kGestureRegion;
      if (selectionMode == kFreeformSelection) {
        frame.reset();
        appendLassoPoint(point);
      } else {
        // Starts as a box of no size at the press; updateGesture stretches it from startPoint.
        frame = SelectionFrame{{point, point, point, point}};
      }
    }
  }
  // The fixed reference for the gesture: samples are computed from gestureFrame and startDrawings,
  // not from the previous preview, so rounding does not build up.
  gestureFrame = frame;
  previews = startDrawings;
}

// Recomputes the previews for one pointer sample. A rejected sample returns early and keeps the
// previous previews, frame and changed flag, so a release right after it commits the last accepted
// sample.
void SelectionState::updateGesture(Point point) {
  validateSelectionInput(pageSize, point);
  if (mode == kGestureIdle) return;
  currentPoint = point;
  rejected = false;

  if (mode == kGestureRegion) {
    if (selectionMode == kFreeformSelection) {
      appendLassoPoint(point);
    } else {
      frame = selectionBoxOf(startPoint, point);
    }
    return;
  }

  std::vector<Mark> moved;
  SelectionFrame corners;
  try {
    if (mode == kGestureMove) {
      Point displacement{point.x - startPoint.x, point.y - startPoint.y};
      moved = translateSelection(startDrawings, displacement);
      // The frame follows the distance the first point really moved, not the pointer, and so stays
      // with the drawings if translateSelection gives a different displacement.
      const Point before = startDrawings.front().points.front();
      const Point after = moved.front().points.front();
      corners = *gestureFrame;
      for (Point& c : corners.corners) c = {c.x + (after.x - before.x), c.y + (after.y - before.y)};
    } else if (mode == kGestureResize) {
      // Coordinates are page fractions, so this turns down a pointer more than eight page widths
      // or heights from the origin.
      if (std::fabs(point.x) > 8 || std::fabs(point.y) > 8) {
        rejected = true;
        return;
      }
      OrientedResizeResult resized = orientedResize(startDrawings, *gestureFrame, handle, point);
      moved = std::move(resized.drawings);
      corners = resized.frame;
    } else {
      const SelectionFrame& g = *gestureFrame;
      const double w = pageSize.width;
      const double h = pageSize.height;
      const Point c{(g.corners[0].x + g.corners[2].x) / 2, (g.corners[0].y + g.corners[2].y) / 2};
      // Difference between the directions from the frame's centre to the pointer now and at the
      // press. Scaling comes first because the axes differ in unit: on a 600 by 800 page an offset
      // of (0.1, 0.1) is (60, 80), about 53 degrees and not 45.
      const double angle = std::atan2((point.y - c.y) * h, (point.x - c.x) * w) -
                           std::atan2((startPoint.y - c.y) * h, (startPoint.x - c.x) * w);
      RotationResult rotated = rotateSelection(startDrawings, pageSize, angle, {c.x * w, c.y * h});
      moved = std::move(rotated.drawings);
      for (size_t i = 0; i < 4; ++i) {
        const Point q = rotatePoint(rotated.transform, {g.corners[i].x * w, g.corners[i].y * h});
        corners.corners[i] = {q.x / w, q.y / h};
      }
    }
  } catch (const RotationFitError&) {
    rejected = true;
    return;
  } catch (const SelectionFrameFitError&) {
    rejected = true;
    return;
  } catch (const SelectionFrameSizeError&) {
    rejected = true;
    return;
  }

  // Compared with the starting frame, so dragging back to the start clears changed and the release
  // edits nothing.
  bool moves = false;
  for (size_t i = 0; i < 4; ++i) {
    if (pagePointDistance(corners.corners[i], gestureFrame->corners[i], pageSize) >
        kFrameChangeThreshold) {
      moves = true;
    }
  }
  previews = std::move(moved);
  frame = corners;
  changed = moves;
}

// Ends the gesture and returns true only if the session applied edits. A region only changes the
// selection and so returns false.
bool SelectionState::commitGesture(DrawingSession& session) {
  if (mode == kGestureIdle) return false;
  bool result = false;
  if (mode == kGestureRegion) {
    const std::vector<Mark>& drawings = session.drawings();
    if (selectionMode == kFreeformSelection) {
      appendLassoPoint(currentPoint);
      // The size test must come first, because lassoSpread reads the first two points. The spread
      // is twice an area, so 0.5 stands for a triangle of a quarter square page point.
      if (lasso.size() >= 3 && lassoSpread(lasso, pageSize) > 0.5) {
        regionSelect(*this, drawings, static_cast<int32_t>(page), pageSize, lasso, false);
      }
    } else if (pagePointDistance(startPoint, currentPoint, pageSize) > 1 &&
               std::fabs(startPoint.x - currentPoint.x) > 1e-12 &&
               std::fabs(startPoint.y - currentPoint.y) > 1e-12) {
      const auto onPage = [](Point p) {
        return Point{std::clamp(p.x, 0.0, 1.0), std::clamp(p.y, 0.0, 1.0)};
      };
      // Clamping can flatten a box that passed the tests above: a drag from x 1.1 to 1.3 lies
      // beyond the page and becomes 1 to 1, which the next check drops.
      const SelectionFrame box = selectionBoxOf(onPage(startPoint), onPage(currentPoint));
      const auto& c = box.corners;
      if (c[2].x - c[0].x > 0 && c[2].y - c[0].y > 0) {
        regionSelect(*this, drawings, static_cast<int32_t>(page), pageSize, c, false);
      }
    }
    // Also runs when nothing was selected: beginGesture emptied the selection, so the dragged box
    // disappears and a click on a bare spot deselects.
    frameForDrawings(*this, selectedDrawings(selected, drawings));
  } else {
    if (changed) {
      std::vector<DrawingEdit> edits;
      edits.reserve(previews.size());
      // Edits are keyed by identity and handed over in one applyEdits call for the whole
      // selection.
      for (const Mark& preview : previews) edits.push_back({preview.identity, preview});
      result = session.applyEdits(edits);
    }
    // Without an applied edit the drawings are still where they began, so the frame returns there
    // too.
    if (!result) frame = gestureFrame;
  }

  mode = kGestureIdle;
  lasso.clear();
  startDrawings.clear();
  previews.clear();
  selectedAtStart.clear();
  gestureFrame.reset();
  priorFrame.reset();
  changed = false;
  rejected = false;
  return result;
}

}  // namespace quillary::drawing
