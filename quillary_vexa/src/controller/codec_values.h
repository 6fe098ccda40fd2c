#pragma once

#include "vexa/encodable_value.h"

#include <nlohmann/json_fwd.hpp>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>

namespace talvo {
using Json = nlohmann::ordered_json;
}

namespace quillary_vexa {

// The one conversion from the model's ordered JSON forms to channel values: integers become
// int64, other numbers doubles; maps lose their order (channel maps sort their keys).
vexa::EncodableValue codecFromJson(const talvo::Json& value);

// The reverse for engine replies that the model reads as JSON: int32 and int64 stay JSON
// integers, doubles floats, byte lists and typed lists become arrays of their elements.
// Throws talvo::FormatException (empty message) for a map with a key that is no string.
talvo::Json codecToJson(const vexa::EncodableValue& value);

// Deep equality of channel values: numbers compare by value whatever their kind, lists and
// byte arrays element by element, maps by their entries.
bool sameNativeValue(const vexa::EncodableValue& a, const vexa::EncodableValue& b);

// The entry `key` of a map, or null when `map` lacks it.
const vexa::EncodableValue* entryOf(const vexa::EncodableMap& map, const char* key);

// A map built from (key, value) pairs.
vexa::EncodableMap codecMap(std::initializer_list<std::pair<const char*, vexa::EncodableValue>> entries);

vexa::EncodableValue codecString(const QString& text);
vexa::EncodableValue codecBytes(const QByteArray& bytes);
// [r, g, b] fractions of an ARGB colour.
vexa::EncodableValue codecRgb(quint32 argb);

// Text lengths the reader checks are UTF-16 code units.
inline qsizetype codeUnits(const QString& text) { return text.size(); }

}  // namespace quillary_vexa
