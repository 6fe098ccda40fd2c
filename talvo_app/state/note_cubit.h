#pragma once

#include "models/note_model.h"
#include "state/user_cubit.h"
#include "utils/cubit.h"
#include "utils/listener_list.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace talvo {

enum class NoteState { init, loading, updating, loaded, faild };
// "NoteState." followed by the name.
QString toString(NoteState state);

// The signed-in account's notebooks. Every answer is bound to the account (the scope) it was
// asked for and to the holder's generation, so a late answer of another account or an older
// request never shows.
class NoteCubit : public Cubit<NoteState> {
 public:
  struct Calls {
    std::function<QCoro::Task<std::optional<QList<NoteModel>>>()> getAllNotes;
    std::function<QCoro::Task<std::optional<NoteModel>>()> createNewNote;
    std::function<QCoro::Task<std::optional<NoteModel>>(QString id)> openNote;
    std::function<QCoro::Task<std::optional<NoteModel>>(qint64 id, std::optional<QString> title,
                                                        std::optional<bool> isPinned)>
        updateMetadata;
  };
  using ScopeReader = std::function<std::optional<QString>()>;

  // Listens to `users` for account changes and loads when an account is signed in.
  NoteCubit(Calls calls, ScopeReader scopeReader, UserCubit& users);

  // "<v2 API base>|<user id>"; none without a user or with an id below 1.
  static std::optional<QString> scopeOf(const QString& v2Base,
                                        const std::optional<UserModel>& user);

  QCoro::Task<void> loadNotes();
  QCoro::Task<std::optional<NoteModel>> createNewNote();
  QCoro::Task<std::optional<NoteModel>> openNote(QString id);
  QCoro::Task<bool> updateMetadata(qint64 id, std::optional<QString> title = std::nullopt,
                                   std::optional<bool> isPinned = std::nullopt);
  // Puts the notebook last, replacing one of the same id.
  void addNoteToList(const NoteModel& note);

  const QList<NoteModel>& notes() const { return notes_; }
  // The account scope the holder's notebooks belong to; none when signed out.
  const std::optional<QString>& scope() const { return scope_; }

 protected:
  QCoro::Task<void> onClosing() override;

 private:
  void onUserChanged();
  bool isCurrent(const std::optional<QString>& scope) const;
  // Listeners rebuild even when the state already was `loaded`.
  void publish();

  Calls calls_;
  ScopeReader scopeReader_;
  Subscription scopeSubscription_;
  std::optional<QString> scope_;
  int generation_ = 0;
  QList<NoteModel> notes_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace talvo
