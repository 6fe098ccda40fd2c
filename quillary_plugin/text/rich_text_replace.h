#pragma once

#include "text/rich_text.h"
#include "text/rich_text_lists.h"
#include "text/rich_text_ranges.h"

namespace quillary::text {

// What the Enter key leaves behind: the new text and the caret (a range of length 0).
struct ParagraphBreakResult {
  RichText text;
  TextRange selection;
};

}  // namespace quillary::text
