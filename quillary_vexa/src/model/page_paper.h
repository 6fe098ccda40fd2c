#pragma once

#include "model/tool_types.h"

#include <QtGlobal>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <span>

namespace talvo {
using Json = nlohmann::ordered_json;
}

namespace quillary_vexa {

// Width and height in points.
struct QuillaryPaperSize {
  double width = 0;
  double height = 0;

  bool operator==(const QuillaryPaperSize&) const = default;
};

// An added paper page as the engine draws it. Colours are ARGB (alpha is not kept); lengths are
// points.
struct QuillaryPagePaper {
  QuillaryPaperKind kind = QuillaryPaperKind::ruled;
  quint32 background = 0xFFFFFFFF;
  quint32 line = 0xFFBFCDE5;
  double spacing = 24;
  double margin = 24;
  double lineWidth = 0.5;                 // the dot diameter for dots
  std::optional<QuillaryPaperSize> size{};  // none: the size of the page it follows

  // The "paper" of the engine's page insertion: "kind" (index), "spacing", "margin",
  // "lineWidth", "background" and "line" ([r, g, b]), "size" ([w, h], only with a size).
  // Throws talvo::ArgumentError("Invalid page paper") when a range is broken.
  talvo::Json toMap() const;
  // {"type": "page"} followed by the entries of the map, in its order.
  talvo::Json toPreference() const;
  // Nothing for anything that is not a valid page paper's preference form.
  static std::optional<QuillaryPagePaper> fromPreference(const talvo::Json& preference);

  bool operator==(const QuillaryPagePaper&) const = default;
};

struct QuillaryNamedPaperSize {
  const char* name;
  QuillaryPaperSize size;  // portrait
};

// Letter, Legal, Tabloid, A3 ... A7, in menu order.
std::span<const QuillaryNamedPaperSize> quillaryPaperSizes();

}  // namespace quillary_vexa
