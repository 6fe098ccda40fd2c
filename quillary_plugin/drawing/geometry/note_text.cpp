/*
 * Checks the rectangle and the text of a comment note, returning normally when they pass and
 * throwing otherwise. The text is decoded in one pass, one code point at a time; blankness is
 * judged after that pass, so encoding and control character errors are reported first.
 */
#include "drawing/geometry/note_text.h"

#include <cmath>
#include <cstdint>

#include "desktop/error.h"

namespace quillary::drawing {

void noteRectangle(double left, double top, double right, double bottom) {
  for (double value : {left, top, right, bottom}) {
    if (!std::isfinite(value) || value < 0 || value > 1) {
      throw Error("Note rectangle outside page");
    }
  }
  // The range test has already removed NaN; this one refuses swapped edges and zero width or
  // height.
  if (!(left < right) || !(top < bottom)) throw Error("Invalid note rectangle");
}

void validateNoteText(std::string_view text) {
  if (text.empty() || text.size() > kNoteTextMaxBytes) {
    throw Error("Note text must contain 1\u20138192 UTF-8 bytes");
  }
  bool blank = true;
  size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<uint8_t>(text[at]);
    uint32_t value = lead;
    size_t length = 1;
    // The smallest value that needs this many bytes; E0 80 80 decodes to 0 and is refused as
    // overlong.
    uint32_t lowest = 0;
    if (lead >= 0x80) {
      if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, lowest = 0x80, value = lead & 0x1F;
      } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, lowest = 0x800, value = lead & 0x0F;
      } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, lowest = 0x10000, value = lead & 0x07;
      } else {
        throw Error("Invalid UTF-8 note text");
      }
      // Must come before the loop, which reads length - 1 bytes past the lead.
      if (text.size() - at < length) throw Error("Truncated UTF-8 note text");
      for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<uint8_t>(text[at + i]);
        if ((next & 0xC0) != 0x80) throw Error("Invalid UTF-8 continuation");
        // Each continuation byte adds six bits: C3 A9 gives 3, then 0xE9.
        value = (value << 6) | (next & 0x3F);
      }
      if (value < lowest || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
        throw Error("Invalid Unicode note text");
      }
    }
    const bool allowedControl = value == 0x09 || value == 0x0A || value == 0x0D;
    if ((value < 0x20 && !allowedControl) || (value >= 0x7F && value <= 0x9F)) {
      throw Error("Note text contains unsupported control characters");
    }
    // Only tab, line feed, carriage return and space count as blank.
    if (!allowedControl && value != 0x20) blank = false;
    at += length;
  }
  if (blank) throw Error("Note text cannot be blank");
}

}  // namespace quillary::drawing
