/*
 * Converts font names strictly in both directions between UTF-8 and UTF-16, and compares UTF-16
 * names without regard to ASCII case. Both UTF-8 readers share one decoder that yields one scalar
 * value at a time, and the same helper writes each value as one or two UTF-16 units. They differ
 * on malformed input: the request path throws, the other puts in a replacement character. The way
 * back pairs surrogates first and then writes one to four bytes.
 */
#include "windows/font_names.h"

#include "desktop/error.h"

namespace quillary::windows {
namespace {

// Decodes one scalar value; false for any malformed, overlong or surrogate sequence.
bool nextScalar(std::string_view text, size_t& at, char32_t& out) {
  const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    out = lead;
    ++at;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return false;
  }
  // `at` moves only on success, so a caller that gets false still stands on the byte that failed.
  if (at + length > text.size()) return false;
  for (size_t i = 1; i < length; ++i) {
    const unsigned char c = byte(at + i);
    if ((c & 0xC0) != 0x80) return false;
    value = (value << 6) | (c & 0x3F);
  }
  // `minimum` catches overlong forms: the bytes C0 80 decode to 0, which is below 0x80 and so
  // refused.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  out = value;
  at += length;
  return true;
}

void appendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    // U+1F600 becomes 0xF600 here; its upper ten bits 0x3D give 0xD83D and its lower ten bits
    // 0x200 give 0xDE00.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

char16_t folded(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

}  // namespace

std::u16string requestedFontNameToUtf16(std::string_view name) {
  if (name.empty() || name.size() > kRequestedFontNameMaxBytes ||
      name.find('\0') != std::string_view::npos) {
    throw Error("Invalid requested font name");
  }
  std::u16string out;
  // The byte count is enough room: one to three bytes become one unit, four bytes become two.
  out.reserve(name.size());
  for (size_t at = 0; at < name.size();) {
    char32_t c;
    if (!nextScalar(name, at, c)) throw Error("Invalid requested font UTF-8");
    appendUtf16(out, c);
  }
  return out;
}

std::u16string utf16OfValidUtf8(std::string_view text) {
  std::u16string out;
  for (size_t at = 0; at < text.size();) {
    char32_t c;
    if (!nextScalar(text, at, c)) {
      // The decoder left `at` unmoved, so the step of one byte is what keeps this loop from
      // running forever.
      c = 0xFFFD;
      ++at;
    }
    appendUtf16(out, c);
  }
  return out;
}

std::string systemFontNameToUtf8(std::u16string_view name) {
  if (name.size() > kSystemFontNameMaxUnits) throw Error("System font name exceeds limit");
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    char32_t c = name[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= name.size() || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF) {
        throw Error("Invalid system font name");
      }
      // The increment consumes the low surrogate, so the loop does not meet it again as an
      // unpaired one.
      c = 0x10000 + ((c - 0xD800) << 10) + (name[++i] - 0xDC00);
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      throw Error("Invalid system font name");
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

bool sameFontNameIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (folded(a[i]) != folded(b[i])) return false;
  }
  return true;
}

}  // namespace quillary::windows
