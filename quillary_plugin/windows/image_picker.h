#pragma once

#include <optional>
#include <string>

#include <QPointer>

class QFileDialog;
class QWidget;

namespace quillary::windows {

// The file-open dialog of one editor, on the platform (GUI) thread. Shown modally over the
// editor's view in a nested event loop; commands handled inside that loop may `cancel` it.
class ImagePicker {
 public:
  // Throws "Windows image picker requires a platform STA thread" off the GUI thread.
  ImagePicker();
  ~ImagePicker();
  ImagePicker(const ImagePicker&) = delete;
  ImagePicker& operator=(const ImagePicker&) = delete;

  // The chosen file's path in the file system's own bytes; none when the student cancelled
  // or `cancel` closed the dialog.
  std::optional<std::string> show(QWidget* owner);
  // Closes a shown dialog as cancelled; harmless when none is shown.
  void cancel();

 private:
  QPointer<QFileDialog> dialog_;
  bool cancelled_ = false;
};

}  // namespace quillary::windows
