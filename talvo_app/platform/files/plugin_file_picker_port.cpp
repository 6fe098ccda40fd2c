/*
 * Shows Qt's file dialog and waits for it without blocking the event loop. The dialog's signals
 * complete a shared future, and the coroutine resumes from it to read the chosen paths. The dialog
 * can be destroyed during the wait, for instance with its parent window, so it is held by a
 * guarded pointer.
 */
#include "platform/files/file_platform_service.h"

#include "utils/shared_task.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QWidget>

namespace talvo {

namespace {

// The dialog's result code once it closes; the dialog's destruction before that counts as
// a rejection.
SharedTask<int> whenFinished(QFileDialog* dialog) {
  Completer<int> done;
  QObject::connect(dialog, &QDialog::finished, dialog, [done](int code) mutable {
    if (!done.isCompleted()) done.complete(code);
  });
  QObject::connect(dialog, &QObject::destroyed, [done]() mutable {
    // An ordinary close has already completed the future, so the later deletion must not complete
    // it twice.
    if (!done.isCompleted()) done.complete(int(QDialog::Rejected));
  });
  return done.future();
}

}  // namespace

QCoro::Task<FilePickerPort::Answer> PluginFilePickerPort::pickFiles(
    bool allowMultiple, std::optional<QStringList> extensions, FilePickerMode mode) const {
  const FileDialogFilter filter = fileDialogFilter(mode, extensions.value_or(QStringList()));
  // Parented to the active window so it stays above it.
  QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow());
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  dialog->setOption(QFileDialog::ReadOnly, true);
  dialog->setWindowTitle(QString());
  dialog->setFileMode(allowMultiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setNameFilter(qtNameFilter(filter));
  dialog->setObjectName(QStringLiteral("talvo-file-dialog"));

  // Connected before opening, so no close can be missed.
  const SharedTask<int> finished = whenFinished(dialog.data());
  dialog->open();
  const int code = co_await finished;
  // Destroyed while waiting: there is nothing left to read or delete, and the answer is a
  // dismissal.
  if (!dialog) co_return std::nullopt;
  Answer answer;
  if (code == QDialog::Accepted) {
    std::vector<std::optional<QString>> paths;
    for (const QString& path : dialog->selectedFiles()) paths.emplace_back(path);
    answer = std::move(paths);
  }
  // Deferred because this code may be running inside the dialog's own finished signal.
  dialog->deleteLater();
  co_return answer;
}

}  // namespace talvo
