/*
 * Keeps the selection as a set of identities closed under groups and sticky notes, together with
 * the frame around it. Picks from select, refresh and regionSelect pass through validateSelection,
 * which expands them and rejects missing or cross-page drawings; frameForDrawings then derives the
 * frame, from which rotationHandlePoint places its handle. Frames and points are fractions of the
 * page, so pageSize must be set before framing or lasso code runs. New selections are built aside
 * and stored last, so a throw leaves the old one in place.
 */
#include "drawing/session/selection_state.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "desktop/error.h"
#include "drawing/geometry/selection_region.h"

namespace quillary::drawing {
namespace {

bool isSelectionPageSide(double side) { return std::isfinite(side) && side >= 1 && side <= 65536; }

std::vector<Uuid> identitiesOf(const IdentitySet& set) { return {set.begin(), set.end()}; }

SelectionFrame boxFrame(double minX, double minY, double maxX, double maxY) {
  return {{Point{minX, minY}, Point{maxX, minY}, Point{maxX, maxY}, Point{minX, maxY}}};
}

}  // namespace

void SelectionState::clear() {
  lasso.clear();
  selected.clear();
  selectedAtStart.clear();
  startDrawings.clear();
  previews.clear();
  frame.reset();
  gestureFrame.reset();
  priorFrame.reset();
  mode = kGestureIdle;
  changed = false;
  rejected = false;
}

void SelectionState::select(std::span<const Mark> drawings, const std::vector<Uuid>& identities,
                            PageSize size) {
  // The origin is a filler that passes the point checks, leaving only the page size to be tested.
  validateSelectionInput(size, {0, 0});
  if (mode != kGestureIdle) throw Error("Finish selection gesture first");
  IdentitySet expanded;
  validateSelection(expanded, drawings, identities);
  const std::vector<Mark> chosen = selectedDrawings(expanded, drawings);
  // Works on a copy so that a throw while framing leaves this state as it was; pageSize is set
  // before frameForDrawings, which divides by it.
  SelectionState next = *this;
  next.selected = std::move(expanded);
  next.pageSize = size;
  frameForDrawings(next, chosen);
  *this = std::move(next);
}

// Drops identities that are no longer among the drawings, since select would throw on them, then
// expands and frames the rest again. Like select, it throws during a gesture.
void SelectionState::refresh(std::span<const Mark> drawings, PageSize size) {
  std::vector<Uuid> remaining;
  for (const Mark& drawing : drawings) {
    if (selected.contains(drawing.identity)) remaining.push_back(drawing.identity);
  }
  select(drawings, remaining, size);
}

void SelectionState::appendLassoPoint(Point point) {
  const Point p{std::clamp(point.x, 0.0, 1.0), std::clamp(point.y, 0.0, 1.0)};
  if (!lasso.empty()) {
    const Point last = lasso.back();
    const double apart =
        std::hypot((p.x - last.x) * pageSize.width, (p.y - last.y) * pageSize.height);
    if (apart < lassoSpacing) return;
  }
  // A full lasso is thinned to every second point, starting with the first: five points keep 0, 2
  // and 4. Doubling the spacing gives later points the same coarser density, so a long stroke
  // keeps its whole course within the limit.
  if (lasso.size() >= kMaxLassoPoints) {
    std::vector<Point> kept;
    kept.reserve(lasso.size() / 2 + 1);
    for (size_t i = 0; i < lasso.size(); i += 2) kept.push_back(lasso[i]);
    lasso = std::move(kept);
    lassoSpacing *= 2;
  }
  lasso.push_back(p);
}

// Returns copies in the order of the drawings, not of the identities, and throws if they lie on
// different pages or one is missing.
std::vector<Mark> selectedDrawings(const IdentitySet& identities, std::span<const Mark> drawings) {
  std::vector<Mark> found;
  if (identities.empty()) return found;
  found.reserve(identities.size());
  for (const Mark& drawing : drawings) {
    if (!identities.contains(drawing.identity)) continue;
    if (!found.empty() && drawing.page != found.front().page) {
      throw Error("Selection spans multiple pages");
    }
    found.push_back(drawing);
  }
  if (found.size() < identities.size()) throw Error("Selection refers to missing drawings");
  return found;
}

// Expands the request over sticky parents, sticky children and groups until nothing new joins.
// Picking one child of a note brings in the note, then its other children, then the group mates of
// each. The result is written only on success; an empty request clears it.
void validateSelection(IdentitySet& result, std::span<const Mark> drawings,
                       std::span<const Uuid> requested) {
  if (requested.size() > drawings.size()) {
    throw Error("Selection exceeds validated drawing snapshot");
  }
  IdentitySet expanded;
  for (const Uuid& identity : requested) {
    if (isNilIdentity(identity) || !expanded.insert(identity).second) {
      throw Error("Missing or duplicate selection identity");
    }
  }
  if (expanded.empty()) {
    result.clear();
    return;
  }

  // The maps point into the caller's drawings and serve only for this call.
  std::map<Uuid, const Mark*> byIdentity;
  std::map<Uuid, std::vector<const Mark*>> groups;
  std::map<Uuid, std::vector<const Mark*>> stickyChildren;
  for (const Mark& drawing : drawings) {
    byIdentity.emplace(drawing.identity, &drawing);
    if (!isNilIdentity(drawing.group)) groups[drawing.group].push_back(&drawing);
    if (!isNilIdentity(drawing.stickyParent)) {
      stickyChildren[drawing.stickyParent].push_back(&drawing);
    }
  }

  std::vector<Uuid> stack(requested.begin(), requested.end());
  IdentitySet expandedGroups;
  // Only a newly inserted identity is pushed, so each is visited once and circular links still
  // end.
  const auto join = [&](const Uuid& identity) {
    if (expanded.insert(identity).second) stack.push_back(identity);
  };
  while (!stack.empty()) {
    const Uuid identity = stack.back();
    stack.pop_back();
    const auto found = byIdentity.find(identity);
    if (found == byIdentity.end()) throw Error("Selection refers to missing drawings");
    const Mark& drawing = *found->second;
    if (!isNilIdentity(drawing.stickyParent)) join(drawing.stickyParent);
    if (drawing.isStickyNote) {
      const auto children = stickyChildren.find(drawing.identity);
      if (children != stickyChildren.end()) {
        for (const Mark* child : children->second) join(child->identity);
      }
    }
    // Each group is walked once, at its first member; without this, every member would walk the
    // whole group again.
    if (!isNilIdentity(drawing.group) && expandedGroups.insert(drawing.group).second) {
      for (const Mark* member : groups[drawing.group]) join(member->identity);
    }
  }
  // Called only for its checks: expansion may have reached a drawing on another page, which throws
  // here before the result changes.
  selectedDrawings(expanded, drawings);
  result = std::move(expanded);
}

void validateSelectionInput(PageSize pageSize, Point point) {
  if (!isSelectionPageSide(pageSize.width) || !isSelectionPageSide(pageSize.height) ||
      !std::isfinite(point.x) || !std::isfinite(point.y) || std::fabs(point.x) > 1000 ||
      std::fabs(point.y) > 1000) {
    throw Error("Invalid selection input");
  }
}

// Sets the handle off the middle of the edge from corner 0 to corner 1, at a right angle to it. On
// a 600 by 800 page, an edge from (0.2, 0.5) to (0.4, 0.5) with offset 24 gives (0.3, 0.47), since
// 24 / 800 = 0.03.
Point rotationHandlePoint(const SelectionState& state, double offset) {
  if (!state.frame || !std::isfinite(offset) || offset < 0) {
    throw Error("Invalid selection handle");
  }
  const Point c0 = state.frame->corners[0];
  const Point c1 = state.frame->corners[1];
  const double width = state.pageSize.width;
  const double height = state.pageSize.height;
  const Point e{(c1.x - c0.x) * width, (c1.y - c0.y) * height};
  const double length = std::hypot(e.x, e.y);
  // Guards the division by length below; written negated so that NaN is refused as well.
  if (!(length >= 1e-9)) throw Error("Collapsed selection frame");
  return {(c0.x + c1.x) / 2 + (e.y / length) * offset / width,
          (c0.y + c1.y) / 2 - (e.x / length) * offset / height};
}

void frameForDrawings(SelectionState& state, std::span<const Mark> drawings) {
  if (drawings.empty()) {
    state.frame.reset();
    return;
  }
  if (drawings.size() == 1) {
    // A single drawing may supply its own frame; otherwise it gets the upright box, as several
    // drawings do.
    if (auto own = shapeFrame(drawings.front())) {
      state.frame = *own;
      return;
    }
  }
  BoundingBox b = selectionBounds(drawings);
  // Grows a thin side about its centre, so a flat line still gets a frame with some height: 0.5 to
  // 0.5 with a least side of 0.02 becomes 0.49 to 0.51.
  const auto widen = [](double& low, double& high, double least) {
    if (high - low >= least) return;
    const double centre = (low + high) / 2;
    low = centre - least / 2;
    high = centre + least / 2;
  };
  widen(b[0], b[2], kMinFrameSide / state.pageSize.width);
  widen(b[1], b[3], kMinFrameSide / state.pageSize.height);
  state.frame = boxFrame(b[0], b[1], b[2], b[3]);
}

// Changes only the selected set; the caller must call frameForDrawings afterwards, as
// commitGesture does. Expansion can add drawings that lie outside the region.
void regionSelect(SelectionState& state, std::span<const Mark> drawings, int32_t page,
                  PageSize pageSize, std::span<const Point> regionPoints, bool additive) {
  if (page < 0) throw Error("Invalid selection region");
  SelectionRegion region = selectionRegion(regionPoints, pageSize);
  IdentitySet inside = additive ? state.selected : IdentitySet{};
  for (const Mark& drawing : drawings) {
    if (drawing.page != static_cast<uint32_t>(page)) continue;
    if (drawingInRegion(drawing, pageSize, region)) inside.insert(drawing.identity);
  }
  IdentitySet expanded;
  validateSelection(expanded, drawings, identitiesOf(inside));
  state.selected = std::move(expanded);
}

}  // namespace quillary::drawing
