/*
 * Dispatches the calls of the three process-level channels by method name and answers unknown
 * names as not implemented. Commands on the editor and headless channels run through one helper
 * that turns a return value into a success and an exception into an error reply. Both kinds of
 * session live in one table and are told apart by the sign of their id. Creation checks a limit,
 * reads the application id, then builds and binds the editor; removal checks the session state,
 * shuts the editor down and only then erases it.
 */
#include <exception>
#include <limits>

#include "desktop/error.h"
#include "vexa_windows/command_values.h"
#include "vexa_windows/plugin.h"
#include "vexa_windows/runtime_probe.h"
#include "vexa_windows/unsaved_sessions.h"

// The process-level commands: "isAvailable"; editor "create", "destroy" and "storeUnsaved";
// headless "create" and "release". Every escaping error is answered as "quillary_error" with its
// message.

namespace quillary::vexa_windows {
namespace {

inline constexpr size_t kMaxApplicationIdBytes = 256;

// The command must be a map. An id that is not a string, is empty or breaks the byte limit gets
// one common message.
std::string readApplicationId(const EncodableValue& argument) {
  const auto* command = std::get_if<EncodableMap>(&argument);
  if (command == nullptr) throw Error("Expected command object");
  const auto* id = std::get_if<std::string>(&commandField(*command, "applicationId"));
  if (id == nullptr || id->empty() || !isBoundedText(*id, kMaxApplicationIdBytes)) {
    throw Error("Invalid command identity or text");
  }
  return *id;
}

// The command runs before this returns, which is why the callers' lambdas may capture their
// arguments by reference.
template <typename Command>
void answer(vexa::MethodResult& result, Command command) {
  try {
    result.Success(command());
  } catch (const std::exception& error) {
    result.Error("quillary_error", error.what());
  }
}

}  // namespace

void Plugin::handleAvailability(const vexa::MethodCall& call,
                                std::unique_ptr<vexa::MethodResult> result) {
  if (call.method_name != "isAvailable") {
    result->NotImplemented();
    return;
  }
  try {
    // After one success this returns without probing again; after a failure the next "isAvailable"
    // call repeats the probe.
    verifyRuntimeOnce();
  } catch (const std::exception&) {
    // The probe's own message says nothing app could act on.
    result->Error("runtime_unavailable", "Quillary Windows runtime verification failed");
    return;
  }
  result->Success(EncodableValue(true));
}

void Plugin::handleWindows(const vexa::MethodCall& call,
                           std::unique_ptr<vexa::MethodResult> result) {
  if (call.method_name == "create") {
    answer(*result, [&] { return EncodableValue(createEditor(call.arguments)); });
  } else if (call.method_name == "destroy") {
    answer(*result, [&] {
      destroyEditor(call.arguments);
      return EncodableValue();
    });
  } else if (call.method_name == "storeUnsaved") {
    // Notes kept in memory after their editor went are tried again: {"kept", "stored"}.
    answer(*result, [&] {
      const UnsavedSessions::Outcome outcome = UnsavedSessions::shared().store();
      return EncodableValue(EncodableMap{
          {EncodableValue("kept"), EncodableValue(static_cast<int64_t>(outcome.kept))},
          {EncodableValue("stored"), EncodableValue(static_cast<int64_t>(outcome.stored))}});
    });
  } else {
    result->NotImplemented();
  }
}

void Plugin::handleAnnotationCache(const vexa::MethodCall& call,
                                   std::unique_ptr<vexa::MethodResult> result) {
  if (call.method_name == "create") {
    answer(*result, [&] { return EncodableValue(createHeadlessSession(call.arguments)); });
  } else if (call.method_name == "release") {
    answer(*result, [&] {
      releaseHeadlessSession(call.arguments);
      return EncodableValue();
    });
  } else {
    result->NotImplemented();
  }
}

// The editor shares the budget and the lifetime but uses the plug-in's own reply dispatcher, which
// cannot be copied, so the table must be emptied before that dispatcher is destroyed.
std::shared_ptr<Editor> Plugin::makeEditor(int64_t id, const std::string& applicationId,
                                           QWidget* window) {
  auto editor = std::make_shared<Editor>(id, applicationId, registrar->messenger(), replies, budget,
                                         window, lifetime);
  // If binding throws, the editor is released here and does not reach the table.
  editor->bind();
  return editor;
}

int64_t Plugin::createEditor(const EncodableValue& argument) {
  // The whole table counts, headless sessions included: with two of those open, only two editors
  // fit.
  if (editors.size() >= kMaxEditors) throw Error("Too many desktop editors");
  const std::string applicationId = readApplicationId(argument);
  // Ids start at 1 and are not reused; one is spent even when building the editor fails.
  const int64_t id = ++nextEditorId;
  vexa::VexaView* view = registrar->GetView();
  editors.emplace(id, makeEditor(id, applicationId, view != nullptr ? view->widget() : nullptr));
  return id;
}

void Plugin::destroyEditor(const EncodableValue& argument) {
  // The lower bound of 1 keeps headless sessions, whose ids are negative, out of this command's
  // range.
  const int64_t id = readIntegerOption(argument, 1, std::numeric_limits<int64_t>::max());
  const auto found = editors.find(id);
  // An unknown id counts as done, so destroying the same editor twice succeeds.
  if (found == editors.end()) return;
  // After a close that failed, the notes it could not store stay in memory for the rest of
  // the run (UnsavedSessions); before any close, the host still has to try one.
  const bool triedToClose =
      found->second->sessionState() == SessionState::open && found->second->lastCloseFailed();
  // A session in state none may go, and so may an open one whose last close failed. An open
  // session without a failed close, or one in another state, is refused and stays in the table.
  if (found->second->sessionState() != SessionState::none && !triedToClose) {
    throw Error("Close the document successfully before disposing");
  }
  // Shut down while the table still owns the editor, so that it dies here and not on its worker.
  found->second->shutdown();
  editors.erase(found);
}

int64_t Plugin::createHeadlessSession(const EncodableValue& argument) {
  size_t headless = 0;
  // Only negative ids count here: a table holding -2, 1 and 3 has one headless session.
  for (const auto& entry : editors) headless += entry.first < 0 ? 1 : 0;
  if (headless >= kMaxHeadlessSessions) throw Error("Too many annotation cache sessions");
  const std::string applicationId = readApplicationId(argument);
  // Counts down from -1, so these ids cannot meet those of editors.
  const int64_t id = --nextCacheId;
  editors.emplace(id, makeEditor(id, applicationId, nullptr));
  return id;
}

void Plugin::releaseHeadlessSession(const EncodableValue& argument) {
  const auto* command = std::get_if<EncodableMap>(&argument);
  if (command == nullptr) throw Error("Expected command object");
  const int64_t id =
      readIntegerOption(commandField(*command, "id"), std::numeric_limits<int64_t>::min(), -1);
  const auto found = editors.find(id);
  if (found == editors.end()) return;
  // Stricter than for editors: a failed close does not permit release, and the session has to
  // reach state none.
  if (found->second->sessionState() != SessionState::none) {
    throw Error("Close annotation storage before release");
  }
  // The table keeps its reference during the shutdown, for the reason given in destroyEditor.
  found->second->shutdown();
  editors.erase(found);
}

}  // namespace quillary::vexa_windows
