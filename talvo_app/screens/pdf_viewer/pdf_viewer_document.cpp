/*
 * Turns the one record the viewer was given, a book or a note, into the fixed description it works
 * from: the annotation keys, the PDF source and the title. A wrong pair of arguments is refused
 * before anything is built.
 */
#include "screens/pdf_viewer/pdf_viewer_document.h"

#include "models/shared_value_helper.h"
#include "utils/exceptions.h"

namespace talvo {

PdfViewerDocument PdfViewerDocument::from(const std::shared_ptr<Books>& book,
                                          const std::optional<NoteModel>& note) {
  // Both sides are bools, so they are equal when both records are given and when neither is.
  if (bool(book) == note.has_value()) {
    throw ArgumentError(QStringLiteral("PdfViewer requires exactly one book or note."));
  }
  PdfViewerDocument document;
  if (note) {
    const QString id = QString::number(note->id);
    document.kind = PdfDocumentKind::note;
    document.documentKey = QStringLiteral("note:") + id;
    document.legacyId = id;
    document.source = PdfSource::remote(note->pdfFile);
    document.title = QStringLiteral("PDF Document");
    return document;
  }
  const QString localId = SharedValueHelper::getLocalBookIdentifier(*book);
  // A server-owned book with id 7 and local transport gets the key "server-book:7" and a local
  // source.
  const bool localOwner = book->annotationOwnership == BookAnnotationOwnership::local;
  document.kind = localOwner ? PdfDocumentKind::localBook : PdfDocumentKind::remoteBook;
  document.documentKey = localOwner ? QStringLiteral("local-book:") + localId
                                    : QStringLiteral("server-book:") + QString::number(book->id);
  document.legacyId = localId;
  document.source = book->pdfTransport == BookPdfTransport::local
                        ? PdfSource::local(book->pdfFile)
                        : PdfSource::remote(book->pdfFile);
  document.title = book->name;
  // Stays empty for local books and notes, so only a remoteBook document carries it.
  if (!localOwner) {
    document.serverBookId = book->id;
  }
  return document;
}

}  // namespace talvo
