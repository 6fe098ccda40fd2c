#pragma once

#include "document/desktop_document.h"
#include "vexa/encodable_value.h"

namespace quillary::vexa_windows {

// The selection map of a summary, or null when the selection has no page.
vexa::EncodableValue encodeSelection(const desktop::SelectionSummary& summary);

}  // namespace quillary::vexa_windows
