#include "desktop/error.h"
#include "document/desktop_document.h"
#include "document/desktop_session.h"
#include "vexa_windows/admission.h"
#include "vexa_windows/editor.h"

namespace quillary::vexa_windows {
namespace {

constexpr const char* kNotImplemented = "Windows editor command not implemented yet";

}  // namespace

bool Editor::sessionOpen() const { return session_ && session_->isOpen(); }

desktop::DesktopSession& Editor::openSessionOrThrow() {
  if (!sessionOpen()) throw Error("Desktop session unavailable");
  return *session_;
}

vexa::EncodableValue Editor::command(const std::string& name, vexa::EncodableValue& argument) {
  // Annotation object storage and legacy ink preparation need sessions this engine does not
  // build yet; they are refused before anything is touched.
  if (name == "prepareLegacyInk" || name == "prepareAnnotationObjects" ||
      isAnnotationStorageCommand(name)) {
    throw Error(kNotImplemented);
  }
  if (name == "open") return openSession(argument);
  if (name == "close") return closeSession();
  openSessionOrThrow();
  if (name == "accessSuspended" || name == "checkpoint" || name == "save" ||
      name == "readSyncJournal" || name == "writeSyncJournal" || name == "cancelGesture") {
    return sessionCommand(name, argument);
  }
  // Every command past this point reads pages; none runs while access is suspended.
  session_->document().catalog();
  // Selection, image and sticky commands (selection_commands.cpp).
  if (isSelectionCommand(name)) return selectionCommand(name, argument);
  throw Error(kNotImplemented);
}

}  // namespace quillary::vexa_windows
