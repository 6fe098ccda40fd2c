/*
 * Decides from a book's fields and its offline state what can be done with it, which status key it
 * gets and whether a list keeps it, and builds the record of an imported file.
 * subjectBookDownloadsFrom turns stored records into a map by book id; the filter takes the whole
 * map, while the status and download checks take one book's entry.
 */
#include "screens/main_screen/subject_screen/subject_book_rules.h"

namespace talvo {

bool subjectBookAvailable(const Books& book) {
  // A local book counts as available even when canOpen is false.
  return book.canOpen || book.annotationOwnership == BookAnnotationOwnership::local;
}

bool subjectBookCanDownload(const Books& book, std::optional<SubjectBookDownload> state) {
  // An empty state is unequal to current, so a book with no copy and one with a blocked copy can
  // both be downloaded.
  return book.canOpen && book.annotationOwnership == BookAnnotationOwnership::remote &&
         book.pdfTransport == BookPdfTransport::remote && state != SubjectBookDownload::current;
}

QString subjectBookStatusKey(const Books& book, std::optional<SubjectBookDownload> state) {
  // Access is tested first, so a server book that may not be opened says so even when a copy is
  // stored.
  if (!subjectBookAvailable(book)) return QStringLiteral("study_access_required");
  if (book.annotationOwnership == BookAnnotationOwnership::local) return QStringLiteral("Local File");
  if (state == SubjectBookDownload::current) return QStringLiteral("books_offline_ready");
  if (state == SubjectBookDownload::blocked) return QStringLiteral("books_offline_check");
  return QStringLiteral("books_available");
}

QList<Books> filterSubjectBooks(const QList<Books>& books, const QString& search,
                                SubjectBooksFilter filter, const SubjectBookDownloads& downloads) {
  const QString query = search.trimmed().toLower();
  QList<Books> shown;
  for (const Books& book : books) {
    // Name and description are joined by a space, so "heart atlas" finds a book named "Heart"
    // described as "Atlas". A blank search matches every book.
    const QString haystack = (book.name + QLatin1Char(' ') + book.description).toLower();
    if (!haystack.contains(query)) continue;
    bool passes = true;
    switch (filter) {
      case SubjectBooksFilter::all:
        break;
      case SubjectBooksFilter::mine:
        passes = subjectBookAvailable(book);
        break;
      case SubjectBooksFilter::downloaded:
        // A blocked copy still counts as downloaded here, since only the presence of an entry is
        // tested.
        passes = book.pdfTransport == BookPdfTransport::local || downloads.contains(book.id);
        break;
    }
    if (passes) shown.append(book);
  }
  return shown;
}

SubjectBookDownloads subjectBookDownloadsFrom(const std::vector<Json>& records) {
  SubjectBookDownloads states;
  for (const Json& record : records) {
    if (!record.is_object()) continue;
    const auto id = record.find("book_id");
    if (id == record.end() || !id->is_number_integer()) continue;
    const auto blocked = record.find("blocked");
    const auto damaged = record.find("damaged");
    // A damaged download, like a blocked one, needs the connection and may be downloaded again.
    const bool isBlocked = (blocked != record.end() && blocked->is_boolean() && blocked->get<bool>()) ||
                           (damaged != record.end() && damaged->is_boolean() && damaged->get<bool>());
    // A later record with the same id replaces the earlier one.
    states.insert(id->get<qint64>(),
                  isBlocked ? SubjectBookDownload::blocked : SubjectBookDownload::current);
  }
  return states;
}

QList<Books> subjectShownBooks(const QList<Books>& base, const QList<Books>& saved) {
  QList<Books> shown = base;
  // Saved books are compared with the base only, not with each other.
  for (const Books& book : saved)
    if (!base.contains(book)) shown.append(book);
  return shown;
}

QString subjectLocalTimeText(const QDateTime& localTime) {
  return localTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QString localPdfCopyName(qint64 nowMs, const QString& fileName) {
  return QString::number(nowMs) + QLatin1Char('_') + fileName;
}

Books subjectLocalBook(const QString& fileName, const QString& copyPath, qint64 subjectId,
                       qint64 nowMs, int position, const QDateTime& localTime) {
  Books book;
  // Files chosen together share nowMs, and the position keeps their ids apart: at 5000, positions
  // 0, 1 and 2 give 5000, 5001 and 5002.
  book.id = nowMs + position;
  book.name = fileName;
  book.coverImage = QString();
  book.description = QStringLiteral("Local File");
  book.price = QStringLiteral("0");
  book.createdAt = subjectLocalTimeText(localTime);
  book.updatedAt = book.createdAt;
  book.canOpen = true;
  book.pdfFile = copyPath;
  book.subjectId = subjectId;
  // Local transport and ownership together rule out a download, give the "Local File" status and
  // let the book pass the downloaded filter without an entry in the map.
  book.pdfTransport = BookPdfTransport::local;
  book.annotationOwnership = BookAnnotationOwnership::local;
  return book;
}

}  // namespace talvo
