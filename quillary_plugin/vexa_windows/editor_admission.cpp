/*
 * Decides on the platform thread whether a channel call may run, and turns an admitted one into a
 * job for the serial worker. A call passes the session state, suspension and cost checks, takes
 * its budget ticket, moves the session state and epochs, and is then submitted. Because the state
 * moves before the job runs, the next call is judged against what is already queued. Copy, cut and
 * search leave for their own paths, and a suspension skips the queue and is answered at once.
 * Errors on the way become the call's error reply unless the editor has shut down.
 */
#include <utility>

#include "desktop/debug_output.h"
#include "desktop/error.h"
#include "vexa_windows/admission.h"
#include "vexa_windows/command_schema.h"
#include "vexa_windows/command_values.h"
#include "vexa_windows/editor.h"
#include "vexa_windows/editor_jobs.h"
#include "windows/image_picker.h"

namespace quillary::vexa_windows {
namespace {

bool isPrepareCommand(const std::string& name) {
  return name == "prepareAnnotationObjects" || name == "prepareLegacyInk" ||
         name == "legacyPageGeometry";
}

// The calls that still pass while document access is suspended.
bool passesSuspension(const std::string& name) {
  return name == "open" || name == "close" || name == "accessSuspended" || name == "save" ||
         name == "cancelGesture" || name == "releaseSceneBatches";
}

// These calls outdate a running search, which notices the moved epoch at its next step.
bool movesSearchEpoch(const std::string& name) {
  return name == "search" || name == "clearSearch" || name == "open" || name == "close" ||
         name == "accessSuspended";
}

// The order of the rules matters, as later ones rely on states that earlier ones have ruled out.
// In storageOpen, for example, "prepareAnnotationObjects" throws while "prepareLegacyInk" passes.
void checkSessionState(SessionState state, const std::string& name, bool storage) {
  const bool prepare = isPrepareCommand(name);
  const bool close = name == "close";
  // Comes first, so even a second "close" is refused.
  if (state == SessionState::closing) throw Error("Desktop session closing");
  if (prepare && state != SessionState::none &&
      !((name == "prepareLegacyInk" || name == "legacyPageGeometry") &&
        state == SessionState::storageOpen)) {
    throw Error("Annotation storage already preparing or open");
  }
  if (state == SessionState::storagePreparing && !close && name != "accessSuspended") {
    throw Error("Annotation storage preparation in progress");
  }
  // A document may open on top of prepared storage, hence storageOpen is accepted beside none.
  if (name == "open") {
    if (state != SessionState::none && state != SessionState::storageOpen) {
      throw Error("Desktop session already opening or open");
    }
    return;
  }
  if (close || prepare) return;
  // While the session is still opening, ordinary commands fail here; storage commands need only
  // the prepared storage.
  const bool admitted = state == SessionState::open ||
                        (storage && state == SessionState::storageOpen);
  if (!admitted) throw Error("Desktop session not open");
}

}  // namespace

void Editor::handle(const vexa::MethodCall& call,
                    const std::shared_ptr<vexa::MethodResult>& result) {
  admit(call.method_name, call.arguments, result);
}

void Editor::admit(const std::string& name, const vexa::EncodableValue& argument,
                   const std::shared_ptr<vexa::MethodResult>& result) {
  // Held across the image dialog's nested loop, in which the plug-in may drop the editor.
  const std::shared_ptr<Editor> self = shared_from_this();
  CompletedCommand kind;
  kind.isOpen = name == "open";
  kind.isClose = name == "close";
  kind.isAccessSuspension = name == "accessSuspended";
  kind.isPrepare = isPrepareCommand(name);
  const bool storage = isAnnotationStorageCommand(name);
  try {
    if (kind.isAccessSuspension) {
      // Called for its checks alone; the cost is dropped because a suspension takes no ticket.
      commandCost(name, argument);
      // Suspending bypasses the state and budget checks, so neither can refuse it. Lifting the
      // suspension (false) goes on through the normal queued path.
      if (std::get<bool>(argument)) {
        suspendAtOnce(result);
        return;
      }
    }
    checkSessionState(sessionState_, name, storage);
    if (accessSuspended_ && !passesSuspension(name)) throw Error("Desktop access suspended");
    const uint64_t price = estimateCommand(name, argument);
    // Moved only after the checks and the pricing, so a call they refuse leaves a running search
    // alone.
    if (movesSearchEpoch(name)) searchEpoch_.fetch_add(1);
    std::shared_ptr<Ticket> ticket = Ticket::admit(budget_, price);
    // Copy and cut take their own two-step road (clipboard_commands.cpp).
    if (name == "selectionAction" && routeCopyOrCut(argument, result, ticket)) return;
    if (name == "search") {
      startSearch(argument, result, std::move(ticket));
      return;
    }

    std::optional<std::string> imagePath;
    if (kind.isClose && imagePicker_) imagePicker_->cancel();
    if (name == "chooseImage") {
      imagePath = chooseImageFile();
      // Must precede the test for no choice, since a shutdown during the dialog also returns no
      // path and must not be answered.
      if (shutDown_) return;
      // Dismissing the dialog is no error: the call succeeds without a value and no job is made.
      if (!imagePath) {
        result->Success();
        return;
      }
    }

    // Source bytes are reserved on a ticket of their own, beside the command's.
    std::shared_ptr<SourceTicket> sourceTicket;
    if (kind.isOpen || kind.isPrepare) {
      const auto& bytes = readBytePayload(
          commandField(std::get<vexa::EncodableMap>(argument), "bytes"), kMaxSourceBytes);
      sourceTicket = SourceTicket::acquire(budget_, bytes.size());
    }
    // Remembered so that a failed submit can put both back.
    const SessionState previousState = sessionState_;
    const bool previousRequest = accessSuspensionRequested_.load();
    if (kind.isPrepare) {
      sessionState_ = SessionState::storagePreparing;
    } else if (kind.isOpen) {
      sessionState_ = SessionState::opening;
      accessSuspensionRequested_.store(readBoolOption(
          commandField(std::get<vexa::EncodableMap>(argument), "requiresReauthorization"),
          false));
      // An open starts out suspended: until the flag is cleared, only the calls in
      // passesSuspension get through. The same holds below when a suspension is being lifted, and
      // nothing in this function clears the flag.
      accessSuspended_ = true;
    } else if (kind.isClose) {
      sessionState_ = SessionState::closing;
    } else if (kind.isAccessSuspension) {
      accessSuspensionRequested_.store(false);
      accessSuspended_ = true;
    }
    // Must happen before job.epoch is read. If the epoch was 4, an open moves it to 5 and its job
    // carries 5, while replies of jobs that carry 4 are stale.
    if (kind.isOpen || kind.isClose || kind.isAccessSuspension || kind.isPrepare) {
      sessionEpoch_.fetch_add(1);
    }

    CommandJob job;
    job.editor = self;
    job.name = name;
    job.argument = argument;
    job.imagePath = std::move(imagePath);
    job.result = result;
    job.sourceTicket = std::move(sourceTicket);
    job.ticket = std::move(ticket);
    job.epoch = sessionEpoch_.load();
    job.kind = kind;
    // The clipboard belongs to this thread; the paste takes it as admitted.
    if (name == "pasteSelection") readClipboardForPaste(job);
    try {
      executor_.submit(std::move(job));
    } catch (...) {
      // No job will run to move the state on, so without this a failed "open" would leave the
      // editor stuck in opening. The rethrow reaches the outer handler, which replies.
      sessionState_ = previousState;
      accessSuspensionRequested_.store(previousRequest);
      throw;
    }
  } catch (const std::exception& error) {
    if (!shutDown_) result->Error("quillary_error", error.what());
  }
}

// Blocks on the platform thread first and lets the worker follow. The flags and epochs change
// before anything is pushed, so jobs in flight are already stale when the app sees the new state.
void Editor::suspendAtOnce(const std::shared_ptr<vexa::MethodResult>& result) {
  accessSuspensionRequested_.store(true);
  accessSuspended_ = true;
  sessionEpoch_.fetch_add(1);
  searchEpoch_.fetch_add(1);
  if (imagePicker_) imagePicker_->cancel();
  vexa::EncodableMap state;
  // Builds on the last known state; if there was none, the map holds only the keys set below.
  if (const auto* last = std::get_if<vexa::EncodableMap>(&lastState_)) state = *last;
  // Details of the selection and the draft are erased outright, whereas the abilities below stay
  // in the map as explicit false.
  static const char* const removed[] = {"desktopSelection",       "selectionStyle",
                                        "selectionRect",          "selectedStickyPaper",
                                        "desktopDraftGeneration", "desktopDraftSelection",
                                        "textStyle"};
  static const char* const disabled[] = {
      "textEditing",          "canEditSelectedText",     "selectionBusy",
      "canFlipSelectedImage", "canLockSelectedImage",    "canEditSelectedImage",
      "canStepReorderSelection", "canGroupSelection",    "canUngroupSelection",
      "canCopySelection",     "canCutSelection",         "canPasteSelection"};
  state[vexa::EncodableValue("accessSuspended")] = vexa::EncodableValue(true);
  state[vexa::EncodableValue("canUndo")] = vexa::EncodableValue(false);
  state[vexa::EncodableValue("canRedo")] = vexa::EncodableValue(false);
  for (const char* key : removed) state.erase(vexa::EncodableValue(key));
  for (const char* key : disabled) state[vexa::EncodableValue(key)] = vexa::EncodableValue(false);
  state[vexa::EncodableValue("selectionCount")] = vexa::EncodableValue(int64_t{0});
  lastState_ = vexa::EncodableValue(std::move(state));
  pushState(lastState_);
  try {
    // Weak, so a waiting control task does not keep the editor alive.
    std::weak_ptr<Editor> weak = weak_from_this();
    executor_.control([weak] {
      std::shared_ptr<Editor> editor = weak.lock();
      if (!editor) return;
      try {
        editor->applyAccessSuspension();
      } catch (...) {
        desktop::debugLine("Quillary suspension failed; output remains blocked");
      }
    });
  } catch (...) {
    // The call still succeeds, because the flags set above already refuse further commands.
    desktop::debugLine("Quillary suspension control allocation failed; output remains blocked");
  }
  result->Success(lastState_);
}

std::optional<std::string> Editor::chooseImageFile() {
  if (imagePicker_) throw Error("An image picker is already open");
  if (const auto* last = std::get_if<vexa::EncodableMap>(&lastState_)) {
    // A missing key reads as null, for which get_if gives no pointer, so an unknown preview state
    // does not block the picker.
    const auto* preview = std::get_if<bool>(&commandField(*last, "readOnlyPreview"));
    if (preview != nullptr && *preview) throw Error("Revision preview is read-only");
  }
  // The dialog runs a nested loop in which other calls arrive; the epoch shows afterwards whether
  // the session changed meanwhile.
  const uint64_t epoch = sessionEpoch_.load();
  std::optional<std::string> chosen;
  try {
    imagePicker_ = std::make_shared<windows::ImagePicker>();
    // A local owner: a second call during the dialog must not end this one's picker.
    const std::shared_ptr<windows::ImagePicker> picker = imagePicker_;
    chosen = picker->show(window_);
    imagePicker_.reset();
  } catch (...) {
    // Cleared on failure too, otherwise every later "chooseImage" would be told that a picker is
    // open.
    imagePicker_.reset();
    throw;
  }
  // Returns quietly, and admit then sends no reply.
  if (shutDown_) return std::nullopt;
  // The epoch catches changes that the other two tests would miss. Suspending and lifting during
  // the dialog moves it from 5 to 7, so the choice is refused even if access is back.
  if (sessionEpoch_.load() != epoch || sessionState_ != SessionState::open || accessSuspended_) {
    throw Error("Document authorization changed during image selection");
  }
  return chosen;
}

void Editor::pushState(const vexa::EncodableValue& state) {
  // Shutdown resets the channel; a state pushed after that is dropped.
  if (!channel_) return;
  channel_->InvokeMethod("state", std::make_unique<vexa::EncodableValue>(state));
}

}  // namespace quillary::vexa_windows
