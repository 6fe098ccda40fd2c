#pragma once

#include "utils/shared_task.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vexa {
class AppMessenger;
class AppMethodChannel;
}  // namespace vexa

namespace quillary_vexa {

class WindowsTextInputSession;

// One pending close of one engine editor. It stays in the process-wide table from the first
// close attempt until a close succeeds, so a later view retries it before it creates an editor.
struct WindowsCloseRecord {
  int64_t editorId = 0;
  std::shared_ptr<vexa::AppMethodChannel> channel;  // "quillary/editor/<id>"
  vexa::AppMessenger* messenger = nullptr;           // for "destroy" on "quillary/windows"
  // The text input client released by the view, still holding typed text the engine may lack.
  std::shared_ptr<WindowsTextInputSession> input;
  std::optional<talvo::SharedTask<void>> inFlight;
};

// The process-wide table of unfinished closes, in insertion order.
class WindowsRetainedClosures {
 public:
  static WindowsRetainedClosures& instance();

  std::shared_ptr<WindowsCloseRecord> find(int64_t editorId) const;
  // The record of `editorId`, inserted when absent; an existing record keeps its own fields.
  std::shared_ptr<WindowsCloseRecord> findOrInsert(int64_t editorId,
                                                   std::shared_ptr<vexa::AppMethodChannel> channel,
                                                   vexa::AppMessenger* messenger,
                                                   std::shared_ptr<WindowsTextInputSession> input);
  void remove(int64_t editorId);
  // The engine of `messenger` is gone: its closes can never finish and are dropped.
  void forget(const vexa::AppMessenger* messenger);
  std::vector<int64_t> editorIds() const;
  bool empty() const { return records_.empty(); }
  // Tests start from an empty table.
  void clear() { records_.clear(); }

 private:
  std::vector<std::shared_ptr<WindowsCloseRecord>> records_;
};

inline WindowsRetainedClosures& _windowsRetainedClosures() { return WindowsRetainedClosures::instance(); }

// Closes and destroys one engine editor: a pending text input is settled first (re-read from
// the engine's draft when it asks for a retry), then "close" on the editor channel and
// "destroy" on "quillary/windows". Closes of one editor are joined; a failure keeps the record
// (and its undisposed input) for a retry and reaches every caller.
talvo::SharedTask<void> _closeWindowsEditor(int64_t editorId,
                                             std::shared_ptr<vexa::AppMethodChannel> channel,
                                             vexa::AppMessenger* messenger,
                                             std::shared_ptr<WindowsTextInputSession> input = nullptr);

// Notes the engine keeps in memory after a close that could not store them (a full disk):
// "storeUnsaved" on "quillary/windows" asks it to store them again, first after kFirstRetry,
// then after twice the wait each time up to kLongestRetry, for as long as it keeps any. When a
// try stored some, the host's handler tells the student.
class WindowsUnsavedNotes {
 public:
  static constexpr std::chrono::milliseconds kFirstRetry{2000};
  static constexpr std::chrono::milliseconds kLongestRetry{60000};

  static WindowsUnsavedNotes& instance();
  void setStoredHandler(std::function<void()> handler) { stored_ = std::move(handler); }
  // An editor went after its close failed: the engine of `messenger` keeps its notes.
  void kept(vexa::AppMessenger* messenger);
  bool waiting() const { return messenger_ != nullptr; }
  // The engine of `messenger` is gone, and its notes with it: no retry asks it again.
  void forget(const vexa::AppMessenger* messenger);

 private:
  void schedule();
  QCoro::Task<void> ask();

  vexa::AppMessenger* messenger_ = nullptr;
  std::chrono::milliseconds wait_ = kFirstRetry;
  bool scheduled_ = false;
  // Moves whenever the messenger is replaced or forgotten: a retry or an answer of an
  // earlier one is void.
  uint64_t generation_ = 0;
  std::function<void()> stored_;
};

}  // namespace quillary_vexa
