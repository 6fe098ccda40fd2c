#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "runner/startup_record.h"

namespace talvo::runner {

// Process-wide journal of how far the current run got, kept in
// $XDG_DATA_HOME/Talvo/Diagnostics. Every update rewrites and flushes the whole record so
// the file holds the latest stage even when the process dies right after. When the journal
// cannot be opened every update changes only memory.
class StartupJournal {
 public:
  StartupJournal() = delete;

  static void Open();
  static void SetStage(uint32_t stage);
  static void MarkReady();
  static void MarkCleanExit();
  static void MarkFailed(uint32_t error);
  // Notes when the main window was first painted on screen, once per run, in
  // kStartupTimesFile beside the record (not synced: it times a start, it proves nothing).
  static void MarkFirstPaint();
  static std::optional<StartupRecordBytes> PreviousRecord();
  static void AcknowledgePrevious(const StartupRecordBytes& bytes);

  // Writes the run's record with state NativeException and `code` to native-exception.bin,
  // once per run. Async-signal-safe: atomics, pwrite, ftruncate and fsync only.
  static void OnUnhandledException(uint32_t code) noexcept;

  // Whether this process holds the journal files.
  static bool IsOpen();
};

inline constexpr const char* kCurrentStartupFile = "current-startup.bin";
inline constexpr const char* kNativeExceptionFile = "native-exception.bin";
inline constexpr const char* kPreviousStartupFile = "previous-startup.bin";
inline constexpr const char* kPreviousStartupStagingFile = "previous-startup.bin.tmp";
// Text, one "name micros" line each (CLOCK_REALTIME): "started_at_us" (the record's start,
// which ties the file to its run) and "first_paint_us".
inline constexpr const char* kStartupTimesFile = "current-startup-times.txt";

// The local application data folder: $XDG_DATA_HOME, else $HOME/.local/share. Absent when
// neither gives an absolute path.
std::optional<std::string> LocalAppDataFolder();

}  // namespace talvo::runner
