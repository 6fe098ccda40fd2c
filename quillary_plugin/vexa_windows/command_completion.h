#pragma once

#include <cstdint>
#include <string>

#include "vexa/encodable_value.h"
#include "vexa/method_result.h"

namespace quillary::vexa_windows {

// The rules a command completion applies on the platform thread once the editor, its session
// epoch and its gate have been checked. The completion record itself belongs with the editor.

// An editor's session states.
enum class SessionState : uint32_t {
  none = 0,
  storagePreparing = 1,
  storageOpen = 2,
  opening = 3,
  open = 4,
  closing = 5,
};

struct CompletedCommand {
  bool isOpen = false;
  bool isClose = false;
  bool isAccessSuspension = false;
  bool isPrepare = false;
};

// The state after the command: "close" always settles it; "open" only while still opening,
// a prepare only while storage is still preparing; otherwise it stays as it is.
SessionState sessionStateAfter(SessionState current, const CompletedCommand& command,
                               bool documentOpen, bool storageOpen);

// What a state map says while document access is suspended: nothing editable, and no text or
// selection detail left in it.
void rewriteSuspendedState(vexa::EncodableMap& state);

// Answers the call: on success the reply, or the whole last state when the reply is itself an
// open state (a map holding "isOpen"); on failure "quillary_error" with the command's message.
// The reply is given up: a raster's pixels move into the answer instead of being copied.
void answerCompletedCommand(vexa::MethodResult& result, bool failed, vexa::EncodableValue&& reply,
                            const vexa::EncodableValue& lastState, const std::string& errorText);

// The answer to a command whose session changed while it ran.
void answerSessionChanged(vexa::MethodResult& result);

}  // namespace quillary::vexa_windows
