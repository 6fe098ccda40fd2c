#pragma once

#include "document/desktop_document.h"
#include "document/native_text_input.h"
#include "vexa/encodable_value.h"

namespace quillary::vexa_windows {

// The selection map of a summary, or null when the selection has no page.
vexa::EncodableValue encodeSelection(const desktop::SelectionSummary& summary);

// The text style map: only what every run the selection touches agrees on.
vexa::EncodableValue encodeTextStyle(const desktop::TextSelectionStyle& style);

}  // namespace quillary::vexa_windows
