#pragma once

#include "controller/xfdf_expanded_context.h"

#include <optional>

namespace quillary_vexa::expanded {

// The XHTML namespace rich text may be written in.
extern const QString kXhtmlNamespace;

// The text style payload of the current annotation for `text`. Unformatted: Helvetica, the
// "FontSize" or 12, black, nothing else read. Formatted: also the default appearance, the
// "TextColor", the default style followed by `overrideCss`, and the "justification".
QuillaryLegacyMap textPayload(Context& run, const QString& text, bool formatted = false,
                              const std::optional<QString>& overrideCss = std::nullopt);

// A free text: one full text appearance, or a background image, a border rectangle and a
// text box.
void migrateFreeText(Context& run);
// A note: one comment.
void migrateNote(Context& run);

}  // namespace quillary_vexa::expanded
