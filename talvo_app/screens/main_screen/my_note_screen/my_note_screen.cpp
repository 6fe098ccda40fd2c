/*
 * Runs the notebooks page as a set of coroutines around one rebuild() step. State flows one way:
 * the note cubit and the local progress fields are gathered into inputs for StudyNotesContent,
 * whose actions come back here as tasks. An action marks its progress, rebuilds, waits, then
 * checks its mounted token and account scope before it touches the page again. The token has to be
 * tested first, because after the page is destroyed no member may be read.
 */
#include "screens/main_screen/my_note_screen/my_note_screen.h"

#include "models/shared_value_helper.h"
#include "screens/main_screen/book_view_screen/study_sheet.h"
#include "screens/main_screen/my_note_screen/notebook_rules.h"
#include "screens/main_screen/my_note_screen/notebook_sheets.h"
#include "screens/main_screen/my_note_screen/study_notes_content.h"
#include "screens/main_screen/widgets/reader_page.h"
#include "screens/main_screen/widgets/study_browse_kit.h"
#include "screens/main_screen/widgets/study_navigation.h"
#include "state/app_bloc.h"
#include "state/navigator_cubit.h"
#include "state/note_cubit.h"
#include "storage/preferences.h"
#include "theme/talvo_theme.h"
#include "utils/debug_log.h"
#include "utils/error_reporting.h"
#include "vexa/ui/toasts.h"

#include <QVBoxLayout>

namespace talvo {
namespace {

// openInReader() compares the first with the navigator's current page, and the library action
// selects the second, so both must match the shell's page numbering.
constexpr int kNotebooksPage = 2;
constexpr int kLibraryPage = 5;

// Both builders capture the note by value, since the navigator may call them after the caller's
// own copy has gone.
StudyPageBuilder noteReader(const NoteModel& note, const MyNoteScreen::ReaderPage& reader) {
  if (reader) return [note, reader](QWidget* parent) { return reader(note, parent); };
  return [note](QWidget* parent) { return makeNoteReaderScreen(note, parent); };
}

std::function<QWidget*(QWidget*)> optionsSheet(const NoteModel& note) {
  return [note](QWidget* parent) -> QWidget* { return new NotebookOptionsSheet(note, parent); };
}

}  // namespace

MyNoteScreen::MyNoteScreen(QWidget* parent, Clock& clock, ReaderPage reader)
    : QWidget(parent), clock_(clock), reader_(std::move(reader)) {
  setObjectName(QStringLiteral("MyNoteScreen"));
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Theme::of(this).scaffoldBackground);
  setPalette(palette);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  NoteCubit& notes = AppBloc::noteCubit();
  // The scope is stored before the first rebuild(), which uses it as the content's key and for the
  // stored layout.
  scope_ = notes.scope();
  notes_ = notes.listen([this](const NoteState&) { onNotesChanged(); });
  rebuild();
}

MyNoteScreen::~MyNoteScreen() {
  // Unmounting makes every token handed out read false, so an action still waiting returns without
  // using this page when it resumes.
  mounted_.unmount();
  notes_.cancel();
}

// An empty scope is never current, even when the cubit's scope is empty too. An action begun under
// scope "a" fails here once the cubit holds "b", so its answer is dropped.
bool MyNoteScreen::_current(const std::optional<QString>& scope) const {
  return mounted_.isMounted() && scope && scope == AppBloc::noteCubit().scope();
}

void MyNoteScreen::onNotesChanged() {
  const std::optional<QString>& scope = AppBloc::noteCubit().scope();
  if (scope != scope_) {
    // Progress shown for the old account goes; its late answers fail `_current`.
    scope_ = scope;
    creating_ = false;
    opening_.reset();
    busyIds_.clear();
  }
  rebuild();
}

// Gives the layout saved for this account, true for the grid. With no preferences, no scope or no
// saved value the page falls back to the list.
bool MyNoteScreen::storedGrid() const {
  const std::shared_ptr<PreferencesStore> preferences = SharedValueHelper::preferences();
  if (!preferences || !scope_) return false;
  try {
    return preferences->getBool(notebookLayoutKey(*scope_)).value_or(false);
  } catch (...) {
    return false;  // a value of another type counts as the list
  }
}

void MyNoteScreen::storeGrid(bool grid) const {
  const std::shared_ptr<PreferencesStore> preferences = SharedValueHelper::preferences();
  if (!preferences || !scope_) return;
  // A refused write leaves the layout in use as chosen.
  if (!preferences->setBool(notebookLayoutKey(*scope_), grid)) debugLog(QStringLiteral("notes: layout not stored"));
}

