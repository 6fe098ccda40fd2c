#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "drawing/geometry/geometry_types.h"
#include "drawing/geometry/mark.h"
#include "drawing/geometry/selection_frame.h"
#include "drawing/session/drawing_session.h"

// The selection of drawings in one open document and the select tool's pointer gesture that
// makes, moves, resizes and rotates it. A plain value: the document copies it before every
// gesture and puts the copy back when the gesture is cancelled or fails.
namespace quillary::drawing {

using SelectionMode = uint32_t;
inline constexpr SelectionMode kBoxSelection = 0;
inline constexpr SelectionMode kFreeformSelection = 1;

using GestureMode = uint32_t;
inline constexpr GestureMode kGestureIdle = 0;
inline constexpr GestureMode kGestureRegion = 1;
inline constexpr GestureMode kGestureMove = 2;
inline constexpr GestureMode kGestureResize = 3;
inline constexpr GestureMode kGestureRotate = 4;

inline constexpr uint32_t kMaxGesturePage = 9999;
inline constexpr double kMaxGestureLength = 65536;  // handle tolerance and rotation offset
inline constexpr size_t kMaxLassoPoints = 1024;
inline constexpr double kFrameChangeThreshold = 0.01;  // page points
inline constexpr double kMinFrameSide = 12;            // page points

struct SelectionState {
  IdentitySet selected;
  IdentitySet selectedAtStart;
  SelectionMode selectionMode = kBoxSelection;
  std::vector<Point> lasso;
  double lassoSpacing = 1.0;
  GestureMode mode = kGestureIdle;
  std::vector<Mark> startDrawings;
  std::vector<Mark> previews;
  std::optional<SelectionFrame> frame;
  std::optional<SelectionFrame> gestureFrame;
  std::optional<SelectionFrame> priorFrame;
  PageSize pageSize{1, 1};
  Point startPoint;
  Point currentPoint;
  uint32_t page = 0;
  uint64_t handle = 0;
  bool changed = false;
  bool rejected = false;

  // Ends everything but the page, page size, points and handle. Never fails.
  void clear();

  // `drawings` are the session's drawings in stacking order. Groups and sticky families of the
  // identities join the selection; an empty list clears it.
  void select(std::span<const Mark> drawings, const std::vector<Uuid>& identities,
              PageSize pageSize);
  // Selects again what is still there, expanding groups and sticky families afresh.
  void refresh(std::span<const Mark> drawings, PageSize pageSize);

  void beginGesture(std::span<const Mark> drawings, uint32_t page, PageSize pageSize, Point point,
                    double handleTolerance, double rotationHandleOffset,
                    SelectionMode selectionMode);
  // A sample whose transform does not fit the page only sets `rejected`.
  void updateGesture(Point point);
  // True when the session recorded a change.
  bool commitGesture(DrawingSession& session);

  // One freeform point: clamped to the page, dropped when closer than the spacing to the last,
  // and the list halved (spacing doubled) once it holds 1024 points.
  void appendLassoPoint(Point point);
};

// Copies in stacking order. Throws "Selection spans multiple pages" or "Selection refers to
// missing drawings".
std::vector<Mark> selectedDrawings(const IdentitySet& identities, std::span<const Mark> drawings);

// The requested identities with their groups and sticky families; `result` is replaced only
// when everything succeeds. Throws "Selection exceeds validated drawing snapshot",
// "Missing or duplicate selection identity" and what `selectedDrawings` throws.
void validateSelection(IdentitySet& result, std::span<const Mark> drawings,
                       std::span<const Uuid> requested);

// Throws "Invalid selection input".
void validateSelectionInput(PageSize pageSize, Point point);

// The rotation handle of the state's frame, `offset` page points out from the top edge. Throws
// "Invalid selection handle" or "Collapsed selection frame".
Point rotationHandlePoint(const SelectionState& state, double offset);

// The state's frame for the drawings: none, a single shape's own frame, or their bounds widened
// to at least 12 page points each way.
void frameForDrawings(SelectionState& state, std::span<const Mark> drawings);

// Selects the drawings of `page` inside the region (normalized points), with their groups and
// sticky families; with `additive` they join the current selection. `selected` is unchanged on
// failure. Throws "Invalid selection region", "Invalid selection point" and the region tests'
// complexity message.
void regionSelect(SelectionState& state, std::span<const Mark> drawings, int32_t page,
                  PageSize pageSize, std::span<const Point> regionPoints, bool additive);

}  // namespace quillary::drawing
