/*
 * Pins down the byte format of the startup record and what the decoder refuses. Records are
 * encoded, then compared with fixed offsets or handed back to the decoder, which returns an empty
 * optional for input it rejects. SampleRecord supplies a valid starting point, so a test that
 * alters one thing knows what caused the outcome. Checksums and stage names are compared with
 * literals.
 */
#include "runner/startup_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace talvo::runner {
namespace {

// A record that decodes as valid, which the altered cases depend on. `flag` is not assigned, so it
// keeps the struct's own initial value.
WindowsStartupRecord SampleRecord() {
  WindowsStartupRecord r;
  r.startedAtMicros = 1765000000000000ull;
  r.stage = 7;
  r.state = 0;
  r.code = 0;
  r.versionMajor = 2;
  r.versionMinor = 2;
  r.versionPatch = 8;
  r.build = 59;
  return r;
}

TEST(StartupRecord, EncodesTheFixedLayoutLittleEndian) {
  WindowsStartupRecord r = SampleRecord();
  r.state = 3;
  r.code = 0xC0000005u;
  const StartupRecordBytes b = EncodeStartupRecord(r);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "VLAT");
  EXPECT_EQ(b[4], 1);
  // The OR is zero only when all three bytes are, so one check covers the gap between version and
  // timestamp.
  EXPECT_EQ(b[5] | b[6] | b[7], 0);
  uint64_t micros = 0;
  // Going from b[15] down to b[8] shifts the most significant byte in first, which undoes
  // little-endian storage.
  for (int i = 7; i >= 0; --i) micros = (micros << 8) | b[8 + i];
  EXPECT_EQ(micros, r.startedAtMicros);
  EXPECT_EQ(b[16], 7);
  EXPECT_EQ(b[20], 3);
  // For 0xC0000005 the low byte 0x05 comes first, at offset 24, and the high byte 0xC0 last, at
  // 27.
  EXPECT_EQ(b[24], 0x05);
  EXPECT_EQ(b[27], 0xC0);
  EXPECT_EQ(b[28], 2);
  EXPECT_EQ(b[36], 8);
  EXPECT_EQ(b[40], 59);
  EXPECT_EQ(b[44], 0);
  // FNV-1a over the first 48 bytes, stored little-endian.
  uint32_t hash = 0x811C9DC5u;
  for (int i = 0; i < 48; ++i) hash = (hash ^ b[i]) * 16777619u;
  EXPECT_EQ(b[48] | (b[49] << 8) | (b[50] << 16) | (static_cast<uint32_t>(b[51]) << 24), hash);
  EXPECT_EQ(DecodeStartupRecord(b.data(), b.size()), r);
}

TEST(StartupRecord, ChecksumMatchesKnownFnv1aValues) {
  // With length 0 the null pointer must not be read, and the result is the bare starting value.
  EXPECT_EQ(StartupRecordChecksum(nullptr, 0), 0x811C9DC5u);
  const uint8_t a[] = {'a'};
  EXPECT_EQ(StartupRecordChecksum(a, 1), 0xE40C292Cu);
  const uint8_t foobar[] = {'f', 'o', 'o', 'b', 'a', 'r'};
  EXPECT_EQ(StartupRecordChecksum(foobar, 6), 0xBF9CF968u);
}

struct FieldCase {
  const char* name;
  // Alters a fresh sample in place; dependent fields change together, such as state 3 and its
  // code.
  std::function<void(WindowsStartupRecord&)> change;
  bool valid;
};

