/*
 * Turns the search argument from UTF-8 into the UTF-16 query, refusing malformed text instead of
 * repairing it. It walks the same bytes twice with one decoder: the first pass validates and
 * counts units, the second writes them into a string reserved to that count.
 */
#include "vexa_windows/search_query.h"

#include <cstdint>
#include <optional>

#include "desktop/error.h"
#include "vexa_windows/command_arguments.h"

namespace quillary::vexa_windows {
namespace {

constexpr size_t kMaxQueryBytes = 1024;
constexpr size_t kMaxQueryUnits = 256;
constexpr const char* kInvalidQuery = "Invalid PDF search Unicode or length";

// One code point from `text` at `at`, advancing `at`; nothing for a truncated sequence, a
// stray continuation byte, an overlong form, a surrogate or a value past U+10FFFF.
std::optional<char32_t> nextCodePoint(const std::string& text, size_t& at) {
  const auto lead = static_cast<uint8_t>(text[at]);
  size_t extra = 0;
  char32_t value = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    ++at;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    value = lead & 0x1F;
    least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    value = lead & 0x0F;
    least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    value = lead & 0x07;
    least = 0x10000;
  } else {
    return std::nullopt;
  }
  // The bytes left include the lead, so at least extra + 1 are needed: a three-byte lead with two
  // bytes left gives 2 <= 2 and is refused before any read past the end.
  if (text.size() - at <= extra) return std::nullopt;
  for (size_t i = 1; i <= extra; ++i) {
    const auto next = static_cast<uint8_t>(text[at + i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (next & 0x3F);
  }
  // The bytes C0 80 decode to 0, below the least value 0x80 for two bytes, so this longer spelling
  // of NUL is refused.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  at += extra + 1;
  return value;
}

}  // namespace

std::u16string readSearchQuery(const vexa::EncodableValue& value) {
  const std::string text = readIdentityOrText(value, kMaxQueryBytes);
  // Measured first, so that nothing is allocated for a query that is refused.
  size_t units = 0;
  for (size_t at = 0; at < text.size();) {
    const std::optional<char32_t> point = nextCodePoint(text, at);
    if (!point) throw Error(kInvalidQuery);
    units += *point >= 0x10000 ? 2 : 1;
  }
  if (units < 1 || units > kMaxQueryUnits) throw Error(kInvalidQuery);
  std::u16string query;
  query.reserve(units);
  for (size_t at = 0; at < text.size();) {
    // Dereferenced unchecked because the first pass accepted the same bytes at the same offsets.
    const char32_t point = *nextCodePoint(text, at);
    if (point >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600: its upper bits 0x3D give D83D and its low ten bits 0x200
      // give DE00.
      query.push_back(static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10)));
      query.push_back(static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF)));
    } else {
      query.push_back(static_cast<char16_t>(point));
    }
  }
  if (query.size() != units) throw Error("Cannot decode PDF search query");
  return query;
}

}  // namespace quillary::vexa_windows
