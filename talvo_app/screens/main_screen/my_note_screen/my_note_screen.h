#pragma once

// The notebooks page (page 2 of the main shell): the signed-in member's notebooks from the
// notebook state holder, and the actions on them: create, open in the note reader, rename and
// pin. Every action captures the account scope before it waits and goes on afterwards only
// while the page is there and the scope is still the holder's; a change of scope clears the
// actions' progress and gives the page a fresh content.

#include "models/note_model.h"
#include "utils/clock.h"
#include "utils/listener_list.h"
#include "utils/mounted.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QWidget>

#include <functional>

#include <optional>

namespace talvo {

class StudyNotesContent;

class MyNoteScreen : public QWidget {
  Q_OBJECT

 public:
  // The page a notebook opens in; empty: the note reader.
  using ReaderPage = std::function<QWidget*(const NoteModel& note, QWidget* parent)>;

  explicit MyNoteScreen(QWidget* parent = nullptr, Clock& clock = systemClock(),
                        ReaderPage reader = {});
  ~MyNoteScreen() override;

  StudyNotesContent* content() const { return content_; }
  bool creating() const { return creating_; }
  std::optional<qint64> opening() const { return opening_; }
  const QSet<qint64>& busyIds() const { return busyIds_; }

  bool _current(const std::optional<QString>& scope) const;
  QCoro::Task<void> _onRefresh();
  QCoro::Task<void> _openNote(NoteModel note);
  QCoro::Task<void> _createNote();
  QCoro::Task<void> _options(NoteModel note);
  void _error(const QString& key);

 private:
  // Pushes the note reader for `note` when the shell still shows this page, and reloads the
  // notebooks once it closes.
  QCoro::Task<void> openInReader(NoteModel note, std::optional<QString> scope);
  QCoro::Task<void> togglePin(NoteModel note, std::optional<QString> scope);
  void onNotesChanged();
  void rebuild();
  bool storedGrid() const;
  void storeGrid(bool grid) const;

  Clock& clock_;
  ReaderPage reader_;
  std::optional<QString> scope_;
  bool creating_ = false;
  std::optional<qint64> opening_;
  QSet<qint64> busyIds_;
  StudyNotesContent* content_ = nullptr;
  Subscription notes_;
  Mounted mounted_;
};

}  // namespace talvo
