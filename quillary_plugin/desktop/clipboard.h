#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quillary::desktop {

// The platform clipboard format that carries copied drawings.
inline constexpr char kDrawingClipboardFormatName[] = "io.quillary.drawing.fragment.v1";
inline constexpr size_t kDrawingClipboardMaxPayload = 16777216;  // 16 MiB
// A block read back may be longer than written, by the system's rounding of memory blocks.
inline constexpr size_t kDrawingClipboardMaxSlack = 4096;
inline constexpr size_t kDrawingClipboardHeaderBytes = 16;

// Envelope: "QLRYWIN1" ‖ u64 LE payload length L (1..16 MiB) ‖ the L payload bytes.
// Throws "Drawing clipboard exceeds limits" for an empty or oversized payload.
std::vector<uint8_t> encodeDrawingClipboardEnvelope(std::span<const uint8_t> payload);

// The payload of an envelope block; bytes after it are ignored. The payload itself is not
// checked here: it is hostile input for whoever decodes it.
std::vector<uint8_t> decodeDrawingClipboardEnvelope(std::span<const uint8_t> block);

}  // namespace quillary::desktop
