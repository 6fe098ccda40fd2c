/*
 * Checks the module page's rules as plain functions, without a window or a backend. Small builders
 * make subjects, books and recent entries with just the fields the rules look at, and results are
 * compared as id lists, so both the choice and the order count. The tests cover searching, keeping
 * items to their module, choosing recent books, counting a folder's files and deciding whether a
 * rename is one.
 */
#include "screens/main_screen/module_screen/module_rules.h"

#include "testing/qt_test_support.h"

#include <gtest/gtest.h>

namespace talvo {
namespace {

Subjects item(qint64 id, const char* name, bool local = false, qint64 moduleId = 1) {
  Subjects subject;
  subject.id = id;
  subject.name = QString::fromUtf8(name);
  subject.isLocal = local;
  subject.moduleId = moduleId;
  return subject;
}

// The transport is part of what makes a file distinct when counting, so it can be set here; the
// name is left out.
Books file(qint64 id, BookPdfTransport transport = BookPdfTransport::local) {
  Books book;
  book.id = id;
  book.pdfTransport = transport;
  return book;
}

StudyRecentEntry recent(qint64 bookId, qint64 subjectId, const char* name) {
  StudyRecentEntry entry;
  entry.book.id = bookId;
  entry.book.subjectId = subjectId;
  entry.book.name = QString::fromUtf8(name);
  return entry;
}

QList<qint64> ids(const QList<Subjects>& items) {
  QList<qint64> out;
  for (const Subjects& s : items) out.append(s.id);
  return out;
}

QList<qint64> bookIds(const QList<StudyRecentEntry>& entries) {
  QList<qint64> out;
  for (const StudyRecentEntry& e : entries) out.append(e.book.id);
  return out;
}

TEST(ModuleRules, SearchTrimsIgnoresCaseAndBlanksKeepEverything) {
  const QList<Subjects> items = {item(1, "Organic Chemistry"), item(2, "Analytical Chemistry"),
                                 item(3, "Basic Pharmacology")};
  // Typed text goes through moduleQuery first, as filterModuleItems gets the prepared query. "
  // ORGANIC " keeps item 1 alone, while blanks count as no search and keep all three.
  struct Case {
    const char* typed;
    QList<qint64> kept;
  } cases[] = {
      {"", {1, 2, 3}},
      {"   ", {1, 2, 3}},
      {"chem", {1, 2}},
      {"  ORGANIC ", {1}},
      {"organic chemistry x", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(ids(filterModuleItems(items, moduleQuery(QString::fromUtf8(c.typed)))), c.kept);
  }
}

TEST(ModuleRules, SubjectsAndFoldersBelongToTheirModule) {
  ModuleModel module;
  module.id = 1;
  module.subjects = {item(1, "Organic"), item(90, "Mine", true), item(2, "Analytical")};
  // Subject 90 is local, so it is a folder and stays out of the subjects although the module's
  // list holds it.
  EXPECT_EQ(ids(moduleSubjects(module)), (QList<qint64>{1, 2}));
  EXPECT_EQ(ids(moduleFolders({item(7, "a", true, 1), item(8, "b", true, 2), item(9, "c", true, 1)}, 1)),
            (QList<qint64>{7, 9}));
}

TEST(ModuleRules, RecentKeepsTheModulesBooksThenAtMostThreeMatches) {
  const QList<StudyRecentEntry> entries = {recent(10, 1, "Organic Notes"), recent(11, 3, "Pharmacology"),
                                           recent(12, 2, "Analytical Notes"), recent(13, 1, "Organic Atlas"),
                                           recent(14, 1, "Organic Workbook")};
  // Book 11 belongs to subject 3, which is not among {1, 2}; the others stay in their given order.
  const QList<StudyRecentEntry> own = moduleRecentEntries(entries, {1, 2});
  EXPECT_EQ(bookIds(own), (QList<qint64>{10, 12, 13, 14}));
  // Four books are the module's own, so the limit of three cuts off 14, the last one.
  EXPECT_EQ(bookIds(moduleRecentCandidates(own, QString())), (QList<qint64>{10, 12, 13}));
  EXPECT_EQ(bookIds(moduleRecentCandidates(own, moduleQuery(QStringLiteral(" NOTES")))),
            (QList<qint64>{10, 12}));
  // An empty subject list means no books, not an unfiltered list.
  EXPECT_TRUE(moduleRecentEntries(entries, {}).isEmpty());
}

TEST(ModuleRules, FileCountIsOverDistinctTransportAndId) {
  struct Case {
    QList<Books> folder, imported;
    int count;
  } cases[] = {
      {{}, {}, 0},
      {{file(1)}, {}, 1},
      {{file(1)}, {file(1)}, 1},                                     // the same file in both lists
      {{file(1)}, {file(1, BookPdfTransport::remote)}, 2},           // another transport
      {{file(1), file(2)}, {file(2), file(3)}, 3},
      {{file(5), file(5)}, {}, 1},
  };
  // Lists {1, 2} and {2, 3} hold four records but three distinct files, so the count is 3.
  for (const Case& c : cases) EXPECT_EQ(moduleFolderFileCount(c.folder, c.imported), c.count);
}

TEST(ModuleRules, RenameChangesOnlyForANewNonBlankName) {
  struct Case {
    std::optional<QString> result;
    bool changes;
  } cases[] = {
      {std::nullopt, false},
      {QStringLiteral(""), false},
      {QStringLiteral("   "), false},
      {QStringLiteral("Notes"), false},
      {QStringLiteral("  Notes  "), false},
      {QStringLiteral("notes"), true},
      {QStringLiteral("Notes 2"), true},
  };
  // Blanks around the name are ignored but case is not: "  Notes  " is no change, "notes" is one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result.value_or(QStringLiteral("<none>")).toStdString());
    EXPECT_EQ(moduleRenameChanges(c.result, QStringLiteral("Notes")), c.changes);
  }
}

}  // namespace
}  // namespace talvo
