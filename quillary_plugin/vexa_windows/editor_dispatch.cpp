#include "desktop/error.h"
#include "document/desktop_document.h"
#include "document/desktop_session.h"
#include "vexa_windows/admission.h"
#include "vexa_windows/editor.h"
#include "vexa_windows/legacy_ink.h"
#include "vexa_windows/page_commands.h"
#include "vexa_windows/scene_replies.h"

namespace quillary::vexa_windows {
namespace {

constexpr const char* kNotImplemented = "Windows editor command not implemented yet";

bool isPageCommand(const std::string& name) {
  return name == "page" || name == "pageSize" || name == "bookmarks" || name == "pageCatalog" ||
         name == "renderPage" || name == "releaseSceneBatches" || name == "sceneBatch" ||
         name == "pageScene" || name == "annotationImage";
}

bool isCatalogCommand(const std::string& name) {
  return name == "undo" || name == "redo" || name == "setBookmark" || name == "removePage" ||
         name == "insertPage";
}

}  // namespace

bool Editor::sessionOpen() const { return session_ && session_->isOpen(); }

desktop::DesktopSession& Editor::openSessionOrThrow() {
  if (!sessionOpen()) throw Error("Desktop session unavailable");
  return *session_;
}

vexa::EncodableValue Editor::command(const std::string& name, vexa::EncodableValue& argument) {
  // Needs no session: the notes are placed on a temporary document of their own source.
  if (name == "prepareLegacyInk") return vexa::EncodableValue(prepareLegacyInkSnapshot(argument));
  if (name == "legacyPageGeometry") return legacyPageGeometryReply(argument);
  if (name == "prepareAnnotationObjects") return prepareAnnotationObjects(argument);
  // The storage operations need the prepared storage, not an open document.
  if (isAnnotationStorageCommand(name)) return storageCommand(name, argument);
  if (name == "open") return openSession(argument);
  if (name == "close") {
    sceneBatches().clear();
    search_.reset();
    searchToken_.clear();
    return closeSession();
  }
  openSessionOrThrow();
  // Pending scene batches do not outlive an access suspension.
  if (session_->accessSuspended()) sceneBatches().clear();
  if (name == "desktopParagraph") return paragraphCommand(argument);
  if (name == "desktopTextFont") return textFontCommand(argument);
  if (name == "inputConfiguration" || name == "writingConfiguration") {
    return inputCommand(name, argument);
  }
  if (name == "accessSuspended" || name == "checkpoint" || name == "save" ||
      name == "readSyncJournal" || name == "writeSyncJournal" || name == "cancelGesture") {
    return sessionCommand(name, argument);
  }
  if (name == "clearSearch" || name == "showSearchResult") {
    return searchResultCommand(name, argument);
  }
  // Every command past this point reads pages; none runs while access is suspended.
  const drawing::PageCatalog& catalog = session_->document().catalog();
  if (isPageCommand(name)) {
    // Page commands publish no catalog: a copy of thousands of shared pages per raster would
    // buy nothing.
    return pageCommand(name, argument,
                       CommandPages{catalog.pages(), catalog.revision(), catalog.mode()});
  }
  const drawing::PageList snapshot = catalog.pages();
  const CommandPages pages{snapshot, catalog.revision(), catalog.mode()};
  if (name == "desktopTextDraft") return textDraftReply();
  if (isTextCommand(name)) return textCommand(name, argument, pages);
  if (isCatalogCommand(name)) return catalogCommand(name, argument, pages);
  if (name == "tool") return toolCommand(argument);
  if (name == "strokePreview" || name == "cancelStroke" || name == "beginStroke" ||
      name == "extendStroke" || name == "straightenStroke" || name == "commitStroke") {
    return strokeCommand(name, argument, pages);
  }
  if (isSelectionCommand(name)) return selectionCommand(name, argument);
  throw Error(kNotImplemented);
}

}  // namespace quillary::vexa_windows
