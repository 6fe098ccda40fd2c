/*
 * Pins the binary envelope around a drawing clipboard payload: an 8-byte magic, a 64-bit
 * little-endian length, then the payload, possibly followed by slack. Encoding is checked against
 * literal bytes and at its size limits, and decoding against damaged or oversized blocks. Refusals
 * are compared by message, with "(no error)" standing for acceptance.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "desktop/clipboard.h"
#include "desktop/error.h"
#include "desktop/tests/error_text.h"

namespace quillary::desktop {
namespace {

using Bytes = std::vector<uint8_t>;

std::string clipboardErrorOf(const std::function<void()>& action) {
  return ::quillary::test_support::errorOf(action, "(no error)");
}

// Takes the stated length apart from the number of payload bytes written, so that a header can
// disagree with its contents. A length of 5 is stored as 5 followed by seven zeros.
Bytes block(const char* magic, uint64_t length, size_t payloadBytes) {
  Bytes bytes(magic, magic + 8);
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(length >> (8 * i)));
  for (size_t i = 0; i < payloadBytes; ++i) bytes.push_back(static_cast<uint8_t>(i));
  return bytes;
}

TEST(DrawingClipboardEnvelope, HasItsLayoutAndRoundTrips) {
  // The payload ends in 0 and 0xff, which would expose any handling of it as text. Its 10 bytes
  // give the length field 10, and the envelope has 16 + 10 = 26 bytes.
  const Bytes payload = {'Q', 'L', 'R', 'Y', 'C', 'L', 'I', 'P', 0, 0xff};
  const Bytes envelope = encodeDrawingClipboardEnvelope(payload);
  const Bytes expected = {'Q', 'L', 'R', 'Y', 'W', 'I', 'N', '1', 10,  0,   0,   0, 0,
                          0,   0,   0,   'Q', 'L', 'R', 'Y', 'C', 'L', 'I', 'P', 0, 0xff};
  EXPECT_EQ(envelope, expected);
  EXPECT_EQ(decodeDrawingClipboardEnvelope(envelope), payload);
  // The system may hand back a rounded-up block; what follows the payload is ignored.
  Bytes rounded = envelope;
  rounded.resize(envelope.size() + 4096, 0xcc);
  EXPECT_EQ(decodeDrawingClipboardEnvelope(rounded), payload);
}

TEST(DrawingClipboardEnvelope, EncodesPayloadsUpTo16MiB) {
  const Bytes largest(kDrawingClipboardMaxPayload, 3);
  const Bytes envelope = encodeDrawingClipboardEnvelope(largest);
  EXPECT_EQ(envelope.size(), 16 + kDrawingClipboardMaxPayload);
  EXPECT_EQ(decodeDrawingClipboardEnvelope(envelope), largest);
  // An empty payload and one a single byte over the limit are refused with the same message.
  for (size_t size : {size_t{0}, kDrawingClipboardMaxPayload + 1}) {
    const Bytes payload(size, 3);
    EXPECT_EQ(clipboardErrorOf([&] { encodeDrawingClipboardEnvelope(payload); }),
              "Drawing clipboard exceeds limits");
  }
}

TEST(DrawingClipboardEnvelope, RefusesBadBlocks) {
  const size_t max = kDrawingClipboardMaxPayload;
  Bytes fullSlack = block("QLRYWIN1", max, max);
  // Header, largest payload and largest slack together make the biggest block that is still
  // accepted; overSlack is one byte longer.
  fullSlack.resize(16 + max + kDrawingClipboardMaxSlack);
  Bytes overSlack = fullSlack;
  overSlack.push_back(0);
  // The 15-byte block is one short of the header and is refused for its size, whereas a complete
  // 16-byte header without payload gets as far as the length check. 2^63 would be negative in a
  // signed 64-bit integer. The last row is accepted, which shows the size limit is inclusive.
  struct Case {
    const char* name;
    Bytes bytes;
    const char* message;
  } cases[] = {
      {"15 bytes", Bytes{'Q', 'L', 'R', 'Y', 'W', 'I', 'N', '1', 1, 0, 0, 0, 0, 0, 0},
       "Drawing clipboard exceeds limits"},
      {"block beyond 16 MiB + 4 KiB", overSlack, "Drawing clipboard exceeds limits"},
      {"last magic byte", block("QLRYWIN2", 4, 4), "Invalid drawing clipboard format"},
      {"other magic", block("QLRYCLIP", 4, 4), "Invalid drawing clipboard format"},
      {"header only", block("QLRYWIN1", 1, 0), "Invalid drawing clipboard length"},
      {"length 0", block("QLRYWIN1", 0, 4), "Invalid drawing clipboard length"},
      {"length beyond block", block("QLRYWIN1", 5, 4), "Invalid drawing clipboard length"},
      {"length above 16 MiB", block("QLRYWIN1", max + 1, max + 1),
       "Invalid drawing clipboard length"},
      {"length 2^63", block("QLRYWIN1", uint64_t{1} << 63, 4), "Invalid drawing clipboard length"},
      {"16 MiB with full rounding", fullSlack, "(no error)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clipboardErrorOf([&] { decodeDrawingClipboardEnvelope(c.bytes); }), c.message);
  }
}

}  // namespace
}  // namespace quillary::desktop
