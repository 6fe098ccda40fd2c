/*
 * Decides what a finished command does to the session state and what its caller is told. The
 * functions keep no state of their own: they work on the values handed in and answer through the
 * given result. Each path through an answer function replies once, so a caller uses one of them
 * per command.
 */
#include "vexa_windows/command_completion.h"

namespace quillary::vexa_windows {

SessionState sessionStateAfter(SessionState current, const CompletedCommand& command,
                               bool documentOpen, bool storageOpen) {
  // An open or prepare counts only if the session is still waiting for it. If an open finishes
  // after the state has moved to closing, the state stays closing.
  const bool settles = (command.isOpen && current == SessionState::opening) ||
                       (command.isPrepare && current == SessionState::storagePreparing) ||
                       command.isClose;
  if (!settles) return current;
  // The document is tested first, so it decides the state when both it and the storage are open.
  if (documentOpen) return SessionState::open;
  if (storageOpen) return SessionState::storageOpen;
  return SessionState::none;
}

void rewriteSuspendedState(vexa::EncodableMap& state) {
  // These entries carry details of the selection or draft, so they are erased, whereas the
  // abilities below stay in the map as false.
  static const char* const removed[] = {"selectedStickyPaper", "desktopDraftGeneration",
                                        "desktopDraftSelection", "textStyle"};
  static const char* const disabled[] = {"textEditing",
                                         "canEditSelectedText",
                                         "canUndo",
                                         "canRedo",
                                         "canFlipSelectedImage",
                                         "canLockSelectedImage",
                                         "canEditSelectedImage",
                                         "canStepReorderSelection",
                                         "canGroupSelection",
                                         "canUngroupSelection",
                                         "canCopySelection",
                                         "canCutSelection",
                                         "canPasteSelection"};
  state[vexa::EncodableValue("accessSuspended")] = vexa::EncodableValue(true);
  for (const char* key : removed) state.erase(vexa::EncodableValue(key));
  // The assignment also adds keys the map lacked, so a reader finds an explicit false.
  for (const char* key : disabled) state[vexa::EncodableValue(key)] = vexa::EncodableValue(false);
}

void answerCompletedCommand(vexa::MethodResult& result, bool failed, vexa::EncodableValue&& reply,
                            const vexa::EncodableValue& lastState, const std::string& errorText) {
  if (failed) {
    result.Error("quillary_error", errorText.empty() ? "Desktop command failed" : errorText);
    return;
  }
  // A reply that is not a map, such as raw bytes, gives null here and is sent as it is.
  const auto* map = std::get_if<vexa::EncodableMap>(&reply);
  if (map != nullptr && map->count(vexa::EncodableValue("isOpen")) != 0) {
    result.Success(lastState);
    return;
  }
  result.Success(std::move(reply));
}

void answerSessionChanged(vexa::MethodResult& result) {
  result.Error("session_changed", "Document authorization changed");
}

}  // namespace quillary::vexa_windows
