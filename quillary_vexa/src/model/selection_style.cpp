/*
 * Turns the engine's description of the selected drawings into a style state, and one style change
 * into JSON. Reading is lenient: the small readers answer false or none for a bad member, and just
 * a missing or empty token rejects the whole value. Writing is strict: contradictions and
 * out-of-range numbers throw before the JSON is started.
 */
#include "model/selection_style.h"

#include "model/color_values.h"
#include "utils/exceptions.h"
#include "utils/json.h"
#include "vexa/encodable_value.h"

#include <cmath>

namespace quillary_vexa {
namespace {

// A member of another type, such as the number 1, reads as false.
bool isTrue(const vexa::EncodableValue& map, const char* key) {
  const vexa::EncodableValue* member = codecMember(map, key);
  const auto* flag = member ? std::get_if<bool>(member) : nullptr;
  return flag && *flag;
}

// A colour is taken whole or not at all: without three usable fractions no channel is kept.
std::optional<quint32> readColor(const vexa::EncodableValue& map, const char* key) {
  const vexa::EncodableValue* member = codecMember(map, key);
  const auto fractions = member ? unitFractions(*member, 3) : std::nullopt;
  if (!fractions) return std::nullopt;
  return colorFromFractions((*fractions)[0], (*fractions)[1], (*fractions)[2]);
}

std::optional<double> readFinite(const vexa::EncodableValue& map, const char* key) {
  const vexa::EncodableValue* member = codecMember(map, key);
  const std::optional<double> number = member ? codecNumber(*member) : std::nullopt;
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return number;
}

// Both ends are allowed, so a width of 0.25 or 40 passes; NaN and infinities do not.
bool within(double value, double low, double high) {
  return std::isfinite(value) && value >= low && value <= high;
}

}  // namespace

std::optional<QuillarySelectionStyleState> QuillarySelectionStyleState::fromMap(
    const vexa::EncodableValue& value) {
  const vexa::EncodableValue* token = codecMember(value, "token");
  const auto* text = token ? std::get_if<std::string>(token) : nullptr;
  if (!text || text->empty()) return std::nullopt;
  QuillarySelectionStyleState style;
  style.token = QString::fromStdString(*text);
  style.canColor = isTrue(value, "canColor");
  style.canWidth = isTrue(value, "canWidth");
  style.canOpacity = isTrue(value, "canOpacity");
  style.canFill = isTrue(value, "canFill");
  style.color = readColor(value, "color");
  style.fill = readColor(value, "fill");
  style.width = readFinite(value, "width");
  style.opacity = readFinite(value, "opacity");
  style.mixedFill = isTrue(value, "mixedFill");
  return style;
}

talvo::Json QuillarySelectionStylePatch::toMap() const {
  if (clearFill && fill) throw talvo::ArgumentError(QStringLiteral("Choose fill or clearFill"));
  if (width && !within(*width, 0.25, 40)) {
    throw talvo::ArgumentError(QStringLiteral("Invalid selection width"));
  }
  if (opacity && !within(*opacity, 0.05, 1)) {
    throw talvo::ArgumentError(QStringLiteral("Invalid selection opacity"));
  }
  // Colours are 8-bit channels, so their fractions always lie in [0, 1].
  talvo::Json map = talvo::Json::object();
  // The JSON type keeps insertion order, so the order of these lines is the order of the keys.
  if (color) map["color"] = rgbJson(*color);
  if (width) map["width"] = *width;
  if (opacity) map["opacity"] = *opacity;
  if (fill) map["fill"] = rgbJson(*fill);
  // fill is unset here, as the first check refuses both, so null cannot replace a colour.
  if (clearFill) map["fill"] = nullptr;
  return map;
}

}  // namespace quillary_vexa
