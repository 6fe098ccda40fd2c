#pragma once

#include "platform/files/file_selection.h"
#include "platform/files/file_validator.h"
#include "platform/platform_result.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace talvo {

using PickedFiles = std::vector<PickedFileRef>;

// The open-file dialog. Answers the chosen paths in the dialog's order (an entry may be
// missing), or nothing when the user dismissed it.
class FilePickerPort {
 public:
  using Answer = std::optional<std::vector<std::optional<QString>>>;
  virtual ~FilePickerPort() = default;
  virtual QCoro::Task<Answer> pickFiles(bool allowMultiple,
                                        std::optional<QStringList> extensions,
                                        FilePickerMode mode) const = 0;
};

// Qt's own (non-native) open-file dialog, shown window-modal without blocking: existing
// files only, no title, no preset folder, one filter.
class PluginFilePickerPort final : public FilePickerPort {
 public:
  QCoro::Task<Answer> pickFiles(bool allowMultiple, std::optional<QStringList> extensions,
                                FilePickerMode mode) const override;
};

// Hands back only validated files; keeps no state.
class FilePlatformService {
 public:
  virtual ~FilePlatformService() = default;
  virtual QCoro::Task<PlatformResult<PickedFiles>> pickFiles(
      FileSelectionRequest request) const = 0;
};

class DefaultFilePlatformService final : public FilePlatformService {
 public:
  explicit DefaultFilePlatformService(
      std::shared_ptr<const FilePickerPort> port,
      const FileSystemProbe& probe = systemFileSystemProbe());
  QCoro::Task<PlatformResult<PickedFiles>> pickFiles(FileSelectionRequest request) const override;

 private:
  std::shared_ptr<const FilePickerPort> port_;
  const FileSystemProbe* probe_;
};

// The one file service of the process, over the Qt dialog.
std::shared_ptr<const FilePlatformService> defaultFilePlatformService();

}  // namespace talvo
