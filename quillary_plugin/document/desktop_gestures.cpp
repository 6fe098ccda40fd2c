/*
 * Runs one pointer gesture at a time on a document and names it by a numeric token. begin()
 * cancels any earlier gesture, starts a selection, eraser or drawing gesture in the document and
 * returns the token; extend() feeds it points, and commit() or cancel() ends it. The previews turn
 * the document's live state into scenes using the page size and turn remembered from begin(). The
 * document holds the gesture's content, while this class keeps only the token, the tool and the
 * page details, so the two have to be cleared together.
 */
#include "document/desktop_gestures.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "desktop/error.h"
#include "drawing/catalog/page_catalog.h"
#include "drawing/geometry/ink_path.h"
#include "drawing/geometry/session_limits.h"
#include "drawing/geometry/shape_outline.h"

namespace quillary::desktop {
namespace {

// Keeps each token within the positive range of a signed 64-bit integer.
constexpr uint64_t kLastToken = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
constexpr double kHandleTolerance = 8;
constexpr double kHitTolerance = 28;
// Caps the tolerances when the view scale is tiny: 8 divided by 0.0001 would be 80000, and a still
// smaller scale would give infinity.
constexpr double kMaxTolerance = 65536;
constexpr double kMinEraserRadius = 1;
constexpr double kMaxEraserRadius = 96;

bool isShapeTool(uint32_t tool) { return tool >= 2 && tool <= 5; }

bool validScale(double scale) { return std::isfinite(scale) && scale > 0; }

}  // namespace

// A matching token is not enough: the document can drop a gesture by itself, for instance when
// access is suspended, so it must also still hold one of the matching kind. Zero means no gesture
// and is refused first, or it would match a cleared openToken_.
void DesktopGestures::checkToken(const DesktopDocument& document, uint64_t token) const {
  bool held = false;
  if (token != 0 && token == openToken_) {
    if (selection_ != 0) {
      held = document.selectionGestureActive();
    } else if (eraser_ != 0) {
      held = document.eraseGestureActive();
    } else {
      held = document.liveStroke().has_value();
    }
  }
  if (!held) throw Error("Desktop gesture expired");
}

// A bad page index or a used-up token range throws before the running gesture is touched. Later
// failures come after it was cancelled and leave no token open.
uint64_t DesktopGestures::begin(DesktopDocument& document, uint64_t pageIndex, uint32_t tool,
                                const drawing::StrokeStyle& style, Point start,
                                uint32_t pathKind, uint8_t tapePattern,
                                const EraserSettings& eraser, double viewScale,
                                uint32_t selectionMode, bool constrainShape) {
  if (nextToken_ > kLastToken) throw Error("Desktop gesture token limit reached");
  const drawing::PageList pages = document.catalog().pages();
  if (pageIndex >= pages.size()) throw Error("Invalid desktop gesture page");
  const drawing::CatalogPage& page = *pages[pageIndex];
  // A new gesture replaces whatever an abandoned one left open.
  document.cancelGesture();
  clear();
  if (tool == kSelectTool) {
    if (!validScale(viewScale)) throw Error("Invalid selection view scale");
    // Tolerances are given in view units and divided by the scale, so they cover the same distance
    // on screen at any zoom. At scale 2 they become 4 and 14.
    document.beginSelectionGesture(pageIndex, start, selectionMode,
                                   std::min(kHandleTolerance / viewScale, kMaxTolerance),
                                   std::min(kHitTolerance / viewScale, kMaxTolerance));
  } else if (tool == kEraserTool) {
    if (!validScale(viewScale) || !std::isfinite(eraser.radius) ||
        eraser.radius < kMinEraserRadius || eraser.radius > kMaxEraserRadius) {
      throw Error("Invalid eraser view scale or radius");
    }
    double radius = eraser.radius / viewScale;
    // A minute scale can overflow the division to infinity. The page diagonal plus 40 stands in,
    // which reaches the whole page from any point on it: 1040 for a 600 by 800 page.
    if (!std::isfinite(radius)) radius = std::hypot(page.size.width, page.size.height) + 40;
    document.beginErase(pageIndex, start, eraser.mode, radius);
  } else {
    document.beginDrawingGesture(pageIndex, tool, style, start,
                                 DrawingToolOptions{pathKind, tapePattern});
  }
  eraser_ = tool == kEraserTool ? 1 : 0;
  selection_ = tool == kSelectTool ? 1 : 0;
  pageIndex_ = pageIndex;
  pageSize_ = page.size;
  quarterTurns_ = page.quarterTurns;
  start_ = start;
  tool_ = tool;
  // The constraint applies to tools 2 to 5 only; for the others the request is dropped silently.
  constrain_ = constrainShape && isShapeTool(tool) ? 1 : 0;
  // Reached only once the document has accepted the gesture, so a failed begin uses up no token.
  openToken_ = nextToken_++;
  return openToken_;
}

// The whole batch is checked before the first point is applied, so a rejected batch leaves the
// gesture open and unchanged. An error while applying points cancels the gesture, except at the
// sample cap, whose message is returned instead of thrown.
std::optional<std::string> DesktopGestures::extend(DesktopDocument& document, uint64_t token,
                                                   std::span<const Point> points) {
  checkToken(document, token);
  if (points.empty() || points.size() > kMaxStrokeBatchPoints) {
    throw Error("Desktop stroke batch exceeds limits");
  }
  for (const Point& point : points) {
    const bool finite = std::isfinite(point.x) && std::isfinite(point.y);
    // A selection drag may leave the page by up to kMaxSelectionDrag in either direction, while
    // drawing and erasing must stay within 0 to 1.
    const bool inside = selection_ != 0 ? std::abs(point.x) <= kMaxSelectionDrag &&
                                              std::abs(point.y) <= kMaxSelectionDrag
                                        : point.x >= 0 && point.x <= 1 && point.y >= 0 &&
                                              point.y <= 1;
    if (!finite || !inside) throw Error("Invalid desktop stroke point");
  }
  // Once capped, later batches are still checked but add nothing and return no message, so the
  // caller is told once.
  if (capped_ != 0) return std::nullopt;
  try {
    for (const Point& point : points) {
      // Each point is constrained against the gesture's start, not the previous point, so the
      // result does not depend on the path taken.
      const Point target =
          constrain_ != 0 ? drawing::constrainShapeEnd(tool_, start_, point, pageSize_) : point;
      try {
        document.updateGesture(target);
      } catch (const Error& error) {
        if (!atSampleCap(document)) throw;
        // The rest of this batch is dropped, but the gesture stays open and what was drawn so far
        // can still be committed.
        capped_ = 1;
        return std::string(error.what());
      }
    }
  } catch (...) {
    document.cancelGesture();
    clear();
    throw;
  }
  return std::nullopt;
}

// Tells a full stroke from other update errors by looking at the live mark. Only a drawing gesture
// on a strict catalog can qualify; elsewhere extend() rethrows and cancels.
bool DesktopGestures::atSampleCap(const DesktopDocument& document) const {
  const std::optional<drawing::Mark>& live = document.liveStroke();
  return selection_ == 0 && eraser_ == 0 && live &&
         document.catalog().mode() == drawing::kStrictValidation &&
         live->points.size() >= drawing::kMaxFreehandPoints;
}

// The token is spent whether the commit succeeds or throws, so a retry with it gets the expired
// error.
bool DesktopGestures::commit(DesktopDocument& document, uint64_t token) {
  checkToken(document, token);
  try {
    const bool changed = document.commitGesture();
    clear();
    return changed;
  } catch (...) {
    clear();
    throw;
  }
}

// Compares the token alone instead of calling checkToken, so it also works after the document has
// dropped the gesture. A stale or repeated cancel returns false and cannot end a newer gesture.
bool DesktopGestures::cancel(DesktopDocument& document, uint64_t token) {
  if (token == 0 || token != openToken_) return false;
  document.cancelGesture();
  clear();
  return true;
}

bool DesktopGestures::straighten(DesktopDocument& document, uint64_t token) {
  checkToken(document, token);
  return document.straightenHeldLine();
}

// Selection and eraser previews are composed from the page's changed drawings and set
// replaceAnnotations. A drawing preview holds just the live mark, so the flag keeps its default.
DesktopScene DesktopGestures::preview(DesktopDocument& document, uint64_t token) const {
  checkToken(document, token);
  if (selection_ != 0) {
    DesktopScene scene =
        composePageScene(document, pageIndex_, document.selectionPreviewDrawings());
    scene.replaceAnnotations = true;
    scene.selection = document.selectionFrame();
    return scene;
  }
  if (eraser_ != 0) {
    DesktopScene scene = composePageScene(document, pageIndex_, document.erasePreview());
    scene.replaceAnnotations = true;
    return scene;
  }
  // checkToken has established that the live stroke exists. The builder receives only the mark and
  // page size, so turn and revision are filled in afterwards.
  DesktopScene scene = buildMarkScene(*document.liveStroke(), pageSize_);
  scene.quarterTurns = quarterTurns_;
  scene.revision = document.catalog().revision();
  return scene;
}

std::vector<DesktopSceneBatch> DesktopGestures::segmentedPreview(DesktopDocument& document,
                                                                 uint64_t token) const {
  checkToken(document, token);
  std::vector<DesktopSceneBatch> batches;
  if (selection_ != 0) {
    batches = composeSegmentedPageScene(document, pageIndex_,
                                        document.selectionPreviewDrawings());
  } else if (eraser_ != 0) {
    batches = composeSegmentedPageScene(document, pageIndex_, document.erasePreview());
  } else {
    batches = buildMarkBatches(*document.liveStroke(), pageSize_);
  }
  const uint64_t revision = document.catalog().revision();
  // The same values go on every batch, whichever branch built it.
  for (DesktopSceneBatch& batch : batches) {
    batch.scene.quarterTurns = quarterTurns_;
    batch.scene.revision = revision;
    batch.scene.replaceAnnotations = selection_ != 0 || eraser_ != 0;
  }
  // The selection frame goes on the first batch only; with no batches there is nothing to carry
  // it, and front() on an empty vector is undefined.
  if (selection_ != 0 && !batches.empty()) batches.front().scene.selection = document.selectionFrame();
  return batches;
}

// Forgets the token here without touching the document's gesture. eraser_ and selection_ keep old
// values, which does no harm because checkToken refuses a zero openToken_ before reading them and
// begin() sets them again.
void DesktopGestures::clear() {
  openToken_ = 0;
  constrain_ = 0;
  capped_ = 0;
}

}  // namespace quillary::desktop
