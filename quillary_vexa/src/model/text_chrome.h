#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace vexa {
class EncodableValue;
}

namespace quillary_vexa {

// The style of the current text selection as the engine state reports it under "textStyle";
// none means not reported or mixed across the selection.
struct QuillaryTextStyleState {
  std::optional<bool> bold{};
  std::optional<bool> italic{};
  std::optional<bool> underline{};
  std::optional<QString> fontFamily{};
  std::optional<QString> alignment{};  // "natural", "left", "center", "right", "justified"
  std::optional<QString> list{};       // "none", "bullet", "numbered", "checklist"
  std::optional<double> fontSize{};    // 4..300
  std::optional<quint32> color{};      // ARGB, alpha included

  // Nothing for a value that is not a map; a bad member is none and never discards the others.
  static std::optional<QuillaryTextStyleState> fromMap(const vexa::EncodableValue& value);

  bool operator==(const QuillaryTextStyleState&) const = default;
};

// One character format change; an absent field leaves its property as it is.
struct QuillaryTextStylePatch {
  std::optional<bool> bold{};
  std::optional<bool> italic{};
  std::optional<bool> underline{};
  std::optional<double> fontSize{};
  std::optional<QString> fontFamily{};
  std::optional<quint32> color{};  // only red, green and blue reach the engine

  bool operator==(const QuillaryTextStylePatch&) const = default;
};

}  // namespace quillary_vexa
