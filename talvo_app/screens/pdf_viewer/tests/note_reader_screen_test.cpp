/*
 * Checks noteReaderBook(), which turns a note into the book a reader shows: a blank title gives
 * way to a localized name with the note's id, while dates and cover are carried over and price,
 * subject and ownership get fixed values.
 */
#include "screens/pdf_viewer/note_reader_screen.h"

#include "platform/quillary/talvo_quillary_strings.h"

#include <gtest/gtest.h>

namespace talvo {
namespace {

TEST(NoteReaderBookTest, TitleFallsBackToMyNotesWithTheIdInEachLanguage) {
  NoteModel note;
  note.id = 42;
  // Three spaces count as no title, so id 42 gives "My notes #42" in English and the Arabic
  // wording with the same number.
  note.title = QStringLiteral("   ");
  note.coverImage = QStringLiteral("https://cdn.test/covers/42.png");
  note.createdAt = QStringLiteral("2026-01-06T09:15:00.000Z");
  note.updatedAt = QStringLiteral("2026-01-07T10:00:00.000Z");
  struct Case {
    QLocale locale;
    QString title;
  };
  const Case cases[] = {{QLocale(QLocale::English), QStringLiteral("My notes #42")},
                        {QLocale(QLocale::Arabic, QLocale::Egypt), QString::fromUtf8("ملاحظاتي #42")}};
  for (const Case& c : cases) {
    EXPECT_EQ(noteReaderBook(note, TalvoQuillaryStrings(c.locale)).name, c.title) << c.locale.name().toStdString();
  }
  // Outer spaces around real text must survive; trimming may not reach the stored name.
  note.title = QStringLiteral(" Lab notes ");
  const Books book = noteReaderBook(note, TalvoQuillaryStrings(QLocale(QLocale::Arabic)));
  EXPECT_EQ(book.name, note.title) << "a title with text is kept as written";
  EXPECT_EQ(book.id, 42);
  EXPECT_EQ(book.coverImage, note.coverImage);
  EXPECT_EQ(book.createdAt, note.createdAt);
  EXPECT_EQ(book.updatedAt, note.updatedAt);
  EXPECT_EQ(book.price, "0");
  EXPECT_EQ(book.subjectId, 0);
  EXPECT_TRUE(book.canOpen);
  EXPECT_TRUE(book.pdfFile.isEmpty());
  EXPECT_EQ(book.pdfTransport, BookPdfTransport::remote);
  EXPECT_EQ(book.annotationOwnership, BookAnnotationOwnership::remote);
}

}  // namespace
}  // namespace talvo
