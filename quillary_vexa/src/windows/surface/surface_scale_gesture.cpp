/*
 * Turns a set of pointer positions into pan and zoom steps. Each update measures the centroid, its
 * shift since the previous update, and the mean distance to it against a baseline. Adding or
 * removing a pointer retakes that baseline, while moves only read it.
 */
#include "windows/surface/surface_scale_gesture.h"

#include <cmath>

namespace quillary_vexa {

bool WindowsScaleGesture::add(int64_t pointer, QPointF position) {
  pointers_[pointer] = position;
  restart();
  return true;
}

std::optional<WindowsScaleGesture::Update> WindowsScaleGesture::move(int64_t pointer,
                                                                     QPointF position) {
  return move({{pointer, position}});
}

std::optional<WindowsScaleGesture::Update> WindowsScaleGesture::move(
    const std::vector<std::pair<int64_t, QPointF>>& positions) {
  bool tracked = false;
  for (const auto& [pointer, position] : positions) {
    auto it = pointers_.find(pointer);
    if (it == pointers_.end()) continue;
    it->second = position;
    tracked = true;
  }
  if (!tracked) return std::nullopt;
  return update();
}

WindowsScaleGesture::Update WindowsScaleGesture::update() {
  Update update;
  update.focal = focal();
  update.focalDelta = update.focal - lastFocal_;
  update.pointerCount = int(pointers_.size());
  const double current = span(update.focal);
  // Pointers that start on the same spot have a zero baseline, so the scale stays 1 instead of
  // dividing by zero. Pointers at x 0 and 100 have a span of 50; moved to 0 and 200 it is 100, so
  // the scale is 2.
  update.scale = pointers_.size() > 1 && initialSpan_ > 0 ? current / initialSpan_ : 1.0;
  lastFocal_ = update.focal;
  return update;
}

bool WindowsScaleGesture::remove(int64_t pointer) {
  if (pointers_.erase(pointer) == 0) return false;
  // Removing the last pointer returns false like an unknown one; the old baseline stays until
  // add() replaces it.
  if (pointers_.empty()) return false;
  restart();
  return true;
}

void WindowsScaleGesture::clear() { pointers_.clear(); }

QPointF WindowsScaleGesture::focal() const {
  QPointF sum;
  for (const auto& [id, position] : pointers_) sum += position;
  return pointers_.empty() ? QPointF() : sum / double(pointers_.size());
}

double WindowsScaleGesture::span(QPointF focal) const {
  if (pointers_.empty()) return 0;
  double sum = 0;
  for (const auto& [id, position] : pointers_) {
    const QPointF d = position - focal;
    sum += std::hypot(d.x(), d.y());
  }
  return sum / double(pointers_.size());
}

void WindowsScaleGesture::restart() {
  lastFocal_ = focal();
  initialSpan_ = span(lastFocal_);
}

}  // namespace quillary_vexa
