#pragma once

// What the module page derives from its data on every build: the module's own subjects and
// folders, the search over them and over the recent books, and a folder's file count.

#include "models/books.h"
#include "models/module_model.h"
#include "screens/main_screen/widgets/study_services.h"

#include <QList>
#include <QSet>
#include <QString>

namespace talvo {

enum class ModuleFolderAction { open, addFiles, rename, remove };

// The search query of a tab: trimmed and lower-cased ("" keeps everything).
QString moduleQuery(const QString& text);
// The subjects or folders whose lower-cased name contains the query, order kept.
QList<Subjects> filterModuleItems(const QList<Subjects>& items, const QString& query);
// The server subjects of a module (local ones are folders), order kept.
QList<Subjects> moduleSubjects(const ModuleModel& module);
// The folders stored for `moduleId`, order kept.
QList<Subjects> moduleFolders(const QList<Subjects>& folders, qint64 moduleId);
// The recent entries whose book belongs to one of `subjectIds`, order kept.
QList<StudyRecentEntry> moduleRecentEntries(const QList<StudyRecentEntry>& entries,
                                            const QSet<qint64>& subjectIds);
// The entries whose book name contains the query, at most three.
QList<StudyRecentEntry> moduleRecentCandidates(const QList<StudyRecentEntry>& entries,
                                               const QString& query);
// Distinct "transport:id" keys over the folder's books and the books the subject page's
// import stored for it.
int moduleFolderFileCount(const QList<Books>& folderBooks, const QList<Books>& importedBooks);
// "module_file_count_one" for exactly one file, else "module_file_count" with the count.
QString moduleFileCountText(int count);
// "<add_files_to> "<name>"", the title of the add-files dialog.
QString moduleAddFilesTitle(const QString& folderName);
// Whether a rename result changes anything: a non-blank text other than the current name.
bool moduleRenameChanges(const std::optional<QString>& result, const QString& current);

}  // namespace talvo
