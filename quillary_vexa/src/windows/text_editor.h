#pragma once

#include "controller/native_command.h"
#include "utils/change_notifier.h"
#include "utils/listener_list.h"
#include "utils/shared_task.h"
#include "windows/text_draft.h"
#include "windows/text_input.h"

#include "vexa/encodable_value.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace quillary_vexa {

class WindowsTextFonts;
struct WindowsChecklistTarget;

// The app's side of the engine's text draft for one page view: it follows the engine state,
// reads the draft whenever the engine's draft generation moves, owns the input session that
// streams typing, and runs formatting and structure commands only once all typing is
// acknowledged. An authorization epoch and the draft generation stop late replies.
class WindowsTextEditor : public talvo::ChangeNotifier,
                          public std::enable_shared_from_this<WindowsTextEditor> {
 public:
  static std::shared_ptr<WindowsTextEditor> create(QuillaryNativeCommand nativeCommand,
                                                   std::shared_ptr<WindowsTextFonts> fonts);
  ~WindowsTextEditor() override;

  void syncState(const vexa::EncodableValue& state);
  // The engine's state after the command, or none when `expectedGeneration` is no longer the
  // input's generation.
  QCoro::Task<std::optional<vexa::EncodableValue>> mutate(
      std::string command, vexa::EncodableMap arguments,
      std::optional<int64_t> expectedGeneration = std::nullopt);
  // The view opens a draft ("textBox", "editSelectedText") between these two; keys typed
  // meanwhile belong to the draft that opens.
  void openingStarted();
  void openingEnded();
  QCoro::Task<bool> toggleChecklist(std::shared_ptr<WindowsTextDraft> draft,
                                    WindowsChecklistTarget target);
  QCoro::Task<void> quiesce();
  QCoro::Task<void> retry();
  void cachePublished(const QString& pageId, int64_t revision);
  void invalidate();
  // The session and its queue for the close path, which then sends through `closeCommand`.
  std::shared_ptr<WindowsTextInputSession> releaseForClose(QuillaryNativeCommand closeCommand);
  void dispose();

  // The one read of the draft in flight; a second call joins it.
  talvo::SharedTask<void> refresh(bool adoptMutation = false);

  const std::shared_ptr<WindowsTextDraft>& draft() const { return draft_; }
  const std::shared_ptr<WindowsTextInputSession>& session() const { return session_; }
  int64_t epoch() const { return epoch_; }
  std::optional<int64_t> draftGeneration() const { return draftGeneration_; }
  std::optional<int64_t> awaitedRevision() const { return awaitedRevision_; }
  bool editing() const { return editing_; }
  bool disposed() const { return disposed_; }
  bool mutating() const { return mutating_; }
  bool finishing() const { return finishing_; }
  // An editing command asked for and not yet done, from the call on (its wait for earlier
  // typing included), or a draft being opened: what is typed now comes after it.
  bool commandPending() const { return commandsAsked_ > 0; }
  bool opening() const { return opening_ > 0; }
  std::exception_ptr failure() const { return failure_; }
  const std::optional<std::string>& pendingAction() const { return pendingAction_; }

 private:
  WindowsTextEditor(QuillaryNativeCommand nativeCommand, std::shared_ptr<WindowsTextFonts> fonts);

  static QCoro::Task<void> runRefresh(std::shared_ptr<WindowsTextEditor> self, int64_t epoch,
                                      bool adoptMutation, talvo::Completer<void> done);
  static QCoro::Task<void> runEnter(std::weak_ptr<WindowsTextEditor> editor);
  QCoro::Task<std::optional<vexa::EncodableValue>> runMutation(
      std::string command, vexa::EncodableMap arguments, std::optional<int64_t> expectedGeneration);
  QCoro::Task<void> read(int64_t epoch, bool adoptMutation);
  QCoro::Task<std::shared_ptr<WindowsTextDraft>> fetchDraft();
  void adoptDraft(std::shared_ptr<WindowsTextDraft> draft, bool adoptMutation);
  void startSession(const WindowsTextDraft& draft);
  void inputChanged();
  void fail(std::exception_ptr error);
  void releaseDraft();
  void releaseInput();

  QuillaryNativeCommand nativeCommand_;
  std::shared_ptr<WindowsTextFonts> fonts_;
  std::shared_ptr<WindowsTextDraft> draft_;
  std::shared_ptr<WindowsTextInputSession> session_;
  talvo::Subscription sessionListener_;
  int64_t epoch_ = 0;
  std::optional<int64_t> draftGeneration_;
  std::optional<int64_t> awaitedRevision_;
  std::optional<talvo::SharedTask<void>> refresh_;
  bool editing_ = false;
  bool disposed_ = false;
  bool mutating_ = false;
  bool finishing_ = false;
  int commandsAsked_ = 0;
  int opening_ = 0;
  std::exception_ptr failure_;
  std::optional<std::string> pendingAction_;
};

}  // namespace quillary_vexa
