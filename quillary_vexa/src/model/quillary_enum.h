#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quillary_vexa {

// Each reader enumeration specialises this with its type name and its value names in index
// order; the functions below give every enumeration the same index, name and text forms.
template <typename E>
struct QuillaryEnumTraits;

template <typename E>
constexpr std::size_t quillaryEnumCount() {
  return QuillaryEnumTraits<E>::names.size();
}

template <typename E>
constexpr int quillaryIndex(E value) {
  return static_cast<int>(value);
}

// The value's name as the engine and the stored preferences exchange it ("pen").
template <typename E>
constexpr const char* quillaryName(E value) {
  return QuillaryEnumTraits<E>::names[static_cast<std::size_t>(value)];
}

// "QuillaryTool.pen".
template <typename E>
QString quillaryText(E value) {
  return QLatin1String(QuillaryEnumTraits<E>::typeName) + QLatin1Char('.') +
         QLatin1String(quillaryName(value));
}

template <typename E>
constexpr std::array<E, quillaryEnumCount<E>()> quillaryValues() {
  std::array<E, quillaryEnumCount<E>()> values{};
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<E>(i);
  return values;
}

template <typename E>
std::optional<E> quillaryFromName(std::string_view name) {
  const auto& names = QuillaryEnumTraits<E>::names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (name == names[i]) return static_cast<E>(i);
  }
  return std::nullopt;
}

template <typename E>
std::optional<E> quillaryFromIndex(std::int64_t index) {
  if (index < 0 || index >= static_cast<std::int64_t>(quillaryEnumCount<E>())) return std::nullopt;
  return static_cast<E>(index);
}

}  // namespace quillary_vexa
