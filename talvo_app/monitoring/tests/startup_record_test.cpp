/*
 * Pins the 52-byte startup record shared by the journal that writes it and the monitoring code
 * that reads it. One golden record is built by the test helper and by the runner's encoder, then
 * parsed into stage, kind, version, event id and tags. The other tests push single fields to their
 * limits, compare stage names on both sides and check which startup tags may leave. The helper
 * seals its bytes with a valid checksum, so a refused field is refused for its own value.
 */
#include "monitoring/windows_startup_record.h"

#include "monitoring/startup_stage.h"
#include "monitoring_test_support.h"
#include "runner/startup_record.h"

#include <gtest/gtest.h>

namespace talvo {
namespace {

using testing::recordBytes;
using testing::RecordFields;

// stage 7, native exception 0xC0000005, 2.2.8 build 59; sha256sum of these 52 bytes begins
// d82ed160729e0068aa595665733bba2e.
constexpr const char* kGoldenHex =
    "564c4154010000000000ceeeb54006000700000003000000050000c00200000002000000080000003b00000000"
    "000000ca948ba0";

// Three sources must agree byte for byte: the hex text, the test helper and the runner's encoder.
// If only one side changes the layout, this fails before a field is compared.
TEST(WindowsStartupRecordTest, ReadsTheJournalsBytes) {
  const QByteArray golden = QByteArray::fromHex(kGoldenHex);
  ASSERT_EQ(recordBytes(RecordFields{}), golden);
  runner::WindowsStartupRecord written;
  written.startedAtMicros = 1760000000000000ull;
  written.stage = 7;
  written.state = 3;
  written.code = 0xC0000005u;
  written.versionMajor = 2;
  written.versionMinor = 2;
  written.versionPatch = 8;
  written.build = 59;
  const runner::StartupRecordBytes runnerBytes = runner::EncodeStartupRecord(written);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(runnerBytes.data()), 52), golden);

  const auto record = WindowsStartupRecord::parse(golden);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->bytes(), golden);
  EXPECT_EQ(record->stage(), StartupStage::localStorage);
  EXPECT_EQ(record->kind(), "native_exception");
  EXPECT_EQ(record->version(), "2.2.8");
  EXPECT_EQ(record->build(), 59);
  EXPECT_FALSE(record->verification());
  EXPECT_EQ(record->exceptionCode(), "c0000005");
  EXPECT_EQ(record->eventId(), "d82ed160729e0068aa595665733bba2e");
  // The id depends on nothing but the bytes, so parsing the same record again, as a retry does,
  // gives the same event id.
  EXPECT_EQ(WindowsStartupRecord::parse(golden)->eventId(), record->eventId());
  EXPECT_EQ(record->tags(),
            (std::vector<std::pair<QString, QString>>{{"startup.kind", "native_exception"},
                                                      {"startup.stage", "local_storage"},
                                                      {"startup.code", "c0000005"},
                                                      {"startup.version", "2.2.8"},
                                                      {"startup.build", "59"}}));
}

// Both sides keep their own list of names, compared here by position. Index 14 is past the end and
// gives nothing, which is the same limit the parser applies to a stored stage.
TEST(WindowsStartupRecordTest, StageNamesAreTheJournals) {
  for (int i = 0; i < kStartupStageCount; ++i) {
    EXPECT_EQ(startupStageName(*startupStageAt(i)),
              QString::fromLatin1(runner::StartupStageWireName(static_cast<uint32_t>(i))));
  }
  EXPECT_FALSE(startupStageAt(14));
}

