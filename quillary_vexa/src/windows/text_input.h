#pragma once

#include "controller/native_command.h"
#include "utils/change_notifier.h"
#include "utils/shared_task.h"
#include "windows/text_input_service.h"
#include "windows/text_input_value.h"

#include "vexa/encodable_value.h"

#include <QCoro/QCoroTask>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillary_vexa {

// The text checks every value and edit of text input passes.
namespace text_input_checks {

inline constexpr int64_t kMaxTextBytes = 1048576;

// UTF-8 length of `text`; throws talvo::FormatException for a broken surrogate, a control
// character other than tab and line feed, or more than the document's limit.
int64_t textBytes(const QString& text);
// `start`..`end` within `text` on scalar boundaries; throws talvo::FormatException.
void range(const QString& text, int start, int end);
void value(const WindowsTextEditingValue& value);

}  // namespace text_input_checks

// The text input client of the text box under edit: checks the platform's deltas, queues them
// as batches and streams the batches in order to the engine, each acknowledged by the engine's
// new draft generation and selection before the next goes out.
class WindowsTextInputSession : public talvo::ChangeNotifier,
                                public WindowsTextInputClient,
                                public std::enable_shared_from_this<WindowsTextInputSession> {
 public:
  static constexpr int kMaxDeltas = 64;
  static constexpr int kMaxBatches = 64;
  static constexpr int64_t kMaxQueuedBytes = 8388608;
  static constexpr int64_t kMaxInsertedBytes = 1048576;

  using ActionCallback = std::function<void(WindowsTextInputAction)>;
  using FailureCallback = std::function<void(std::exception_ptr)>;

  // Throws talvo::FormatException "Invalid native draft generation" or a value check's error.
  static std::shared_ptr<WindowsTextInputSession> create(
      QuillaryNativeCommand nativeCommand, int64_t generation, WindowsTextEditingValue value,
      ActionCallback onAction, FailureCallback onFailure,
      WindowsTextInputService& platform = WindowsTextInputService::instance());
  ~WindowsTextInputSession() override;

  // Platform client.
  std::optional<WindowsTextEditingValue> currentTextEditingValue() const override;
  void updateEditingValueWithDeltas(const std::vector<WindowsTextDelta>& deltas) override;
  void updateEditingValue(const WindowsTextEditingValue& value) override;
  void performAction(WindowsTextInputAction action) override;
  void connectionClosed() override;

  // Local editing; errors reach the caller and leave the local value unchanged.
  void acceptDeltas(const std::vector<WindowsTextDelta>& deltas);
  void replaceSelection(const QString& text);
  void select(int base, int extent);
  // The draft's own history of typing (the engine's undo waits for the draft to be finished):
  // a run of typed characters up to a space is one step, a run of deletions another. False
  // when there is nothing to step back or forward to; errors as for local editing.
  bool undoTyping();
  bool redoTyping();
  bool canUndoTyping() const { return !undo_.empty(); }
  bool canRedoTyping() const { return !redo_.empty(); }

  void attach();
  void detach();
  void pause();
  void resume();
  bool attached() const;
  // Throws talvo::FormatException "Invalid desktop native input geometry".
  void setGeometry(const QRectF& caret, const std::optional<QRectF>& composing, QSizeF size,
                   const QTransform& transform);

  bool busy() const { return !queue_.empty() || flush_.has_value(); }
  bool composing() const;
  QCoro::Task<void> quiesce();

  void adoptNative(int64_t generation, const WindowsTextEditingValue& value);
  void reconcile(int64_t generation, const WindowsTextEditingValue& value);

  void transferToClose(QuillaryNativeCommand closeCommand);
  void invalidate();
  void dispose();

  int64_t generation() const { return generation_; }
  int64_t localRevision() const { return localRevision_; }
  const WindowsTextEditingValue& localValue() const { return local_; }
  const WindowsTextEditingValue& acknowledgedValue() const { return acknowledged_; }
  std::exception_ptr failure() const { return failure_; }
  bool closed() const { return closed_; }
  bool paused() const { return paused_; }
  int queuedBatches() const { return int(queue_.size()); }
  int64_t queuedBytes() const { return queuedBytes_; }
  std::shared_ptr<WindowsTextInputConnection> connection() const { return connection_; }

 private:
  // One change of the text: `removed` at `start` became `inserted`, with the selections
  // before and after it.
  struct TypingStep {
    int start = 0;
    QString removed;
    QString inserted;
    int baseBefore = 0, extentBefore = 0;
    int baseAfter = 0, extentAfter = 0;
    bool open = true;  // later typing may still join it
  };

  struct Batch {
    WindowsTextEditingValue before;
    WindowsTextEditingValue after;
    vexa::EncodableList edits;
    int64_t inserted = 0;  // UTF-8 bytes of the edits' texts
    int64_t cost = 0;
  };

  WindowsTextInputSession(QuillaryNativeCommand nativeCommand, int64_t generation,
                          WindowsTextEditingValue value, ActionCallback onAction,
                          FailureCallback onFailure, WindowsTextInputService& platform);

  void record(const WindowsTextEditingValue& before, const WindowsTextEditingValue& after,
              bool joinable);
  void remember(const WindowsTextEditingValue& next);
  bool replay(bool undo);
  void forgetTyping();
  void kick();
  static QCoro::Task<void> runFlush(std::shared_ptr<WindowsTextInputSession> self, int64_t epoch,
                                    talvo::Completer<void> done);
  QCoro::Task<void> drain(int64_t epoch);
  void closeConnection();
  void showLocal();
  void resetPlatform();

  QuillaryNativeCommand nativeCommand_;
  FailureCallback onFailure_;
  ActionCallback onAction_;
  WindowsTextInputService& platform_;
  int64_t generation_ = 0;
  int64_t epoch_ = 0;
  int64_t queuedBytes_ = 0;
  int64_t localRevision_ = 0;
  WindowsTextEditingValue acknowledged_;
  WindowsTextEditingValue local_;
  std::deque<Batch> queue_;
  std::deque<TypingStep> undo_;
  std::vector<TypingStep> redo_;
  int64_t historyChars_ = 0;
  bool replaying_ = false;
  std::optional<talvo::SharedTask<void>> flush_;
  std::optional<talvo::Completer<void>> flushDone_;
  std::shared_ptr<WindowsTextInputConnection> connection_;
  std::exception_ptr failure_;
  bool closed_ = false;
  bool paused_ = false;
  bool reattach_ = false;
};

// The message of a recorded failure, for the "needs retry" texts.
QString windowsFailureText(const std::exception_ptr& failure);

}  // namespace quillary_vexa
