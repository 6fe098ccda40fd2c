/*
 * Drives the module page in its test host: searching subjects, recent books, moving to other pages
 * and back, and the student's folders with their files. The tests tap widgets or start the page's
 * coroutines directly, wait for a condition, then read the content widget, the folder holder, the
 * snack bar and the count of home requests. Tasks that wait on a dialog or another page are
 * observed or detached rather than run to their end, since the test itself has to answer the
 * dialog or pop the page. Tests that write folders use a fixture with its own preferences file.
 */
#include "screens/main_screen/module_screen/tests/module_host.h"

#include "design_system/app_dialogs.h"
#include "design_system/file_picking/enhanced_file_picker.h"
#include "design_system/talvo_text.h"
#include "design_system/talvo_text_field.h"
#include "models/shared_value_helper.h"
#include "screens/main_screen/subject_screen/local_pdf_copy.h"
#include "state/navigator_cubit.h"
#include "storage/preferences.h"
#include "utils/error_reporting.h"
#include "vexa/ui/text_field.h"
#include "vexa/ui/toasts.h"

#include <QDir>
#include <QLabel>

namespace talvo::testing {
namespace {

using vexa::ui::testing::findByKey;
using vexa::ui::testing::tap;

// Folder changes are expected to ask for the home data again. Tests note the number of requests to
// this path before an action and compare it afterwards.
constexpr const char* kHomePath = "/api/v2/home";

// Fills the number into the page's own text, so expectations follow the wording behind the key.
// Use it for plurals; one file, for instance, has a separate key, module_file_count_one.
QString withCount(const char* key, int n) {
  return study::text(QString::fromLatin1(key)).replace(QStringLiteral("{n}"), QString::number(n));
}

// The subject id ties the book to a module and the name is what the search matches. Page 3 of 40
// is the same for each entry, as no test here checks it.
StudyRecentEntry recent(qint64 bookId, qint64 subjectId, const char* name) {
  StudyRecentEntry entry;
  entry.book.id = bookId;
  entry.book.subjectId = subjectId;
  entry.book.name = QString::fromUtf8(name);
  entry.page = 3;
  entry.pages = 40;
  return entry;
}

// The module page's folders on a preferences file of their own.
class ModuleFolderTest : public ModuleTest {
 protected:
  // The store is set after the base set-up and before a test opens the page, so the page's folders
  // come from this file. The fixture keeps the pointer so that a test can reload the store or read
  // it after the page is gone.
  void SetUp() override {
    ModuleTest::SetUp();
    store = std::make_shared<FilePreferencesStore>(prefs.filePath(QStringLiteral("prefs.json")));
    SharedValueHelper::init(store, std::make_shared<MemorySecureStorage>());
  }

  // The dialog appears some time after the call that asks for it, hence the wait. On a timeout the
  // expectation fails and null comes back, so callers that use the result should check it first.
  AppInputDialog* inputDialog() {
    AppInputDialog* dialog = nullptr;
    EXPECT_TRUE(waitFor([&] { return (dialog = window->findChild<AppInputDialog*>()) != nullptr; }));
    return dialog;
  }
  // Types `text` over the dialog's field and saves it.
  void answerInput(const QString& text) {
    // A failed ASSERT leaves only this helper, not the test that called it.
    AppInputDialog* dialog = inputDialog();
    ASSERT_NE(dialog, nullptr);
    // Replaces the whole text, including a name the dialog was opened with, so `text` is exactly
    // what gets saved.
    dialog->field()->controller()->setText(text);
    dialog->save();
    settle();
  }
  void dismissDialog() {
    // Two routes mean the module page with one dialog over it. Popping before the dialog is up
    // would address the module page instead.
    ASSERT_TRUE(waitFor([this] { return routeCount() == 2; }));
    navigator->maybePop();
    settle();
  }
  // The text of the snack bar shown now ("" for none), taking it off.
  QString takeSnack() { return takeSnackBar(screen); }
  // Goes straight to the folder holder, past the name dialog. The record is read back by name, so
  // names should differ within a test; if nothing was stored, an empty record is returned.
  Subjects createFolder(const QString& name) {
    runTask(screen->folders().createFolder(1, name));
    settle();
    return folderNamed(name);
  }
  int homeRequests() const { return requestsTo(kHomePath); }
  // The size handed over is that of the bytes written, so the reference matches the file on disk.
  PickedFileRef pick(const QString& name, const QByteArray& bytes = "%PDF-1") {
    return {writeFile(name, bytes), name, bytes.size()};
  }
  // Lists the folder that the host sets for private copies. A folder that does not exist yet gives
  // an empty list, so this can also show that nothing was copied.
  QStringList copiesMade() const {
    return QDir(copies.filePath(QStringLiteral("module_pdfs"))).entryList(QDir::Files);
  }

