#pragma once

#include "document/native_text_input.h"
#include "vexa/encodable_value.h"

namespace quillary::vexa_windows {

// The open box draft as the app's text input reads it back: the draft's rich text as an
// archive, its page and target, frame corners (normalized page points), selection in UTF-16
// units and the text style map of that selection, which the caller computes from the editor's
// cached typing style.
vexa::EncodableValue encodeTextDraftReply(const desktop::NativeTextSnapshot& snapshot,
                                          vexa::EncodableValue textStyle);

}  // namespace quillary::vexa_windows
