/*
 * Checks the byte writer and reader against each other and against literal byte layouts: field
 * round trips, refusal of reads beyond the data, runs of doubles stored in place, and patching of
 * an earlier value. Failures are compared by message, since the reader reports the text it was
 * constructed with.
 */
#include "desktop/byte_cursor.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "desktop/error.h"

namespace quillary::desktop {
namespace {

constexpr const char* kTruncated = "Truncated test format";

// Returns a marker that differs from kTruncated when nothing is thrown, so a missing refusal shows
// up as a text mismatch.
std::string failure(const std::function<void()>& read) {
  try {
    read();
  } catch (const Error& e) {
    return e.what();
  }
  return "<no error>";
}

TEST(ByteCursor, WriterAndReaderAgreeOnEveryKind) {
  Uuid id{};
  for (size_t i = 0; i < id.size(); ++i) id[i] = static_cast<uint8_t>(0xA0 + i);
  ByteWriter w;
  w.u8(0x01);
  w.u16(0x0302);
  w.u32(0x07060504);
  w.u64(0x0F0E0D0C0B0A0908);
  w.i32(-2);
  w.f64(-0.0);
  w.identity(id);
  w.text("ab");
  const std::vector<uint8_t> bytes = w.take();
  // The four unsigned fields take 1 + 2 + 4 + 8 = 15 bytes, and their values are chosen so that
  // little-endian order yields 1 to 15 in sequence.
  const std::vector<uint8_t> head(bytes.begin(), bytes.begin() + 15);
  EXPECT_EQ(head, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));

  ByteReader r(bytes, kTruncated);
  EXPECT_EQ(r.u8(), 0x01);
  EXPECT_EQ(r.u16(), 0x0302);
  EXPECT_EQ(r.u32(), 0x07060504u);
  EXPECT_EQ(r.u64(), 0x0F0E0D0C0B0A0908u);
  EXPECT_EQ(r.i32(), -2);
  const double zero = r.f64();
  // -0.0 == 0.0 holds, so the sign bit has to be checked separately.
  EXPECT_TRUE(zero == 0.0 && std::signbit(zero));
  EXPECT_EQ(r.identity(), id);
  EXPECT_EQ(r.text(2), "ab");
  EXPECT_TRUE(r.atEnd());
  EXPECT_EQ(failure([&] { r.u8(); }), kTruncated);
}

TEST(ByteCursor, ReadsPastTheEndAndOversizedCountsFailWithTheFormatsMessage) {
  const std::vector<uint8_t> three{1, 2, 3};
  EXPECT_EQ(failure([&] { ByteReader(three, kTruncated).u32(); }), kTruncated);
  EXPECT_EQ(failure([&] { ByteReader(three, kTruncated).bytes(4); }), kTruncated);
  // A count is checked against the bytes left, before anything is reserved for it.
  EXPECT_EQ(failure([&] { ByteReader(three, kTruncated).count(1, 4); }), kTruncated);
  // This count times 8 does not fit in 64 bits, and it must still be refused.
  EXPECT_EQ(failure([&] {
              ByteReader(three, kTruncated).count(std::numeric_limits<uint64_t>::max(), 8);
            }),
            kTruncated);
  ByteReader r(three, kTruncated);
  // 3 items of 1 byte and 1 item of 3 bytes both fit the three bytes exactly. Checking a count
  // consumes nothing, so the position stays 0.
  EXPECT_EQ(r.count(3, 1), 3u);
  EXPECT_EQ(r.count(1, 3), 1u);
  EXPECT_EQ(r.position(), 0u);
}

TEST(ByteCursor, RunsFilledInPlaceMatchTheFieldByFieldForm) {
  const std::vector<double> values{-0.0, 1.5, -1e300, std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::denorm_min()};
  // The leading byte puts the doubles at offset 1, so the run is neither at the start of the
  // buffer nor at a multiple of 8.
  std::vector<uint8_t> fieldBytes{7};
  ByteWriter fields(fieldBytes);
  for (double v : values) fields.f64(v);
  std::vector<uint8_t> runBytes{7};
  ByteWriter run(runBytes);
  const auto area = run.extend(8 * values.size());
  ASSERT_EQ(area.size(), 8 * values.size());
  for (size_t i = 0; i < values.size(); ++i) ByteWriter::storeF64(area.data() + 8 * i, values[i]);
  EXPECT_EQ(runBytes, fieldBytes);

  ByteReader r(fieldBytes, kTruncated);
  r.skip(1);
  const uint8_t* at = r.bytes(8 * values.size()).data();
  for (size_t i = 0; i < values.size(); ++i) {
    // Bits are compared because NaN differs from itself and -0.0 equals 0.0 as doubles.
    EXPECT_EQ(std::bit_cast<uint64_t>(ByteReader::loadF64(at + 8 * i)),
              std::bit_cast<uint64_t>(values[i]));
  }
}

TEST(ByteCursor, PatchOverwritesAnEarlierValue) {
  std::vector<uint8_t> out{9};
  ByteWriter w(out);
  w.u32(0);
  // The offset counts from the start of the vector, including the 9 that was there before the
  // writer.
  w.patchU32(1, 0x04030201);
  EXPECT_EQ(out, (std::vector<uint8_t>{9, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace quillary::desktop
