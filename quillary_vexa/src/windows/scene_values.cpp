/*
 * Reads loosely typed channel values into plain numbers. The readers pass a null input on as an
 * empty result, so a map lookup can feed them directly; the caller decides whether that is an
 * error and raises it through formatError.
 */
#include "windows/scene_values.h"

#include "utils/exceptions.h"

#include <QString>

namespace quillary_vexa::scene_values {

using vexa::EncodableList;
using vexa::EncodableMap;
using vexa::EncodableValue;

// Does not return, so callers may dereference what they have just tested.
void formatError(const char* message) {
  throw talvo::FormatException(QString::fromLatin1(message));
}

const EncodableValue* field(const EncodableMap& map, const char* key) {
  auto found = map.find(EncodableValue(key));
  return found == map.end() ? nullptr : &found->second;
}

std::optional<int64_t> integerOf(const EncodableValue* value) {
  if (!value) return std::nullopt;
  if (const auto* small = std::get_if<int32_t>(value)) return *small;
  if (const auto* large = std::get_if<int64_t>(value)) return *large;
  return std::nullopt;
}

// Integers beyond 2^53 may be rounded here; use integerOf where the exact value matters.
std::optional<double> numberOf(const EncodableValue* value) {
  if (!value) return std::nullopt;
  if (const auto* number = std::get_if<double>(value)) return *number;
  if (auto integer = integerOf(value)) return double(*integer);
  return std::nullopt;
}

// One entry that is not a number voids the whole list, while an empty list gives an empty vector.
std::optional<std::vector<double>> numbersOf(const EncodableValue* value) {
  if (!value) return std::nullopt;
  if (const auto* list = std::get_if<EncodableList>(value)) {
    std::vector<double> numbers;
    numbers.reserve(list->size());
    for (const EncodableValue& entry : *list) {
      const std::optional<double> number = numberOf(&entry);
      if (!number) return std::nullopt;
      numbers.push_back(*number);
    }
    return numbers;
  }
  if (const auto* doubles = std::get_if<std::vector<double>>(value)) return *doubles;
  if (const auto* ints = std::get_if<std::vector<int32_t>>(value)) {
    return std::vector<double>(ints->begin(), ints->end());
  }
  if (const auto* longs = std::get_if<std::vector<int64_t>>(value)) {
    return std::vector<double>(longs->begin(), longs->end());
  }
  return std::nullopt;
}

}  // namespace quillary_vexa::scene_values
