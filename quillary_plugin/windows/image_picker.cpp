/*
 * Runs a modal file dialog in a nested event loop and returns the chosen path in the file system's
 * encoding. While the dialog is open, code called from that loop can cancel it, and the member
 * pointer to the dialog is what links the two calls. Everything that creates or shows it must be
 * on the application's GUI thread.
 */
#include "windows/image_picker.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>
#include <QThread>

#include "desktop/error.h"

namespace quillary::windows {
namespace {

bool onPlatformThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

}  // namespace

ImagePicker::ImagePicker() {
  if (!onPlatformThread()) throw Error("Windows image picker requires a platform STA thread");
}

ImagePicker::~ImagePicker() { delete dialog_.data(); }

std::optional<std::string> ImagePicker::show(QWidget* owner) {
  if (!onPlatformThread()) throw Error("Windows image picker requires a platform STA thread");
  // A second call can arrive from inside the nested loop while the first is still waiting; it is
  // refused.
  if (dialog_) throw Error("Could not show image picker");
  cancelled_ = false;
  // Qt's own dialog behaves alike on every platform plug-in, offscreen included.
  auto* dialog = new QFileDialog(owner);
  dialog_ = dialog;
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setNameFilter(QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.bmp *.tif *.tiff *.gif)"));
  dialog->setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
  const int result = dialog->exec();
  QStringList chosen;
  // The QPointer becomes null if the dialog was destroyed during the loop, for example along with
  // its owner. The raw pointer may be used only after this test.
  if (dialog_) {
    chosen = dialog->selectedFiles();
    dialog_ = nullptr;
    dialog->deleteLater();
  }
  if (result != QDialog::Accepted || cancelled_) return std::nullopt;
  if (chosen.isEmpty()) throw Error("Could not obtain selected image");
  const QString path = chosen.front();
  if (path.isEmpty()) throw Error("Selected image has no file path");
  if (!QFileInfo(path).isAbsolute()) throw Error("Selected image is not a local file");
  return QFile::encodeName(path).toStdString();
}

void ImagePicker::cancel() {
  if (!dialog_) return;
  cancelled_ = true;
  dialog_->reject();
}

}  // namespace quillary::windows
