/*
 * Compares encodable values by type first and then by content, going down into lists and maps.
 * Ordering and equality follow the same pattern: unequal variant indexes settle the result,
 * otherwise a visitor fetches the right side as the left side's type. Nested elements come back
 * through these same operators.
 */
#include "vexa/encodable_value.h"

#include <algorithm>
#include <type_traits>

namespace vexa {
namespace {

using Variant = internal::EncodableValueVariant;

// The caller must have checked that the value holds a T; otherwise get_if returns null and is
// dereferenced.
template <typename T>
const T& Same(const EncodableValue& value) {
  return *std::get_if<T>(static_cast<const Variant*>(&value));
}

}  // namespace

// Widens an int32; any type other than the two integers makes std::get throw
// std::bad_variant_access.
int64_t EncodableValue::LongValue() const {
  if (const auto* small = std::get_if<int32_t>(this)) return *small;
  return std::get<int64_t>(*this);
}

std::partial_ordering operator<=>(const EncodableValue& a, const EncodableValue& b) {
  // The type decides before the number does, so an int32 of 9 and an int64 of 1 are ordered by
  // their variant indexes and never compare equal.
  if (a.index() != b.index()) return a.index() <=> b.index();
  return std::visit(
      [&b](const auto& left) -> std::partial_ordering {
        using T = std::decay_t<decltype(left)>;
        const T& right = Same<T>(b);
        if constexpr (std::is_same_v<T, EncodableList>) {
          return std::lexicographical_compare_three_way(
              left.begin(), left.end(), right.begin(), right.end(),
              [](const EncodableValue& x, const EncodableValue& y) { return x <=> y; });
        } else if constexpr (std::is_same_v<T, EncodableMap>) {
          return std::lexicographical_compare_three_way(
              left.begin(), left.end(), right.begin(), right.end(),
              [](const auto& x, const auto& y) -> std::partial_ordering {
                // The value counts only when the keys are equal. An unordered key result, as with
                // NaN, is also != 0 and is returned as it is.
                if (auto order = x.first <=> y.first; order != 0) return order;
                return x.second <=> y.second;
              });
        } else {
          return left <=> right;
        }
      },
      static_cast<const Variant&>(a));
}

// Unordered values give false in both directions.
bool operator<(const EncodableValue& a, const EncodableValue& b) { return (a <=> b) < 0; }

bool operator==(const EncodableValue& a, const EncodableValue& b) {
  if (a.index() != b.index()) return false;
  return std::visit(
      [&b](const auto& left) -> bool {
        using T = std::decay_t<decltype(left)>;
        const T& right = Same<T>(b);
        if constexpr (std::is_same_v<T, EncodableList>) {
          return std::equal(
              left.begin(), left.end(), right.begin(), right.end(),
              [](const EncodableValue& x, const EncodableValue& y) { return x == y; });
        } else if constexpr (std::is_same_v<T, EncodableMap>) {
          // The four-iterator form returns false for maps of different length instead of reading
          // past the shorter one.
          return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                            [](const auto& x, const auto& y) {
                              return x.first == y.first && x.second == y.second;
                            });
        } else {
          return left == right;
        }
      },
      static_cast<const Variant&>(a));
}

}  // namespace vexa
