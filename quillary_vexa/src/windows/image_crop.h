#pragma once

#include "vexa/encodable_value.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <array>
#include <cstdint>

namespace quillary_vexa {

// The crop of one placed image while the user drags its handles. Immutable: every change
// gives a new crop, and the view takes it only while token and revision still match its own.
class WindowsImageCrop {
 public:
  static constexpr double kMinSide = 0.02;

  // The "desktopImageCrop" reply; throws talvo::FormatException on the first fault.
  static WindowsImageCrop decode(const vexa::EncodableValue& reply);

  const QString& token() const { return token_; }
  const QString& pageId() const { return pageId_; }
  const QString& targetId() const { return targetId_; }
  int page() const { return page_; }
  // The whole image frame, top-left, top-right, bottom-right, bottom-left, in fractions of
  // the unrotated page.
  const std::array<QPointF, 4>& corners() const { return corners_; }
  // The crop in the frame's own unit square: left, top, right, bottom.
  const QRectF& rect() const { return rect_; }
  int64_t revision() const { return revision_; }

  // A point of the frame's unit square on the page.
  QPointF mapped(QPointF unit) const;
  // The crop rectangle's corners on the page; the index is the handle number.
  std::array<QPointF, 4> handles() const;
  // Throws talvo::FormatException for a handle outside 0..3 or a point that is not finite.
  WindowsImageCrop drag(int handle, QPointF point) const;
  // Throws talvo::FormatException for a rectangle outside the frame or thinner than the minimum.
  WindowsImageCrop withRect(QRectF rect) const;
  WindowsImageCrop reset() const;

 private:
  WindowsImageCrop() = default;

  QString token_;
  QString pageId_;
  QString targetId_;
  int page_ = 1;
  std::array<QPointF, 4> corners_;
  QRectF rect_{0, 0, 1, 1};
  int64_t revision_ = 0;
};

}  // namespace quillary_vexa
