#pragma once

// What a student may do with a book of a subject, how the list filters, and the record of a
// file imported into a subject: pure rules the page and its list share.

#include "models/books.h"
#include "utils/json.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <vector>

namespace talvo {

enum class SubjectBooksFilter { all, mine, downloaded };
// What the options sheet answers.
enum class SubjectBookAction { open, download, details };
// The book's offline copy: usable, or stored but refused by the server. No entry: no copy.
enum class SubjectBookDownload { current, blocked };
using SubjectBookDownloads = QMap<qint64, SubjectBookDownload>;

// Opens in the reader (else leads to its details page).
bool subjectBookAvailable(const Books& book);
// A server book that can be opened and has no current offline copy.
bool subjectBookCanDownload(const Books& book, std::optional<SubjectBookDownload> state);
// The language key of a card's status line.
QString subjectBookStatusKey(const Books& book, std::optional<SubjectBookDownload> state);
// The search (trimmed, any case, over name and description) and the filter; order kept.
QList<Books> filterSubjectBooks(const QList<Books>& books, const QString& search,
                                SubjectBooksFilter filter, const SubjectBookDownloads& downloads);
// The offline store's records as states; a record without an integer "book_id" is skipped.
SubjectBookDownloads subjectBookDownloadsFrom(const std::vector<Json>& records);

// The shown list: the base books, then the saved local books that the base does not already
// hold (a folder's cached books already include them).
QList<Books> subjectShownBooks(const QList<Books>& base, const QList<Books>& saved);

// The toolkit's text form of a local time: "2026-01-07 10:30:00.123".
QString subjectLocalTimeText(const QDateTime& localTime);
// The private copy's file name: "<ms>_<name>".
QString localPdfCopyName(qint64 nowMs, const QString& fileName);
// The book recorded for the file at `position` among those chosen.
Books subjectLocalBook(const QString& fileName, const QString& copyPath, qint64 subjectId,
                       qint64 nowMs, int position, const QDateTime& localTime);

}  // namespace talvo
