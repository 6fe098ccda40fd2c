#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace talvo {

// What a file choice may yield. Extensions are lower case without a leading dot, each once,
// in the order first given; an empty list allows every type.
class FileSelectionRequest {
 public:
  // Throws ArgumentError("must not be negative", "maxSizeBytes") for a negative limit and
  // ArgumentError("must contain valid file extensions", "allowedExtensions") for an
  // extension that is empty after normalising or holds a slash or backslash.
  static FileSelectionRequest create(bool allowMultiple, const QStringList& allowedExtensions,
                                     std::optional<std::int64_t> maxSizeBytes = std::nullopt);

  bool allowMultiple() const { return allowMultiple_; }
  const QStringList& allowedExtensions() const { return allowedExtensions_; }
  const std::optional<std::int64_t>& maxSizeBytes() const { return maxSizeBytes_; }

 private:
  FileSelectionRequest() = default;
  bool allowMultiple_ = false;
  QStringList allowedExtensions_;
  std::optional<std::int64_t> maxSizeBytes_;
};

// One JPEG or PNG photo of at most 20 MiB: what the camera captures and its page's fallback
// accept.
const FileSelectionRequest& singleImageRequest();

// One file that passed validation. The path is kept exactly as given.
struct PickedFileRef {
  QString path;
  QString name;
  std::int64_t sizeBytes = 0;
};

bool operator==(const PickedFileRef& a, const PickedFileRef& b);

// The kind of files a picking panel is for.
enum class FileCategory { document };
QString fileCategoryName(FileCategory category);  // "FileCategory.document"

// How the dialog filters: every type, or only the given extensions.
enum class FilePickerMode { any, custom };

// The dialog's one filter in its Windows form: label "Files (*.jpeg,*.jpg,*.png)" with pattern
// "*.jpeg;*.jpg;*.png", or "All Files (*.*)" with "*.*".
struct FileDialogFilter {
  QString label;
  QString pattern;
};
FileDialogFilter fileDialogFilter(FilePickerMode mode, const QStringList& extensions);

// Qt's form of the same filter: "Files (*.jpeg *.jpg *.png)", "All Files (*)".
QString qtNameFilter(const FileDialogFilter& filter);

}  // namespace talvo
