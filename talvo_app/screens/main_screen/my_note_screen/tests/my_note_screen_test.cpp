/*
 * Drives the notebooks page in a window against a scripted backend and checks what the content
 * shows, what the cubit holds and which requests the backend counted. A test opens the page
 * through the fixture, scripts the next answer, starts an action by a tap or by calling the
 * screen's coroutine, then waits for a condition. The script has to be in place before the action,
 * because it is spent on one matching request. Actions that need a second step from the test, such
 * as answering a sheet, are detached; the others are run to their end.
 */
#include "screens/main_screen/my_note_screen/tests/notes_host.h"

#include "design_system/talvo_breadcrumb.h"
#include "design_system/talvo_text_field.h"
#include "models/shared_value_helper.h"
#include "screens/main_screen/my_note_screen/notebook_rules.h"
#include "screens/main_screen/my_note_screen/notebook_sheets.h"
#include "screens/main_screen/widgets/study_browse_kit.h"
#include "storage/preferences.h"
#include "utils/error_reporting.h"
#include "vexa/ui/scroll_view.h"
#include "vexa/ui/text_field.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
using vexa::ui::testing::findByKey;
using vexa::ui::testing::tap;

// Failures are scripted under the route pattern, with {id} left as it stands, while requests are
// counted by the concrete path, such as /api/v1/notes/2/metadata.
constexpr const char* kOpenRoute = "GET /api/v1/notes/open";
constexpr const char* kMetadataRoute = "POST /api/v1/notes/{id}/metadata";
constexpr const char* kCreateRoute = "POST /api/v2/quillary/notes";

// Runs the event loop for the whole span, with no condition that ends it early. It serves the
// checks that nothing happens, where waitFor would have nothing to wait for.
void pumpFor(std::chrono::milliseconds span) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < span.count()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

QString text(const char* key) { return study::text(QString::fromLatin1(key)); }

