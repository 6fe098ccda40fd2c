#pragma once

// The editor's insert menu, shared by its insert actions and their tests.

#include "chrome/editor_chrome.h"
#include "model/icons.h"

#include <QString>

#include <vector>

namespace quillary_vexa {

struct QuillaryInsertEntry {
  int number;  // 0 image, 1 stickers, 2 sticky note
  QString label;
  QuillaryIconSymbol symbol;
};

// The entries of "Add content" in number order: the image entry only when a photo may be
// picked, the sticker entry only when the catalog holds a sticker, the sticky note always.
std::vector<QuillaryInsertEntry> quillaryInsertEntries(const QuillaryChromeConfiguration& configuration,
                                                       bool canPickPhoto, bool hasStickers);

}  // namespace quillary_vexa