// Collects the inputs, then either hands them to the existing content or builds a new one. The
// content is kept while its key equals the scope, so progress and list updates do not replace the
// widget; a changed scope always does.
void MyNoteScreen::rebuild() {
  if (!mounted_.isMounted()) return;
  NoteCubit& notes = AppBloc::noteCubit();
  StudyNotesContent::Inputs inputs;
  inputs.notebooks = notes.notes();
  inputs.loading = notes.state() == NoteState::init || notes.state() == NoteState::loading;
  inputs.failed = notes.state() == NoteState::faild;
  inputs.creating = creating_;
  inputs.grid = storedGrid();
  inputs.busyIds = busyIds_;
  // The opening notebook is added to the copy only. Clearing opening_ is then enough to end its
  // busy look, and busyIds_ keeps just the notebooks with a pin being saved.
  if (opening_) inputs.busyIds.insert(*opening_);
  if (content_ && content_->key() == scope_) {
    content_->setInputs(std::move(inputs));
    return;
  }
  // Actions are set only when the content is created, so they capture this and read the page's
  // fields at tap time. Tasks are detached because a tap handler cannot wait for them.
  StudyNotesContent::Actions actions;
  actions.refresh = [this] { return _onRefresh(); };
  actions.create = [this] { detach(_createNote(), QStringLiteral("notes create")); };
  actions.library = [] { selectShellPage(kLibraryPage); };
  actions.open = [this](const NoteModel& note) { detach(_openNote(note), QStringLiteral("notes open")); };
  actions.options = [this](const NoteModel& note) { detach(_options(note), QStringLiteral("notes options")); };
  actions.layoutChanged = [this](bool grid) { storeGrid(grid); };
  auto* next = new StudyNotesContent(scope_, std::move(inputs), std::move(actions), clock_, this);
  if (content_) {
    layout()->replaceWidget(content_, next);
    study::discard(content_);
  } else {
    layout()->addWidget(next);
  }
  content_ = next;
}

// Returns once the load is done; the loaded notebooks reach the page through the cubit listener,
// not through this task.
QCoro::Task<void> MyNoteScreen::_onRefresh() {
  QCoro::Task<void> load = AppBloc::noteCubit().loadNotes();
  co_await std::move(load);
}

void MyNoteScreen::_error(const QString& key) {
  if (!mounted_.isMounted()) return;
  vexa::ui::SnackBarOptions bar;
  bar.message = study::text(key);
  bar.key = QStringLiteral("notes-snack-bar");
  (void)vexa::ui::ToastHost::of(this).showSnackBar(bar);
}

// The caller waits for this whole task, so its progress mark stays set while the reader is open
// and until the reload ends. The scope is the one captured when the action began, and it is
// checked again after the reader closes, as the account may have changed meanwhile.
QCoro::Task<void> MyNoteScreen::openInReader(NoteModel note, std::optional<QString> scope) {
  MountedToken mounted = mounted_.token();
  // The user has moved on from the notebooks.
  if (pageOf(AppBloc::navigatorCubit().state()) != kNotebooksPage) co_return;
  QCoro::Task<void> closed = pushOnAppNavigator(noteReader(note, reader_));
  co_await std::move(closed);
  if (!mounted || !_current(scope)) co_return;
  QCoro::Task<void> reload = _onRefresh();
  co_await std::move(reload);
}

// Fetches the notebook, then shows it. Opening and creating exclude each other: while creating_ or
// opening_ is set, another call returns at once, so a double tap pushes one reader.
QCoro::Task<void> MyNoteScreen::_openNote(NoteModel note) {
  if (!mounted_.isMounted() || creating_ || opening_) co_return;
  MountedToken mounted = mounted_.token();
  const std::optional<QString> scope = AppBloc::noteCubit().scope();
  opening_ = note.id;
  rebuild();
  std::exception_ptr failure;
  try {
    QCoro::Task<std::optional<NoteModel>> call = AppBloc::noteCubit().openNote(QString::number(note.id));
    const std::optional<NoteModel> opened = co_await std::move(call);
    if (mounted && _current(scope)) {
      if (!opened) {
        _error(QStringLiteral("notes_open_failed"));
      } else {
        QCoro::Task<void> reading = openInReader(*opened, scope);
        co_await std::move(reading);
      }
    }
  } catch (...) {
    // The failure is kept so that the progress mark is cleared first. It is thrown again at the
    // end and reaches whoever awaits or detached the task.
    failure = std::current_exception();
  }
  // After a change of scope onNotesChanged() has already cleared opening_, and it may since belong
  // to another account's action, so it is left alone.
  if (mounted && _current(scope)) {
    opening_.reset();
    rebuild();
  }
  if (failure) std::rethrow_exception(failure);
}