TEST(StartupRecord, ValidityRulesForEveryField) {
  const std::vector<FieldCase> cases = {
      {"earliest time", [](auto& r) { r.startedAtMicros = 946684800000000ull; }, true},
      {"latest time", [](auto& r) { r.startedAtMicros = 7258118400000000ull; }, true},
      {"before 2000", [](auto& r) { r.startedAtMicros = 946684799999999ull; }, false},
      {"after 2200", [](auto& r) { r.startedAtMicros = 7258118400000001ull; }, false},
      {"stage 13", [](auto& r) { r.stage = 13; }, true},
      {"stage 14", [](auto& r) { r.stage = 14; }, false},
      {"state 4", [](auto& r) { r.state = 4; }, true},
      {"state 5", [](auto& r) { r.state = 5; }, false},
      {"exception with code", [](auto& r) { r.state = 3, r.code = 1; }, true},
      {"exception without code", [](auto& r) { r.state = 3, r.code = 0; }, false},
      {"failed without code", [](auto& r) { r.state = 4, r.code = 0; }, true},
      {"major 9999", [](auto& r) { r.versionMajor = 9999; }, true},
      {"major 10000", [](auto& r) { r.versionMajor = 10000; }, false},
      {"minor 10000", [](auto& r) { r.versionMinor = 10000; }, false},
      {"patch 10000", [](auto& r) { r.versionPatch = 10000; }, false},
      {"build 2^31-1", [](auto& r) { r.build = 2147483647u; }, true},
      {"build 2^31", [](auto& r) { r.build = 2147483648u; }, false},
      {"flag 1", [](auto& r) { r.flag = 1; }, true},
      {"flag 2", [](auto& r) { r.flag = 2; }, false},
  };
  for (const FieldCase& c : cases) {
    WindowsStartupRecord r = SampleRecord();
    c.change(r);
    const StartupRecordBytes bytes = EncodeStartupRecord(r);
    // Encoding does not report bad values, so the refusal shows only here. State 3 with code 0 is
    // refused, while state 4 with code 0 passes.
    EXPECT_EQ(DecodeStartupRecord(bytes.data(), bytes.size()).has_value(), c.valid) << c.name;
  }
}

TEST(StartupRecord, RefusesDamagedBytes) {
  const StartupRecordBytes good = EncodeStartupRecord(SampleRecord());
  ASSERT_TRUE(DecodeStartupRecord(good.data(), good.size()));
  // Flips one bit per round, checksum bytes included. Bit 13, for example, is byte 1 with mask
  // 0x20.
  for (size_t bit = 0; bit < good.size() * 8; ++bit) {
    StartupRecordBytes damaged = good;
    damaged[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    EXPECT_FALSE(DecodeStartupRecord(damaged.data(), damaged.size())) << "bit " << bit;
  }
  std::vector<uint8_t> longer(good.begin(), good.end());
  longer.push_back(0);
  EXPECT_FALSE(DecodeStartupRecord(longer.data(), longer.size()));
  EXPECT_FALSE(DecodeStartupRecord(good.data(), good.size() - 1));
  // The pointer has to be checked as well as the length, before the first byte is read.
  EXPECT_FALSE(DecodeStartupRecord(nullptr, 52));

  // A version other than 1 with a correct checksum is still foreign.
  StartupRecordBytes foreign = good;
  foreign[4] = 2;
  // Without a fresh checksum the record would be refused as damaged and the version check would go
  // untested.
  const uint32_t sum = StartupRecordChecksum(foreign.data(), 48);
  for (int i = 0; i < 4; ++i) foreign[48 + i] = static_cast<uint8_t>(sum >> (8 * i));
  EXPECT_FALSE(DecodeStartupRecord(foreign.data(), foreign.size()));
}

TEST(StartupRecord, StageWireNamesAreSnakeCase) {
  EXPECT_STREQ(StartupStageWireName(0), "runner_started");
  EXPECT_STREQ(StartupStageWireName(3), "app_entered");
  EXPECT_STREQ(StartupStageWireName(4), "monitoring_initialized");
  EXPECT_STREQ(StartupStageWireName(12), "first_frame");
  EXPECT_STREQ(StartupStageWireName(13), "foreground");
  // 14 is one past the last stage, the same limit that decoding applies.
  EXPECT_EQ(StartupStageWireName(14), nullptr);
}

}  // namespace
}  // namespace talvo::runner
