/*
 * Runs an admitted command on the worker and carries its outcome back to the platform thread. The
 * worker side applies the requested access suspension, executes the command, encodes the editor
 * state and posts a completion; the platform side then updates its own flags, pushes the state and
 * answers the caller. A finished background save takes a longer path: writer thread, platform
 * thread, worker, and back to the platform thread with a fresh state. The session epoch, compared
 * on both sides, keeps results of an earlier session from being shown as current.
 */
#include "vexa_windows/editor_jobs.h"

#include "desktop/debug_output.h"
#include "desktop/error.h"
#include "document/desktop_document.h"
#include "document/desktop_gestures.h"
#include "document/desktop_session.h"
#include "vexa_windows/editor.h"
#include "vexa_windows/platform_replies.h"
#include "windows/image_import.h"

namespace quillary::vexa_windows {

// The locked pointer keeps the editor alive for the whole run; when the editor is already gone,
// the job ends without touching anything.
void CommandJob::operator()() {
  std::shared_ptr<Editor> target = editor.lock();
  if (target) target->runCommandJob(*this);
}

// Copies the atomic request flag into the session on the worker. Suspending also drops gestures
// and the paragraph cache; resuming restores neither.
void Editor::applyAccessSuspension() {
  if (!session_ || !session_->isOpen()) return;
  const bool suspend = accessSuspensionRequested_.load();
  session_->setAccessSuspended(suspend);
  if (suspend) {
    gestures_->clear();
    releaseParagraphCache();
  }
}

void Editor::runCommandJob(CommandJob& job) {
  auto completion = std::make_shared<CommandCompletion>();
  completion->editor = job.editor;
  completion->result = job.result;
  completion->epoch = job.epoch;
  completion->kind = job.kind;
  try {
    applyAccessSuspension();
    // A job admitted at epoch 4 fails here if the epoch has since become 5. Open and close are
    // exempt, so they still run after a change.
    if (!job.kind.isOpen && !job.kind.isClose && sessionEpoch_.load() != job.epoch) {
      throw Error("Document authorization changed before command");
    }
    if (job.name == "chooseImage") {
      // Checked again on the worker, because the session may have closed, been suspended or become
      // a preview since the job was admitted.
      const bool authorized = sessionOpen() && !session_->accessSuspended() &&
                              !session_->readOnlyPreview() && job.imagePath.has_value();
      if (!authorized) throw Error("Image selection is no longer authorized");
      completion->reply = vexa::EncodableValue(windows::readSelectedImageFile(*job.imagePath));
    } else if (job.name == "pasteSelection") {
      completion->reply = pasteSelection(job);
    } else {
      completion->reply = command(job.name, job.argument);
    }
  } catch (const std::exception& error) {
    completion->failed = true;
    completion->errorText = error.what();
    completion->reply = vexa::EncodableValue();
  }
  // The state is encoded after a failed command too. Suspension is applied a second time so that a
  // request made while the command ran is already reflected in it.
  try {
    applyAccessSuspension();
    if (sessionOpen()) session_->settleBackgroundSave();
    completion->state = encodeState();
  } catch (const std::exception& error) {
    // The reply cannot stand without the state it leaves; the command fails with the reason.
    if (!completion->failed) {
      // Reached only if the command itself succeeded; an earlier failure keeps its own error text.
      completion->failed = true;
      completion->errorText = error.what();
      completion->reply = vexa::EncodableValue();
    }
  }
  completion->documentOpen = sessionOpen();
  completion->documentSuspended = completion->documentOpen && session_->accessSuspended();
  completion->storageOpen = storage_ != nullptr;
  // The editor takes over the source ticket only after a successful open and holds it until
  // closeSession resets it.
  if (job.kind.isOpen && completion->documentOpen && !completion->failed) {
    sourceTicket_ = std::move(job.sourceTicket);
  }
  // The budget share goes back with the completion, once the call is answered.
  completion->ticket = std::move(job.ticket);
  job.result.reset();
  try {
    replies_->post([completion] { complete(*completion); });
  } catch (...) {
    desktop::debugLine("Quillary reply dispatch failed");
  }
}

std::function<void()> Editor::backgroundSaveListener() {
  std::weak_ptr<Editor> weak = weak_from_this();
  PlatformReplies* replies = replies_;
  // The writer's thread never locks the editor: its last owner must not go there.
  return [weak, replies] {
    replies->post([weak] {
      if (std::shared_ptr<Editor> editor = weak.lock()) editor->settleBackgroundSave();
    });
  };
}

void Editor::settleBackgroundSave() {
  if (shutDown_) return;
  std::weak_ptr<Editor> weak = weak_from_this();
  try {
    executor_.submit([weak] {
      if (std::shared_ptr<Editor> editor = weak.lock()) editor->publishSettledSave();
    });
  } catch (...) {
    // A busy or closing worker: the next command's state carries the outcome.
  }
}

void Editor::publishSettledSave() {
  // Runs on the worker. When settling reports false, there is nothing to push.
  if (!sessionOpen() || !session_->settleBackgroundSave()) return;
  auto state = std::make_shared<vexa::EncodableValue>();
  try {
    *state = encodeState();
  } catch (...) {
    return;
  }
  // Captured with the state and compared again on the platform thread, so a session change in
  // between discards the push.
  const uint64_t epoch = sessionEpoch_.load();
  std::weak_ptr<Editor> weak = weak_from_this();
  try {
    replies_->post([weak, state, epoch] {
      std::shared_ptr<Editor> editor = weak.lock();
      if (!editor || editor->shutDown_ || editor->sessionEpoch_.load() != epoch) return;
      // The platform thread may have suspended access after the worker encoded this state, so the
      // map is rewritten before it is stored or pushed.
      if (auto* map = std::get_if<vexa::EncodableMap>(state.get())) {
        if (editor->accessSuspended_) rewriteSuspendedState(*map);
      }
      editor->lastState_ = std::move(*state);
      editor->pushState(editor->lastState_);
    });
  } catch (...) {
    desktop::debugLine("Quillary state push dispatch failed");
  }
}

void Editor::complete(CommandCompletion& completion) {
  std::shared_ptr<Editor> editor = completion.editor.lock();
  if (!editor || editor->shutDown_) return;
  // Done before the epoch check, so that even a stale completion moves the session state forward.
  editor->sessionState_ = sessionStateAfter(editor->sessionState_, completion.kind,
                                            completion.documentOpen, completion.storageOpen);
  if (completion.kind.isClose || completion.kind.isOpen) {
    editor->lastCloseFailed_ =
        completion.kind.isClose && completion.failed && completion.documentOpen;
  }
  // Close is exempt and is answered normally. An open finished under an old epoch is answered as a
  // session change, and its state is not pushed.
  if (!completion.kind.isClose && editor->sessionEpoch_.load() != completion.epoch) {
    answerSessionChanged(*completion.result);
    return;
  }
  if ((completion.kind.isOpen || completion.kind.isAccessSuspension) && !completion.failed) {
    editor->accessSuspended_ = completion.documentSuspended;
  } else if ((completion.kind.isOpen || completion.kind.isClose) && !completion.documentOpen) {
    // No document is left to hold back; a kept gate would refuse the next preparation for
    // good, since only a successful open could clear it.
    editor->accessSuspended_ = false;
  }
  if (auto* map = std::get_if<vexa::EncodableMap>(&completion.state)) {
    if (editor->accessSuspended_) rewriteSuspendedState(*map);
  }
  if (!completion.state.IsNull()) {
    editor->lastState_ = std::move(completion.state);
    editor->pushState(editor->lastState_);
  }
  // If no state could be encoded, lastState_ is still the one from an earlier completion or push.
  answerCompletedCommand(*completion.result, completion.failed, std::move(completion.reply),
                         editor->lastState_, completion.errorText);
}

}  // namespace quillary::vexa_windows
