#pragma once

#include "platform/files/file_selection.h"
#include "platform/platform_result.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <cstdint>

namespace talvo {

// The file-system calls of a validation, links followed. Errors are thrown: a
// std::filesystem::filesystem_error when the system refuses, std::invalid_argument for a path
// it cannot take.
class FileSystemProbe {
 public:
  enum class Kind { notFound, regular, other };
  virtual ~FileSystemProbe() = default;
  virtual Kind kind(const QString& path) const = 0;
  virtual std::int64_t length(const QString& path) const = 0;
};

// The machine's file system.
const FileSystemProbe& systemFileSystemProbe();

// Checks one path against a request. The kind is asked three times and the length read
// twice, so a file that vanishes, changes kind or changes size meanwhile is refused. Never
// answers cancelled.
class FileValidator {
 public:
  static QCoro::Task<PlatformResult<PickedFileRef>> validate(
      QString path, FileSelectionRequest request,
      const FileSystemProbe& probe = systemFileSystemProbe());

  // The same check, synchronous; the future form wraps it.
  static PlatformResult<PickedFileRef> check(const QString& path,
                                             const FileSelectionRequest& request,
                                             const FileSystemProbe& probe);
};

}  // namespace talvo
