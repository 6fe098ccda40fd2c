#pragma once

#include <cstdint>

#include "document/desktop_document.h"

namespace quillary::vexa_windows {

// The catalog one command sees from start to end, even when the edit it runs publishes a new
// one: the shared pages in order and the revision they belong to. The list is the catalog's
// own for commands that publish none, else a copy the command's caller holds.
struct CommandPages {
  const drawing::PageList& pages;
  uint64_t revision = 0;
  uint32_t mode = 0;  // the catalog's validation mode; 1 for documents over prepared storage
};

}  // namespace quillary::vexa_windows
