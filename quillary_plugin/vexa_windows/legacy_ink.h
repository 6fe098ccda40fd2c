#pragma once

#include <cstdint>
#include <vector>

#include "drawing/formats/legacy_ink_record.h"
#include "vexa/encodable_value.h"

namespace quillary::desktop {
class DesktopDocument;
}

namespace quillary::vexa_windows {

struct PreparedLegacyInk {
  uint64_t cost = 0;
  std::vector<drawing::LegacyInkRecord> records;  // filled only when building
};

// Reads the "prepareLegacyInk" argument {bytes, strokes}: checks every record against the
// request's limits and prices it; with `build` it also turns each record into its typed form.
PreparedLegacyInk prepareLegacyInk(const vexa::EncodableValue& request, bool build);

// The schema's price of the command: the same checks without building anything.
uint64_t legacyInkCommandCost(const vexa::EncodableValue& request);

// The worker's run of the command (legacy_ink_command.cpp): the records built from the
// argument, one copy of the source opened as a temporary read-only strict document, and the
// annotation snapshot bytes its legacy preparation makes. The document and the copy are gone
// when this returns.
std::vector<uint8_t> prepareLegacyInkSnapshot(const vexa::EncodableValue& request);

// The "legacyPageGeometry" argument {bytes}: its cost, and the worker's run of it: for every
// source page of a temporary document of the bytes, [x0, y0, x1, y1, rotation], the box and
// turn its older notes are placed by. The app leaves out records that lie off these.
uint64_t legacyPageGeometryCost(const vexa::EncodableValue& request);
vexa::EncodableValue legacyPageGeometryReply(const vexa::EncodableValue& request);

// A temporary document over one copy of `source`: read-only revision preview, no snapshot,
// empty password, strict validation. Used where only the PDF's own pages are needed.
desktop::DesktopDocument openTemporaryDocument(const std::vector<uint8_t>& source);

}  // namespace quillary::vexa_windows
