#pragma once

#include <QString>

#include <cstdint>
#include <span>
#include <vector>

namespace quillary_vexa {

enum class WindowsTextDirection { leftToRight, rightToLeft };

// 1 left-to-right, 2 right-to-left; code 0 takes the first strong code point outside
// isolates across all texts (left-to-right without one). Any other code: talvo::ArgumentError.
WindowsTextDirection windowsParagraphDirection(int code, const std::vector<QString>& texts);

struct WindowsStrongDirectionRange {
  char32_t first;
  char32_t last;
  uint8_t strongClass;  // 1 L; 2 R or AL
};

// The generated table, sorted and disjoint.
std::span<const WindowsStrongDirectionRange> windowsStrongDirectionTable();
// 0 when the code point is in no range.
int windowsStrongDirectionClass(char32_t point);

}  // namespace quillary_vexa
