#pragma once

// The options sheet of a notebook and the rename dialog.

#include "models/note_model.h"
#include "utils/mounted.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>

namespace talvo {

class TalvoButton;
class TalvoTextField;

// Header (cover, title, "options"), one row per action and "cancel". A row closes the sheet's
// route with its `NotebookAction`'s number, "cancel" with nothing.
class NotebookOptionsSheet : public QWidget {
  Q_OBJECT

 public:
  explicit NotebookOptionsSheet(const NoteModel& notebook, QWidget* parent = nullptr);
};

// The rename dialog: one field holding the stored title, checked on save (blank, or more than
// 160 code points once trimmed); the field itself takes at most 160 code points of typing.
// Saving hands the trimmed text to `save`; true closes the dialog with true, anything else
// (false or a thrown error) keeps it open with the typed text and "notes_save_failed". While
// saving, the field and both buttons are disabled and the route refuses the back action.
class NotebookNameDialog : public QWidget {
  Q_OBJECT

 public:
  using SaveAction = std::function<QCoro::Task<bool>(QString title)>;

  NotebookNameDialog(NoteModel notebook, SaveAction save, QWidget* parent = nullptr);
  ~NotebookNameDialog() override;

  TalvoTextField* field() const { return field_; }
  QString text() const;
  bool saving() const { return saving_; }
  bool failed() const { return failed_; }
  // The field's message now ("" for none).
  QString errorText() const;
  QWidget* failureText() const { return failure_; }
  TalvoButton* saveButton() const { return saveButton_; }
  TalvoButton* cancelButton() const { return cancelButton_; }

  void save();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QCoro::Task<void> runSave(QString title);
  void apply();

  NoteModel notebook_;
  SaveAction saveAction_;
  TalvoTextField* field_ = nullptr;
  QWidget* failure_ = nullptr;
  TalvoButton* saveButton_ = nullptr;
  TalvoButton* cancelButton_ = nullptr;
  std::optional<QString> error_;
  bool saving_ = false;
  bool failed_ = false;
  Mounted mounted_;
};

// Shows the rename dialog on the root navigator of `context`; a tap outside never closes it.
// Completes with true when saved, null otherwise.
QCoro::Task<QVariant> showNotebookNameDialog(QWidget* context, NoteModel notebook, NotebookNameDialog::SaveAction save);

}  // namespace talvo
