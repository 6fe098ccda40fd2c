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

}  // namespace talvo
