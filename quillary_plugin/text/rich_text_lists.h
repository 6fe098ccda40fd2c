#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "text/rich_text.h"
#include "text/rich_text_ranges.h"

namespace quillary::text {

// The text shown before each paragraph: "•", a number such as "3." / "C." / "c.", or a
// checklist box; empty for a non-list paragraph.
std::vector<std::string> paragraphListMarkers(const RichText& text);

// Decimal at levels 0 and 3..8; bijective base 26 letters at level 1 (upper) and 2 (lower).
std::string formatListNumber(uint32_t number, uint32_t level);

// Kind none, level 0, start 1, identity 0, no parents, not checked.
void clearListMembership(TextParagraph& paragraph);

// The larger of 1 and one more than any list identity in the text.
uint32_t nextListIdentity(const RichText& text);

}  // namespace quillary::text
