#pragma once

#include <cstdint>

#include "drawing/snapshot/annotation_snapshot.h"

namespace quillary::desktop {

class DesktopDocument;

struct DocumentAnnotations {
  drawing::AnnotationSnapshot snapshot;
  uint64_t revision = 0;  // of the page catalog
};

// The document's current catalog (without its history), text draft and reviewed note
// receipts. Not refused while access is suspended: a suspended session still saves.
DocumentAnnotations documentAnnotations(DesktopDocument& document);

}  // namespace quillary::desktop
