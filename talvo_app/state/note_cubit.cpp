/*
 * Holds the signed-in user's notes and keeps them in step with the account. The constructor and
 * onUserChanged start loadNotes when there is a scope. Each server call works on a copy of the
 * scope, and its answer counts only if isCurrent still accepts that copy afterwards. Loads and
 * local edits also raise generation_, so a list requested before a newer change cannot overwrite
 * it.
 */
#include "state/note_cubit.h"

#include "utils/error_reporting.h"

namespace talvo {

QString toString(NoteState state) {
  switch (state) {
    case NoteState::init:
      return QStringLiteral("NoteState.init");
    case NoteState::loading:
      return QStringLiteral("NoteState.loading");
    case NoteState::updating:
      return QStringLiteral("NoteState.updating");
    case NoteState::loaded:
      return QStringLiteral("NoteState.loaded");
    case NoteState::faild:
      return QStringLiteral("NoteState.faild");
  }
  return {};
}

NoteCubit::NoteCubit(Calls calls, ScopeReader scopeReader, UserCubit& users)
    : Cubit(NoteState::loading, QStringLiteral("NoteCubit")),
      calls_(std::move(calls)),
      scopeReader_(std::move(scopeReader)) {
  scope_ = scopeReader_();
  scopeSubscription_ = users.listen([this](const std::optional<UserModel>&) { onUserChanged(); });
  if (scope_) detach(loadNotes(), QStringLiteral("NoteCubit.loadNotes"));
}

// User 7 gives the base followed by "|7". A missing user, a missing id or an id below 1 gives no
// scope, and without one nothing is loaded.
std::optional<QString> NoteCubit::scopeOf(const QString& v2Base,
                                          const std::optional<UserModel>& user) {
  if (!user || !user->id || *user->id < 1) return std::nullopt;
  return v2Base + QLatin1Char('|') + QString::number(*user->id);
}

void NoteCubit::onUserChanged() {
  std::optional<QString> scope = scopeReader_();
  // A user update that leaves the scope alone keeps the notes and any load under way.
  if (scope == scope_) return;
  scope_ = scope;
  // Drops a load still waiting for the earlier account, even if the user switches away and back to
  // the same scope.
  ++generation_;
  notes_.clear();
  emitState(NoteState::init);
  if (scope_) detach(loadNotes(), QStringLiteral("NoteCubit.loadNotes"));
}

// Compares with the live scope as well as the held one, since the reader may already answer a new
// account before onUserChanged has run.
bool NoteCubit::isCurrent(const std::optional<QString>& scope) const {
  return !isClosed() && scope && scope == scopeReader_() && scope == scope_;
}

QCoro::Task<void> NoteCubit::loadNotes() {
  const std::optional<QString> scope = scope_;
  if (!isCurrent(scope)) co_return;
  std::weak_ptr<int> alive = alive_;
  const int generation = ++generation_;
  emitState(notes_.isEmpty() ? NoteState::loading : NoteState::updating);
  std::optional<QList<NoteModel>> answer;
  try {
    answer = co_await calls_.getAllNotes();
  } catch (...) {
    answer.reset();  // a thrown error counts as no answer
  }
  // The alive test comes first because the others read members of a holder that may be gone.
  if (alive.expired() || !isCurrent(scope) || generation != generation_) co_return;
  if (answer) notes_ = std::move(*answer);
  // Without an answer, an empty list gives faild, but notes already held stay on show as loaded.
  emitState(!answer && notes_.isEmpty() ? NoteState::faild : NoteState::loaded);
}

QCoro::Task<std::optional<NoteModel>> NoteCubit::createNewNote() {
  const std::optional<QString> scope = scope_;
  if (!isCurrent(scope) || !calls_.createNewNote) co_return std::nullopt;
  std::weak_ptr<int> alive = alive_;
  std::optional<NoteModel> note;
  try {
    note = co_await calls_.createNewNote();
  } catch (...) {
    co_return std::nullopt;
  }
  if (alive.expired() || !isCurrent(scope) || !note) co_return std::nullopt;
  addNoteToList(*note);
  co_return note;
}

// Hands the note to the caller only; the list and the state do not change.
QCoro::Task<std::optional<NoteModel>> NoteCubit::openNote(QString id) {
  const std::optional<QString> scope = scope_;
  if (!isCurrent(scope)) co_return std::nullopt;
  std::weak_ptr<int> alive = alive_;
  std::optional<NoteModel> note;
  try {
    QCoro::Task<std::optional<NoteModel>> call = calls_.openNote(std::move(id));
    note = co_await std::move(call);
  } catch (...) {
    co_return std::nullopt;
  }
  if (alive.expired() || !isCurrent(scope)) co_return std::nullopt;
  co_return note;
}

QCoro::Task<bool> NoteCubit::updateMetadata(qint64 id, std::optional<QString> title,
                                            std::optional<bool> isPinned) {
  const std::optional<QString> scope = scope_;
  std::weak_ptr<int> alive = alive_;
  // Makes a list already on its way stale, as it may predate this edit. The second raise below
  // does the same for loads started while the update waited.
  ++generation_;
  std::optional<NoteModel> note;
  if (isCurrent(scope)) {
    try {
      QCoro::Task<std::optional<NoteModel>> call =
          calls_.updateMetadata(id, std::move(title), isPinned);
      note = co_await std::move(call);
    } catch (...) {
      note.reset();
    }
    if (alive.expired()) co_return false;
    if (!isCurrent(scope)) note.reset();
  }
  // A reply carrying another note's id counts as a failed update.
  if (note && note->id == id) {
    ++generation_;
    for (NoteModel& held : notes_) {
      if (held.id == id) {
        held = *note;
        break;
      }
    }
    publish();
    co_return true;
  }
  if (isCurrent(scope)) emitState(notes_.isEmpty() ? NoteState::faild : NoteState::loaded);
  co_return false;
}

void NoteCubit::addNoteToList(const NoteModel& note) {
  ++generation_;
  // Prevents duplicates and moves a known note to the end: adding 2 to [1, 2, 3] gives [1, 3, 2].
  notes_.removeIf([&note](const NoteModel& held) { return held.id == note.id; });
  notes_.append(note);
  publish();
}

// An equal state is not delivered again, so loaded after loaded would go unseen; passing through
// updating makes listeners read the list anew.
void NoteCubit::publish() {
  emitState(NoteState::updating);
  emitState(NoteState::loaded);
}

QCoro::Task<void> NoteCubit::onClosing() {
  // The listener captures this, so it must not outlive the holder.
  scopeSubscription_.cancel();
  co_return;
}

}  // namespace talvo
