#pragma once

#include "controller/xfdf_ink_migration.h"
#include "platform/quillary/quillary_documents.h"

#include <optional>

namespace talvo {

// A book made ready for the in-house reader: its opened document and, when its older XFDF
// notes are to be imported, their migration (a recovery switch leaves it empty).
struct QuillaryPreparedBook {
  QuillaryRemoteDocument document;
  std::optional<quillary_vexa::QuillaryXfdfInkMigration> migration;
};

}  // namespace talvo
