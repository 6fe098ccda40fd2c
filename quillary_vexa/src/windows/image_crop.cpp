/*
 * Checks a crop reply from the engine and computes the new crop for each drag of a handle. The
 * image frame is kept as a parallelogram on the page and the crop as a rectangle in that frame's
 * unit square. mapped() goes from the square to the page, drag() solves the way back, and
 * withRect() checks the bounds before a changed copy is returned. decode() has to come first, as
 * it is the one public way to a crop, and it guarantees the non-zero frame area that drag()
 * divides by.
 */
#include "windows/image_crop.h"

#include "windows/scene_values.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace quillary_vexa {

using scene_values::field;
using scene_values::fieldAs;
using scene_values::formatError;

namespace {

// A null text fails like one of the wrong length, so decode() can pass a missing field straight
// in.
bool isLowerHex(const std::string* text, std::size_t length) {
  if (!text || text->size() != length) return false;
  return std::all_of(text->begin(), text->end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The signed area of the parallelogram that a and b span; zero when they are parallel.
double cross(QPointF a, QPointF b) { return a.x() * b.y() - a.y() * b.x(); }

}  // namespace

WindowsImageCrop WindowsImageCrop::decode(const vexa::EncodableValue& reply) {
  const auto* map = std::get_if<vexa::EncodableMap>(&reply);
  const std::optional<int64_t> page = map ? scene_values::integerOf(field(*map, "page")) : std::nullopt;
  // A reply that is no map leaves the page empty and throws here, so the uses of *map below are
  // valid.
  if (!page || *page < 1 || *page > 10000) formatError("Invalid crop page");
  const auto* corners = fieldAs<vexa::EncodableList>(*map, "corners");
  if (!corners || corners->size() != 4) formatError("Invalid crop corners");
  WindowsImageCrop crop;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::optional<std::vector<double>> point = scene_values::numbersOf(&(*corners)[i]);
    if (!point || point->size() != 2) formatError("Invalid crop point");
    for (double value : *point) {
      if (!std::isfinite(value) || std::abs(value) > 1000) formatError("Invalid crop point");
    }
    crop.corners_[i] = QPointF((*point)[0], (*point)[1]);
  }
  const auto& [p0, p1, p2, p3] = crop.corners_;
  // The frame must be a parallelogram with some area, its third corner equal to p1 + p3 - p0
  // within 1e-7. Corners (0,0), (0.5,0), (0.5,0.4), (0,0.4) give area 0.2 and a closing error of
  // 0.
  const double area = cross(p1 - p0, p3 - p0);
  const QPointF closing = p2 - (p1 + p3 - p0);
  if (!(std::abs(area) >= 1e-12) || std::hypot(closing.x(), closing.y()) > 1e-7) {
    formatError("Invalid crop transform");
  }
  const auto* token = fieldAs<std::string>(*map, "token");
  const auto* pageId = fieldAs<std::string>(*map, "pageId");
  const auto* targetId = fieldAs<std::string>(*map, "targetId");
  if (!isLowerHex(token, 64) || !isLowerHex(pageId, 32) || !isLowerHex(targetId, 32)) {
    formatError("Invalid crop identity");
  }
  crop.token_ = QString::fromStdString(*token);
  crop.pageId_ = QString::fromStdString(*pageId);
  crop.targetId_ = QString::fromStdString(*targetId);
  crop.page_ = int(*page);
  return crop;
}

QPointF WindowsImageCrop::mapped(QPointF unit) const {
  const auto& [p0, p1, p2, p3] = corners_;
  // The third corner is not needed, because decode() made sure that it follows from the other
  // three.
  return p0 + (p1 - p0) * unit.x() + (p3 - p0) * unit.y();
}

std::array<QPointF, 4> WindowsImageCrop::handles() const {
  return {mapped({rect_.left(), rect_.top()}), mapped({rect_.right(), rect_.top()}),
          mapped({rect_.right(), rect_.bottom()}), mapped({rect_.left(), rect_.bottom()})};
}

WindowsImageCrop WindowsImageCrop::drag(int handle, QPointF point) const {
  if (handle < 0 || handle > 3 || !std::isfinite(point.x()) || !std::isfinite(point.y())) {
    formatError("Invalid crop drag");
  }
  // Solves p = s*u + t*v by Cramer's rule, which also handles rotated and skewed frames. With u =
  // (0.5,0), v = (0,0.4) and p = (0.1,0.1), a is 0.2, s is 0.2 and t is 0.25.
  const QPointF u = corners_[1] - corners_[0];
  const QPointF v = corners_[3] - corners_[0];
  const QPointF p = point - corners_[0];
  const double a = cross(u, v);
  const double s = (v.y() * p.x() - v.x() * p.y()) / a;
  const double t = (u.x() * p.y() - u.y() * p.x()) / a;
  const double left = rect_.left(), top = rect_.top(), right = rect_.right(), bottom = rect_.bottom();
  double newLeft = left, newTop = top, newRight = right, newBottom = bottom;
  // Each handle moves the two edges that meet at it, and the opposite two stay. A point dragged
  // too far is clamped, not refused: with the right edge at 0.6, the left one stops at 0.58.
  if (handle == 0 || handle == 3) newLeft = std::clamp(s, 0.0, right - kMinSide);
  if (handle == 0 || handle == 1) newTop = std::clamp(t, 0.0, bottom - kMinSide);
  if (handle == 1 || handle == 2) newRight = std::clamp(s, left + kMinSide, 1.0);
  if (handle == 2 || handle == 3) newBottom = std::clamp(t, top + kMinSide, 1.0);
  return withRect(QRectF(QPointF(newLeft, newTop), QPointF(newRight, newBottom)));
}

WindowsImageCrop WindowsImageCrop::withRect(QRectF rect) const {
  const double left = rect.left(), top = rect.top(), right = rect.right(), bottom = rect.bottom();
  const bool finite = std::isfinite(left) && std::isfinite(top) && std::isfinite(right) &&
                      std::isfinite(bottom);
  // The limit lies just under kMinSide because QRectF stores a width and recomputes the right
  // edge, so a side clamped to 0.02 may come back slightly smaller.
  if (!finite || left < 0 || top < 0 || right > 1 || bottom > 1 || right - left < 0.019999999 ||
      bottom - top < 0.019999999) {
    formatError("Invalid crop bounds");
  }
  // The copy keeps the identity, the corners and the revision; reset() is what raises the
  // revision.
  WindowsImageCrop crop = *this;
  crop.rect_ = rect;
  return crop;
}

WindowsImageCrop WindowsImageCrop::reset() const {
  WindowsImageCrop crop = *this;
  crop.rect_ = QRectF(0, 0, 1, 1);
  crop.revision_ = revision_ + 1;
  return crop;
}

}  // namespace quillary_vexa
