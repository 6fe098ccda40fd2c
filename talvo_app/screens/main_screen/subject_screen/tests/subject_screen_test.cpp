/*
 * Drives the subject page in a hosted window against a fake backend and checks which books it
 * lists, when it asks the server again, and how importing, opening and cancelling change it. Saved
 * files, scripted replies and reading positions are put in place before the page is opened,
 * because it loads as it opens. The tests then act through page methods, taps or the user cubit,
 * and wait for the loading, busy or route state to come to rest. Request counts from the backend's
 * log tell a real reload from a repaint. The two plain tests at the end build the options sheet
 * and the card straight from tables of cases, with no page or backend.
 */
#include "screens/main_screen/subject_screen/tests/subject_host.h"

#include "fake_backend/backend_state.h"
#include "models/shared_value_helper.h"
#include "repository/commerce_repositories.h"

#include "screens/main_screen/book_view_screen/book_view_screen.h"
#include "design_system/file_picking/enhanced_file_picker.h"
#include "design_system/talvo_button.h"
#include "utils/error_reporting.h"
#include "vexa/ui/text_field.h"
#include "vexa/ui/toasts.h"

#include <QDir>
#include <QLabel>

namespace talvo::testing {
namespace {

using vexa::ui::testing::findByKey;
using vexa::ui::testing::tap;

constexpr const char* kBooksPath = "/api/v2/subjects/1/books";
// Replies are scripted by method and route pattern, while requests are counted by the concrete
// path above, so the one endpoint needs both spellings.
constexpr const char* kBooksRoute = "GET /api/v2/subjects/{id}/books";
constexpr const char* kMethodsPath = "/api/v2/payments/fawaterak/methods";

// A book as the page stores an imported file: free, openable, with local transport and local
// annotations. Nothing is written at pdfFile, so it suits tests that list the file but not ones
// that read it. subjectId stays 1 even when the file is listed under folder 77, where the id given
// to saveBooks() decides the list.
Books savedFile(qint64 id, const char* name) {
  Books book;
  book.id = id;
  book.name = QString::fromLatin1(name);
  book.description = QStringLiteral("Local File");
  book.price = QStringLiteral("0");
  book.canOpen = true;
  book.pdfFile = QStringLiteral("/tmp/") + book.name;
  book.subjectId = 1;
  book.pdfTransport = BookPdfTransport::local;
  book.annotationOwnership = BookAnnotationOwnership::local;
  return book;
}

TEST_F(SubjectTest, ServerSubjectListsItsBooksWithOneRequestEach) {
  open(subjectOf(1, 1));
  EXPECT_EQ(shownIds(), (QList<qint64>{1, 2}));
  EXPECT_FALSE(page->failed());
  // Exactly one: a page that loaded once on creation and again on first seeing the member would
  // make 2.
  EXPECT_EQ(requestsTo(kBooksPath), 1);
  // The payment methods are asked for apart from the books, so their request may still be on its
  // way when the list is complete.
  EXPECT_TRUE(waitFor([this] { return requestsTo(kMethodsPath) == 1; }));
  EXPECT_EQ(page->content()->countText(), studyBookCount(2));
  // The received books are offered to the prefetch.
  ASSERT_EQ(offered.size(), 2);
  EXPECT_EQ(offered[0].name, QStringLiteral("Organic Chemistry Notes"));
  // Lower bounds only: the test needs these to have been read, not to have been read a set number
  // of times.
  EXPECT_GE(offlineReads, 1);
  EXPECT_GE(positions->loads, 1);
}

TEST_F(SubjectTest, RefusedBooksShowTheSavedFilesWithTheNotice) {
  signIn();
  SharedValueHelper::saveBooks(1, 1, savedFile(501, "mine.pdf"));
  // No times limit is set, so the refusal also answers the _refreshAll() further down.
  backend_->scriptFailure(kBooksRoute, {.status = 500});
  open(subjectOf(1, 1));
  EXPECT_TRUE(page->failed());
  EXPECT_EQ(shownIds(), (QList<qint64>{501}));
  EXPECT_NE(findByKey<QWidget>(page, QStringLiteral("subject-load-failed")), nullptr);

  // A failed first load with nothing saved shows the notice and no empty state.
  SharedValueHelper::init(std::make_shared<MemoryPreferencesStore>(), std::make_shared<MemorySecureStorage>());
  // The stores were just swapped for blank ones, so file 501 is gone and this load has neither
  // server books nor saved ones to fall back on.
  runTask(page->_refreshAll());
  settle();
  EXPECT_TRUE(page->failed());
  EXPECT_TRUE(page->content()->cards().isEmpty());
  EXPECT_NE(findByKey<QWidget>(page, QStringLiteral("subject-load-failed")), nullptr);
  EXPECT_EQ(findByKey<QWidget>(page, QStringLiteral("subject-empty")), nullptr);
}

// A folder's list joins two sources: the books it carries itself (601) and those saved under its
// id (602), in that order.
TEST_F(SubjectTest, LocalFolderMakesNoRequestAndListsItsOwnBooksFirst) {
  signIn();
  Subjects folder;
  folder.id = 77;
  folder.moduleId = 1;
  folder.name = QStringLiteral("My folder");
  folder.isLocal = true;
  folder.books = {savedFile(601, "own.pdf")};
  SharedValueHelper::saveBooks(1, 77, savedFile(602, "added.pdf"));
  // Cleared after signing in, so the loop below judges only what opening the folder requests.
  backend_->clearRequestLog();
  open(folder);
  EXPECT_EQ(shownIds(), (QList<qint64>{601, 602}));
  // Looks for the path of any subject, not just folder 77, so a request made with a wrong id is
  // caught too.
  for (const auto& entry : backend_->requestLog())
    EXPECT_EQ(entry.path.find("/subjects/"), std::string::npos) << entry.path;
}

TEST_F(SubjectTest, IdentityChangesResetAndReload) {
  open(subjectOf(1, 1));
  ASSERT_EQ(requestsTo(kBooksPath), 1);

  // The same member and token change nothing.
  UserModel user = *AppBloc::userCubit().state();
  // Saving an equal user still goes through the cubit, so the page has to compare identities and
  // not reload on each save.
  runTask(AppBloc::userCubit().onSaveUser(user));
  settle();
  EXPECT_EQ(requestsTo(kBooksPath), 1);

  // A new token for the same member counts as another identity: everything reloads.
  user.token = QString::fromStdString(backend_->issueToken(fake_backend::demo::kMemberId));
  // Read before the save, since the reload may begin while onSaveUser() is still running.
  const int historyLoads = positions->loads;
  runTask(AppBloc::userCubit().onSaveUser(user));
  // The request count reaches 2 while the reply is still on its way, so the end of loading is
  // waited for as well.
  ASSERT_TRUE(waitFor([this] { return requestsTo(kBooksPath) == 2 && !page->loading(); }));
  EXPECT_EQ(page->identity()->accessToken, user.token);
  EXPECT_GT(positions->loads, historyLoads);
  EXPECT_EQ(shownIds(), (QList<qint64>{1, 2}));

  // Signing out empties the page and requests nothing.
  runTask(AppBloc::userCubit().onDeleteUser());
  // The count must stay at 2 after this: with no identity there is nobody to load books for, and
  // old books or positions must not stay visible.
  settle();
  EXPECT_FALSE(page->identity().has_value());
  EXPECT_TRUE(page->books().isEmpty());
  EXPECT_TRUE(page->history().isEmpty());
  EXPECT_EQ(requestsTo(kBooksPath), 2);
}

// Two loads overlap and end in the wrong order. The first is held for 700 ms and then refused; the
// account changes after about 300 ms and the second load succeeds at once. The page has to tie
// each reply to the identity that asked, or the late refusal would mark a good list as failed.
TEST_F(SubjectTest, AReplyForTheFirstAccountIsDroppedAfterASwitch) {
  signIn();
  // With times = 1 the first request uses up the refusal, so the request made after the switch
  // gets the normal reply.
  backend_->scriptFailure(kBooksRoute, {.status = 500, .delay = std::chrono::milliseconds(700), .times = 1});
  const ModuleModel shown = module(1);
  const Subjects subject = subjectOf(1, 1);
  // Hosted directly and not through open(), because the test needs the page while its first load
  // is still running.
  host([subject, shown, this](QWidget* parent) { return new SubjectScreen(subject, shown, 0, parent, clock); });
  page = current<SubjectScreen>();
  ASSERT_TRUE(page->loading());
  // Let the first request reach the server (which holds it) before the switch.
  QElapsedTimer arrival;
  arrival.start();
  while (arrival.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_TRUE(page->loading());
  UserModel user = *AppBloc::userCubit().state();
  user.token = QString::fromStdString(backend_->issueToken(fake_backend::demo::kMemberId));
  runTask(AppBloc::userCubit().onSaveUser(user));
  // The second request answers first; the late refusal of the first must not count.
  ASSERT_TRUE(waitFor([this] { return requestsTo(kBooksPath) == 2 && !page->loading(); }));
  // By the end of this wait at least 1300 ms have passed since the page was created, well beyond
  // the 700 ms delay, so the refusal has had time to arrive.
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  settle();
  EXPECT_FALSE(page->failed());
  EXPECT_EQ(shownIds(), (QList<qint64>{1, 2}));
}

TEST_F(SubjectTest, ReadingPositionsAndOfflineStatesReachTheCards) {
  StudyRecentEntry entry;
  entry.book.id = 1;
  entry.book.subjectId = 1;
  entry.page = 12;
  entry.pages = 48;
  // Book 2 is listed in this subject, but this entry places it in subject 9, so matching on the
  // book id alone would wrongly give its card a position.
  StudyRecentEntry otherSubject;
  otherSubject.book.id = 2;
  otherSubject.book.subjectId = 9;
  positions->entries = {entry, otherSubject};
  offlineRecords = {Json{{"book_id", 1}}};
  open(subjectOf(1, 1));
  // Offline records and positions are loaded beside the books, so the cards can exist before
  // either has arrived.
  ASSERT_TRUE(waitFor([this] { return page->downloads().contains(1) && page->history().contains(1); }));
  EXPECT_FALSE(page->history().contains(2));
  SubjectBookCard* first = page->content()->cards().value(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->statusKey(), QStringLiteral("books_offline_ready"));
  EXPECT_EQ(first->mainLabelKey(), QStringLiteral("study_continue"));
  EXPECT_NE(findByKey<QWidget>(first, QStringLiteral("subject-book-ready")), nullptr);
  // The current copy has no download button; a book not kept offline has one when it opens.
  EXPECT_EQ(first->downloadButton(), nullptr);
  for (SubjectBookCard* card : page->content()->cards())
    if (card->fields().book.id != 1)
      EXPECT_EQ(card->downloadButton() != nullptr, card->fields().book.canOpen);

  // A new position reaches the page through the change counter.
  positions->entries[0].page = 13;
  // The fake's entries were edited in place, which tells the page nothing until this signal.
  positions->changed();
  ASSERT_TRUE(waitFor([this] { return page->history().value(1).page == 13; }));
}

TEST_F(SubjectTest, ImportCopiesRecordsAndListsFilesAfterTheServerBooks) {
  open(subjectOf(1, 1));
  // Ids are built from this clock, which stands still during the import, so the test can work them
  // out beforehand.
  const qint64 now = clock.now().toMSecsSinceEpoch();
  PickedFiles files = {{writeFile(QStringLiteral("a.pdf"), "%PDF-a"), QStringLiteral("a.pdf"), 6},
                       {picks.filePath(QStringLiteral("gone.pdf")), QStringLiteral("gone.pdf"), 6},
                       {writeFile(QStringLiteral("c.pdf"), "%PDF-c"), QStringLiteral("c.pdf"), 6}};
  runTask(page->_handleFileSelection(files, {}, {}));
  settle();
  EXPECT_FALSE(page->importing());
  // An id is the import's millisecond plus the file's place in the pick. The failed file at place
  // 1 still uses up its number, so a.pdf gets now + 0 and c.pdf gets now + 2.
  EXPECT_EQ(shownIds(), (QList<qint64>{1, 2, now, now + 2}));
  const QList<Books> saved = SharedValueHelper::getBooks(1, 1).value_or(QList<Books>());
  ASSERT_EQ(saved.size(), 2);
  EXPECT_EQ(saved[0].description, QStringLiteral("Local File"));
  EXPECT_EQ(saved[0].price, QStringLiteral("0"));
  // A copy is named from the millisecond of the import and the file's own name, in a folder of its
  // own.
  EXPECT_EQ(saved[0].pdfFile, copies.filePath(QStringLiteral("local_pdfs/") + QString::number(now) +
                                              QStringLiteral("_a.pdf")));
  EXPECT_TRUE(QFile::exists(saved[1].pdfFile));
  // The unreadable file gets its own red bar; the green one counts every file chosen.
  const QStringList bars = takeSnackBars(page);
  ASSERT_EQ(bars.size(), 2);
  EXPECT_EQ(bars[0], study::text(QStringLiteral("failed_save_file")) + QStringLiteral(" gone.pdf"));
  EXPECT_EQ(bars[1], study::text(QStringLiteral("files_added_success")).replace(QStringLiteral("{n}"), QStringLiteral("3")));

  // One file is said in the singular, in both languages.
  runTask(page->_handleFileSelection(
      {{writeFile(QStringLiteral("d.pdf"), "%PDF-d"), QStringLiteral("d.pdf"), 6}}, {}, {}));
  settle();
  // Taking the bars also forgets them: the two read above do not come back here.
  EXPECT_EQ(takeSnackBars(page),
            QStringList{study::text(QStringLiteral("files_added_success_one"))});
  EXPECT_EQ(study::text(QStringLiteral("files_added_success_one")), QStringLiteral("1 file added"));
}

// Ids and copy names follow different rules: the id adds the file's place in the pick, the copy's
// name does not. Files picked together therefore never share an id, but two with the same name
// want the same copy.
TEST_F(SubjectTest, ThreeFilesInOneMillisecondGetIncreasingIdsAndSameNamesFailAlone) {
  open(subjectOf(1, 1));
  const qint64 now = clock.now().toMSecsSinceEpoch();
  const QString first = writeFile(QStringLiteral("x.pdf"), "%PDF-x");
  // QFile::copy() does not create missing folders, so the folder for the twin has to exist first.
  QDir().mkpath(picks.filePath(QStringLiteral("other")));
  const QString twin = picks.filePath(QStringLiteral("other/x.pdf"));
  QFile(first).copy(twin);
  // x.pdf gets id now and y.pdf now + 1. The twin at place 2 would get now + 2, but its copy would
  // again be called <now>_x.pdf.
  PickedFiles files = {{first, QStringLiteral("x.pdf"), 6},
                       {writeFile(QStringLiteral("y.pdf"), "%PDF-y"), QStringLiteral("y.pdf"), 6},
                       {twin, QStringLiteral("x.pdf"), 6}};
  runTask(page->_handleFileSelection(files, {}, {}));
  settle();
  // The second "x.pdf" of this millisecond would land on the first copy: it fails alone.
  EXPECT_EQ(shownIds(), (QList<qint64>{1, 2, now, now + 1}));
  const QStringList bars = takeSnackBars(page);
  // One bar for the twin and one for the import as a whole, so a single failure does not hold back
  // the closing message.
  ASSERT_EQ(bars.size(), 2);
  EXPECT_EQ(bars[0], study::text(QStringLiteral("failed_save_file")) + QStringLiteral(" x.pdf"));
}

// Only PDF files open in the reader: another file is not imported and says so.
TEST_F(SubjectTest, AFileThatIsNotAPdfIsRefusedWithAMessage) {
  open(subjectOf(1, 1));
  // The upper-case ending of z.PDF is accepted, so the check ignores case.
  PickedFiles files = {{writeFile(QStringLiteral("notes.docx"), "PK\x03\x04"), QStringLiteral("notes.docx"), 4},
                       {writeFile(QStringLiteral("list.txt"), "text"), QStringLiteral("list.txt"), 4},
                       {writeFile(QStringLiteral("z.PDF"), "%PDF-z"), QStringLiteral("z.PDF"), 6}};
  // This call goes past the picker and its list of allowed endings, so the refusal comes from the
  // page itself.
  runTask(page->_handleFileSelection(files, {}, {}));
  settle();
  // Two server books and z.PDF.
  EXPECT_EQ(shownIds().size(), 3);
  const QStringList bars = takeSnackBars(page);
  // At least two, because the bar for the file that was imported may follow. Refusals come first,
  // in the order of the pick.
  ASSERT_GE(bars.size(), 2);
  EXPECT_EQ(bars[0], study::text(QStringLiteral("import_pdf_only")) + QStringLiteral(" notes.docx"));
  EXPECT_EQ(bars[1], study::text(QStringLiteral("import_pdf_only")) + QStringLiteral(" list.txt"));
}

// The import outlives the page that started it. After each suspension it has to find out whether
// the page still exists, remove the copy it made and store no record, since no list is left to
// show the file.
TEST_F(SubjectTest, LeavingDuringAnImportDeletesTheCopyAndEndsSilently) {
  open(subjectOf(1, 1));
  PickedFiles files = {{writeFile(QStringLiteral("late.pdf"), QByteArray(4 << 20, 'p')),
                        QStringLiteral("late.pdf"), 4 << 20}};
  // A QCoro task starts at once and runs to its first suspension, so the import is already under
  // way when the window is destroyed on the next line.
  QCoro::Task<void> importing = page->_handleFileSelection(files, {}, {});
  window.reset();
  // The page went with the window, so this pointer must not be used again.
  page = nullptr;
  runTask(std::move(importing));
  EXPECT_TRUE(QDir(copies.filePath(QStringLiteral("local_pdfs")))
                  .entryList(QDir::Files).isEmpty());
  // No value at all, not an empty list: nothing was ever saved for this subject.
  EXPECT_FALSE(SharedValueHelper::getBooks(1, 1).has_value());
}

TEST_F(SubjectTest, ALockedBookOpensItsDetailsAndTheListReloadsAfter) {
  // Subject 2 is the one in which the demo student still has locked books; in subject 1 such a
  // card is not certain.
  open(subjectOf(1, 2));
  SubjectBookCard* locked = nullptr;
  for (SubjectBookCard* card : page->content()->cards())
    if (!subjectBookAvailable(card->fields().book)) locked = card;
  ASSERT_NE(locked, nullptr) << "the demo student owns every book of the subject";
  EXPECT_FALSE(page->content()->cards().isEmpty());
  EXPECT_EQ(locked->mainLabelKey(), QStringLiteral("study_view_details"));
  tap(locked->mainButton());
  ASSERT_TRUE(waitFor([this] { return current<BookViewScreen>() != nullptr; }));
  // The page stays busy for as long as the details are open above it, and its own pointer remains
  // valid underneath.
  EXPECT_TRUE(page->busy());
  navigator->pop();
  // One request came from opening the page and the second from coming back, as the book may have
  // been bought in the meantime. Returning from the reader makes no such request.
  ASSERT_TRUE(waitFor([this] { return requestsTo("/api/v2/subjects/2/books") == 2 && !page->busy(); }));
}

// A code redeemed while the subject is open reloads the home data, as the code page does; the
// page then shows what the code opened, without a reload of its own.
TEST_F(SubjectTest, ACodeRedeemedForTheSubjectShowsItsAccessOnThePage) {
  open(subjectOf(1, 2));
  // Asks the page for its cards on each call, so it can be polled across a reload that replaces
  // them.
  const auto lockedCount = [this] {
    int count = 0;
    for (SubjectBookCard* card : page->content()->cards())
      count += subjectBookAvailable(card->fields().book) ? 0 : 1;
    return count;
  };
  ASSERT_GT(lockedCount(), 0) << "the demo student owns every book of the subject";
  // From here on the checks are EXPECT and not ASSERT, so the restoring step at the end runs even
  // if one of them fails.
  EXPECT_TRUE(
      runTask(OrderRepository::useCoupon(QString::fromLatin1(fake_backend::demo::kSubjectCode),
                                         QStringLiteral("1"), QStringLiteral("2"))));
  runTask(AppBloc::homeCubit().onLoad());
  EXPECT_TRUE(waitFor([&] { return !page->loading() && lockedCount() == 0; }))
      << "the page still shows the subject's books as locked";
  // Gives the code its use back and locks subject 2 again. If the redeemed state outlived this
  // test, tests that look for a locked book there would find none.
  backend_->withState([](fake_backend::BackendState& state) {
    for (auto& coupon : state.coupons) coupon.usesLeft = 1;
    state.members.at(fake_backend::demo::kMemberId).unlockedSubjects.erase(2);
  });
}

TEST_F(SubjectTest, ListShowsPlaceholdersWhileLoadingAndTheRightEmptyState) {
  signIn();
  // Only a delay is given, so the books still arrive after 600 ms; this leaves time to look at the
  // loading state.
  backend_->scriptFailure(kBooksRoute, {.delay = std::chrono::milliseconds(600), .times = 1});
  const ModuleModel shown = module(1);
  const Subjects subject = subjectOf(1, 1);
  host([subject, shown, this](QWidget* parent) { return new SubjectScreen(subject, shown, 0, parent, clock); });
  page = current<SubjectScreen>();
  EXPECT_EQ(page->content()->findChildren<QWidget*>(QStringLiteral("subject-placeholder")).size(), 3);
  // While loading, the count is the catalogue's, each book counted once.
  EXPECT_EQ(page->content()->countText(), studyBookCount(studySubjectBookTotal(subject)));
  ASSERT_TRUE(waitFor([this] { return !page->loading(); }));
  EXPECT_EQ(page->content()->countText(), studyBookCount(2));

  // The filter works on the books already loaded: the text changes the cards, while the count
  // keeps the full 2.
  page->content()->searchField()->field()->setText(QStringLiteral("no such book"));
  settle();
  EXPECT_TRUE(page->content()->cards().isEmpty());
  // The count stays that of the full list; the empty state says nothing matched.
  EXPECT_EQ(page->content()->countText(), studyBookCount(2));
  EXPECT_NE(findByKey<QWidget>(page, QStringLiteral("subject-empty")), nullptr);
  // A search without a match must not offer to add files, since the subject itself is not empty.
  EXPECT_EQ(findByKey<QWidget>(page, QStringLiteral("subject-empty-add")), nullptr);
}

TEST_F(SubjectTest, ReturningFromTheReaderReloadsStatesAndPositionsNotBooks) {
  open(subjectOf(1, 1));
  // The counters are taken only after the first reads, or those reads could pass for the reload
  // checked at the end.
  ASSERT_TRUE(waitFor([this] { return offlineReads >= 1 && positions->loads >= 1; }));
  const int reads = offlineReads;
  const int loads = positions->loads;
  SubjectBookCard* first = page->content()->cards().value(0);
  ASSERT_NE(first, nullptr);
  tap(first->mainButton());
  // The page and the reader above it.
  ASSERT_TRUE(waitFor([this] { return routeCount() == 2; }));
  EXPECT_TRUE(page->busy());
  // Taps on other cards are ignored while a book is open.
  tap(page->content()->cards().value(1)->mainButton());
  // Gives a second opening time to show itself before the routes are counted.
  settle();
  EXPECT_EQ(routeCount(), 2);
  navigator->pop();
  ASSERT_TRUE(waitFor([this] { return !page->busy(); }));
  EXPECT_GT(offlineReads, reads);
  EXPECT_GT(positions->loads, loads);
  // Reading changes positions and possibly offline states but not which books are owned, so the
  // list is not requested again.
  EXPECT_EQ(requestsTo(kBooksPath), 1);
}

TEST_F(SubjectTest, TheOptionsButtonOfACardOpensItsSheetNotTheBook) {
  open(subjectOf(1, 1));
  SubjectBookCard* first = page->content()->cards().value(0);
  ASSERT_NE(first, nullptr);
  tap(findByKey<QWidget>(first, QStringLiteral("subject-book-options")));
  // The sheet is a route of its own and not a child of the page, so it is looked for in the whole
  // window.
  ASSERT_TRUE(waitFor([this] {
    return findByKey<QWidget>(window.get(), QStringLiteral("subject-option-open")) != nullptr;
  }));
  // The page and the sheet; a tap that also opened the book would add a third route.
  EXPECT_EQ(routeCount(), 2);
}

TEST_F(SubjectTest, ALocalFileAsksBeforeOpeningAndCancelChangesNothing) {
  SharedValueHelper::saveBooks(1, 1, savedFile(501, "mine.pdf"));
  open(subjectOf(1, 1));
  // Saved files follow the server books, so the last one is file 501.
  const Books file = page->books().last();
  ASSERT_EQ(file.id, 501);
  // _details() waits for the answer to its question, so it is left running; waiting for it here
  // would never reach the dismissal below.
  detach(page->_details(file), QStringLiteral("details"));
  ASSERT_TRUE(waitFor([this] { return routeCount() == 2; }));
  EXPECT_TRUE(page->busy());
  navigator->maybePop();  // dismissed: no answer counts as cancel
  ASSERT_TRUE(waitFor([this] { return !page->busy(); }));
  EXPECT_EQ(routeCount(), 1);
  EXPECT_EQ(shownIds(), (QList<qint64>{1, 2, 501}));
}

TEST_F(SubjectTest, TheImportDialogHoldsThePanelAndClosesAfterTheImport) {
  open(subjectOf(1, 1));
  page->_showEnhancedFileUpload();
  EnhancedFilePicker* picker = nullptr;
  // The search assigns picker inside the condition, so the pointer is set as soon as the dialog
  // has been built.
  ASSERT_TRUE(waitFor([&] {
    return (picker = findByKey<EnhancedFilePicker>(window.get(), QStringLiteral("subject-file-picker"))) != nullptr;
  }));
  EXPECT_EQ(picker->fields().allowedExtensions, (QStringList{QStringLiteral("pdf")}));
  // 50 * 1024 * 1024 = 52428800 bytes.
  EXPECT_EQ(picker->fields().maxSizeBytes, std::optional<std::int64_t>(52428800));
  EXPECT_EQ(routeCount(), 2);
  // What the panel hands over on a pick.
  picker->fields().onFilesSelected({{writeFile(QStringLiteral("p.pdf"), "%PDF-p"), QStringLiteral("p.pdf"), 6}});
  // The dialog closes by itself, so both its route and the import have to be finished before the
  // books are counted: two from the server and the new file.
  ASSERT_TRUE(waitFor([this] { return routeCount() == 1 && !page->importing(); }));
  EXPECT_EQ(page->books().size(), 3);
}

TEST_F(SubjectTest, AnOptionForABookThatLeftTheListDoesNothing) {
  SharedValueHelper::saveBooks(1, 1, savedFile(501, "mine.pdf"));
  open(subjectOf(1, 1));
  const Books file = page->books().last();
  // Started without waiting, because the task ends only when the sheet is answered; done is
  // checked later.
  auto options = vexa::ui::testing::observe(page->_showBookOptions(file));
  // Hides the fixture's open() for the rest of the test, so the page has to be open before this
  // line.
  QWidget* open = nullptr;
  ASSERT_TRUE(waitFor([&] { return (open = findByKey<QWidget>(window.get(), QStringLiteral("subject-option-open"))) != nullptr; }));
  // The list is reloaded without the file while the sheet is open.
  SharedValueHelper::init(std::make_shared<MemoryPreferencesStore>(), std::make_shared<MemorySecureStorage>());
  runTask(page->_refreshAll());
  // The sheet still offers file 501 although the list has dropped it, so the page has to look the
  // book up again after the choice and not trust the copy it was given.
  tap(open);
  ASSERT_TRUE(waitFor([&] { return options->done; }));
  EXPECT_EQ(routeCount(), 1);
  EXPECT_FALSE(page->busy());
}

// Download is offered only for a server book that can be opened, has no current copy and is not
// downloading already. A locked book is left with its details, and a local file has nothing to
// download.
TEST(SubjectBookOptionsRows, RowsFollowTheBook) {
  // A plain TEST has no fixture to create the application object, and Qt widgets cannot be built
  // without one.
  vexa::ui::testing::ensureApplication();
  Books open;
  open.id = 1;
  open.canOpen = true;
  Books locked;
  locked.id = 2;
  Books local = savedFile(3, "mine.pdf");
  using A = SubjectBookAction;
  struct Case {
    Books book;
    std::optional<SubjectBookDownload> state;
    bool downloading;
    QList<A> rows;
  } cases[] = {
      {open, std::nullopt, false, {A::open, A::download, A::details}},
      {open, SubjectBookDownload::current, false, {A::open, A::details}},
      {open, SubjectBookDownload::blocked, false, {A::open, A::download, A::details}},
      {open, std::nullopt, true, {A::open, A::details}},
      {locked, std::nullopt, false, {A::details}},
      {local, std::nullopt, false, {A::open, A::details}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.book.id);
    SubjectBookOptions options(c.book, c.state, c.downloading, true);
    EXPECT_EQ(options.actions(), c.rows);
  }
  // The same book as the first case, which does get a download row; only the last argument
  // differs, and it removes the row.
  SubjectBookOptions withoutDownloads(open, std::nullopt, false, false);
  EXPECT_EQ(withoutDownloads.actions(), (QList<A>{A::open, A::details}));
}

// The card follows the sheet's rule with one difference: while a download runs the sheet drops its
// row, but the card keeps the button, disabled and with another tooltip. A blocked copy also keeps
// the button, worded as a renewal.
TEST(SubjectBookCards, DownloadButtonFollowsTheRuleAndTheRunningDownload) {
  vexa::ui::testing::ensureApplication();
  Books open;
  open.id = 1;
  open.canOpen = true;
  Books locked;
  locked.id = 2;
  struct Case {
    Books book;
    std::optional<SubjectBookDownload> state;
    bool downloading;
    bool button;
    // A translation key, looked up when compared. It is empty where no button is expected and is
    // then not read.
    const char* tooltip;
  } cases[] = {
      {open, std::nullopt, false, true, "books_download_offline"},
      {open, SubjectBookDownload::blocked, false, true, "books_renew_offline"},
      {open, SubjectBookDownload::current, false, false, ""},
      {open, std::nullopt, true, true, "study_downloading"},
      {locked, std::nullopt, false, false, ""},
      {savedFile(3, "mine.pdf"), std::nullopt, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.book.id);
    SubjectBookCard card({c.book, c.state, std::nullopt, c.downloading, false, [] {}, [] {}, [] {}, [] {}});
    EXPECT_EQ(card.downloadButton() != nullptr, c.button);
    if (card.downloadButton()) {
      EXPECT_EQ(card.downloadButton()->toolTip(), study::text(QString::fromLatin1(c.tooltip)));
      EXPECT_EQ(card.downloadButton()->isEnabledForTaps(), !c.downloading);
    }
  }
  // A busy card shows a spinner and ignores taps.
  int opened = 0;
  // Only the first callback is filled in, as a counter; the others stay empty because a busy card
  // must not call them.
  SubjectBookCard busy({open, std::nullopt, std::nullopt, false, true, [&opened] { ++opened; }, {}, {}, {}});
  EXPECT_TRUE(busy.mainButton()->showsSpinner());
  busy.tap();
  EXPECT_EQ(opened, 0);
}

}  // namespace
}  // namespace talvo::testing