// Encodes a small image of one colour in memory, so a cover test has bytes that really decode as a
// picture.
QByteArray png(QColor colour) {
  QImage image(8, 11, QImage::Format_ARGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

class MyNoteScreenTest : public NotesTest {
 protected:
  // Holds back one answer and leaves its status alone, so the request still succeeds, only later.
  // The gap is what lets a test look at the page while a request is under way.
  void delay(const char* route, std::chrono::milliseconds by = 800ms) {
    fake_backend::ScriptedFailure held;
    held.delay = by;
    held.times = 1;
    backend_->scriptFailure(route, held);
  }
  // Fails one request with a 500; the next one on the same route is answered normally, which the
  // retry steps rely on.
  void refuse(const char* route) {
    fake_backend::ScriptedFailure refusal;
    refusal.status = 500;
    refusal.times = 1;
    backend_->scriptFailure(route, refusal);
  }
  // Opens the options of `id` and picks the row named `option`.
  void choose(qint64 id, const char* option) {
    // Detached because this helper itself has to answer the sheet: running the task to its end
    // here would leave nobody to tap the row.
    detach(screen->_options(note(id)), QStringLiteral("options"));
    // A failed ASSERT returns from this helper only, and the calling test goes on. Callers
    // therefore check the outcome themselves.
    ASSERT_TRUE(waitFor([this] { return window->findChild<NotebookOptionsSheet*>() != nullptr; }));
    QWidget* row = findByKey<QWidget>(window->findChild<NotebookOptionsSheet*>(), QString::fromLatin1(option));
    ASSERT_NE(row, nullptr) << option;
    tap(row);
    settle();
  }
  // Uses EXPECT because ASSERT needs a function that returns void. The result is null when no
  // dialog appeared, so callers must check it before use.
  NotebookNameDialog* renameDialog(qint64 id) {
    choose(id, "notes-option-rename");
    NotebookNameDialog* dialog = nullptr;
    // The lambda stores what it finds, so the pointer is already set when the wait succeeds.
    EXPECT_TRUE(waitFor([&] { return (dialog = window->findChild<NotebookNameDialog*>()) != nullptr; }));
    return dialog;
  }
  bool dialogOpen() const { return window->findChild<NotebookNameDialog*>() != nullptr; }
  // Pops the route only after checking that the reader is on top; otherwise the pop would hit the
  // page or a sheet and the later checks would mislead.
  void popReader() {
    ASSERT_EQ(routeName(), QStringLiteral("NoteReaderScreen"));
    navigator->maybePop();
    settle();
  }
};

TEST_F(MyNoteScreenTest, ListsTheNotebooksPinnedFirstAndFindsThem) {
  openNotes();
  ASSERT_TRUE(waitFor([this] { return shown().size() == 2; }));
  EXPECT_EQ(shown(), (QList<qint64>{1, 2}));
  EXPECT_EQ(content()->subtitleText(), QStringLiteral("2 ") + text("notes_notebooks"));
  EXPECT_NE(findByKey<QWidget>(card(1), QStringLiteral("notes-card-pin")), nullptr);
  EXPECT_EQ(findByKey<QWidget>(card(2), QStringLiteral("notes-card-pin")), nullptr);
  EXPECT_NE(card(1)->optionsButton(), nullptr);

  // The order must survive the change of layout: the same ids are expected from the grid as from
  // the list.
  content()->chooseLayout(true);
  settle();
  EXPECT_TRUE(content()->grid());
  EXPECT_GE(content()->gridColumns(), 2);
  EXPECT_EQ(shown(), (QList<qint64>{1, 2}));
  EXPECT_EQ(card(1)->height(), 260);
  // Larger text: wider and taller tiles.
  const int columns = content()->gridColumns();
  // At 1.5 times the text size a tile grows from 260 to 310 in height and fewer columns fit. Going
  // back to 1.0 must restore the first column count, so nothing of the larger scale sticks.
  environment->setTextScaleFactor(1.5);
  settle();
  EXPECT_LT(content()->gridColumns(), columns);
  EXPECT_EQ(card(1)->height(), 310);
  environment->setTextScaleFactor(1.0);
  settle();
  EXPECT_EQ(content()->gridColumns(), columns);

  // The filter and the search narrow the list; the subtitle still counts every notebook.
  tap(findByKey<QWidget>(screen, QStringLiteral("notes-filter-pinned")));
  // Read straight after the tap with no wait, so the filter has to take effect within the tap
  // itself.
  EXPECT_TRUE(content()->pinnedOnly());
  EXPECT_EQ(shown(), (QList<qint64>{1}));
  EXPECT_EQ(content()->subtitleText(), QStringLiteral("2 ") + text("notes_notebooks"));
  settle();
  tap(findByKey<QWidget>(screen, QStringLiteral("notes-filter-all")));
  // The leading space and the capitals are deliberate: the search trims and ignores case, so \"
  // LAB\" still finds \"Lab notes\".
  vexa::ui::testing::typeText(content()->searchField()->field(), QStringLiteral(" LAB"));
  EXPECT_EQ(shown(), (QList<qint64>{2}));
  vexa::ui::testing::typeText(content()->searchField()->field(), QStringLiteral("zz"));
  EXPECT_TRUE(shown().isEmpty());
  EXPECT_EQ(content()->emptyKey(), QStringLiteral("notes_no_results"));
  settle();
  QWidget* all = findByKey<QWidget>(screen, QStringLiteral("notes-show-all"));
  ASSERT_NE(all, nullptr);
  tap(all);
  // One tap has to clear the search as well as the filter; clearing the filter alone would leave
  // the list empty.
  EXPECT_TRUE(content()->searchText().isEmpty());
  EXPECT_EQ(shown(), (QList<qint64>{1, 2}));

  // The sort sheet applies a chosen order; dismissing it keeps the current one.
  detach(content()->_chooseSort(), QStringLiteral("sort"));
  ASSERT_TRUE(waitFor([this] { return findByKey<QWidget>(window.get(), QStringLiteral("notes-sort-sheet")); }));
  // The options share one object name, so the right one is told apart by its \"sort\" property,
  // which holds the enum value as an int.
  QWidget* byName = nullptr;
  for (QWidget* option : window->findChildren<QWidget*>(QStringLiteral("notes-sort-option")))
    if (option->property("sort").toInt() == int(StudyNotesSort::title)) byName = option;
  ASSERT_NE(byName, nullptr);
  tap(byName);
  ASSERT_TRUE(waitFor([this] { return content()->sort() == StudyNotesSort::title; }));
  detach(content()->_chooseSort(), QStringLiteral("sort"));
  // Two routes are the page and the sheet on top of it. Waiting for the second keeps the pop below
  // from being aimed at the page.
  ASSERT_TRUE(waitFor([this] { return routeCount() == 2; }));
  navigator->maybePop();
  settle();
  EXPECT_EQ(content()->sort(), StudyNotesSort::title);
}

TEST_F(MyNoteScreenTest, LoadingFailureAndTheLibraryCrumb) {
  openNotes();
  // Another account's list on its way: placeholders; then it fails with nothing shown.
  fake_backend::ScriptedFailure slowRefusal;
  // Scripted after the first account's list has loaded, so the failure is left for the list
  // request that the account switch causes.
  slowRefusal.status = 500;
  slowRefusal.delay = 600ms;
  slowRefusal.times = 1;
  backend_->scriptFailure("GET /api/v1/notes", slowRefusal);
  switchMember(77);
  // Checked at once, while the 600 ms delay still holds the answer back. The placeholders also
  // show that the first account's notebooks are gone before the new list arrives.
  EXPECT_EQ(content()->placeholderCount(), 4);
  EXPECT_EQ(content()->subtitleText(), text("notes_loading"));
  ASSERT_TRUE(waitFor([this] { return content()->showsFailure(); }));
  EXPECT_TRUE(shown().isEmpty());
  tap(findByKey<QWidget>(screen, QStringLiteral("notes-retry")));
  ASSERT_TRUE(waitFor([this] { return shown().size() == 2; }));
  EXPECT_FALSE(content()->showsFailure());

  // A failed reload keeps the list.
  refuse("GET /api/v1/notes");
  // Same refusal as above, but now two notebooks are on show. The failure surface is for a failed
  // load with nothing to display, so here the list stays.
  runTask(screen->_onRefresh());
  settle();
  EXPECT_EQ(shown().size(), 2);
  EXPECT_FALSE(content()->showsFailure());

  auto* crumbs = findByKey<TalvoBreadcrumb>(screen, QStringLiteral("notes-breadcrumb"));
  ASSERT_NE(crumbs, nullptr);
  // The first crumb leads out by changing the shell's page in the navigator cubit, so the check
  // reads that state and not the route stack.
  tap(crumbs->segments().front());
  EXPECT_EQ(pageOf(AppBloc::navigatorCubit().state()), 5);
}

TEST_F(MyNoteScreenTest, LayoutIsRememberedPerAccount) {
  QTemporaryDir folder;
  const QString file = folder.filePath(QStringLiteral("prefs.json"));
  signIn();
  // The store is backed by a file so that a second store object, made later over the same path,
  // can know the choice only from disk.
  SharedValueHelper::init(std::make_shared<FilePreferencesStore>(file), std::make_shared<MemorySecureStorage>());
  openNotes();
  const QString first = scope();
  EXPECT_FALSE(content()->grid());
  content()->chooseLayout(true);

  // The app starts again under the same account: the stored file says grid.
  window.reset();
  // Lets events left over from the closed window run before the preferences are replaced and the
  // page is opened again.
  vexa::ui::testing::pumpEvents();
  SharedValueHelper::init(std::make_shared<FilePreferencesStore>(file), std::make_shared<MemorySecureStorage>());
  // The key is spelled out here instead of built with notebookLayoutKey, so a change to its
  // format, which would lose stored choices, fails this test.
  EXPECT_EQ(SharedValueHelper::preferences()->getBool(QStringLiteral("talvo.notes.grid.v1.") + first), true);
  openNotes();
  EXPECT_TRUE(content()->grid());

  // Another account opens with its own (here: no) choice, in a fresh content.
  StudyNotesContent* before = content();
  switchMember(77);
  ASSERT_NE(scope(), first);
  // The old pointer is only compared, never followed, since that content may already be destroyed.
  EXPECT_NE(content(), before);
  EXPECT_EQ(content()->key(), AppBloc::noteCubit().scope());
  EXPECT_FALSE(content()->grid());
  // Written behind the back of the content on show, which reads the stored layout only when it is
  // made. The value therefore counts after switching away and back, when member 77 gets a new
  // content.
  SharedValueHelper::preferences()->setBool(notebookLayoutKey(scope()), true);
  switchMember(fake_backend::demo::kMemberId);
  EXPECT_TRUE(content()->grid());
  content()->chooseLayout(false);
  switchMember(77);
  EXPECT_TRUE(content()->grid());

  // A refused write changes nothing on screen.
  auto refusing = std::make_shared<MemoryPreferencesStore>();
  refusing->setRefuseWrites(true);
  SharedValueHelper::init(refusing, std::make_shared<MemorySecureStorage>());
  // The layout on screen changes although the store refuses the write, so the choice lasts for
  // this content but leaves nothing stored.
  content()->chooseLayout(false);
  EXPECT_FALSE(content()->grid());
  AppBloc::noteCubit().addNoteToList(note(1));  // a rebuild keeps the layout in use
  settle();
  EXPECT_FALSE(content()->grid());
  EXPECT_TRUE(refusing->stored().empty());
}

TEST_F(MyNoteScreenTest, NewNoteOpensInTheReaderAndReloadsAfterwards) {
  openNotes();
  // Later counts are compared with this one, so the test does not depend on how many list requests
  // opening the page took.
  const int lists = requestsTo("GET", "/api/v1/notes");
  tap(findByKey<QWidget>(screen, QStringLiteral("notes-new-note")));
  ASSERT_TRUE(waitFor([this] { return routeName() == QStringLiteral("NoteReaderScreen"); }));
  EXPECT_EQ(requestsTo("POST", "/api/v2/quillary/notes"), 1);
  // The creating flag covers the whole visit to the reader, not just the request. It drops after
  // the reader is popped, and one further list request is expected by then.
  EXPECT_TRUE(screen->creating());
  // The new notebook is in the cubit before any reload: three notebooks, and still no second list
  // request needed to show them.
  EXPECT_EQ(AppBloc::noteCubit().notes().size(), 3);
  EXPECT_EQ(content()->subtitleText(), QStringLiteral("3 ") + text("notes_notebooks"));
  popReader();
  ASSERT_TRUE(waitFor([&] { return !screen->creating() && requestsTo("GET", "/api/v1/notes") == lists + 1; }));
  EXPECT_EQ(shown().size(), 3);

  // Off page 2 the new notebook is made but not opened, and the button comes back.
  AppBloc::navigatorCubit().changePage(0);
  // Can be run to its end, unlike the tap above, because no reader opens that the task would have
  // to wait for.
  runTask(screen->_createNote());
  settle();
  EXPECT_EQ(routeCount(), 1);
  EXPECT_FALSE(screen->creating());
  EXPECT_EQ(AppBloc::noteCubit().notes().size(), 4);

  // A refused creation says so.
  AppBloc::navigatorCubit().changePage(2);
  // The shell is back on page 2 first, so the missing reader can only come from the refusal and
  // not from the page check tested above.
  refuse(kCreateRoute);
  runTask(screen->_createNote());
  settle();
  EXPECT_EQ(routeCount(), 1);
  EXPECT_EQ(takeSnack(), text("notes_create_failed"));
}

TEST_F(MyNoteScreenTest, OneOpeningAtATime) {
  openNotes();
  // Holds the open request long enough to try the other actions while it is under way.
  delay(kOpenRoute);
  tap(card(1)->surface());
  ASSERT_TRUE(waitFor([this] { return screen->opening() == 1; }));
  // The card shows progress in place of its options button, so a notebook being opened offers no
  // second action.
  EXPECT_NE(card(1)->progress(), nullptr);
  EXPECT_EQ(card(1)->optionsButton(), nullptr);
  // Another notebook and "New note" meanwhile do nothing.
  tap(card(2)->surface());
  tap(findByKey<QWidget>(screen, QStringLiteral("notes-new-note")));
  // Calls the coroutine directly, past whatever the widgets block, to show that the method itself
  // turns down a second opening.
  runTask(screen->_openNote(note(2)));
  EXPECT_EQ(screen->opening(), 1);
  EXPECT_FALSE(screen->creating());
  ASSERT_TRUE(waitFor([this] { return routeName() == QStringLiteral("NoteReaderScreen"); }));
  EXPECT_EQ(requestsTo("GET", "/api/v1/notes/open"), 1);
  EXPECT_EQ(requestsTo("POST", "/api/v2/quillary/notes"), 0);
  // The opening id outlives the request and stays set while the reader is up; it clears only after
  // the pop.
  EXPECT_EQ(screen->opening(), 1);
  popReader();
  ASSERT_TRUE(waitFor([this] { return !screen->opening(); }));
  EXPECT_NE(card(1)->optionsButton(), nullptr);

  // A notebook the server no longer has.
  NoteModel gone = note(2);
  // A copy of a known notebook under an id the backend does not have, so the request itself fails
  // while the model looks ordinary.
  gone.id = 999;
  runTask(screen->_openNote(gone));
  EXPECT_EQ(takeSnack(), text("notes_open_failed"));
  EXPECT_FALSE(screen->opening());
}

TEST_F(MyNoteScreenTest, TheOptionsButtonOfACardOpensItsSheetNotTheNotebook) {
  openNotes();
  ASSERT_NE(card(1)->optionsButton(), nullptr);
  // The button lies on the card's tappable surface. Its tap must stop there, or the notebook would
  // open behind the sheet.
  tap(card(1)->optionsButton());
  ASSERT_TRUE(waitFor([this] { return window->findChild<NotebookOptionsSheet*>() != nullptr; }));
  EXPECT_FALSE(screen->opening());
  EXPECT_EQ(requestsTo("GET", "/api/v1/notes/open"), 0);
}

TEST_F(MyNoteScreenTest, LateOpeningsOpenNothing) {
  openNotes();
  // The shell moved to another page before the answer.
  delay(kOpenRoute);
  detach(screen->_openNote(note(1)), QStringLiteral("open"));
  ASSERT_TRUE(waitFor([this] { return screen->opening() == 1; }));
  // Happens during the 800 ms delay, so the answer finds the shell elsewhere and must not push a
  // reader; one route means just the page.
  AppBloc::navigatorCubit().changePage(0);
  ASSERT_TRUE(waitFor([this] { return !screen->opening(); }));
  EXPECT_EQ(routeCount(), 1);

  // The account changed before the answer: the progress goes at once and nothing follows.
  AppBloc::navigatorCubit().changePage(2);
  delay(kOpenRoute);
  detach(screen->_openNote(note(1)), QStringLiteral("open"));
  ASSERT_TRUE(waitFor([this] { return screen->opening() == 1; }));
  switchMember(77);
  // No wait here: the switch itself must drop the progress, since the old account's card is no
  // longer there to show it.
  EXPECT_FALSE(screen->opening());
  // Longer than the 800 ms delay, so the late answer has come in by the time the checks run.
  // Without this span they would pass before anything could go wrong.
  pumpFor(1200ms);
  settle();
  EXPECT_EQ(routeCount(), 1);
  EXPECT_FALSE(screen->opening());
  EXPECT_EQ(takeSnack(), QString());
}

TEST_F(MyNoteScreenTest, PinningTogglesAndABusyNotebookIgnoresItsOptions) {
  openNotes();
  choose(2, "notes-option-pin");
  ASSERT_TRUE(waitFor([this] { return note(2).isPinned; }));
  // The same sheet again shows "unpin" and toggles back.
  choose(2, "notes-option-pin");
  ASSERT_TRUE(waitFor([this] { return !note(2).isPinned; }));
  // With the pin gone, notebook 2 falls back behind the pinned notebook 1.
  EXPECT_EQ(shown(), (QList<qint64>{1, 2}));

  delay(kMetadataRoute);
  choose(2, "notes-option-pin");
  ASSERT_TRUE(waitFor([this] { return screen->busyIds().contains(2); }));
  EXPECT_NE(card(2)->progress(), nullptr);
  EXPECT_EQ(card(2)->optionsButton(), nullptr);
  runTask(screen->_options(note(2)));  // as a long press would
  // Only the page is on the stack, so the options of a busy notebook opened no sheet. The call
  // also returned by itself, which it could not do with a sheet waiting.
  EXPECT_EQ(routeCount(), 1);
  ASSERT_TRUE(waitFor([this] { return !screen->busyIds().contains(2) && note(2).isPinned; }));
  // Both are pinned now, so the pin no longer separates them and the sort in use puts 2 ahead of
  // 1.
  EXPECT_EQ(shown(), (QList<qint64>{2, 1}));

  refuse(kMetadataRoute);
  choose(1, "notes-option-pin");
  // Waits for the sheet to be gone as well as for the request, because before the request starts
  // the notebook is not busy either.
  ASSERT_TRUE(waitFor([this] { return !screen->busyIds().contains(1) && routeCount() == 1; }));
  EXPECT_TRUE(note(1).isPinned);
  EXPECT_EQ(takeSnack(), text("notes_save_failed"));
}

TEST_F(MyNoteScreenTest, RenameChecksTheNameSendsItAndRetries) {
  openNotes();
  const QString astral = QString::fromUtf8("\xF0\x9F\x93\x98");
  NotebookNameDialog* dialog = renameDialog(2);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->text(), QStringLiteral("Lab notes"));
  vexa::ui::TextField* input = dialog->field()->controller();
  EXPECT_EQ(dialog->window()->focusWidget(), input);  // typing renames at once
  struct Refusal {
    QString text;
    const char* key;
  };
  // The first text is empty once trimmed. The second is one emoji and 160 letters, 161 code
  // points, just one over the limit.
  const Refusal refusals[] = {{QStringLiteral("   "), "notes_name_required"},
                              {astral + QString(160, u'x'), "notes_name_too_long"}};
  for (const Refusal& refusal : refusals) {
    // The base class setter puts the text in whole. Typing stops at 160 code points, so typed text
    // could never reach the too-long rule.
    input->QLineEdit::setText(refusal.text);
    dialog->save();
    settle();
    EXPECT_EQ(dialog->errorText(), QString::fromLatin1(refusal.key));
    EXPECT_TRUE(dialog->field()->showsError());
    EXPECT_FALSE(dialog->saving());
  }
  // Both names were turned down in the dialog, so no request may have gone out.
  EXPECT_EQ(requestsTo("POST", "/api/v1/notes/2/metadata"), 0);

  // Typing stops at 160 code points.
  input->clear();
  vexa::ui::testing::typeText(input, QString(170, u'b'));
  EXPECT_EQ(vexa::ui::codePointCount(input->text()), 160);

  // One emoji and 159 letters make 160 code points but 161 UTF-16 units, so a limit counted in
  // units would refuse it. The spaces added below must be trimmed before the count and before
  // sending.
  const QString longest = astral + QString(159, u'c');
  input->QLineEdit::setText(QStringLiteral(" ") + longest + QStringLiteral(" "));
  dialog->save();
  ASSERT_TRUE(waitFor([this] { return !dialogOpen(); }));
  EXPECT_EQ(note(2).title, longest);

  // The same title is still sent.
  dialog = renameDialog(2);
  ASSERT_NE(dialog, nullptr);
  dialog->save();
  ASSERT_TRUE(waitFor([this] { return !dialogOpen(); }));
  // Two requests: the longest name and this unchanged one. The refused names above added none.
  EXPECT_EQ(requestsTo("POST", "/api/v1/notes/2/metadata"), 2);

  // Refused: the dialog stays with the typed text and says so; the back action waits while
  // saving; a later success closes it.
  refuse(kMetadataRoute);
  dialog = renameDialog(2);
  ASSERT_NE(dialog, nullptr);
  dialog->field()->controller()->QLineEdit::setText(QStringLiteral("Week 3 lab"));
  dialog->save();
  ASSERT_TRUE(waitFor([&] { return dialog->failed(); }));
  EXPECT_TRUE(dialogOpen());
  EXPECT_FALSE(dialog->saving());
  EXPECT_TRUE(dialog->failureText()->isVisible());
  EXPECT_EQ(dialog->text(), QStringLiteral("Week 3 lab"));
  // The cubit keeps the old title after a refusal; the new one exists only in the dialog until a
  // save succeeds.
  EXPECT_EQ(note(2).title, longest);
  delay(kMetadataRoute);
  dialog->save();
  EXPECT_TRUE(dialog->saving());
  EXPECT_FALSE(dialog->field()->fields().enabled);
  // A pop during the save must be ignored, so that a refusal would still have a dialog to report
  // in. The dialog then closes by itself once the delayed answer succeeds.
  navigator->maybePop();
  settle();
  EXPECT_TRUE(dialogOpen());
  ASSERT_TRUE(waitFor([this] { return !dialogOpen(); }));
  EXPECT_EQ(note(2).title, QStringLiteral("Week 3 lab"));
}

TEST_F(MyNoteScreenTest, StoredCoversShowOnlyForTheirAccount) {
  covers = std::make_shared<ScriptedCovers>(QStringLiteral("1"));
  covers->bytes[1] = png(Qt::darkGreen);
  // Bytes that were read but do not decode count as no cover, so card 2 falls back to the paper.
  covers->bytes[2] = QByteArray("not a picture");
  openNotes();
  ASSERT_TRUE(waitFor([this] { return card(1) && card(1)->preview()->shows() == NotebookPreview::Shows::stored; }));
  EXPECT_EQ(card(2)->preview()->shows(), NotebookPreview::Shows::paper);
  // Searching and new emissions of the same list keep the previews and their pictures.
  NotebookPreview* kept = card(1)->preview();
  // Taken after the first reads have ended. An unchanged total below shows that cards are reused,
  // not merely rebuilt with the same look.
  const int reads = covers->reads;
  vexa::ui::testing::typeText(content()->searchField()->field(), QStringLiteral("organic"));
  AppBloc::noteCubit().addNoteToList(note(2));
  settle();
  EXPECT_EQ(card(1)->preview(), kept);
  EXPECT_TRUE(card(1)->isVisible());
  EXPECT_EQ(kept->shows(), NotebookPreview::Shows::stored);
  EXPECT_EQ(covers->reads, reads);
  content()->showAll();
  settle();

  // A read that ends after the account check failed shows the server's image instead.
  covers->hold = true;
  NotebookPreview late(note(1), QSize(46, 64));
  EXPECT_EQ(late.shows(), NotebookPreview::Shows::network);
  // The account check has to fail before the gate opens: the read then ends with bytes that may no
  // longer be used, and the server's image stays.
  covers->current = false;
  covers->gate->release();
  pumpFor(100ms);
  EXPECT_EQ(late.shows(), NotebookPreview::Shows::network);

  // After an account change the store of the new account (none here) is asked; without a
  // server image the paper shows.
  covers->hold = false;
  covers->current = true;
  NoteModel plain = note(1);
  // Without a server image the only fallback left is the paper, which makes the last check of this
  // test clear-cut.
  plain.coverImage.clear();
  NotebookPreview preview(plain, QSize(46, 64));
  ASSERT_TRUE(waitFor([&] { return preview.shows() == NotebookPreview::Shows::stored; }));

  // A cover stored for this member's notebook reloads that preview only.
  QTemporaryDir support;
  TalvoNoteCoverSettings settings;
  settings.applicationSupport = [path = support.path()] { return path; };
  settings.secureStorage = std::make_shared<MemorySecureStorage>();
  TalvoNoteCoverStore writer(QStringLiteral("https://example.test/api/v2"), QStringLiteral("1"), [] { return true; },
                             settings);
  // Lets reads still on their way finish, so the two counts taken next stand still until the
  // write.
  pumpFor(100ms);
  const int first = covers->readsOf.value(1), second = covers->readsOf.value(2);
  runTask(writer.write(1, png(Qt::darkBlue)));
  ASSERT_TRUE(waitFor([&] { return covers->readsOf.value(1) > first; }));
  EXPECT_EQ(covers->readsOf.value(2), second);

  // Cleared before the switch, so the new account finds no store and the preview, though it
  // belongs to no card, has to drop the picture it shows.
  covers.reset();
  switchMember(77);
  EXPECT_EQ(preview.shows(), NotebookPreview::Shows::paper);
}

}  // namespace
}  // namespace talvo::testing
