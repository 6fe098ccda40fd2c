#pragma once

#include <cstddef>
#include <string_view>

namespace quillary::drawing {

inline constexpr size_t kNoteTextMaxBytes = 8192;

// The rectangle of a comment note in page-normalized coordinates. Throws "Note rectangle
// outside page" or "Invalid note rectangle".
void noteRectangle(double left, double top, double right, double bottom);

// Strict UTF-8 of 1..8192 bytes, no control characters but tab, line feed and carriage return,
// not blank. Throws the first rule's message in text order.
void validateNoteText(std::string_view text);

}  // namespace quillary::drawing
