#pragma once

#include "model/icons.h"

#include <QColor>

#include <optional>

class QWidget;

namespace vexa::ui {
struct IconEntry;
}

namespace talvo {

// The editor's symbols in the app's outline icon set: an icon view of the symbol's glyph in
// `color` (the reader chrome's foreground when none) at `size`. The chrome configuration's
// icon builder.
QWidget* talvoEditorSymbolIcon(quillary_vexa::QuillaryIconSymbol symbol, std::optional<QColor> color,
                               double size, QWidget* parent = nullptr);

// The icon-table row drawn for a symbol; the fallback row for a symbol without one of its own.
const vexa::ui::IconEntry& talvoEditorSymbolGlyph(quillary_vexa::QuillaryIconSymbol symbol);
const vexa::ui::IconEntry& talvoEditorFallbackGlyph();

// The update notice's icon.
const vexa::ui::IconEntry& talvoUpdateGlyph();

}  // namespace talvo
