#pragma once

#include "vexa/encodable_value.h"

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <array>
#include <vector>

namespace quillary_vexa {

// One image placed on a page by a scene: its pixels are named by `key` (the page cache fetches
// them) and drawn before the path numbered `slot`.
struct WindowsSceneImage {
  static constexpr int kMaxImages = 2000;
  // Bytes each image adds to a scene's transport size.
  static constexpr int kFootprint = 188;

  QString key;
  QSize pixelSize;
  // Top-left, top-right, bottom-right, bottom-left in page units.
  std::array<QPointF, 4> corners;
  // Normalized left, top, right, bottom of the image.
  QRectF crop;
  double opacity = 1;
  int slot = 0;
  bool multiply = false;

  // The scene's images in slot order (none when the reply names none). Throws
  // talvo::FormatException.
  static std::vector<WindowsSceneImage> decode(const vexa::EncodableValue& reply, int pathCount,
                                               QSizeF pageSize);
};

}  // namespace quillary_vexa
