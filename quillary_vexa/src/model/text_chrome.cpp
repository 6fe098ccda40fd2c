/*
 * Reads a decoded text style map member by member into a struct of optionals, checking each
 * value's type, and the font size's range as well, before storing it.
 */
#include "model/text_chrome.h"

#include "model/color_values.h"
#include "vexa/encodable_value.h"

#include <cmath>

namespace quillary_vexa {
namespace {

// `std::get_if` matches the stored type exactly, so an integer 1 gives none rather than true. The
// null check on `member` comes first and also covers an absent key.
std::optional<bool> readBool(const vexa::EncodableValue& map, const char* key) {
  const vexa::EncodableValue* member = codecMember(map, key);
  const auto* flag = member ? std::get_if<bool>(member) : nullptr;
  if (!flag) return std::nullopt;
  return *flag;
}

std::optional<QString> readText(const vexa::EncodableValue& map, const char* key) {
  const vexa::EncodableValue* member = codecMember(map, key);
  const auto* text = member ? std::get_if<std::string>(member) : nullptr;
  if (!text) return std::nullopt;
  return QString::fromStdString(*text);
}

}  // namespace

std::optional<QuillaryTextStyleState> QuillaryTextStyleState::fromMap(
    const vexa::EncodableValue& value) {
  if (!std::holds_alternative<vexa::EncodableMap>(value)) return std::nullopt;
  QuillaryTextStyleState style;
  style.bold = readBool(value, "bold");
  style.italic = readBool(value, "italic");
  style.underline = readBool(value, "underline");
  style.fontFamily = readText(value, "fontFamily");
  style.alignment = readText(value, "alignment");
  style.list = readText(value, "list");
  if (const vexa::EncodableValue* size = codecMember(value, "fontSize")) {
    const std::optional<double> points = codecNumber(*size);
    // Both ends are inclusive, and an outside value is dropped rather than clamped: 4 and 300 are
    // kept, while 3.5 or 301 leaves the size empty.
    if (points && std::isfinite(*points) && *points >= 4 && *points <= 300) style.fontSize = points;
  }
  if (const vexa::EncodableValue* color = codecMember(value, "color")) {
    if (const auto rgba = unitFractions(*color, 4)) {
      style.color = colorFromFractions((*rgba)[0], (*rgba)[1], (*rgba)[2], (*rgba)[3]);
    }
  }
  return style;
}

}  // namespace quillary_vexa
