/*
 * Settles which way a paragraph runs, from an explicit code or, for code 0, by looking up the code
 * points of its texts in a sorted table of ranges until a strong one turns up.
 */
#include "windows/paragraph_direction.h"

#include "utils/exceptions.h"

#include <algorithm>

namespace quillary_vexa {
namespace {

constexpr WindowsStrongDirectionRange kTable[] = {
#include "strong_direction.inc"
};

}  // namespace

std::span<const WindowsStrongDirectionRange> windowsStrongDirectionTable() { return kTable; }

int windowsStrongDirectionClass(char32_t point) {
  const auto* end = std::end(kTable);
  // Finds the first range that starts after the point, so only the range before it can hold the
  // point. With ranges 10 to 20 and 30 to 40, point 25 steps back to the first, lies past 20 and
  // gives 0.
  const auto* found = std::upper_bound(
      std::begin(kTable), end, point,
      [](char32_t value, const WindowsStrongDirectionRange& range) { return value < range.first; });
  if (found == std::begin(kTable)) return 0;
  --found;
  return point <= found->last ? found->strongClass : 0;
}

WindowsTextDirection windowsParagraphDirection(int code, const std::vector<QString>& texts) {
  if (code == 1) return WindowsTextDirection::leftToRight;
  if (code == 2) return WindowsTextDirection::rightToLeft;
  if (code != 0) {
    throw talvo::ArgumentError(QStringLiteral("Invalid value: %1").arg(code),
                               QStringLiteral("direction"));
  }
  // The depth carries over between texts, so an isolate opened in one text hides strong characters
  // in the next until it is closed.
  int depth = 0;
  for (const QString& text : texts) {
    for (char32_t point : text.toUcs4()) {
      if (point == 0x2066 || point == 0x2067 || point == 0x2068) {
        ++depth;
      } else if (point == 0x2069) {
        // An unmatched closing mark is ignored, so the depth never goes negative.
        if (depth > 0) --depth;
      } else if (depth == 0) {
        const int strong = windowsStrongDirectionClass(point);
        if (strong == 1) return WindowsTextDirection::leftToRight;
        if (strong == 2) return WindowsTextDirection::rightToLeft;
      }
    }
  }
  return WindowsTextDirection::leftToRight;
}

}  // namespace quillary_vexa
