/*
 * Checks a path by its text alone, without touching the file system. The UTF-8 check stands on its
 * own; canonicalizing drops trailing slashes first and then applies the rejection rules to what is
 * left.
 */
#include "talvo_windows_native_plugin/protected_path.h"

#include <cstdint>

namespace talvo_windows_native {

namespace {

bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    const auto lead = static_cast<uint8_t>(bytes[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    // Smallest code point that needs this many bytes; anything below it is an overlong form.
    uint32_t min;
    uint32_t cp;
    if ((lead & 0xE0) == 0xC0) {
      length = 2, min = 0x80, cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, min = 0x800, cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, min = 0x10000, cp = lead & 0x07;
    } else {
      return false;
    }
    // i is below n here, so the subtraction cannot wrap, and the loop below stays inside the text.
    if (n - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<uint8_t>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      // E2 82 AC builds up 0x2, 0x82 and then 0x20AC.
      cp = (cp << 6) | (next & 0x3F);
    }
    // C0 AF decodes to 0x2F, below the minimum 0x80, and is refused.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

bool IsRejectedPath(std::string_view path) {
  // Must come first, since front() and back() need a non-empty view.
  if (path.size() <= 1) return true;
  if (IsAsciiSpace(path.front()) || IsAsciiSpace(path.back())) return true;
  if (path.find('\0') != std::string_view::npos) return true;
  // POSIX leaves the meaning of a leading "//" to the implementation.
  if (path.substr(0, 2) == "//") return true;
  if (path.front() != '/') return true;
  std::string_view rest = path.substr(1);
  while (true) {
    const size_t slash = rest.find('/');
    const std::string_view component = rest.substr(0, slash);
    if (component.empty() || component == "." || component == "..") return true;
    if (slash == std::string_view::npos) return false;
    rest = rest.substr(slash + 1);
  }
}

std::optional<std::string> CanonicalizeProtectedPath(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // "/" and "//" have both shrunk to "/" by now and are refused as the root.
  if (IsRejectedPath(path)) return std::nullopt;
  // Without ".", ".." or empty components an absolute path is already in its lexical
  // normal form, so there is nothing left to compare it against.
  return std::string(path);
}

}  // namespace talvo_windows_native
