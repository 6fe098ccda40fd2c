#pragma once

#include "vexa/encodable_value.h"

#include <QRectF>
#include <QString>

#include <cstdint>
#include <vector>

namespace quillary_vexa {

// The highlight of one search result: its page, the state revision it was found in, and its
// boxes in fractions of the unrotated page.
struct WindowsSearchHighlight {
  int page = 1;
  int64_t revision = 0;
  QString pageId;
  std::vector<QRectF> boxes;

  // Throws talvo::FormatException on the first fault.
  static WindowsSearchHighlight decode(const vexa::EncodableValue& reply);
};

}  // namespace quillary_vexa
