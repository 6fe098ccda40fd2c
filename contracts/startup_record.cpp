/*
 * Turns a startup record into a fixed block of little-endian fields and back. Encoding writes a
 * magic, a format version and the fields at fixed offsets, then a checksum over those first 48
 * bytes into the last four. Decoding checks length, magic, version and checksum before it reads a
 * field, then applies the range rules, so a caller gets a whole valid record or nothing. Encoding
 * applies no range rules: an out-of-range record encodes, but does not decode.
 */
#include "contracts/startup_record.h"

#include <cstring>

namespace talvo::contracts {
namespace {

constexpr uint8_t kMagic[4] = {'V', 'L', 'A', 'T'};
constexpr uint32_t kRecordVersion = 1;
constexpr uint32_t kMaxVersionPart = 9999;
constexpr size_t kChecksummedBytes = 48;

// Shifting instead of copying memory gives the same byte order on every host: 0x0102 becomes 02 01
// 00 00.
void PutU32(uint8_t* p, uint32_t v) noexcept {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutU64(uint8_t* p, uint64_t v) noexcept {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetU32(const uint8_t* p) noexcept {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

uint64_t GetU64(const uint8_t* p) noexcept {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Indexed by stage number, so the order must follow StartupStage.
constexpr const char* kStageWireNames[kStartupStageCount] = {
    "runner_started",
    "engine_created",
    "plugins_registered",
    "app_entered",
    "monitoring_initialized",
    "backend_environment",
    "firebase_core",
    "local_storage",
    "web_environment",
    "capabilities",
    "runtime_check",
    "launch_ui",
    "first_frame",
    "foreground",
};

}  // namespace

const char* StartupStageWireName(uint32_t stage) {
  return stage < kStartupStageCount ? kStageWireNames[stage] : nullptr;
}

// 32-bit FNV-1a: each byte is XORed in before the multiplication, which wraps modulo 2^32. An
// empty input gives the starting value.
uint32_t StartupRecordChecksum(const uint8_t* bytes, size_t size) noexcept {
  uint32_t hash = 0x811C9DC5u;
  for (size_t i = 0; i < size; ++i) {
    hash ^= bytes[i];
    hash *= 16777619u;
  }
  return hash;
}

void EncodeStartupRecord(const WindowsStartupRecord& r, uint8_t* out) noexcept {
  std::memcpy(out, kMagic, 4);
  PutU32(out + 4, kRecordVersion);
  PutU64(out + 8, r.startedAtMicros);
  PutU32(out + 16, r.stage);
  PutU32(out + 20, r.state);
  PutU32(out + 24, r.code);
  PutU32(out + 28, r.versionMajor);
  PutU32(out + 32, r.versionMinor);
  PutU32(out + 36, r.versionPatch);
  PutU32(out + 40, r.build);
  PutU32(out + 44, r.flag);
  // Must come last, because it hashes the 48 bytes written above.
  PutU32(out + 48, StartupRecordChecksum(out, kChecksummedBytes));
}

StartupRecordBytes EncodeStartupRecord(const WindowsStartupRecord& record) noexcept {
  StartupRecordBytes bytes{};
  EncodeStartupRecord(record, bytes.data());
  return bytes;
}

// A native exception must carry a nonzero code, while the other states may have any code; build
// stops at 0x7FFFFFFF.
bool IsValidStartupRecord(const WindowsStartupRecord& r) noexcept {
  return r.startedAtMicros >= kEarliestStartMicros && r.startedAtMicros <= kLatestStartMicros &&
         r.stage < kStartupStageCount && r.state <= static_cast<uint32_t>(StartupState::Failed) &&
         !(r.state == static_cast<uint32_t>(StartupState::NativeException) && r.code == 0) &&
         r.versionMajor <= kMaxVersionPart && r.versionMinor <= kMaxVersionPart &&
         r.versionPatch <= kMaxVersionPart && r.build < 0x80000000u && r.flag <= 1;
}

std::optional<WindowsStartupRecord> DecodeStartupRecord(const uint8_t* bytes,
                                                        size_t size) noexcept {
  if (bytes == nullptr || size != kStartupRecordSize) return std::nullopt;
  if (std::memcmp(bytes, kMagic, 4) != 0 || GetU32(bytes + 4) != kRecordVersion) {
    return std::nullopt;
  }
  if (GetU32(bytes + 48) != StartupRecordChecksum(bytes, kChecksummedBytes)) return std::nullopt;
  WindowsStartupRecord r;
  r.startedAtMicros = GetU64(bytes + 8);
  r.stage = GetU32(bytes + 16);
  r.state = GetU32(bytes + 20);
  r.code = GetU32(bytes + 24);
  r.versionMajor = GetU32(bytes + 28);
  r.versionMinor = GetU32(bytes + 32);
  r.versionPatch = GetU32(bytes + 36);
  r.build = GetU32(bytes + 40);
  r.flag = GetU32(bytes + 44);
  if (!IsValidStartupRecord(r)) return std::nullopt;
  return r;
}

}  // namespace talvo::contracts
