#include "storage/private_files.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace talvo {

bool ensurePrivateFolder(const QString& path) {
  if (path.isEmpty() || !QDir().mkpath(path)) return false;
  const QByteArray native = QFile::encodeName(path);
  struct stat info {};
  if (::lstat(native.constData(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return false;
  if ((info.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0) return false;
  return true;
}

bool writePrivateFile(const QString& path, const QByteArray& contents) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  // Narrow the temporary file before the first byte lands in it.
  if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
    file.cancelWriting();
    return false;
  }
  if (file.write(contents) != contents.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

PrivateRead readPrivateFile(const QString& path, qint64 maxBytes) {
  QFile file(path);
  if (!file.exists()) return {ReadStatus::Missing, {}};
  if (!file.open(QIODevice::ReadOnly)) return {ReadStatus::Failed, {}};
  if (file.size() > maxBytes) return {ReadStatus::Failed, {}};
  QByteArray contents = file.read(maxBytes + 1);
  if (contents.size() > maxBytes || file.error() != QFileDevice::NoError) {
    return {ReadStatus::Failed, {}};
  }
  return {ReadStatus::Ok, contents};
}

}  // namespace talvo
