#pragma once

#include "model/icons.h"
#include "vexa/ui/environment.h"

#include <vector>

namespace quillary_vexa {

// One entry of the header's "More" menu: its value, English label and symbol.
struct QuillaryMoreEntry {
  const char* value;
  const char* label;
  QuillaryIconSymbol symbol;
};

// The entries in menu order; "Keyboard shortcuts" only on desktop platforms.
std::vector<QuillaryMoreEntry> quillaryMoreEntries(vexa::ui::TargetPlatform platform);

// The rows of the keyboard shortcuts panel: the English action label and the key text.
struct QuillaryShortcutRow {
  const char* action;
  const char* keys;
};
const std::vector<QuillaryShortcutRow>& quillaryShortcutRows();

}  // namespace quillary_vexa
