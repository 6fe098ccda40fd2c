/*
 * These functions reduce the page's lists to what it shows. Each filter copies matching items into
 * a new list in their original order and leaves its input alone. A search expects a query that
 * moduleQuery has already trimmed and lower-cased, because the filters lower-case the name but not
 * the query.
 */
#include "screens/main_screen/module_screen/module_rules.h"

#include "models/catalogue_enums.h"
#include "screens/main_screen/widgets/study_browse_kit.h"

namespace talvo {

QString moduleQuery(const QString& text) { return text.trimmed().toLower(); }

QList<Subjects> filterModuleItems(const QList<Subjects>& items, const QString& query) {
  if (query.isEmpty()) return items;
  QList<Subjects> kept;
  for (const Subjects& item : items)
    if (item.name.toLower().contains(query)) kept.append(item);
  return kept;
}

QList<Subjects> moduleSubjects(const ModuleModel& module) {
  QList<Subjects> kept;
  for (const Subjects& subject : module.subjects)
    if (!subject.isLocal) kept.append(subject);
  return kept;
}

QList<Subjects> moduleFolders(const QList<Subjects>& folders, qint64 moduleId) {
  QList<Subjects> kept;
  for (const Subjects& folder : folders)
    if (folder.moduleId == moduleId) kept.append(folder);
  return kept;
}

QList<StudyRecentEntry> moduleRecentEntries(const QList<StudyRecentEntry>& entries,
                                            const QSet<qint64>& subjectIds) {
  QList<StudyRecentEntry> kept;
  for (const StudyRecentEntry& entry : entries)
    if (subjectIds.contains(entry.book.subjectId)) kept.append(entry);
  return kept;
}

QList<StudyRecentEntry> moduleRecentCandidates(const QList<StudyRecentEntry>& entries,
                                               const QString& query) {
  QList<StudyRecentEntry> kept;
  for (const StudyRecentEntry& entry : entries) {
    // The limit is tested before each entry, so with five matches the loop stops on reaching the
    // fourth entry after the third match.
    if (kept.size() == 3) break;
    if (query.isEmpty() || entry.book.name.toLower().contains(query)) kept.append(entry);
  }
  return kept;
}

int moduleFolderFileCount(const QList<Books>& folderBooks, const QList<Books>& importedBooks) {
  // The transport is part of the key because ids may repeat across transports. A book found in
  // both lists gives one key, so two folder books plus one of them imported again count as 2.
  QSet<QString> keys;
  for (const QList<Books>* list : {&folderBooks, &importedBooks})
    for (const Books& book : *list)
      keys.insert(enumName(book.pdfTransport) + QLatin1Char(':') + QString::number(book.id));
  return int(keys.size());
}

QString moduleFileCountText(int count) {
  return study::count(QStringLiteral("module_file_count"), count);
}

QString moduleAddFilesTitle(const QString& folderName) {
  return study::text(QStringLiteral("add_files_to")) + QStringLiteral(" \"") + folderName + QLatin1Char('"');
}

// No result means no change. With the current name "Notes", " Notes " trims to the same text and
// gives false, while "notes" gives true because the comparison respects case.
bool moduleRenameChanges(const std::optional<QString>& result, const QString& current) {
  if (!result) return false;
  const QString name = result->trimmed();
  return !name.isEmpty() && name != current;
}

}  // namespace talvo
