#pragma once

#include "controller/xfdf_ink_migration.h"

#include <cstdint>

namespace quillary_vexa {

// The run over every annotation of a snapshot inventory: the first pass's records where it
// made any, else the annotation held to the strict rules of its kind and turned into records
// of its own (plain drawings, placed images for looks plain records cannot carry, placed
// text, and a comment for its contents). A pure function of the inventory.
//
// A refused annotation raises talvo::QuillaryXfdfError("unsupported_legacy_annotation"), or,
// with `omitUnsupported`, is left out with everything it made and makes the result partial.
// Totals over the whole run that are exceeded raise whatever `omitUnsupported` says.
QuillaryXfdfInkMigration _prepareExpanded(const QuillaryXfdfInventory& inventory, bool omitUnsupported = false);
// The run as the reader makes it: unsupported annotations left out.
QuillaryXfdfInkMigration _prepareExpandedSupported(const QuillaryXfdfInventory& inventory);

// Bounds of one run.
struct QuillaryExpandedLimits {
  static constexpr std::size_t kMaxRecords = 10'000;
  static constexpr std::size_t kMaxRecordPoints = 8192;
  static constexpr std::int64_t kMaxPoints = 500'000;
  static constexpr std::int64_t kMaxImageBytes = 12'582'912;
  static constexpr std::int64_t kMaxTextBytes = 1'048'576;
};

}  // namespace quillary_vexa
