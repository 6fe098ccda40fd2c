#pragma once

#include <QString>
#include <QtGlobal>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace vexa {
class EncodableValue;
}

namespace talvo {
using Json = nlohmann::ordered_json;
}

namespace quillary_vexa {

// The style of the selected drawings and which of its properties may change, as the engine
// state reports it under "selectionStyle". Colours are opaque ARGB.
struct QuillarySelectionStyleState {
  QString token{};
  bool canColor = false;
  bool canWidth = false;
  bool canOpacity = false;
  bool canFill = false;
  std::optional<quint32> color{};
  std::optional<quint32> fill{};
  std::optional<double> width{};
  std::optional<double> opacity{};
  bool mixedFill = false;  // the selected drawings have different fills

  // Nothing unless the value is a map with a non-empty text "token"; malformed members read as
  // false or none. Never fails.
  static std::optional<QuillarySelectionStyleState> fromMap(const vexa::EncodableValue& value);

  bool operator==(const QuillarySelectionStyleState&) const = default;
};

// One change of the selection's style; "No fill" is the patch with only `clearFill`.
struct QuillarySelectionStylePatch {
  std::optional<quint32> color{};
  std::optional<quint32> fill{};
  std::optional<double> width{};
  std::optional<double> opacity{};
  bool clearFill = false;

  static QuillarySelectionStylePatch noFill() { return {.clearFill = true}; }

  // "color" [r, g, b], "width", "opacity", then "fill" [r, g, b] or null for `clearFill`, each
  // only when set. Throws talvo::ArgumentError: "Choose fill or clearFill" for both, then
  // "Invalid selection width" outside [0.25, 40], then "Invalid selection opacity" outside
  // [0.05, 1].
  talvo::Json toMap() const;

  bool operator==(const QuillarySelectionStylePatch&) const = default;
};

}  // namespace quillary_vexa
