/*
 * Checks how PdfViewerDocument::from() turns a book or a note into one description of what to
 * open: its kind, storage keys, source and title. Ownership and transport are varied separately,
 * because notes are filed by the first and bytes are fetched by the second.
 */
#include "screens/pdf_viewer/pdf_viewer_document.h"
#include "utils/exceptions.h"

#include <gtest/gtest.h>

namespace talvo {
namespace {

TEST(PdfViewerDocument, NeedsExactlyOneBookOrNote) {
  auto book = std::make_shared<Books>();
  // Both given and neither given are refused alike. Reaching ADD_FAILURE means nothing was thrown;
  // an exception of another type escapes the catch and fails the test as well.
  for (const auto& [withBook, withNote] : {std::pair{true, true}, std::pair{false, false}}) {
    try {
      PdfViewerDocument::from(withBook ? book : nullptr,
                              withNote ? std::optional<NoteModel>(NoteModel{}) : std::nullopt);
      ADD_FAILURE();
    } catch (const ArgumentError& error) {
      EXPECT_EQ(error.message(), QStringLiteral("PdfViewer requires exactly one book or note."));
    }
  }
}

TEST(PdfViewerDocument, KeysAndSourcesFollowOwnershipAndTransportIndependently) {
  // The first two rows differ in transport alone, and just the source kind changes. The third has
  // id 0, so the file name takes the id's place in both keys, and there is no server id.
  const struct {
    const char* name;
    qint64 id;
    BookAnnotationOwnership ownership;
    BookPdfTransport transport;
    PdfDocumentKind kind;
    const char* key;
    const char* legacy;
    PdfSource::Kind source;
    std::optional<qint64> serverId;
  } cases[] = {
      {"server book", 12, BookAnnotationOwnership::remote, BookPdfTransport::remote,
       PdfDocumentKind::remoteBook, "server-book:12", "12", PdfSource::Kind::Remote, 12},
      {"server book from a local file", 12, BookAnnotationOwnership::remote,
       BookPdfTransport::local, PdfDocumentKind::remoteBook, "server-book:12", "12",
       PdfSource::Kind::Local, 12},
      {"local book without id", 0, BookAnnotationOwnership::local, BookPdfTransport::local,
       PdfDocumentKind::localBook, "local-book:algebra.pdf", "algebra.pdf",
       PdfSource::Kind::Local, std::nullopt},
  };
  for (const auto& c : cases) {
    auto book = std::make_shared<Books>();
    book->id = c.id;
    book->name = QStringLiteral("Algebra");
    book->pdfFile = QStringLiteral("/data/local_pdfs/algebra.pdf");
    book->annotationOwnership = c.ownership;
    book->pdfTransport = c.transport;
    const auto document = PdfViewerDocument::from(book, std::nullopt);
    EXPECT_EQ(document.kind, c.kind) << c.name;
    EXPECT_EQ(document.documentKey, QString::fromUtf8(c.key)) << c.name;
    EXPECT_EQ(document.legacyId, QString::fromUtf8(c.legacy)) << c.name;
    EXPECT_EQ(document.source.kind, c.source) << c.name;
    // The path is passed on as written for either transport; the kind tells how to read it.
    EXPECT_EQ(document.source.text, book->pdfFile) << c.name;
    EXPECT_EQ(document.serverBookId, c.serverId) << c.name;
    EXPECT_EQ(document.title, QStringLiteral("Algebra")) << c.name;
  }
  // No title is set on this note, so the generic "PDF Document" is expected.
  NoteModel note;
  note.id = 5;
  note.pdfFile = QStringLiteral("https://files.example.org/n5.pdf");
  const auto document = PdfViewerDocument::from(nullptr, note);
  EXPECT_EQ(document.kind, PdfDocumentKind::note);
  EXPECT_EQ(document.documentKey, QStringLiteral("note:5"));
  EXPECT_EQ(document.legacyId, QStringLiteral("5"));
  EXPECT_EQ(document.source.kind, PdfSource::Kind::Remote);
  EXPECT_EQ(document.title, QStringLiteral("PDF Document"));
  EXPECT_EQ(document.serverBookId, std::nullopt);
}

}  // namespace
}  // namespace talvo
