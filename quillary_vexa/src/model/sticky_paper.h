#pragma once

#include "model/tool_types.h"

#include <QtGlobal>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <vector>

namespace vexa {
class EncodableValue;
}

namespace talvo {
using Json = nlohmann::ordered_json;
}

namespace quillary_vexa {

// The paper of a sticky note; lines and dots are drawn in a darker shade of its colour. The
// colour is ARGB (alpha is not kept); lengths are points.
struct QuillaryStickyPaper {
  QuillaryPaperKind kind = QuillaryPaperKind::blank;
  quint32 color = 0xFFFFF58B;
  double spacing = 32;
  double width = 200;
  double height = 100;

  // The "paper" of the engine's sticky note commands: "kind" (index), "spacing", "width",
  // "height", "color" ([r, g, b]). Throws talvo::ArgumentError("Invalid sticky paper geometry")
  // when spacing, width or height is out of range.
  talvo::Json toMap() const;
  // {"type": "sticky"} followed by the entries of the map, in its order.
  talvo::Json toPreference() const;
  // The engine state's "selectedStickyPaper"; nothing for a malformed value.
  static std::optional<QuillaryStickyPaper> fromMap(const vexa::EncodableValue& value);
  // Nothing for anything that is not a valid sticky paper's preference form.
  static std::optional<QuillaryStickyPaper> fromPreference(const talvo::Json& preference);

  // The same paper in another (opaque) colour.
  QuillaryStickyPaper withColor(quint32 argb) const;

  bool operator==(const QuillaryStickyPaper&) const = default;
};

// The thirteen ready-made papers, all in 0xFFFFF58B: blank 200 x 100, then ruled, grid and dots
// at spacings 32, 40, 52 and 72 on 200 x 200.
const std::vector<QuillaryStickyPaper>& quillaryStickyPresets();

}  // namespace quillary_vexa
