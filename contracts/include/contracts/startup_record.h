#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// The 52-byte startup record that Talvo's journal writes and app reads back, and the list of
// start-up stages both name.
namespace talvo::contracts {

inline constexpr size_t kStartupRecordSize = 52;
using StartupRecordBytes = std::array<uint8_t, kStartupRecordSize>;

enum class StartupState : uint32_t {
  Starting = 0,
  Ready = 1,
  CleanExit = 2,
  NativeException = 3,
  Failed = 4,
};

// Indexes of the shared list of start-up stages.
enum class StartupStage : uint32_t {
  runnerStarted = 0,
  engineCreated = 1,
  pluginsRegistered = 2,
  appEntered = 3,
  monitoringInitialized = 4,
  backendEnvironment = 5,
  firebaseCore = 6,
  localStorage = 7,
  webEnvironment = 8,
  capabilities = 9,
  runtimeCheck = 10,
  launchUi = 11,
  firstFrame = 12,
  foreground = 13,
};
inline constexpr uint32_t kStartupStageCount = 14;

// Wire name of a stage (snake case), nullptr outside the list.
const char* StartupStageWireName(uint32_t stage);

struct WindowsStartupRecord {
  uint64_t startedAtMicros = 0;
  uint32_t stage = 0;
  uint32_t state = 0;
  uint32_t code = 0;
  uint32_t versionMajor = 0;
  uint32_t versionMinor = 0;
  uint32_t versionPatch = 0;
  uint32_t build = 0;
  uint32_t flag = 0;

  bool operator==(const WindowsStartupRecord&) const = default;
};

inline constexpr uint64_t kEarliestStartMicros = 946684800000000ull;  // 2000-01-01
inline constexpr uint64_t kLatestStartMicros = 7258118400000000ull;   // 2200-01-01

// All three are pure arithmetic over caller storage, so the fatal-signal handler may call them.
uint32_t StartupRecordChecksum(const uint8_t* bytes, size_t size) noexcept;
void EncodeStartupRecord(const WindowsStartupRecord& record, uint8_t* out) noexcept;
bool IsValidStartupRecord(const WindowsStartupRecord& record) noexcept;

StartupRecordBytes EncodeStartupRecord(const WindowsStartupRecord& record) noexcept;
// Absent unless the bytes are exactly one valid record.
std::optional<WindowsStartupRecord> DecodeStartupRecord(const uint8_t* bytes, size_t size) noexcept;

}  // namespace talvo::contracts
