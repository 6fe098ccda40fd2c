#pragma once

#include <QtGlobal>

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <vector>

namespace vexa {
class EncodableValue;
}

namespace talvo {
using Json = nlohmann::ordered_json;
}

namespace quillary_vexa {

// Colours are 32-bit ARGB values; as fractions each channel is its 8-bit value / 255.
std::array<double, 3> rgbFractions(quint32 argb);
// The opaque colour of three fractions (each in [0, 1]), rounded to the nearest channel value.
quint32 colorFromFractions(double red, double green, double blue, double alpha = 1);

// [red, green, blue] as JSON doubles.
talvo::Json rgbJson(quint32 argb);

// The numbers of a list of exactly `count` numbers, each finite and within [0, 1]; nothing for
// any other value. Engine values may come as a list of numbers or as a typed number list.
std::optional<std::vector<double>> unitFractions(const vexa::EncodableValue& value,
                                                 std::size_t count);
std::optional<std::vector<double>> jsonUnitFractions(const talvo::Json& value, std::size_t count);

// Engine value kinds: an integer is an int32 or int64 value, a number an integer or a double.
std::optional<qint64> codecInteger(const vexa::EncodableValue& value);
std::optional<double> codecNumber(const vexa::EncodableValue& value);
// The member `key` of an engine map, or null when the value is no map or lacks the key.
const vexa::EncodableValue* codecMember(const vexa::EncodableValue& map, const char* key);

}  // namespace quillary_vexa
