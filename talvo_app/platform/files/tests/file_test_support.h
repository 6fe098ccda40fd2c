#pragma once

#include "platform/files/file_platform_service.h"
#include "utils/shared_task.h"

#include <QFile>
#include <QTemporaryDir>

#include <optional>
#include <ostream>
#include <stdexcept>

namespace talvo {
inline void PrintTo(const PickedFileRef& file, std::ostream* out) {
  *out << file.name.toStdString() << " (" << file.sizeBytes << " bytes)";
}
}  // namespace talvo

// Doubles and fixtures for tests of the file service's users.
namespace talvo::testing {

// A file of `size` zero bytes in `dir`; answers its path.
inline QString writeSizedFile(const QTemporaryDir& dir, const QString& name, qint64 size) {
  const QString path = dir.filePath(name);
  QFile out(path);
  if (!out.open(QIODevice::WriteOnly) || !out.resize(size)) return {};
  return path;
}

// The open-file dialog: each call waits until the test answers it.
class FakePickerPort final : public FilePickerPort {
 public:
  QCoro::Task<Answer> pickFiles(bool allowMultiple, std::optional<QStringList> extensions,
                                FilePickerMode mode) const override {
    ++calls;
    lastAllowMultiple = allowMultiple;
    lastExtensions = extensions;
    lastMode = mode;
    pending = Completer<Answer>();
    const SharedTask<Answer> answer = pending->future();
    co_return co_await answer;
  }
  void answer(Answer paths) const {
    auto completer = *pending;
    pending.reset();
    completer.complete(std::move(paths));
  }
  mutable int calls = 0;
  mutable bool lastAllowMultiple = false;
  mutable std::optional<QStringList> lastExtensions;
  mutable FilePickerMode lastMode = FilePickerMode::any;
  mutable std::optional<Completer<Answer>> pending;
};

// A file service answering a fixed result, or throwing: for outcomes the real service
// cannot produce.
class StubFileService final : public FilePlatformService {
 public:
  explicit StubFileService(std::optional<PlatformResult<PickedFiles>> result)
      : result_(std::move(result)) {}
  QCoro::Task<PlatformResult<PickedFiles>> pickFiles(FileSelectionRequest) const override {
    if (!result_) throw std::runtime_error("service down");
    co_return PlatformResult<PickedFiles>(*result_);
  }

 private:
  std::optional<PlatformResult<PickedFiles>> result_;
};

}  // namespace talvo::testing
