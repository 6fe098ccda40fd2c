#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "drawing/geometry/geometry_types.h"
#include "drawing/geometry/mark.h"

// "QLRYCLIP": copied drawings as one self-contained payload: "QLRYCLIP", u32 version 1, f64
// page width, f64 page height, then a one-page session file whose source is 64 "0" digits,
// whatever document the drawings came from. The payload adds no checksum of its own.
namespace quillary::drawing {

inline constexpr uint32_t kDrawingClipboardVersion = 1;
inline constexpr size_t kDrawingClipboardHeaderBytes = 28;
inline constexpr uint32_t kPasteMaxPageIndex = 9999;

// The decoded payload; every drawing lies on page 0.
struct DrawingClipboard {
  PageSize pageSize;
  std::vector<Mark> drawings;
};

// The fixed source identity of every clipboard session.
const std::string& clipboardSessionSource();

// Throws "No valid drawings to copy", "Copy one page at a time" and what the session writer
// throws.
std::vector<uint8_t> encodeDrawingClipboard(std::span<const Mark> drawings, PageSize pageSize);

// Throws "Unsupported drawing clipboard", "Invalid clipboard page geometry",
// "Clipboard contains no drawings" and what the session reader throws.
DrawingClipboard decodeDrawingClipboard(std::span<const uint8_t> payload);

// The drawings ready to insert on the destination page: shrunk to fit it (never grown),
// centred on the anchor (normalized page coordinates) but kept on the page, re-identified.
// Plain drawings come back with nil identities; when a sticky note is among them the renewed
// identities stay, so that sticky parents keep pointing at their note.
std::vector<Mark> pasteDrawings(const DrawingClipboard& clipboard, uint32_t destinationPage,
                                PageSize destinationSize, Point anchor);

}  // namespace quillary::drawing