// Follows the same path as _openNote(), with a flag in place of an id because the notebook has
// none until the cubit answers.
QCoro::Task<void> MyNoteScreen::_createNote() {
  if (!mounted_.isMounted() || creating_ || opening_) co_return;
  MountedToken mounted = mounted_.token();
  const std::optional<QString> scope = AppBloc::noteCubit().scope();
  creating_ = true;
  rebuild();
  std::exception_ptr failure;
  try {
    QCoro::Task<std::optional<NoteModel>> call = AppBloc::noteCubit().createNewNote();
    const std::optional<NoteModel> created = co_await std::move(call);
    if (mounted && _current(scope)) {
      if (!created) {
        _error(QStringLiteral("notes_create_failed"));
      } else {
        QCoro::Task<void> reading = openInReader(*created, scope);
        co_await std::move(reading);
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (mounted && _current(scope)) {
    creating_ = false;
    rebuild();
  }
  if (failure) std::rethrow_exception(failure);
}

// While the id is in busyIds_, _options() refuses to open another sheet for this notebook. After a
// change of scope the set has already been emptied, so the early return leaves nothing behind.
QCoro::Task<void> MyNoteScreen::togglePin(NoteModel note, std::optional<QString> scope) {
  MountedToken mounted = mounted_.token();
  busyIds_.insert(note.id);
  rebuild();
  // The value shown when the sheet opened, so two pins in a row toggle.
  QCoro::Task<bool> call = AppBloc::noteCubit().updateMetadata(note.id, std::nullopt, !note.isPinned);
  const bool saved = co_await std::move(call);
  if (!mounted || !_current(scope)) co_return;
  busyIds_.remove(note.id);
  rebuild();
  if (!saved) _error(QStringLiteral("notes_save_failed"));
}

namespace {

// The dialog can ask for a save after the page has gone or the account has changed. Both are
// checked before the call, so the title is not sent under another account, and false reports that
// nothing was saved. The raw screen pointer is read only after the token has passed.
QCoro::Task<bool> saveTitle(MountedToken mounted, const MyNoteScreen* screen, std::optional<QString> scope, qint64 id,
                            QString title) {
  if (!mounted || !screen->_current(scope)) co_return false;
  QCoro::Task<bool> call = AppBloc::noteCubit().updateMetadata(id, std::move(title));
  co_return co_await std::move(call);
}

NotebookNameDialog::SaveAction titleSaver(MountedToken mounted, const MyNoteScreen* screen,
                                          std::optional<QString> scope, qint64 id) {
  // A plain lambda that passes its captures on as arguments: the coroutine keeps its own copies
  // and does not depend on the lambda staying alive.
  return [mounted, screen, scope, id](QString title) { return saveTitle(mounted, screen, scope, id, std::move(title)); };
}

}  // namespace

// Shows the sheet and carries out the choice on the note as it was when the sheet opened. A sheet
// closed without a choice gives an invalid or null value and ends here, as does a change of
// account while it was up.
QCoro::Task<void> MyNoteScreen::_options(NoteModel note) {
  if (!mounted_.isMounted() || busyIds_.contains(note.id)) co_return;
  MountedToken mounted = mounted_.token();
  const std::optional<QString> scope = AppBloc::noteCubit().scope();
  QCoro::Task<QVariant> sheet = showStudySheet(this, optionsSheet(note));
  const QVariant chosen = co_await std::move(sheet);
  if (!mounted || !_current(scope) || !chosen.isValid() || chosen.isNull()) co_return;
  switch (NotebookAction(chosen.toInt())) {
    case NotebookAction::pin: {
      QCoro::Task<void> pin = togglePin(note, scope);
      co_await std::move(pin);
      break;
    }
    case NotebookAction::rename: {
      // The dialog's result is not used, because the new title is saved by the callback while the
      // dialog is showing.
      QCoro::Task<QVariant> dialog = showNotebookNameDialog(this, note, titleSaver(mounted, this, scope, note.id));
      co_await std::move(dialog);
      break;
    }
    case NotebookAction::open: {
      // _openNote() makes its own checks and takes the scope afresh, so it does nothing if another
      // open or create began while the sheet was up.
      QCoro::Task<void> open = _openNote(note);
      co_await std::move(open);
      break;
    }
  }
}

}  // namespace talvo
