/*
 * Checks the rules that decide what a subject page lists and offers, without showing a page or
 * using a server. Book values that differ in access, ownership and transport go through the
 * availability, download, status, filter, search and merge functions, and lists are compared by
 * their ids, so order counts as well as membership. The last tests cover importing a file: the
 * book record built for it, then the copy on disk, which needs an application object and a
 * temporary folder. The constant books are shared between tests and their ids tell them apart in
 * the expected lists.
 */
#include "screens/main_screen/subject_screen/local_pdf_copy.h"
#include "screens/main_screen/subject_screen/subject_book_rules.h"
#include "testing/qt_test_support.h"
#include "utils/exceptions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace talvo {
namespace {

using talvo::testing::runTask;

// Sets just the fields the rules under test read; the others keep the defaults of Books. The
// defaults describe a server book, so a case spells out only what differs.
Books book(qint64 id, bool canOpen, BookAnnotationOwnership ownership = BookAnnotationOwnership::remote,
           BookPdfTransport transport = BookPdfTransport::remote, const char* name = "Book",
           const char* description = "") {
  Books b;
  b.id = id;
  b.name = QString::fromUtf8(name);
  b.description = QString::fromUtf8(description);
  b.canOpen = canOpen;
  b.annotationOwnership = ownership;
  b.pdfTransport = transport;
  return b;
}

// Ownership and transport vary separately: book 4 has local notes but a remote PDF, and book 5 the
// reverse. A rule that reads the wrong one of the two gives a wrong answer for one of them.
const Books kOpen = book(1, true);
const Books kLocked = book(2, false);
const Books kLocalFile = book(3, true, BookAnnotationOwnership::local, BookPdfTransport::local);
const Books kLocalNotes = book(4, false, BookAnnotationOwnership::local, BookPdfTransport::remote);
const Books kLocalTransport = book(5, true, BookAnnotationOwnership::remote, BookPdfTransport::local);

// Download needs an open book, remote ownership and remote transport, and no current copy. Book 1
// shows the state part: no copy or a blocked one gives true, a current one false. Missing access
// outranks the offline state, so book 2 reads "study_access_required" even with a blocked copy.
// The "Local File" status follows ownership, which is why book 5, local by transport alone, reads
// "books_available" yet still can't be downloaded.
TEST(SubjectBookRules, DownloadAndAvailabilityFollowOwnershipTransportAndState) {
  struct Case {
    Books book;
    std::optional<SubjectBookDownload> state;
    bool available;
    bool canDownload;
    const char* status;
  } cases[] = {
      {kOpen, std::nullopt, true, true, "books_available"},
      {kOpen, SubjectBookDownload::current, true, false, "books_offline_ready"},
      {kOpen, SubjectBookDownload::blocked, true, true, "books_offline_check"},
      {kLocked, std::nullopt, false, false, "study_access_required"},
      {kLocked, SubjectBookDownload::blocked, false, false, "study_access_required"},
      {kLocalFile, std::nullopt, true, false, "Local File"},
      {kLocalNotes, std::nullopt, true, false, "Local File"},
      {kLocalTransport, std::nullopt, true, false, "books_available"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.book.id);
    EXPECT_EQ(subjectBookAvailable(c.book), c.available);
    EXPECT_EQ(subjectBookCanDownload(c.book, c.state), c.canDownload);
    EXPECT_EQ(subjectBookStatusKey(c.book, c.state), QString::fromLatin1(c.status));
  }
}

// Reduces a list to its ids in order, so one comparison checks membership, order and duplicates.
QList<qint64> ids(const QList<Books>& books) {
  QList<qint64> result;
  for (const Books& b : books) result.append(b.id);
  return result;
}

TEST(SubjectBookRules, FiltersKeepOrderAndReadTheOfflineStates) {
  // Book 4 can't be opened but has local ownership, and book 6 is an open server book with no
  // offline state. They separate the filters: both pass "mine", and neither passes "downloaded".
  const QList<Books> all = {kOpen, kLocked, kLocalFile, kLocalNotes, book(6, true)};
  const SubjectBookDownloads downloads = {{1, SubjectBookDownload::current},
                                          {2, SubjectBookDownload::blocked}};
  EXPECT_EQ(ids(filterSubjectBooks(all, {}, SubjectBooksFilter::all, downloads)),
            (QList<qint64>{1, 2, 3, 4, 6}));
  // A remote book that cannot be opened is not the student's; local notes are.
  EXPECT_EQ(ids(filterSubjectBooks(all, {}, SubjectBooksFilter::mine, downloads)),
            (QList<qint64>{1, 3, 4, 6}));
  // Local files always; server books with any offline copy, current or blocked.
  EXPECT_EQ(ids(filterSubjectBooks(all, {}, SubjectBooksFilter::downloaded, downloads)),
            (QList<qint64>{1, 2, 3}));
}

// The query is trimmed and matched without regard to case against name and description joined by
// one space. So "notes demo" finds book 1 across the join of "Organic Chemistry Notes" and "Demo
// book on functional groups.", and an empty query keeps both books.
TEST(SubjectBookRules, SearchCoversNameAndDescriptionIgnoringCaseAndBlanks) {
  const QList<Books> all = {book(1, true, BookAnnotationOwnership::remote, BookPdfTransport::remote,
                                 "Organic Chemistry Notes", "Demo book on functional groups."),
                            book(2, true, BookAnnotationOwnership::remote, BookPdfTransport::remote,
                                 "Reactions Workbook", "Mechanisms")};
  struct Case {
    const char* query;
    QList<qint64> expected;
  } cases[] = {{"", {1, 2}},
               {"  FUNCTIONAL groups ", {1}},
               {"workbook", {2}},
               {"notes demo", {1}},  // the name, one space, the description
               {"absent", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(ids(filterSubjectBooks(all, QString::fromUtf8(c.query), SubjectBooksFilter::all, {})),
              c.expected);
  }
}

// A state needs an object with a whole-number "book_id". The text "4", the fraction 5.5, the
// record without an id and the array are dropped without an error and without losing the good
// records around them. A missing "blocked" counts the same as false, so books 1 and 3 both come
// out current.
TEST(SubjectBookRules, OfflineRecordsBecomeStatesAndOddRecordsAreSkipped) {
  const std::vector<Json> records = {Json{{"book_id", 1}},
                                     Json{{"book_id", 2}, {"blocked", true}},
                                     Json{{"book_id", 3}, {"blocked", false}},
                                     Json{{"book_id", "4"}},
                                     Json{{"book_id", 5.5}},
                                     Json{{"name", "no id"}},
                                     Json::array()};
  const SubjectBookDownloads states = subjectBookDownloadsFrom(records);
  // The extra parentheses are needed: the preprocessor would otherwise split the macro's arguments
  // at the commas inside the braces.
  EXPECT_EQ(states, (SubjectBookDownloads{{1, SubjectBookDownload::current},
                                          {2, SubjectBookDownload::blocked},
                                          {3, SubjectBookDownload::current}}));
}

// Server books keep their order and come first. In the second call book 3 is already in the list,
// so it stays in its place after book 4 and is not added again.
TEST(SubjectBookRules, ShownBooksAppendSavedFilesOnce) {
  const QList<Books> server = {kOpen, kLocked};
  const QList<Books> saved = {kLocalFile};
  EXPECT_EQ(ids(subjectShownBooks(server, saved)), (QList<qint64>{1, 2, 3}));
  // A folder's cached books already hold its saved files: they are not listed twice.
  EXPECT_EQ(ids(subjectShownBooks({kLocalNotes, kLocalFile}, saved)), (QList<qint64>{4, 3}));
}

TEST(SubjectBookRules, ImportedFileRecord) {
  // The local time is passed in apart from the millisecond stamp, so the expected date text does
  // not depend on the time zone of the machine.
  const QDateTime local(QDate(2026, 1, 7), QTime(10, 30, 0, 123), Qt::LocalTime);
  const Books record = subjectLocalBook(QStringLiteral("notes.pdf"), QStringLiteral("/x/1_notes.pdf"), 7,
                                        1767781800123, 2, local);
  // The id is the stamp plus the number after it: 1767781800123 + 2 = 1767781800125. Files that
  // share a stamp can thus still get different ids.
  EXPECT_EQ(record.id, 1767781800125);
  EXPECT_EQ(record.name, QStringLiteral("notes.pdf"));
  // Qt treats a null and an empty QString as equal, so either one passes here.
  EXPECT_EQ(record.coverImage, QString());
  EXPECT_EQ(record.description, QStringLiteral("Local File"));
  EXPECT_EQ(record.price, QStringLiteral("0"));
  EXPECT_EQ(record.createdAt, QStringLiteral("2026-01-07 10:30:00.123"));
  EXPECT_EQ(record.updatedAt, record.createdAt);
  EXPECT_TRUE(record.canOpen);
  EXPECT_EQ(record.pdfFile, QStringLiteral("/x/1_notes.pdf"));
  EXPECT_EQ(record.subjectId, 7);
  EXPECT_EQ(record.pdfTransport, BookPdfTransport::local);
  EXPECT_EQ(record.annotationOwnership, BookAnnotationOwnership::local);
  // The file name uses the bare stamp, without the offset that went into the id, so a record's id
  // and the prefix of its copy can differ.
  EXPECT_EQ(localPdfCopyName(1767781800123, QStringLiteral("notes.pdf")),
            QStringLiteral("1767781800123_notes.pdf"));
}

TEST(LocalPdfCopy, CopiesIntoANewFolderAndNeverOverwrites) {
  talvo::testing::ensureApp<QCoreApplication>();
  QTemporaryDir dir;
  const QString source = dir.filePath(QStringLiteral("a.pdf"));
  {
    // The inner scope closes the file, which flushes the bytes to disk before the copy reads them.
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-first");
  }
  // Neither "support" nor "local_pdfs" exists yet, so the copy has to create both levels.
  const QString folder = dir.filePath(QStringLiteral("support/local_pdfs"));
  const QString copy = runTask(copyToLocalPdfs(source, 1000, folder));
  EXPECT_EQ(copy, QDir(folder).filePath(QStringLiteral("1000_a.pdf")));
  QFile copied(copy);
  ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
  EXPECT_EQ(copied.readAll(), QByteArray("%PDF-first"));
  // Closed so that the same QFile can be opened again below; opening one that is already open
  // fails.
  copied.close();

  // A second file of that name in the same millisecond fails and leaves the first copy.
  {
    // Same source name, new content: if the second copy replaced the first, the bytes read back
    // would be "%PDF-second".
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("%PDF-second");
  }
  // Stamp 1000 and "a.pdf" give "1000_a.pdf" again, and the taken name is reported as a StateError
  // instead of being replaced.
  EXPECT_THROW(runTask(copyToLocalPdfs(source, 1000, folder)), StateError);
  ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
  EXPECT_EQ(copied.readAll(), QByteArray("%PDF-first"));

  EXPECT_THROW(runTask(copyToLocalPdfs(dir.filePath(QStringLiteral("missing.pdf")), 2000, folder)),
               StateError);
  // A failed copy must not leave a target behind, not even an empty one.
  EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("2000_missing.pdf"))));
}

}  // namespace
}  // namespace talvo
