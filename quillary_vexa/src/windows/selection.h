#pragma once

#include "vexa/encodable_value.h"

#include <QPointF>
#include <QString>

#include <optional>
#include <vector>

namespace quillary_vexa {

// The engine's selection of annotations on one page: its frame (0 or 4 corners) or the lasso
// being drawn, in fractions of the unrotated page.
struct WindowsSelection {
  static constexpr int kMaxLassoPoints = 1024;

  int page = 1;
  int count = 0;
  std::optional<QString> pageId;
  std::vector<QPointF> frame;
  std::vector<QPointF> lasso;
  bool locked = false;
  bool canRotate = false;

  // None for a null value; throws talvo::FormatException on the first fault.
  static std::optional<WindowsSelection> decode(const vexa::EncodableValue& value);
};

}  // namespace quillary_vexa
