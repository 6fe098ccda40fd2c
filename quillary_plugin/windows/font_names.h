#pragma once

#include <string>
#include <string_view>

// The two directions font names cross: a text box's UTF-8 request into the collection's
// UTF-16, and a collection's UTF-16 names back into UTF-8.
namespace quillary::windows {

inline constexpr size_t kRequestedFontNameMaxBytes = 256;
inline constexpr size_t kSystemFontNameMaxUnits = 1024;

// Refuses empty names, names over 256 bytes or holding NUL ("Invalid requested font name")
// and malformed UTF-8 ("Invalid requested font UTF-8").
std::u16string requestedFontNameToUtf16(std::string_view name);

// Refuses names over 1,024 UTF-16 units ("System font name exceeds limit") and unpaired
// surrogates ("Invalid system font name").
std::string systemFontNameToUtf8(std::u16string_view name);

// Lossless UTF-8 to UTF-16 of text already known to be valid (fontconfig's names).
std::u16string utf16OfValidUtf8(std::string_view text);

// Ordinal comparison ignoring case (ASCII letters fold; other units compare as they are).
bool sameFontNameIgnoringCase(std::u16string_view a, std::u16string_view b);

}  // namespace quillary::windows
