#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace talvo {

// Files only the current user may read: folders 0700, files 0600, written atomically.

// Creates the folder (and missing parents) and makes it 0700. Refuses a symbolic link or a
// folder owned by someone else. False on any failure.
bool ensurePrivateFolder(const QString& path);

// Replaces the file's contents atomically (temporary file, flush, rename) with mode 0600
// from the first byte on. False on any failure; the old contents then stay as they were.
bool writePrivateFile(const QString& path, const QByteArray& contents);

enum class ReadStatus { Ok, Missing, Failed };
struct PrivateRead {
  ReadStatus status;
  QByteArray contents;
};
PrivateRead readPrivateFile(const QString& path, qint64 maxBytes);

// A private folder held by a descriptor once checked (a real folder, not a link, owned by
// this user), so that every file operation stays inside it however the path changes later.
// Names are plain file names. Only regular files with one link are read: a planted link,
// hard link, FIFO or device is a failure, and no operation can block on one.
class PrivateFolder {
 public:
  enum class Open { existing, create };
  // Missing folder: invalid with `missing()` true (only for Open::existing).
  PrivateFolder(const QString& path, Open mode);
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  bool isValid() const { return fd_ >= 0; }
  bool missing() const { return missing_; }

  PrivateRead read(const QString& name, qint64 maxBytes) const;
  // Atomic replace through a temporary file made 0600 from the start; a link at `name` is
  // replaced, never followed.
  bool write(const QString& name, const QByteArray& contents) const;
  // Removing a missing file succeeds.
  bool remove(const QString& name) const;

 private:
  int fd_ = -1;
  bool missing_ = false;
};

}  // namespace talvo
