/*
 * Reads, writes and removes files meant for the current user alone, either by full path or
 * relative to an open folder. Writes fill a temporary file already narrowed to 0600 and then
 * rename it over the target, so a reader finds either the old contents or the new. PrivateFolder
 * checks its folder once, in the constructor; its operations then go through that descriptor and
 * fail when there is none.
 */
#include "storage/private_files.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace talvo {

bool ensurePrivateFolder(const QString& path) {
  if (path.isEmpty() || !QDir().mkpath(path)) return false;
  const QByteArray native = QFile::encodeName(path);
  struct stat info {};
  // lstat describes a link itself, not its target, so a link to a folder fails the S_ISDIR test
  // below.
  if (::lstat(native.constData(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return false;
  // The mask 07777 also covers setuid, setgid and sticky, so 02700 is reset to 0700 too.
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
  // Asks for one byte beyond the limit to notice growth after the size check: with a limit of 10,
  // 11 bytes read means too large.
  QByteArray contents = file.read(maxBytes + 1);
  if (contents.size() > maxBytes || file.error() != QFileDevice::NoError) {
    return {ReadStatus::Failed, {}};
  }
  return {ReadStatus::Ok, contents};
}

namespace {

// write may take only part of the bytes, so the loop goes on from `done`; an interrupted call is
// repeated.
bool writeAll(int fd, const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

QByteArray temporaryName(const QByteArray& name) {
  unsigned char random[8];
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return {};
  // The temporary file sits in the target's own folder, as an atomic rename needs; eight random
  // bytes add 16 hex digits to the name.
  return "." + name + ".tmp-" + QByteArray(reinterpret_cast<const char*>(random), sizeof random).toHex();
}

// A slash could lead out of the folder, and a NUL would cut the name short in the system call.
bool isPlainName(const QByteArray& name) {
  return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') &&
         !name.contains('\0');
}

}  // namespace

PrivateFolder::PrivateFolder(const QString& path, Open mode) {
  if (path.isEmpty()) return;
  if (mode == Open::create && !QDir().mkpath(path)) return;
  const QByteArray native = QFile::encodeName(path);
  fd_ = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd_ < 0) {
    // errno has to be read before another call can change it.
    missing_ = errno == ENOENT && mode == Open::existing;
    return;
  }
  struct stat info {};
  const bool owned = ::fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
  const bool narrow = owned && ((info.st_mode & 07777) == 0700 || ::fchmod(fd_, 0700) == 0);
  if (!narrow) {
    ::close(fd_);
    fd_ = -1;
  }
}

PrivateFolder::~PrivateFolder() {
  if (fd_ >= 0) ::close(fd_);
}

PrivateRead PrivateFolder::read(const QString& name, qint64 maxBytes) const {
  const QByteArray native = QFile::encodeName(name);
  if (fd_ < 0 || !isPlainName(native)) return {ReadStatus::Failed, {}};
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer.
  const int fd = ::openat(fd_, native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {errno == ENOENT ? ReadStatus::Missing : ReadStatus::Failed, {}};
  struct stat info {};
  const bool plain = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
                     info.st_uid == ::geteuid() && info.st_size <= maxBytes;
  QByteArray contents;
  bool ok = plain;
  if (ok) {
    // The spare byte reveals growth: a 10-byte file gets room for 11, and the loop normally ends
    // at end of file with 10 filled.
    contents.resize(static_cast<qsizetype>(info.st_size) + 1);
    qsizetype filled = 0;
    while (filled < contents.size()) {
      const ssize_t n = ::read(fd, contents.data() + filled, static_cast<size_t>(contents.size() - filled));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      filled += n;
    }
    // A file that grew past the limit while being read is refused like a large one.
    ok = ok && filled <= maxBytes;
    contents.truncate(filled);
  }
  ::close(fd);
  if (!ok) return {ReadStatus::Failed, {}};
  return {ReadStatus::Ok, contents};
}

bool PrivateFolder::write(const QString& name, const QByteArray& contents) const {
  const QByteArray native = QFile::encodeName(name);
  if (fd_ < 0 || !isPlainName(native)) return false;
  const QByteArray temporary = temporaryName(native);
  if (temporary.isEmpty()) return false;
  const int fd = ::openat(fd_, temporary.constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The mode given to openat is narrowed by the umask only, never widened; make it exact.
  bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, contents) && ::fsync(fd) == 0;
  // close stands first so that the descriptor is released even when an earlier step failed.
  ok = ::close(fd) == 0 && ok;
  // rename replaces whatever entry holds the name, a planted link included, without following.
  ok = ok && ::renameat(fd_, temporary.constData(), fd_, native.constData()) == 0;
  if (!ok) {
    ::unlinkat(fd_, temporary.constData(), 0);
    return false;
  }
  ::fsync(fd_);
  // The rename has already happened, so the result does not depend on the folder sync above.
  return true;
}

bool PrivateFolder::remove(const QString& name) const {
  const QByteArray native = QFile::encodeName(name);
  if (fd_ < 0 || !isPlainName(native)) return false;
  return ::unlinkat(fd_, native.constData(), 0) == 0 || errno == ENOENT;
}

}  // namespace talvo
