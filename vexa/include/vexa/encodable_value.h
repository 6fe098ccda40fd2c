#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "vexa/export.h"

namespace vexa {

class EncodableValue;
using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<EncodableValue, EncodableValue>;

namespace internal {
// The order of the alternatives is also the order of map keys of different kinds.
using EncodableValueVariant =
    std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, std::vector<uint8_t>,
                 std::vector<int32_t>, std::vector<int64_t>, std::vector<double>, EncodableList,
                 EncodableMap, std::vector<float>>;
}  // namespace internal

// The value that crosses a channel. Use std::get / std::get_if / std::holds_alternative on it.
class VEXA_EXPORT EncodableValue : public internal::EncodableValueVariant {
 public:
  using super = internal::EncodableValueVariant;
  using super::super;
  using super::operator=;

  EncodableValue() = default;
  // Without this a string literal could pick the bool alternative on older library versions.
  EncodableValue(const char* text) : super(std::string(text)) {}
  // A null pointer would otherwise become a string built from nullptr.
  EncodableValue(std::nullptr_t) = delete;
  EncodableValue& operator=(const char* text) {
    super::operator=(std::string(text));
    return *this;
  }

  bool IsNull() const { return std::holds_alternative<std::monostate>(*this); }

  // The integer of an int32 (widened) or int64 value; throws std::bad_variant_access otherwise.
  int64_t LongValue() const;

  // Defined out of line without the variant's own operators: with C++20 those would ask
  // whether EncodableValue is three-way comparable while answering that very question (lists
  // and maps hold EncodableValue), which compilers reject.
  friend VEXA_EXPORT std::partial_ordering operator<=>(const EncodableValue& a,
                                                       const EncodableValue& b);
  friend VEXA_EXPORT bool operator<(const EncodableValue& a, const EncodableValue& b);
  friend VEXA_EXPORT bool operator==(const EncodableValue& a, const EncodableValue& b);
};

}  // namespace vexa
