#include "runner/entry_arguments.h"

#include <cstdint>

namespace talvo::runner {

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t lead = static_cast<uint8_t>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t length = 0;
    uint32_t min = 0;
    uint32_t cp = 0;
    if ((lead & 0xE0) == 0xC0) {
      length = 2, min = 0x80, cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, min = 0x800, cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, min = 0x10000, cp = lead & 0x07;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const uint8_t next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (next & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

std::string ArgumentToUtf8(const char* argument) {
  if (argument == nullptr) return {};
  std::string_view text(argument);
  return IsValidUtf8(text) ? std::string(text) : std::string();
}

std::vector<std::string> CollectEntryArguments(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  if (argv == nullptr) return arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(ArgumentToUtf8(argv[i]));
  return arguments;
}

}  // namespace talvo::runner
