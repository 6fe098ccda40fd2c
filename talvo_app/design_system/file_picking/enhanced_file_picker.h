#pragma once

#include "platform/files/file_platform_service.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace talvo {

class PlatformFileDropTarget;
class TalvoButton;
class TalvoProgressIndicator;

// Which text the panel's button shows; the panel asks for several files whatever the type.
enum class FilePickerType { single, multiple, folder, any };
QString toString(FilePickerType type);  // "FilePickerType.multiple"

// The panel through which a student adds documents: a header naming the allowed types, one
// button opening the file dialog, the whole panel a drop area, and a strip of the accepted
// files with their sizes and a remove button each. Files come from the file service of the
// installed platform capabilities; errors show as red snack bars and never escape.
class EnhancedFilePicker : public QWidget {
  Q_OBJECT

 public:
  // The accepted files after every change: new files accepted (they replace the earlier
  // ones), one removed, or all cleared (an empty list).
  using FilesSelected = std::function<void(const PickedFiles&)>;

  struct Fields {
    FilePickerType type = FilePickerType::multiple;
    FileCategory category = FileCategory::document;
    FilesSelected onFilesSelected;
    QStringList allowedExtensions;  // for example pdf, doc, docx, txt
    std::optional<std::int64_t> maxSizeBytes;  // none: no limit
    QString title;
    bool showDropZone = true;  // the panel is a drop area either way
  };

  // Throws the request's ArgumentError for a negative limit or an invalid extension.
  explicit EnhancedFilePicker(Fields fields, QWidget* parent = nullptr);
  ~EnhancedFilePicker() override;

  const Fields& fields() const { return fields_; }
  const PickedFiles& files() const { return files_; }
  bool isBusy() const { return busy_; }

  // Opens the file dialog unless one is open already (key "file-picker-action" presses it).
  void pickFiles();
  // Replaces the files with `files`, as a pick or a drop does.
  void acceptFiles(const PickedFiles& files);
  void removeFile(int index);
  void clearFiles();

  // Parts, for tests and hosts.
  TalvoButton* actionButton() const { return button_; }
  PlatformFileDropTarget* dropTarget() const { return dropTarget_; }
  // The strip of previews; null while no file is selected.
  QWidget* selectionStrip() const { return strip_; }
  // 180, or 220 when the text scale maps 14 pixels above 20.
  int previewStripHeight() const;

  FileSelectionRequest _request() const;

  // The size text: "1023B", "1.5KB", "50.0MB".
  static QString _formatBytes(std::int64_t bytes);
  // The icon role name for a file name: "pictureAsPdf", "description", "imageFile",
  // "videoFile", "audioFile" or "insertDriveFile".
  static QString _iconForName(const QString& name);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  QCoro::Task<void> _pickFiles();
  void _showError(const QString& message);
  void rebuild();

  Fields fields_;
  PickedFiles files_;
  bool busy_ = false;
  PlatformFileDropTarget* dropTarget_ = nullptr;
  QWidget* panel_ = nullptr;
  TalvoButton* button_ = nullptr;
  QWidget* strip_ = nullptr;
  TalvoProgressIndicator* progress_ = nullptr;
  std::shared_ptr<bool> mounted_;
};

}  // namespace talvo
