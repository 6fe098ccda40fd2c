#pragma once

#include "helper/secure_pdf_storage.h"
#include "models/books.h"
#include "models/note_model.h"

#include <QString>

#include <memory>
#include <optional>

namespace talvo {

enum class PdfDocumentKind { remoteBook, localBook, note };

// What the basic viewer opens, fixed when it is created: where the PDF comes from and under
// which keys its annotations are kept.
struct PdfViewerDocument {
  PdfDocumentKind kind = PdfDocumentKind::note;
  QString documentKey;  // "server-book:<id>", "local-book:<local id>" or "note:<id>"
  QString legacyId;     // the note id or the book's local identifier
  PdfSource source;
  QString title;                        // the book's name, "PDF Document" for a note
  std::optional<qint64> serverBookId;   // server books only

  // Exactly one of `book` and `note`, else ArgumentError "PdfViewer requires exactly one book
  // or note.". Annotation ownership and PDF transport are read independently: a server book
  // may be shown from a local file.
  static PdfViewerDocument from(const std::shared_ptr<Books>& book,
                                const std::optional<NoteModel>& note);
};

}  // namespace talvo
