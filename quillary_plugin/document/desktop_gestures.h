#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "document/desktop_document.h"
#include "document/page_scene.h"
#include "drawing/geometry/geometry_types.h"
#include "drawing/geometry/mark.h"

// Pointer input as numbered gestures over a DesktopDocument. A gesture's token is checked on
// every call, so late commands of an abandoned gesture never reach the document. Worker thread
// only; no locking.
namespace quillary::desktop {

inline constexpr uint32_t kSelectTool = 9;
inline constexpr uint32_t kEraserTool = 10;
inline constexpr size_t kMaxStrokeBatchPoints = 64;
inline constexpr double kMaxSelectionDrag = 1000;

struct EraserSettings {
  uint32_t mode = 0;  // 1 erases parts of ink
  double radius = 5;  // view units
};

class DesktopGestures {
 public:
  // The page index is 0-based; the view scale turns view units into page units.
  uint64_t begin(DesktopDocument& document, uint64_t pageIndex, uint32_t tool,
                 const drawing::StrokeStyle& style, Point start, uint32_t pathKind,
                 uint8_t tapePattern, const EraserSettings& eraser, double viewScale,
                 uint32_t selectionMode, bool constrainShape);
  // A strict stroke that reaches its sample cap keeps what it has: the rest of the gesture's
  // points are dropped, and the reason is returned once.
  std::optional<std::string> extend(DesktopDocument& document, uint64_t token,
                                    std::span<const Point> points);
  bool commit(DesktopDocument& document, uint64_t token);
  // False, and nothing done, unless the token is the open gesture's.
  bool cancel(DesktopDocument& document, uint64_t token);
  bool straighten(DesktopDocument& document, uint64_t token);
  // Forgets the open gesture without touching the document.
  void clear();
  // The live picture of the open gesture: a selection or erase stands in for the page's
  // annotations; a stroke is drawn alone, over them.
  DesktopScene preview(DesktopDocument& document, uint64_t token) const;
  std::vector<DesktopSceneBatch> segmentedPreview(DesktopDocument& document,
                                                  uint64_t token) const;

  uint64_t openToken() const { return openToken_; }
  bool isSelection() const { return selection_ != 0; }
  bool isEraser() const { return eraser_ != 0; }
  uint64_t pageIndex() const { return pageIndex_; }
  PageSize pageSize() const { return pageSize_; }
  uint32_t quarterTurns() const { return quarterTurns_; }
  // "Desktop gesture expired" unless the token names the gesture the document still holds.
  void checkToken(const DesktopDocument& document, uint64_t token) const;

 private:
  bool atSampleCap(const DesktopDocument& document) const;

  uint64_t nextToken_ = 1;
  uint64_t openToken_ = 0;
  PageSize pageSize_;
  uint32_t quarterTurns_ = 0;
  uint64_t pageIndex_ = 0;
  uint8_t eraser_ = 0;
  uint8_t selection_ = 0;
  uint8_t constrain_ = 0;
  uint8_t capped_ = 0;
  uint32_t tool_ = 1;
  Point start_;
};

}  // namespace quillary::desktop