TEST(WindowsStartupRecordTest, RefusesEveryBrokenField) {
  const QByteArray good = recordBytes(RecordFields{});
  QByteArray shorter = good.left(51);
  QByteArray longer = good + QByteArray(1, '\0');
  EXPECT_FALSE(WindowsStartupRecord::parse(shorter));
  EXPECT_FALSE(WindowsStartupRecord::parse(longer));
  // Flips the lowest bit of each byte ahead of the checksum. Some results are still legal fields,
  // such as a code ending in 4 instead of 5, so only the checksum can catch those.
  for (int i = 0; i < 48; ++i) {
    QByteArray flipped = good;
    flipped[i] = static_cast<char>(flipped[i] ^ 0x01);
    EXPECT_FALSE(WindowsStartupRecord::parse(flipped)) << "byte " << i;
  }
  QByteArray badMagic = recordBytes(RecordFields{});
  badMagic[0] = 'X';
  // Re-sealed with a valid checksum so only the magic is wrong.
  badMagic = badMagic.left(48);
  // This is 32-bit FNV-1a: start value, XOR with the byte, multiply by the prime, with overflow
  // wrapping as unsigned arithmetic does.
  uint32_t hash = 0x811C9DC5u;
  // The cast to uint8_t matters where char is signed: a byte of 0x80 or more would otherwise be
  // sign-extended and disturb the upper bits of the hash.
  for (char c : badMagic) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  // The checksum is stored low byte first. Any other order would be refused for the checksum and
  // prove nothing about the magic.
  for (int i = 0; i < 4; ++i) badMagic.append(static_cast<char>((hash >> (8 * i)) & 0xFF));
  EXPECT_FALSE(WindowsStartupRecord::parse(badMagic));

  struct Case {
    const char* what;
    RecordFields fields;
    bool valid;
  };
  // Starts from the valid defaults and changes only what the case names, so a refusal has one
  // possible cause.
  const auto with = [](auto change) {
    RecordFields f;
    change(f);
    return f;
  };
  // Most limits come in pairs, one value on the edge and one just past it: 9999 and 10000 for
  // major, 2147483647 and 2147483648 for build, and a single microsecond at either end of the
  // start time. State 3 needs a non-zero code because it reports a native exception, while state 1
  // accepts zero.
  const Case cases[] = {
      {"version 2", with([](RecordFields& f) { f.version = 2; }), false},
      {"stage 13", with([](RecordFields& f) { f.stage = 13; }), true},
      {"stage 14", with([](RecordFields& f) { f.stage = 14; }), false},
      {"state 4", with([](RecordFields& f) { f.state = 4; }), true},
      {"state 5", with([](RecordFields& f) { f.state = 5; }), false},
      {"major 9999", with([](RecordFields& f) { f.major = 9999; }), true},
      {"major 10000", with([](RecordFields& f) { f.major = 10000; }), false},
      {"minor 10000", with([](RecordFields& f) { f.minor = 10000; }), false},
      {"patch 10000", with([](RecordFields& f) { f.patch = 10000; }), false},
      {"build 2147483647", with([](RecordFields& f) { f.build = 2147483647u; }), true},
      {"build 2147483648", with([](RecordFields& f) { f.build = 2147483648u; }), false},
      {"flag 1", with([](RecordFields& f) { f.flag = 1; }), true},
      {"flag 2", with([](RecordFields& f) { f.flag = 2; }), false},
      {"state 3 code 0", with([](RecordFields& f) { f.code = 0; }), false},
      {"state 1 code 0", with([](RecordFields& f) {
         f.state = 1;
         f.code = 0;
       }),
       true},
      {"earliest", with([](RecordFields& f) { f.startedAtMicros = 946684800000000; }), true},
      {"latest", with([](RecordFields& f) { f.startedAtMicros = 7258118400000000; }), true},
      {"before", with([](RecordFields& f) { f.startedAtMicros = 946684799999999; }), false},
      {"after", with([](RecordFields& f) { f.startedAtMicros = 7258118400000001; }), false},
      {"negative", with([](RecordFields& f) { f.startedAtMicros = -1; }), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WindowsStartupRecord::parse(recordBytes(c.fields)).has_value(), c.valid) << c.what;
  }
}

// The kind follows from the state alone, used here as the index into kinds. The default non-zero
// code stays in place for all five states, so a code is not refused outside state 3.
TEST(WindowsStartupRecordTest, KindsCodesAndVersions) {
  const char* kinds[] = {"startup_incomplete", "unclean_exit", "none", "native_exception",
                         "startup_failed"};
  for (uint32_t state = 0; state < 5; ++state) {
    RecordFields f;
    f.state = state;
    EXPECT_EQ(WindowsStartupRecord::parse(recordBytes(f))->kind(), kinds[state]);
  }
  RecordFields f;
  // Code 5 has to be padded to eight hex digits, the length the startup.code tag rule expects.
  f.code = 5;
  f.major = 10;
  f.minor = 0;
  f.patch = 123;
  f.build = 0;
  const auto record = WindowsStartupRecord::parse(recordBytes(f));
  EXPECT_EQ(record->exceptionCode(), "00000005");
  EXPECT_EQ(record->version(), "10.0.123");
  // Build is the last tag, and zero is written as "0" rather than left out.
  EXPECT_EQ(record->tags().back().second, "0");
}

// Values must match the form the record itself writes: snake_case stage names, eight lower-case
// hex digits, three version parts up to 9999 and a build within a signed 32-bit int. An unknown
// key under "startup." is refused, while a key outside that prefix passes because it is not this
// class's to judge.
TEST(WindowsStartupRecordTest, AllowsOnlyWellFormedStartupTags) {
  struct Case {
    const char* key;
    const char* value;
    bool allowed;
  };
  const Case cases[] = {
      {"startup.kind", "unclean_exit", true},  {"startup.kind", "crashed", false},
      {"startup.stage", "first_frame", true},  {"startup.stage", "firstFrame", false},
      {"startup.code", "c0000005", true},      {"startup.code", "C0000005", false},
      {"startup.code", "c000005", false},      {"startup.code", "c0000005\n", false},
      {"startup.version", "2.2.8", true},      {"startup.version", "9999.0.1", true},
      {"startup.version", "10000.0.1", false}, {"startup.version", "2.2", false},
      {"startup.build", "2147483647", true},   {"startup.build", "2147483648", false},
      {"startup.build", "12345678901", false}, {"startup.build", "-1", false},
      {"startup.other", "x", false},           {"reader.phase", "anything goes here", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    EXPECT_EQ(WindowsStartupRecord::allowsTag(QString::fromUtf8(c.key), QString::fromUtf8(c.value)),
              c.allowed);
  }
}

}  // namespace
}  // namespace talvo
