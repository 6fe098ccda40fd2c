#pragma once

#include <QPointF>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace quillary_vexa {

// The surface's own pinch-and-drag tracking over every pointer it is given: the focal point
// (the pointers' centroid), its movement since the last update, the scale since the gesture
// started (mean distance from the focal point against its value at the start; 1 for one
// pointer) and the pointer count. A pointer joining or leaving starts a new gesture from the
// pointers that remain, so the scale never jumps.
class WindowsScaleGesture {
 public:
  struct Update {
    QPointF focalDelta;
    QPointF focal;
    double scale = 1;
    int pointerCount = 0;
  };

  // True when this starts a new gesture (the caller resets its gesture scale).
  bool add(int64_t pointer, QPointF position);
  std::optional<Update> move(int64_t pointer, QPointF position);
  // Several pointers moved at once (one touch event): one update for all of them.
  std::optional<Update> move(const std::vector<std::pair<int64_t, QPointF>>& positions);
  // True when pointers remain, and a new gesture starts from them.
  bool remove(int64_t pointer);
  void clear();

  bool tracking(int64_t pointer) const { return pointers_.count(pointer) > 0; }
  int pointerCount() const { return int(pointers_.size()); }

 private:
  QPointF focal() const;
  double span(QPointF focal) const;
  void restart();
  Update update();

  std::map<int64_t, QPointF> pointers_;
  QPointF lastFocal_;
  double initialSpan_ = 0;
};

}  // namespace quillary_vexa
