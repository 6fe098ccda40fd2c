#include "desktop/clipboard.h"

#include <cstring>

#include "desktop/error.h"

namespace quillary::desktop {
namespace {

constexpr uint8_t kMagic[8] = {'Q', 'L', 'R', 'Y', 'W', 'I', 'N', '1'};

}  // namespace

std::vector<uint8_t> encodeDrawingClipboardEnvelope(std::span<const uint8_t> payload) {
  if (payload.empty() || payload.size() > kDrawingClipboardMaxPayload) {
    throw Error("Drawing clipboard exceeds limits");
  }
  std::vector<uint8_t> block(kDrawingClipboardHeaderBytes + payload.size());
  std::memcpy(block.data(), kMagic, sizeof kMagic);
  const uint64_t length = payload.size();
  for (int i = 0; i < 8; ++i) block[8 + i] = static_cast<uint8_t>(length >> (8 * i));
  std::memcpy(block.data() + kDrawingClipboardHeaderBytes, payload.data(), payload.size());
  return block;
}

std::vector<uint8_t> decodeDrawingClipboardEnvelope(std::span<const uint8_t> block) {
  if (block.size() < kDrawingClipboardHeaderBytes ||
      block.size() - kDrawingClipboardHeaderBytes >
          kDrawingClipboardMaxPayload + kDrawingClipboardMaxSlack) {
    throw Error("Drawing clipboard exceeds limits");
  }
  if (std::memcmp(block.data(), kMagic, sizeof kMagic) != 0) {
    throw Error("Invalid drawing clipboard format");
  }
  uint64_t length = 0;
  for (int i = 0; i < 8; ++i) length |= uint64_t{block[8 + i]} << (8 * i);
  if (length < 1 || length > kDrawingClipboardMaxPayload ||
      length > block.size() - kDrawingClipboardHeaderBytes) {
    throw Error("Invalid drawing clipboard length");
  }
  const auto payload = block.subspan(kDrawingClipboardHeaderBytes, static_cast<size_t>(length));
  return std::vector<uint8_t>(payload.begin(), payload.end());
}

}  // namespace quillary::desktop
