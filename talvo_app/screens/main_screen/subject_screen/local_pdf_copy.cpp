/*
 * Copies a file into a folder under a time-stamped name, in chunks and on a background thread.
 * copyToLocalPdfs hands the work to copyNow, which either returns the path of a complete copy or
 * removes the partial one and throws.
 */
#include "screens/main_screen/subject_screen/local_pdf_copy.h"

#include "screens/main_screen/subject_screen/subject_book_rules.h"
#include "utils/background.h"
#include "utils/exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace talvo {
namespace {

constexpr qint64 kCopyChunk = 1 << 20;

[[noreturn]] void fail(const QString& reason) { throw StateError(reason); }

QString copyNow(const QString& sourcePath, qint64 nowMs, const QString& folder) {
  const QString name = QFileInfo(sourcePath).fileName();
  // The name becomes part of a path: only a plain last component is accepted.
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
      name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
    fail(QStringLiteral("Invalid file name"));
  if (!QDir().mkpath(folder)) fail(QStringLiteral("Cannot create ") + folder);
  QFile source(sourcePath);
  if (!source.open(QIODevice::ReadOnly)) fail(source.errorString());
  const QString target = QDir(folder).filePath(localPdfCopyName(nowMs, name));
  QFile copy(target);
  if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly))
    fail(QStringLiteral("Cannot create ") + target + QStringLiteral(": ") + copy.errorString());
  bool ok = true;
  while (ok && !source.atEnd()) {
    // An empty chunk before the end means the read failed, and stopping there prevents an endless
    // loop. An empty source skips the loop and gives an empty copy.
    const QByteArray chunk = source.read(kCopyChunk);
    ok = !chunk.isEmpty() && copy.write(chunk) == chunk.size();
  }
  // Flushing writes out buffered bytes, so a late write error is still caught here.
  ok = ok && copy.flush();
  // Taken before close, which clears the error text.
  const QString reason = ok ? QString() : copy.errorString();
  copy.close();
  if (!ok) {
    // The file was made by this call, so removing it loses nothing of anyone else's.
    QFile::remove(target);
    fail(QStringLiteral("Cannot copy to ") + target + QStringLiteral(": ") + reason);
  }
  return target;
}

}  // namespace

QString localPdfsFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
         QStringLiteral("/local_pdfs");
}

// The parameters are taken by value so that they live in the coroutine while it is suspended.
QCoro::Task<QString> copyToLocalPdfs(QString sourcePath, qint64 nowMs, QString folder) {
  QCoro::Task<QString> copying = runInBackground(&copyNow, sourcePath, nowMs, folder);
  QString copied = co_await std::move(copying);
  co_return copied;
}

}  // namespace talvo
