#pragma once

// Reading the engine's overlay and scene replies: map entries, integers of either width,
// numbers and lists of numbers as the channel codec delivers them.

#include "vexa/encodable_value.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace quillary_vexa::scene_values {

// Throws talvo::FormatException with `message`.
[[noreturn]] void formatError(const char* message);

const vexa::EncodableValue* field(const vexa::EncodableMap& map, const char* key);

template <typename T>
const T* fieldAs(const vexa::EncodableMap& map, const char* key) {
  const vexa::EncodableValue* value = field(map, key);
  return value ? std::get_if<T>(value) : nullptr;
}

// An int32 or int64 value.
std::optional<int64_t> integerOf(const vexa::EncodableValue* value);
// An integer or a double.
std::optional<double> numberOf(const vexa::EncodableValue* value);
// A list of numbers: a plain list whose entries are all numbers, or a typed numeric list.
std::optional<std::vector<double>> numbersOf(const vexa::EncodableValue* value);

}  // namespace quillary_vexa::scene_values
