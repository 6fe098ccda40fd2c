/*
 * Converts packed ARGB colours to channel fractions and back, and reads lists of such fractions
 * from engine values and JSON. Both readers apply one rule through isUnit and give up at the first
 * bad item, so a caller gets a full list or nothing. For engine values, codecInteger feeds
 * codecNumber, which feeds the generic list branch of unitFractions; typed number lists go through
 * typedFractions.
 */
#include "model/color_values.h"

#include "utils/json.h"
#include "vexa/encodable_value.h"

#include <algorithm>
#include <cmath>

namespace quillary_vexa {
namespace {

double channelFraction(quint32 argb, int shift) { return ((argb >> shift) & 0xFF) / 255.0; }

// The clamp keeps the result within 8 bits, so the shifts in colorFromFractions cannot spill into
// a neighbouring channel. 0.5 becomes 127.5 and rounds up to 128.
quint32 channel(double fraction) {
  return static_cast<quint32>(std::lround(std::clamp(fraction, 0.0, 1.0) * 255));
}

bool isUnit(double value) { return std::isfinite(value) && value >= 0 && value <= 1; }

template <typename T>
std::optional<std::vector<double>> typedFractions(const std::vector<T>& list, std::size_t count) {
  if (list.size() != count) return std::nullopt;
  std::vector<double> values;
  for (T item : list) {
    // In an integer list only 0 and 1 can pass.
    if (!isUnit(static_cast<double>(item))) return std::nullopt;
    values.push_back(static_cast<double>(item));
  }
  return values;
}

}  // namespace

std::array<double, 3> rgbFractions(quint32 argb) {
  return {channelFraction(argb, 16), channelFraction(argb, 8), channelFraction(argb, 0)};
}

quint32 colorFromFractions(double red, double green, double blue, double alpha) {
  return channel(alpha) << 24 | channel(red) << 16 | channel(green) << 8 | channel(blue);
}

talvo::Json rgbJson(quint32 argb) {
  talvo::Json list = talvo::Json::array();
  for (double fraction : rgbFractions(argb)) list.push_back(fraction);
  return list;
}

std::optional<std::vector<double>> unitFractions(const vexa::EncodableValue& value,
                                                 std::size_t count) {
  if (const auto* list = std::get_if<vexa::EncodableList>(&value)) {
    if (list->size() != count) return std::nullopt;
    std::vector<double> values;
    for (const vexa::EncodableValue& item : *list) {
      // Integers count as numbers here, so a mixed list such as 0, 0.5, 1 is accepted.
      const std::optional<double> number = codecNumber(item);
      if (!number || !isUnit(*number)) return std::nullopt;
      values.push_back(*number);
    }
    return values;
  }
  if (const auto* list = std::get_if<std::vector<double>>(&value))
    return typedFractions(*list, count);
  if (const auto* list = std::get_if<std::vector<float>>(&value))
    return typedFractions(*list, count);
  if (const auto* list = std::get_if<std::vector<int32_t>>(&value))
    return typedFractions(*list, count);
  if (const auto* list = std::get_if<std::vector<int64_t>>(&value))
    return typedFractions(*list, count);
  return std::nullopt;
}

std::optional<std::vector<double>> jsonUnitFractions(const talvo::Json& value, std::size_t count) {
  // The array test is needed because size() also counts an object's members.
  if (!value.is_array() || value.size() != count) return std::nullopt;
  std::vector<double> values;
  for (const talvo::Json& item : value) {
    if (!item.is_number()) return std::nullopt;
    const double number = item.get<double>();
    if (!isUnit(number)) return std::nullopt;
    values.push_back(number);
  }
  return values;
}

// A double is not taken as an integer, even a whole one such as 2.0.
std::optional<qint64> codecInteger(const vexa::EncodableValue& value) {
  if (const auto* number = std::get_if<int32_t>(&value)) return *number;
  if (const auto* number = std::get_if<int64_t>(&value)) return *number;
  return std::nullopt;
}

std::optional<double> codecNumber(const vexa::EncodableValue& value) {
  if (const auto* number = std::get_if<double>(&value)) return *number;
  if (const std::optional<qint64> integer = codecInteger(value))
    return static_cast<double>(*integer);
  return std::nullopt;
}

// The pointer refers into the map itself, so it must not outlive the map or the entry.
const vexa::EncodableValue* codecMember(const vexa::EncodableValue& map, const char* key) {
  const auto* members = std::get_if<vexa::EncodableMap>(&map);
  if (!members) return nullptr;
  const auto found = members->find(vexa::EncodableValue(std::string(key)));
  return found == members->end() ? nullptr : &found->second;
}

}  // namespace quillary_vexa
