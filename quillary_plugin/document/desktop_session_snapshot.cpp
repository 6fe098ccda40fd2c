#include "document/desktop_session_snapshot.h"

#include "document/desktop_document.h"
#include "document/desktop_document_state.h"

namespace quillary::desktop {

// The document's public accessors refuse while access is suspended and do not expose the
// receipts, so this reads its state directly, as only the document component may.
DocumentAnnotations documentAnnotations(DesktopDocument& document) {
  const DesktopDocumentState& state = document.stateForTesting();
  return {{state.catalog->withoutHistory(), state.textDraft, state.noteReceipts},
          state.catalog->revision()};
}

}  // namespace quillary::desktop
