/*
 * Translates between JSON, Qt types and the values that travel over the engine channel, and
 * compares such values. The two JSON converters recurse through lists and maps and are not exact
 * inverses, since the channel has typed arrays that JSON lacks. The comparison first reduces both
 * sides to common forms through the helpers in the unnamed namespace, so that a value counts as
 * equal whichever numeric or list type carried it. The remaining functions are small builders for
 * request arguments.
 */
#include "controller/codec_values.h"

#include "model/color_values.h"
#include "utils/exceptions.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <string>
#include <vector>

namespace quillary_vexa {

// Recurses into arrays and objects, so nesting depth becomes call depth. Null and discarded values
// both become the null channel value.
vexa::EncodableValue codecFromJson(const talvo::Json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      return vexa::EncodableValue();
    case nlohmann::json::value_t::boolean:
      return vexa::EncodableValue(value.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return vexa::EncodableValue(value.get<int64_t>());
    case nlohmann::json::value_t::number_unsigned: {
      const auto number = value.get<uint64_t>();
      // Channel integers are signed. 9223372036854775807 still fits and stays an integer;
      // 9223372036854775808 becomes a double, which may lose low digits for larger values.
      if (number <= static_cast<uint64_t>(INT64_MAX)) {
        return vexa::EncodableValue(static_cast<int64_t>(number));
      }
      return vexa::EncodableValue(static_cast<double>(number));
    }
    case nlohmann::json::value_t::number_float:
      return vexa::EncodableValue(value.get<double>());
    case nlohmann::json::value_t::string:
      return vexa::EncodableValue(value.get<std::string>());
    case nlohmann::json::value_t::binary:
      // A binary value becomes a byte list. codecToJson() would turn that into an array of
      // numbers, not back into a binary value.
      return vexa::EncodableValue(std::vector<uint8_t>(value.get_binary()));
    case nlohmann::json::value_t::array: {
      vexa::EncodableList list;
      list.reserve(value.size());
      for (const auto& element : value) list.push_back(codecFromJson(element));
      return vexa::EncodableValue(std::move(list));
    }
    case nlohmann::json::value_t::object: {
      vexa::EncodableMap map;
      for (const auto& [key, element] : value.items()) {
        map[vexa::EncodableValue(key)] = codecFromJson(element);
      }
      return vexa::EncodableValue(std::move(map));
    }
  }
  return vexa::EncodableValue();
}

// Tests the alternatives one after another: scalars return at once, maps recurse, and what is left
// is treated as some kind of list.
talvo::Json codecToJson(const vexa::EncodableValue& value) {
  if (value.IsNull()) return talvo::Json();
  if (const auto* flag = std::get_if<bool>(&value)) return talvo::Json(*flag);
  if (const auto* i32 = std::get_if<int32_t>(&value)) return talvo::Json(static_cast<int64_t>(*i32));
  if (const auto* i64 = std::get_if<int64_t>(&value)) return talvo::Json(*i64);
  if (const auto* f64 = std::get_if<double>(&value)) return talvo::Json(*f64);
  if (const auto* text = std::get_if<std::string>(&value)) return talvo::Json(*text);
  if (const auto* map = std::get_if<vexa::EncodableMap>(&value)) {
    talvo::Json object = talvo::Json::object();
    for (const auto& [key, element] : *map) {
      const auto* name = std::get_if<std::string>(&key);
      // JSON object keys must be strings, so a map keyed by, say, an integer cannot be represented
      // and ends the whole conversion.
      if (!name) throw talvo::FormatException(QString());
      object[*name] = codecToJson(element);
    }
    return object;
  }
  // A value that matches none of the list kinds below leaves this array empty instead of failing.
  talvo::Json array = talvo::Json::array();
  const auto append = [&array](const auto& typed) {
    for (const auto& element : typed) array.push_back(element);
  };
  if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&value)) {
    // The cast makes each byte a signed JSON integer; nlohmann would store a uint8_t as an
    // unsigned one.
    for (uint8_t byte : *bytes) array.push_back(static_cast<int64_t>(byte));
  } else if (const auto* list = std::get_if<vexa::EncodableList>(&value)) {
    for (const auto& element : *list) array.push_back(codecToJson(element));
  } else if (const auto* ints = std::get_if<std::vector<int32_t>>(&value)) {
    for (int32_t element : *ints) array.push_back(static_cast<int64_t>(element));
  } else if (const auto* longs = std::get_if<std::vector<int64_t>>(&value)) {
    append(*longs);
  } else if (const auto* doubles = std::get_if<std::vector<double>>(&value)) {
    append(*doubles);
  } else if (const auto* floats = std::get_if<std::vector<float>>(&value)) {
    for (float element : *floats) array.push_back(static_cast<double>(element));
  }
  return array;
}

