/*
 * Decides whether one path may be accepted for a request and, if so, answers its name and size.
 * File access goes through a probe, so a test can change the file between two readings. Readings
 * come first, then the checks on emptiness, type and size, and the first rule broken decides the
 * code. Exceptions thrown by the probe are turned into failures here.
 */
#include "platform/files/file_validator.h"

#include <QByteArray>
#include <QFile>

#include <filesystem>
#include <stdexcept>

namespace talvo {

namespace {

std::filesystem::path fsPath(const QString& path) {
  // Refused up front because system calls end a path at the first NUL and would look at a
  // different, shorter path.
  if (path.contains(QChar(0))) throw std::invalid_argument("path holds a NUL character");
  const QByteArray encoded = QFile::encodeName(path);
  return std::filesystem::path(encoded.toStdString());
}

class SystemProbe final : public FileSystemProbe {
 public:
  Kind kind(const QString& path) const override {
    // A missing file or dangling link is reported as a status, while other errors, such as a
    // denied directory, throw.
    const auto status = std::filesystem::status(fsPath(path));  // follows links
    if (status.type() == std::filesystem::file_type::not_found) return Kind::notFound;
    return status.type() == std::filesystem::file_type::regular ? Kind::regular : Kind::other;
  }
  std::int64_t length(const QString& path) const override {
    return static_cast<std::int64_t>(std::filesystem::file_size(fsPath(path)));
  }
};

PlatformResult<PickedFileRef> refused(const char* code, const char* message) {
  return PlatformResult<PickedFileRef>::failure(QString::fromLatin1(code),
                                                QString::fromLatin1(message), true);
}

PlatformResult<PickedFileRef> missing() {
  return refused("file_missing", "The selected file is unavailable.");
}

PlatformResult<PickedFileRef> notRegular() {
  return refused("file_not_regular", "The selected item is not a regular file.");
}

QString lastComponent(const QString& path) {
  // Without a slash the whole path is the name; "/a/b.png" gives "b.png".
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? path : path.mid(slash + 1);
}

}  // namespace

const FileSystemProbe& systemFileSystemProbe() {
  static const SystemProbe probe;
  return probe;
}

PlatformResult<PickedFileRef> FileValidator::check(const QString& path,
                                                   const FileSelectionRequest& request,
                                                   const FileSystemProbe& probe) {
  if (path.trimmed().isEmpty()) return missing();
  try {
    using Kind = FileSystemProbe::Kind;
    Kind kind = probe.kind(path);
    if (kind == Kind::notFound) return missing();
    if (kind != Kind::regular) return notRegular();
    const std::int64_t first = probe.length(path);
    // Asked again because the file may have been removed or replaced while its length was read.
    kind = probe.kind(path);
    if (kind == Kind::notFound) return missing();
    if (kind != Kind::regular) return notRegular();
    const std::int64_t second = probe.length(path);
    kind = probe.kind(path);
    // Sizes 10 then 20 end here. A file that vanished after the second length also gets this
    // message, not the missing one.
    if (kind != Kind::regular || second != first) {
      return refused("file_not_regular", "The selected item changed during validation.");
    }
    // Comes before the type and size rules, so an empty file is refused as empty even under a
    // limit of 0.
    if (first == 0) return refused("file_empty", "The selected file is empty.");
    const QString name = lastComponent(path);
    if (!request.allowedExtensions().isEmpty()) {
      const QString lower = name.toLower();
      bool allowed = false;
      for (const QString& extension : request.allowedExtensions()) {
        // The dot is part of the match: ".png" passes for png, a file named just "jpg" does not
        // pass for jpg.
        if (lower.endsWith(QLatin1Char('.') + extension)) {
          allowed = true;
          break;
        }
      }
      if (!allowed) return refused("file_type_denied", "The selected file type is not allowed.");
    }
    // The limit is inclusive: with 100, a file of 100 bytes passes and 101 is refused.
    if (request.maxSizeBytes() && first > *request.maxSizeBytes()) {
      return refused("file_too_large", "The selected file exceeds the size limit.");
    }
    return PlatformResult<PickedFileRef>::success(PickedFileRef{path, name, first});
  } catch (const std::filesystem::filesystem_error&) {
    // Covers a file that disappears between the kind and length calls, and also one the system
    // will not let us examine.
    return missing();
  } catch (const std::invalid_argument&) {
    return notRegular();
  }
}

QCoro::Task<PlatformResult<PickedFileRef>> FileValidator::validate(
    QString path, FileSelectionRequest request, const FileSystemProbe& probe) {
  co_return check(path, request, probe);
}

}  // namespace talvo