  // Members are destroyed in reverse order, so the fixture lets go of the store before this
  // directory is removed.
  QTemporaryDir prefs;
  std::shared_ptr<FilePreferencesStore> store;
};

// Each tab keeps its own search text, and both the tab and the texts have to survive a rebuild
// with new data.
TEST_F(ModuleTest, SubjectsHeaderCountsAndOneSearchPerTab) {
  openModule(1, 5);
  StudyModuleContent* content = screen->content();
  EXPECT_EQ(content->inputs().title, QStringLiteral("Pharmaceutical Chemistry"));
  EXPECT_EQ(content->inputs().parentLabel, study::text(QStringLiteral("study_library")));
  ASSERT_EQ(content->subjectRows().size(), 2);
  EXPECT_EQ(content->headerCountText(), withCount("module_subject_count", 2));

  vexa::ui::testing::typeText(content->searchField()->field(), QStringLiteral("  ORGANIC "));
  ASSERT_EQ(content->subjectRows().size(), 1);
  EXPECT_EQ(content->subjectRows()[0]->property("subjectId").toLongLong(), 1);
  // The section count follows the search and falls to 1, while the header goes on counting the
  // module's two subjects.
  EXPECT_EQ(content->sectionCountText(), QStringLiteral("1 subject"));
  EXPECT_EQ(content->headerCountText(), withCount("module_subject_count", 2));

  // The folders tab has its own, empty search; coming back finds the subjects' text again.
  content->selectTab(true);
  EXPECT_TRUE(content->searchField()->text().isEmpty());
  EXPECT_EQ(content->searchField()->field()->placeholderText(), study::text(QStringLiteral("module_find_folder")));
  content->selectTab(false);
  EXPECT_EQ(content->searchField()->text(), QStringLiteral("  ORGANIC "));
  // Blanks alone count as no search, so both rows return.
  content->searchField()->field()->setText(QStringLiteral("   "));
  EXPECT_EQ(content->subjectRows().size(), 2);
  content->searchField()->field()->setText(QStringLiteral("zzz"));
  // A search without a match has its own empty text, different from the one for a module without
  // subjects.
  EXPECT_EQ(content->emptyKey(), QStringLiteral("study_no_results"));

  // New data keeps the tab and the texts.
  content->selectTab(true);
  // Reloading the home data hands the content new inputs while the folders tab is open and "zzz"
  // stands in the hidden subjects search.
  runTask(AppBloc::homeCubit().onLoad());
  settle();
  EXPECT_TRUE(content->foldersTab());
  EXPECT_EQ(content->searchText(false), QStringLiteral("zzz"));
}

TEST_F(ModuleTest, RecentCardsKeepToTheModuleAndFollowTheSearch) {
  signIn();
  // Set before the page opens, so that its first load of recent books finds them. Book 11 belongs
  // to subject 3, outside module 1, which leaves three of the four.
  positions->entries = {recent(10, 1, "Organic Notes"), recent(11, 3, "Pharmacology Atlas"),
                        recent(12, 2, "Analytical Notes"), recent(13, 1, "Organic Atlas")};
  openModule(1);
  StudyModuleContent* content = screen->content();
  // Collapsed, the section shows one card although three candidates are ready; the toggle shows
  // the rest.
  ASSERT_TRUE(waitFor([&] { return content->recentCards().size() == 1; }));
  EXPECT_EQ(content->recentCandidates().size(), 3);
  auto* toggle = findByKey<QWidget>(screen, QStringLiteral("module-recent-toggle"));
  ASSERT_NE(toggle, nullptr);
  tap(toggle);
  ASSERT_EQ(content->recentCards().size(), 3);
  const auto* first = static_cast<ModuleResumeCard*>(content->recentCards()[0]);
  // The entry was built with a subject id and no subject name, so the name in front has to be
  // found through the id.
  EXPECT_TRUE(first->detailText().startsWith(QStringLiteral("Organic Chemistry · ")));

  struct Case {
    const char* query;
    int cards;
    bool toggle;
  } cases[] = {
      {"atlas", 1, false},       // the other module's atlas never shows
      {"pharmacology", 0, false},
      {"notes", 2, true},
  };
  // The section is still expanded from the tap above, so "notes" shows both its cards. With one
  // match or none there is nothing to expand and the toggle goes away.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    content->searchField()->field()->setText(QString::fromLatin1(c.query));
    EXPECT_EQ(content->recentCards().size(), c.cards);
    EXPECT_EQ(findByKey<QWidget>(screen, QStringLiteral("module-recent-toggle")) != nullptr, c.toggle);
  }
  // Nothing of the recent books on the folders tab.
  content->selectTab(true);
  EXPECT_TRUE(content->recentCards().isEmpty());
}

TEST_F(ModuleTest, PlaceholdersWhileTheHomeDataLoadsThenTheEmptyState) {
  signIn();
  ModuleModel empty;
  // A module without subjects, so that nothing but the state of the home data decides between
  // placeholders and the empty text.
  empty.id = 999;
  empty.name = QStringLiteral("Elective");
  host([empty, this](QWidget* parent) { return new ModuleScreen(empty, 0, parent, clock); });
  screen = current<ModuleScreen>();
  // Scripted before the load starts. The delay keeps the request open long enough to see the
  // placeholders, and the failure brings no new data, so the empty state follows.
  backend_->scriptFailure("GET /api/v2/home", {.delay = std::chrono::milliseconds(400), .times = 1});
  auto loading = vexa::ui::testing::observe(AppBloc::homeCubit().onLoad());
  settle();
  EXPECT_EQ(screen->content()->placeholderCount(), 3);
  ASSERT_TRUE(waitFor([&] { return loading->done; }));
  settle();
  EXPECT_EQ(screen->content()->placeholderCount(), 0);
  EXPECT_EQ(screen->content()->emptyKey(), QStringLiteral("module_no_subjects"));
}

TEST_F(ModuleTest, ASubjectOpensOnceOnTheSameNavigatorAndBackRestoresTheModule) {
  openModule(1);
  StudySubjectRow* row = screen->content()->subjectRows().value(0);
  ASSERT_NE(row, nullptr);
  tap(row);
  tap(row);
  // The third attempt asks for a different subject while the first is still opening. Subject id 1
  // below shows that the first tap won and that this one did not replace it.
  detach(screen->onSubjectCardTap(screen->content()->inputs().subjects[1]), QStringLiteral("second"));
  ASSERT_TRUE(waitFor([this] { return current<SubjectScreen>() != nullptr; }));
  settle();
  EXPECT_EQ(routeCount(), 2);
  // The page stays busy for as long as the subject page is open, not just while it is being
  // opened; this is what turns the other attempts away.
  EXPECT_TRUE(screen->busy());
  EXPECT_EQ(AppBloc::appbarCubit().moduleId(), 1);
  EXPECT_EQ(AppBloc::appbarCubit().subjectId(), 1);

  navigator->pop();
  ASSERT_TRUE(waitFor([this] { return !screen->busy(); }));
  EXPECT_EQ(routeCount(), 1);
  EXPECT_EQ(AppBloc::appbarCubit().moduleId(), 1);
  // Back on the module page the subject is cleared to 0, while the module stays set.
  EXPECT_EQ(AppBloc::appbarCubit().subjectId(), 0);

  // A subject page that closes under another page leaves the context alone.
  tap(screen->content()->subjectRows().value(1));
  ASSERT_TRUE(waitFor([this] { return current<SubjectScreen>() != nullptr; }));
  // Taken before the next push, because currentRoute() then answers the page on top.
  vexa::ui::Route* subjectRoute = navigator->currentRoute();
  (void)navigator->push(std::make_unique<vexa::ui::PageRoute>([](QWidget* parent) { return new QWidget(parent); }));
  settle();
  navigator->removeRoute(subjectRoute);
  ASSERT_TRUE(waitFor([this] { return !screen->busy(); }));
  // The opening has ended and the page is free again, but another page is on top, so the subject
  // id stays 2 instead of going back to 0.
  EXPECT_EQ(AppBloc::appbarCubit().subjectId(), 2);
}

TEST_F(ModuleTest, ResumingOpensTheReaderOnTheAppNavigatorAndRefreshes) {
  signIn();
  positions->entries = {recent(1, 1, "Organic Chemistry Notes")};
  openModule(1);
  ASSERT_TRUE(waitFor([this] { return screen->content()->recentCards().size() == 1; }));
  // Noted before the reader opens, so that the final check sees a load that came later. It asks
  // for more loads, not for an exact number.
  const int loads = positions->loads;
  tap(screen->content()->recentCards()[0]);
  ASSERT_TRUE(waitFor([this] { return routeCount() == 2; }));
  EXPECT_EQ(navigator->currentRoute()->widget()->objectName(), QStringLiteral("BookReaderScreen"));
  EXPECT_TRUE(screen->busy());
  navigator->pop();
  ASSERT_TRUE(waitFor([this] { return !screen->busy(); }));
  EXPECT_GT(positions->loads, loads);
}

TEST_F(ModuleFolderTest, AFolderOpensWithItsStoredRecordAndAVanishedOneIsDropped) {
  openModule(1);
  const Subjects folder = createFolder(QStringLiteral("Notes"));
  screen->content()->selectTab(true);
  settle();
  // Renamed elsewhere since the row was built: the subject page gets the stored name.
  Subjects stale = folder;
  // Only this copy of the record gets the old name; the stored folder remains "Notes". The title
  // shown below therefore tells which of the two the subject page received.
  stale.name = QStringLiteral("Old name");
  // Detached because the task lasts until the subject page is closed, which happens further down.
  detach(screen->onSubjectCardTap(stale), QStringLiteral("open"));
  ASSERT_TRUE(waitFor([this] { return current<SubjectScreen>() != nullptr; }));
  EXPECT_EQ(AppBloc::appbarCubit().subjectId(), folder.id);
  auto* title = findByKey<TalvoText>(current<SubjectScreen>(), QStringLiteral("subject-title"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), QStringLiteral("Notes"));
  navigator->pop();
  ASSERT_TRUE(waitFor([this] { return !screen->busy(); }));

  // The folder is deleted behind the record still in hand. Opening it must end by itself, without
  // a new route, and must release the busy flag, or later taps would be ignored.
  runTask(screen->folders().deleteFolder(folder.id, 1));
  auto opening = vexa::ui::testing::observe(screen->onSubjectCardTap(folder));
  ASSERT_TRUE(waitFor([&] { return opening->done; }));
  EXPECT_EQ(routeCount(), 1);
  EXPECT_FALSE(screen->busy());
}

TEST_F(ModuleFolderTest, CreateRenameAndDeleteRunThroughTheDialogs) {
  openModule(1);
  StudyModuleContent* content = screen->content();
  content->selectTab(true);
  EXPECT_EQ(content->emptyKey(), QStringLiteral("no_folders_yet"));
  // The baseline is taken again before each change, so every step is checked for exactly one more
  // home request of its own.
  int home = homeRequests();

  content->_newFolder();
  answerInput(QStringLiteral("  Revision  "));
  ASSERT_TRUE(waitFor([&] { return content->folderRows().size() == 1; }));
  EXPECT_EQ(content->folderRows()[0]->folder().name, QStringLiteral("Revision"));
  EXPECT_EQ(takeSnack(), study::text(QStringLiteral("folder_created")).replace(QStringLiteral("{name}"), QStringLiteral("Revision")));
  ASSERT_TRUE(waitFor([&] { return homeRequests() == home + 1; }));
  // Reloaded before the check, so the folder has to be in the stored preferences and not just in
  // the page's holder.
  store->reload();
  ASSERT_EQ(SharedValueHelper::getLocalSubjects(1).size(), 1);

  // The same name, with or without blanks around it, sends nothing.
  Subjects folder = folderNamed(QStringLiteral("Revision"));
  for (const char* same : {"Revision", "  Revision "}) {
    auto renaming = vexa::ui::testing::observe(screen->_showRenameFolder(folder));
    // The dialog starts with the current name, so saving it untouched is the ordinary way to reach
    // the "same name" case.
    EXPECT_EQ(inputDialog()->field()->controller()->text(), QStringLiteral("Revision"));
    answerInput(QString::fromLatin1(same));
    ASSERT_TRUE(waitFor([&] { return renaming->done; }));
    EXPECT_EQ(takeSnack(), QString());
  }
  EXPECT_EQ(folderNamed(QStringLiteral("Revision")).updatedAt, folder.updatedAt);

  home = homeRequests();
  auto renaming = vexa::ui::testing::observe(screen->_showRenameFolder(folder));
  answerInput(QStringLiteral("Exams"));
  ASSERT_TRUE(waitFor([&] { return renaming->done; }));
  EXPECT_EQ(content->folderRows()[0]->folder().name, QStringLiteral("Exams"));
  EXPECT_EQ(takeSnack(), study::text(QStringLiteral("folder_renamed")));
  ASSERT_TRUE(waitFor([&] { return homeRequests() == home + 1; }));

  // A second page of the module loses the folder too; the copies stay on the device.
  ModuleScreen other(module(1), 0, nullptr, clock);
  // The second page loads its folders through a holder of its own. Waiting until it shows the
  // folder gives its later disappearance a meaning.
  ASSERT_TRUE(waitFor([&] { return other.content()->inputs().folders.size() == 1; }));
  runTask(screen->_addFilesToFolder(folderNamed(QStringLiteral("Exams")), {pick(QStringLiteral("kept.pdf"))}));
  (void)takeSnack();
  // The path is read while the record exists; after the deletion nothing in the folder list leads
  // to the copy any more.
  const QString kept = folderNamed(QStringLiteral("Exams")).books.value(0).pdfFile;
  ASSERT_TRUE(QFile::exists(kept));
  // Counted anew here, because adding the file above asked for the home data too.
  home = homeRequests();
  // Started without waiting for its end: the task is held up by the confirmation, which the test
  // taps next.
  auto removing = vexa::ui::testing::observe(screen->_showDeleteFolder(folderNamed(QStringLiteral("Exams"))));
  ASSERT_TRUE(waitFor([this] { return findByKey<QWidget>(window.get(), QStringLiteral("talvo-dialog-confirm")); }));
  tap(findByKey<QWidget>(window.get(), QStringLiteral("talvo-dialog-confirm")));
  ASSERT_TRUE(waitFor([&] { return removing->done; }));
  EXPECT_TRUE(content->folderRows().isEmpty());
  EXPECT_EQ(takeSnack(), study::text(QStringLiteral("folder_deleted")));
  // The deletion ran through the first page's holder, so the other page has to hear of the change
  // and load again without being asked.
  ASSERT_TRUE(waitFor([&] { return other.content()->inputs().folders.isEmpty(); }));
  EXPECT_TRUE(QFile::exists(kept));
  ASSERT_TRUE(waitFor([&] { return homeRequests() == home + 1; }));
}

TEST_F(ModuleFolderTest, CancellingAnyDialogChangesNothing) {
  openModule(1);
  StudyModuleContent* content = screen->content();
  const Subjects folder = createFolder(QStringLiteral("Notes"));
  ASSERT_NE(folder.id, 0);
  content->selectTab(true);
  // Leaves a search text on the folders tab and then goes back to the subjects, so that both the
  // change of tab and the emptied search can be seen after the new-folder action.
  content->searchField()->field()->setText(QStringLiteral("zzz"));
  content->selectTab(false);
  const int home = homeRequests();

  // The new-folder action lands on the folders tab with its search emptied, cancelled or not.
  content->_newFolder();
  EXPECT_TRUE(content->foldersTab());
  EXPECT_TRUE(content->searchText(true).isEmpty());
  dismissDialog();
  // Each dialog is opened and cancelled before the next one, as dismissDialog counts on exactly
  // two routes.
  auto renaming = vexa::ui::testing::observe(screen->_showRenameFolder(folder));
  dismissDialog();
  auto removing = vexa::ui::testing::observe(screen->_showDeleteFolder(folder));
  ASSERT_TRUE(waitFor([this] { return findByKey<QWidget>(window.get(), QStringLiteral("talvo-dialog-cancel")); }));
  tap(findByKey<QWidget>(window.get(), QStringLiteral("talvo-dialog-cancel")));
  screen->_showAddFilesToFolder(folder);
  ASSERT_TRUE(waitFor([this] { return findByKey<QWidget>(window.get(), QStringLiteral("module-file-picker")); }));
  dismissDialog();
  auto options = vexa::ui::testing::observe(screen->_showFolderOptions(folder));
  ASSERT_TRUE(waitFor([this] { return findByKey<QWidget>(window.get(), QStringLiteral("module-option-cancel")); }));
  tap(findByKey<QWidget>(window.get(), QStringLiteral("module-option-cancel")));
  // Checked together at the end: each task must finish after its cancelling, and no dialog may
  // stay open.
  ASSERT_TRUE(waitFor([&] { return renaming->done && removing->done && options->done && routeCount() == 1; }));

  EXPECT_TRUE(content->searchText(true).isEmpty());
  ASSERT_EQ(screen->folders().folders().size(), 1);
  // Compares the whole record, so a changed field other than the name would show up as well.
  EXPECT_EQ(screen->folders().folders()[0], folder);
  EXPECT_EQ(takeSnack(), QString());
  EXPECT_TRUE(copiesMade().isEmpty());
  EXPECT_EQ(homeRequests(), home);
}

TEST_F(ModuleFolderTest, AFolderRowsOptionsButtonOpensItsSheetAndTheRowStillOpensTheFolder) {
  openModule(1);
  createFolder(QStringLiteral("Notes"));
  StudyModuleContent* content = screen->content();
  content->selectTab(true);
  settle();
  ASSERT_EQ(content->folderRows().size(), 1);
  ModuleFolderRow* row = content->folderRows()[0];
  tap(findByKey<QWidget>(row, QStringLiteral("module-folder-options")));
  ASSERT_TRUE(waitFor([this] { return findByKey<QWidget>(window.get(), QStringLiteral("module-option-cancel")); }));
  // The button sits inside a row that opens the folder when tapped, so its tap must not reach the
  // row as well.
  EXPECT_EQ(current<SubjectScreen>(), nullptr);
  tap(findByKey<QWidget>(window.get(), QStringLiteral("module-option-cancel")));
  // Waits for the busy flag too, since a tap made while the sheet's task is still ending would be
  // ignored.
  ASSERT_TRUE(waitFor([this] { return routeCount() == 1 && !screen->busy(); }));
  // A tap on the row's name opens the folder.
  tap(findByKey<QWidget>(content->folderRows()[0], QStringLiteral("module-folder-name")));
  ASSERT_TRUE(waitFor([this] { return current<SubjectScreen>() != nullptr; }));
}

TEST_F(ModuleFolderTest, FilesPickedTogetherGetTheirOwnIdsAndCountOnceWithTheImport) {
  openModule(1);
  const Subjects folder = createFolder(QStringLiteral("Labs"));
  screen->content()->selectTab(true);
  // The ids and the names of the copies are built from this time, so the test reads it from the
  // same clock as the page.
  const qint64 now = clock.now().toMSecsSinceEpoch();
  const int home = homeRequests();
  runTask(screen->_addFilesToFolder(folder, {pick(QStringLiteral("a.pdf")), pick(QStringLiteral("b.txt"))}));
  EXPECT_EQ(homeRequests(), home + 1);  // awaited before the message
  settle();
  const QList<Books> books = folderNamed(QStringLiteral("Labs")).books;
  ASSERT_EQ(books.size(), 2);
  EXPECT_EQ(books[0].id, now);
  // Files of one pick share the same millisecond, so their place in the pick is added to it: now +
  // 0 and now + 1. Equal ids would make the two count as one file.
  EXPECT_EQ(books[1].id, now + 1);
  EXPECT_EQ(books[0].subjectId, folder.id);
  // The name of the copy starts with the plain time, not with the book's id, so the second file
  // has `now` in front as well.
  EXPECT_EQ(books[1].pdfFile, copies.filePath(QStringLiteral("module_pdfs/") + QString::number(now) + QStringLiteral("_b.txt")));
  EXPECT_EQ(copiesMade().size(), 2);
  EXPECT_EQ(takeSnack(), withCount("files_added_to", 2).replace(QStringLiteral("{name}"), QStringLiteral("Labs")));
  ASSERT_EQ(screen->content()->folderRows().size(), 1);
  EXPECT_EQ(screen->content()->folderRows()[0]->countText(), withCount("module_file_count", 2));

  // The subject page's import stored one of them again and one more.
  Books again = books[0];
  // Imported books are stored apart from the folder's own list. The folder holds now and now + 1,
  // the import now and now + 50; the shared one counts once, which makes 3.
  SharedValueHelper::saveBooks(1, folder.id, again);
  Books more = again;
  more.id = now + 50;
  SharedValueHelper::saveBooks(1, folder.id, more);
  // The books were written past the folder holder, so the page has to be told to read them again.
  screen->_refreshFolders();
  settle();
  EXPECT_EQ(screen->content()->folderRows()[0]->countText(), withCount("module_file_count", 3));

  const Subjects single = createFolder(QStringLiteral("Single"));
  runTask(screen->_addFilesToFolder(single, {pick(QStringLiteral("c.pdf"))}));
  settle();
  EXPECT_EQ(takeSnack(), QStringLiteral("1 file added to Single"));
  // The row is found by its id, so the test does not depend on the order of the folders.
  for (ModuleFolderRow* row : screen->content()->folderRows())
    if (row->folder().id == single.id) EXPECT_EQ(row->countText(), study::text(QStringLiteral("module_file_count_one")));
}

TEST_F(ModuleFolderTest, ACopyThatWouldOverwriteFailsWithItsMessageAndKeepsTheFilesBefore) {
  openModule(1);
  const Subjects folder = createFolder(QStringLiteral("Labs"));
  ModuleScreen* shown = screen;
  // Through the panel, as the dialog hands the pick over.
  shown->_showAddFilesToFolder(folder);
  EnhancedFilePicker* picker = nullptr;
  ASSERT_TRUE(waitFor([&] { return (picker = findByKey<EnhancedFilePicker>(window.get(), QStringLiteral("module-file-picker"))) != nullptr; }));
  EXPECT_EQ(picker->fields().allowedExtensions,
            (QStringList{QStringLiteral("pdf")}));
  // The panel is limited to PDF files but sets no limit on their size.
  EXPECT_FALSE(picker->fields().maxSizeBytes.has_value());
  // A second "a.pdf" of the same millisecond would land on the first copy: it fails instead.
  QDir().mkpath(picks.filePath(QStringLiteral("other")));
  QFile twin(picks.filePath(QStringLiteral("other/a.pdf")));
  ASSERT_TRUE(twin.open(QIODevice::WriteOnly));
  twin.write("%PDF-twin");
  twin.close();
  // Both files named "a.pdf" would be copied to the same name, the time followed by "_a.pdf". The
  // first succeeds, the second fails and ends the run, so "c.pdf" is not copied either; hence one
  // book and one copy below.
  picker->fields().onFilesSelected({pick(QStringLiteral("a.pdf"), "%PDF-first"),
                                    {twin.fileName(), QStringLiteral("a.pdf"), 9},
                                    pick(QStringLiteral("c.pdf"))});
  ASSERT_TRUE(waitFor([&] { return routeCount() == 1 && vexa::ui::ToastHost::of(screen).currentSnackBar(); }));
  EXPECT_EQ(takeSnack(), study::text(QStringLiteral("failed_save_file")));
  const QList<Books> books = folderNamed(QStringLiteral("Labs")).books;
  ASSERT_EQ(books.size(), 1);
  EXPECT_EQ(books[0].name, QStringLiteral("a.pdf"));
  QFile first(books[0].pdfFile);
  ASSERT_TRUE(first.open(QIODevice::ReadOnly));
  // The twin has other bytes, so this shows that the first copy was not overwritten, which its
  // name alone could not tell.
  EXPECT_EQ(first.readAll(), QByteArray("%PDF-first"));
  EXPECT_EQ(copiesMade().size(), 1);
}

TEST_F(ModuleFolderTest, ARefusingStoreShowsTheFailureWithItsRefreshAndNoSuccess) {
  openModule(1);
  StudyModuleContent* content = screen->content();
  content->selectTab(true);
  // Swapped in once the page is open, so the first load has succeeded and it is the write of the
  // new folder that fails.
  auto refusing = std::make_shared<MemoryPreferencesStore>();
  refusing->setRefuseWrites(true);
  SharedValueHelper::init(refusing, std::make_shared<MemorySecureStorage>());
  const int home = homeRequests();
  content->_newFolder();
  answerInput(QStringLiteral("Revision"));
  ASSERT_TRUE(waitFor([this] { return std::holds_alternative<FolderError>(screen->folders().state()); }));
  settle();
  EXPECT_NE(findByKey<QWidget>(screen, QStringLiteral("module-folders-failed")), nullptr);
  EXPECT_TRUE(content->folderRows().isEmpty());
  // A failed state must not pass for an empty one: the text for having no folders stays away while
  // the failure is shown.
  EXPECT_EQ(content->emptyKey(), QString());
  EXPECT_EQ(takeSnack(), QString());
  // Nothing was stored, so there is no success message and no reason to ask for the home data
  // again.
  EXPECT_EQ(homeRequests(), home);
  // The subjects tab is unaffected.
  content->selectTab(false);
  EXPECT_EQ(content->subjectRows().size(), 2);
  content->selectTab(true);
  settle();

  // The store refuses writes but still answers reads, so the refresh can bring the page from the
  // failure back to a loaded state.
  tap(findByKey<QWidget>(screen, QStringLiteral("module-folders-refresh")));
  ASSERT_TRUE(waitFor([this] { return std::holds_alternative<FolderLoaded>(screen->folders().state()); }));
  settle();
  EXPECT_EQ(findByKey<QWidget>(screen, QStringLiteral("module-folders-failed")), nullptr);
}

TEST_F(ModuleFolderTest, LeavingWhileFilesAreAddedDeletesTheCopyInHandAndAddsNoMore) {
  openModule(1);
  const Subjects folder = createFolder(QStringLiteral("Big"));
  // The first copy is made, then held until the page is gone.
  auto gate = std::make_shared<Gate>();
  int copiesStarted = 0;
  // Makes the real copy first and then waits at the gate, so the file is already on disk while the
  // page is taken down. The counter shows whether a second copy was begun. The host puts the
  // default copier back in TearDown.
  ModuleScreen::setCopyFile([gate, &copiesStarted](QString source, qint64 nowMs, QString into) -> QCoro::Task<QString> {
    ++copiesStarted;
    QCoro::Task<QString> copying = copyToLocalPdfs(source, nowMs, into);
    const QString copy = co_await std::move(copying);
    co_await gate->future;
    co_return copy;
  });
  // The test holds the task itself, so it can be run to its end after the page is gone.
  QCoro::Task<void> adding = screen->_addFilesToFolder(folder, {pick(QStringLiteral("a.pdf")), pick(QStringLiteral("b.pdf"))});
  ASSERT_TRUE(waitFor([this] { return copiesMade().size() == 1; }));
  // Destroys the page along with its window; `screen` would otherwise still point to it.
  window.reset();
  screen = nullptr;
  gate->release();
  runTask(std::move(adding));
  // One start means that "b.pdf" was not begun once the page had left.
  EXPECT_EQ(copiesStarted, 1);
  EXPECT_TRUE(copiesMade().isEmpty());
  // Read from the store, since the page and its folder holder no longer exist. The folder itself
  // remains, without a book whose copy has been deleted.
  const QList<Subjects> stored = SharedValueHelper::getLocalSubjects(1);
  ASSERT_EQ(stored.size(), 1);
  EXPECT_TRUE(stored[0].books.isEmpty());
}

}  // namespace
}  // namespace talvo::testing