namespace {

std::optional<double> numberOf(const vexa::EncodableValue& value) {
  if (const auto* i32 = std::get_if<int32_t>(&value)) return *i32;
  if (const auto* i64 = std::get_if<int64_t>(&value)) return static_cast<double>(*i64);
  if (const auto* f64 = std::get_if<double>(&value)) return *f64;
  return std::nullopt;
}

// Kept apart from numberOf() so that two integers can be compared without passing through double.
std::optional<int64_t> integerOf(const vexa::EncodableValue& value) {
  if (const auto* i32 = std::get_if<int32_t>(&value)) return *i32;
  if (const auto* i64 = std::get_if<int64_t>(&value)) return *i64;
  return std::nullopt;
}

// Lists of any kind (typed or plain) as plain element lists, so [1, 2] equals an int32 array.
std::optional<vexa::EncodableList> elementsOf(const vexa::EncodableValue& value) {
  if (const auto* list = std::get_if<vexa::EncodableList>(&value)) return *list;
  const auto widen = [](const auto& typed) {
    vexa::EncodableList out;
    out.reserve(typed.size());
    for (const auto& element : typed) out.emplace_back(element);
    return out;
  };
  // Bytes widen to int32 elements, a kind that integerOf() recognises, so the bytes {1, 2} can
  // match the list [1, 2].
  if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&value)) {
    vexa::EncodableList out;
    out.reserve(bytes->size());
    for (uint8_t byte : *bytes) out.emplace_back(static_cast<int32_t>(byte));
    return out;
  }
  if (const auto* i32 = std::get_if<std::vector<int32_t>>(&value)) return widen(*i32);
  if (const auto* i64 = std::get_if<std::vector<int64_t>>(&value)) return widen(*i64);
  if (const auto* f64 = std::get_if<std::vector<double>>(&value)) return widen(*f64);
  // Floats widen to double, which numberOf() recognises. 0.5f then equals 0.5, but 0.1f does not
  // equal 0.1, because the widening keeps the float's rounding.
  if (const auto* f32 = std::get_if<std::vector<float>>(&value)) {
    vexa::EncodableList out;
    for (float element : *f32) out.emplace_back(static_cast<double>(element));
    return out;
  }
  return std::nullopt;
}

}  // namespace

bool sameNativeValue(const vexa::EncodableValue& a, const vexa::EncodableValue& b) {
  if (&a == &b) return true;
  const auto aInteger = integerOf(a);
  const auto bInteger = integerOf(b);
  // Integers are compared before doubles because double cannot hold every int64: 9007199254740993
  // and 9007199254740992 differ here but would become the same double below.
  if (aInteger && bInteger) return *aInteger == *bInteger;
  const auto aNumber = numberOf(a);
  const auto bNumber = numberOf(b);
  // At least one side is a double here, so integer 1 equals 1.0. NaN equals nothing, except when
  // both references name the same object.
  if (aNumber && bNumber) return *aNumber == *bNumber;
  const auto* aMap = std::get_if<vexa::EncodableMap>(&a);
  const auto* bMap = std::get_if<vexa::EncodableMap>(&b);
  if (aMap && bMap) {
    // With equal sizes, finding every key of one map in the other proves that the key sets match,
    // so no second pass is needed.
    if (aMap->size() != bMap->size()) return false;
    for (const auto& [key, value] : *aMap) {
      const auto other = bMap->find(key);
      if (other == bMap->end() || !sameNativeValue(value, other->second)) return false;
    }
    return true;
  }
  // Two byte arrays are compared directly. The general path below would first build a list element
  // for every byte on both sides.
  if (std::holds_alternative<std::vector<uint8_t>>(a) &&
      std::holds_alternative<std::vector<uint8_t>>(b)) {
    return a == b;
  }
  // Both sides are copied into plain lists, then compared by recursion, so nested lists and mixed
  // number kinds follow the same rules.
  const auto aList = elementsOf(a);
  const auto bList = elementsOf(b);
  if (aList && bList) {
    if (aList->size() != bList->size()) return false;
    for (std::size_t i = 0; i < aList->size(); ++i) {
      if (!sameNativeValue((*aList)[i], (*bList)[i])) return false;
    }
    return true;
  }
  // Left for strings, flags, nulls and pairs of unlike kinds. A flag is not treated as a number
  // above, so true does not match 1 by value.
  return a == b;
}

// The result points into the map and is valid only while that entry exists.
const vexa::EncodableValue* entryOf(const vexa::EncodableMap& map, const char* key) {
  const auto found = map.find(vexa::EncodableValue(key));
  return found == map.end() ? nullptr : &found->second;
}

vexa::EncodableMap codecMap(
    std::initializer_list<std::pair<const char*, vexa::EncodableValue>> entries) {
  vexa::EncodableMap map;
  // Entries of an initializer list are const, so each value is copied here, and a repeated key
  // keeps its last value.
  for (const auto& [key, value] : entries) map[vexa::EncodableValue(key)] = value;
  return map;
}

vexa::EncodableValue codecString(const QString& text) {
  // toStdString() yields UTF-8, so the byte length can exceed the count from codeUnits().
  return vexa::EncodableValue(text.toStdString());
}

vexa::EncodableValue codecBytes(const QByteArray& bytes) {
  return vexa::EncodableValue(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

vexa::EncodableValue codecRgb(quint32 argb) {
  // Only three elements are sent; the alpha part of the colour is not in the list.
  const auto rgb = rgbFractions(argb);
  return vexa::EncodableValue(vexa::EncodableList{rgb[0], rgb[1], rgb[2]});
}

}  // namespace quillary_vexa
