/*
 * Frames copied drawings for the clipboard and takes them out of the frame again. Both directions
 * apply the same payload limits, and decoding copies the payload, so its result does not depend on
 * the block's lifetime.
 */
#include "desktop/clipboard.h"

#include <cstring>

#include "desktop/byte_cursor.h"
#include "desktop/error.h"

namespace quillary::desktop {
namespace {

constexpr uint8_t kMagic[8] = {'Q', 'L', 'R', 'Y', 'W', 'I', 'N', '1'};

}  // namespace

std::vector<uint8_t> encodeDrawingClipboardEnvelope(std::span<const uint8_t> payload) {
  if (payload.empty() || payload.size() > kDrawingClipboardMaxPayload) {
    throw Error("Drawing clipboard exceeds limits");
  }
  ByteWriter block;
  block.out().reserve(kDrawingClipboardHeaderBytes + payload.size());
  block.bytes(kMagic);
  block.u64(payload.size());
  block.bytes(payload);
  return block.take();
}

std::vector<uint8_t> decodeDrawingClipboardEnvelope(std::span<const uint8_t> block) {
  // The minimum is tested first, since the unsigned subtraction would wrap for a block shorter
  // than the header.
  if (block.size() < kDrawingClipboardHeaderBytes ||
      block.size() - kDrawingClipboardHeaderBytes >
          kDrawingClipboardMaxPayload + kDrawingClipboardMaxSlack) {
    throw Error("Drawing clipboard exceeds limits");
  }
  ByteReader in(block, "Invalid drawing clipboard length");
  const auto magic = in.bytes(sizeof kMagic);
  if (std::memcmp(magic.data(), kMagic, sizeof kMagic) != 0) {
    throw Error("Invalid drawing clipboard format");
  }
  const uint64_t length = in.u64();
  if (length < 1 || length > kDrawingClipboardMaxPayload) {
    throw Error("Invalid drawing clipboard length");
  }
  // Throws through the reader when the block holds fewer bytes than the length claims; a longer
  // block passes, its tail left unread.
  const auto payload = in.bytes(static_cast<size_t>(length));
  return std::vector<uint8_t>(payload.begin(), payload.end());
}

}  // namespace quillary::desktop
