/*
 * Opens a notebook by mapping the note to a book record with noteReaderBook() and giving that
 * record to a study reader that fills the widget.
 */
#include "screens/pdf_viewer/note_reader_screen.h"

#include "platform/quillary/talvo_quillary_strings.h"

#include <QVBoxLayout>

namespace talvo {

Books noteReaderBook(const NoteModel& note, const TalvoQuillaryStrings& strings) {
  Books book;
  book.id = note.id;
  // Trimming only decides whether the title is blank: "  Algebra " keeps its spaces, while "   "
  // on note 12 becomes the localized label followed by " #12".
  book.name = note.title.trimmed().isEmpty()
                  ? strings.text(QStringLiteral("ملاحظاتي")) + QStringLiteral(" #") + QString::number(note.id)
                  : note.title;
  book.coverImage = note.coverImage;
  book.description = QString();
  book.price = QStringLiteral("0");
  book.createdAt = note.createdAt;
  book.updatedAt = note.updatedAt;
  book.canOpen = true;
  book.pdfFile = QString();
  book.subjectId = 0;
  book.pdfData = QString();
  book.pdfTransport = BookPdfTransport::remote;
  book.annotationOwnership = BookAnnotationOwnership::remote;
  return book;
}

NoteReaderScreen::NoteReaderScreen(NoteModel note, QWidget* parent, TalvoQuillaryScreenServices services)
    : QWidget(parent), note_(std::move(note)) {
  setObjectName(QStringLiteral("NoteReaderScreen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Built from note_, since the constructor's parameter has already been moved from. The first
  // nullopt means that no prepared document is handed over.
  reader_ = new TalvoQuillaryScreen(noteReaderBook(note_, TalvoQuillaryStrings::of(this)),
                                    QuillaryDocumentKind::note, std::nullopt,
                                    quillary_vexa::QuillaryLegacyImportPolicy::supportedOnly,
                                    std::nullopt, this, std::move(services));
  layout->addWidget(reader_);
}

}  // namespace talvo
