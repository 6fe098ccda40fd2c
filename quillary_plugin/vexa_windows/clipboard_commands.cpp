/*
 * Splits copying, cutting and pasting of drawings between executor jobs, which work on the
 * document, and the GUI thread, which owns the clipboard. A copy takes its payload in a job and
 * posts it back to be written and answered; a cut then admits a delete as a second command. A
 * paste runs the other way, with the clipboard read into the job first and the document changed
 * afterwards. Each command carries the session epoch it started with, and the later steps compare
 * it so that a changed session ends in an error.
 */
#include <QWidget>
#include <utility>

#include "desktop/debug_output.h"
#include "desktop/error.h"
#include "document/desktop_document.h"
#include "document/desktop_session.h"
#include "vexa_windows/clipboard_bridge.h"
#include "vexa_windows/command_arguments.h"
#include "vexa_windows/command_values.h"
#include "vexa_windows/editor.h"
#include "vexa_windows/editor_jobs.h"
#include "vexa_windows/platform_replies.h"

namespace quillary::vexa_windows {
namespace {

// Used for each paste, since the command names a page but no position on it.
constexpr quillary::Point kPageCentre{0.5, 0.5};

}  // namespace

// Returns false with the ticket untouched for other actions, which leaves them to the caller. Only
// a copy or cut moves the ticket away.
bool Editor::routeCopyOrCut(const EncodableValue& argument,
                            const std::shared_ptr<vexa::MethodResult>& result,
                            std::shared_ptr<Ticket>& ticket) {
  const EncodableMap& map = expectCommandObject(argument);
  const std::string action = readIdentityOrText(commandField(map, "action"), 32);
  if (action != "copy" && action != "cut") return false;
  const std::string token = readIdentityOrText(commandField(map, "token"), 64);
  copySelection(token, action == "cut", result, std::move(ticket));
  return true;
}

// Stores a failure as text instead of throwing, so pasteSelection can report it after its own
// session check.
void readClipboardForPaste(CommandJob& job) {
  try {
    job.clipboard = readDrawingClipboard();
  } catch (const std::exception& error) {
    job.clipboardError = error.what();
  }
}

void Editor::copySelection(const std::string& token, bool cut,
                           const std::shared_ptr<vexa::MethodResult>& result,
                           std::shared_ptr<Ticket> ticket) {
  auto handBack = std::make_shared<CopyHandBack>();
  // Held weakly, as the later lock() calls show, so a waiting copy does not keep the editor alive.
  handBack->editor = shared_from_this();
  handBack->token = token;
  handBack->cut = cut;
  handBack->result = result;
  handBack->ticket = std::move(ticket);
  handBack->epoch = sessionEpoch_.load();
  executor_.submit(CopyJob{std::move(handBack)});
}

void CopyJob::operator()() {
  std::shared_ptr<Editor> target = handBack->editor.lock();
  if (target) target->runCopyJob(handBack);
}

void Editor::runCopyJob(const std::shared_ptr<CopyHandBack>& handBack) {
  CopyHandBack& copy = *handBack;
  try {
    // Comes before the check so that accessSuspended() is read after a suspension has been
    // applied.
    applyAccessSuspension();
    if (sessionEpoch_.load() != copy.epoch || !sessionOpen() || session_->accessSuspended() ||
        session_->readOnlyPreview()) {
      throw Error("Drawing copy is no longer authorized");
    }
    desktop::DesktopDocument& document = session_->document();
    // Locked drawings may still be copied; only a cut is refused, because it would delete them.
    if (copy.cut && document.selectionFrame().style.anyLocked) {
      throw Error("Locked drawings cannot be cut");
    }
    copy.payload = document.copySelection(copy.token);
  } catch (const std::exception& error) {
    // The call is not answered here. The failure travels in the hand-back, and finishCopy turns it
    // into the error reply.
    copy.failed = true;
    copy.errorText = error.what();
    copy.payload.clear();
  }
  try {
    // The captured shared pointer keeps the hand-back alive until the posted step has run.
    replies_->post([handBack] { finishCopy(*handBack); });
  } catch (...) {
    desktop::debugLine("Quillary reply dispatch failed");
  }
}

void Editor::finishCopy(CopyHandBack& handBack) {
  std::shared_ptr<Editor> editor = handBack.editor.lock();
  if (!editor || editor->shutDown_) return;
  const std::shared_ptr<vexa::MethodResult> result = std::move(handBack.result);
  try {
    // Checked a second time because the session can change between the job and this step. An
    // outdated payload must not reach the clipboard.
    if (editor->sessionEpoch_.load() != handBack.epoch ||
        editor->sessionState_ != SessionState::open || editor->accessSuspended_) {
      throw Error("Document authorization changed before copying");
    }
    if (handBack.failed) throw Error(handBack.errorText);
    writeDrawingClipboard(editor->window_, handBack.payload);
  } catch (const std::exception& error) {
    result->Error("quillary_error", error.what());
    return;
  }
  handBack.payload = {};
  // The delete that finishes a cut is admitted on its own; the copy's share goes first.
  handBack.ticket.reset();
  if (!handBack.cut) {
    result->Success();
    return;
  }
  // Reached only once the clipboard write has succeeded, so a failed write leaves the drawings in
  // the document. The delete reuses the copy's token and takes over the pending result, which it
  // answers in place of this function.
  editor->admit("selectionAction",
                EncodableValue(EncodableMap{{EncodableValue("action"), EncodableValue("delete")},
                                            {EncodableValue("token"), EncodableValue(handBack.token)}}),
                result);
}

EncodableValue Editor::pasteSelection(CommandJob& job) {
  const EncodableMap& map = expectCommandObject(job.argument);
  if (!sessionOpen() || session_->accessSuspended() || session_->readOnlyPreview()) {
    throw Error("Drawing paste is unavailable");
  }
  if (job.clipboardError) throw Error(*job.clipboardError);
  applyAccessSuspension();
  // The epoch is compared after the suspension is applied and before anything is changed.
  if (sessionEpoch_.load() != job.epoch || session_->accessSuspended()) {
    throw Error("Document authorization changed during paste");
  }
  // An empty value here means the read worked but found no drawings; a failed read was reported
  // above.
  if (!job.clipboard) throw Error("Clipboard has no Quillary drawings");
  desktop::DesktopSession& session = *session_;
  const drawing::PageCatalog& catalog = session.document().catalog();
  // The page number was chosen against this revision and could mean another page in a later one.
  const auto expected = readIntegerOption(commandField(map, "expectedRevision"), 0, INT64_MAX);
  if (static_cast<uint64_t>(expected) != catalog.revision()) throw Error("Paste target changed");
  // Pages count from 1 in the command and from 0 in the document: with three pages, 3 is accepted
  // and becomes index 2, while 4 is refused.
  const auto page = static_cast<uint64_t>(readIntegerOption(
      commandField(map, "page"), 1, static_cast<int64_t>(catalog.pages().size())));
  const std::vector<uint8_t>& payload = *job.clipboard;
  session.apply([&](desktop::DesktopDocument& document) {
    return document.pasteDrawings(page - 1, payload, kPageCentre);
  });
  showPlacedDrawing(page - 1);
  session.save();
  return encodeState();
}

}  // namespace quillary::vexa_windows
