#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "desktop/serial_executor.h"
#include "text/rich_text.h"
#include "vexa/binary_messenger.h"
#include "vexa/encodable_value.h"
#include "vexa/method_channel.h"
#include "vexa_windows/command_completion.h"
#include "vexa_windows/job_budget.h"
#include "vexa_windows/messenger_lifetime.h"

class QWidget;

namespace quillary::windows {
class ImagePicker;
}

namespace quillary::vexa_windows {

class PlatformReplies;

inline constexpr uint64_t kEditorWorkerCapacity = 64;

// The engine's side of one reader view, or of one headless annotation session (no window): its
// command channel "quillary/editor/<id>", its serial worker and the state that its commands
// share. Always held by a shared pointer; jobs and the channel handler hold weak references
// only, so the last owner is the plug-in's table and the editor dies on the platform thread,
// after `shutdown` has joined its worker.
class Editor : public std::enable_shared_from_this<Editor> {
 public:
  // Platform thread. Errors of the channel or the worker propagate.
  Editor(int64_t id, std::string applicationId, vexa::BinaryMessenger* messenger,
         PlatformReplies& replies, std::shared_ptr<JobBudget> budget, QWidget* window,
         std::shared_ptr<MessengerLifetime> lifetime);
  ~Editor();
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  // Installs the channel's handler; the editor must already be held by a shared pointer
  // (std::bad_weak_ptr otherwise).
  void bind();
  // Ends the editor once: the channel goes, the worker runs what was queued and the cleanup,
  // and is joined. Failures only reach the debug output.
  void shutdown() noexcept;

  const std::string& applicationId() const { return applicationId_; }
  QWidget* window() const { return window_; }
  SessionState sessionState() const { return sessionState_; }
  bool isShutDown() const { return shutDown_; }
  uint64_t sessionEpoch() const { return sessionEpoch_.load(); }
  uint64_t searchEpoch() const { return searchEpoch_.load(); }

  desktop::SerialExecutor& executorForTesting() { return executor_; }

 private:
  void handle(const vexa::MethodCall& call, const std::shared_ptr<vexa::MethodResult>& result);
  // The executor's final task: what the editor holds on its worker goes there.
  void cleanUpOnWorker();

  std::string applicationId_;
  PlatformReplies* replies_;
  std::shared_ptr<JobBudget> budget_;
  QWidget* window_;
  std::shared_ptr<windows::ImagePicker> imagePicker_;
  std::shared_ptr<MessengerLifetime> lifetime_;
  std::unique_ptr<vexa::MethodChannel> channel_;
  desktop::SerialExecutor executor_;
  std::shared_ptr<SourceTicket> sourceTicket_;
  SessionState sessionState_ = SessionState::none;
  bool shutDown_ = false;
  std::atomic<uint64_t> sessionEpoch_{0};
  std::atomic<bool> accessSuspensionRequested_{false};
  bool accessSuspended_ = false;
  vexa::EncodableValue lastState_;
  uint64_t currentPage_ = 1;
  std::string watermarkLabel_;
  std::optional<text::TextStyle> textStyleCache_;
  uint64_t textStyleGeneration_ = 0;
  std::atomic<uint64_t> searchEpoch_{0};
};

}  // namespace quillary::vexa_windows
