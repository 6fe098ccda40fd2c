/*
 * Gives a book file on the device the identity its annotations are stored under, and reads its
 * bytes. The identity is a hash over member and document id, joined in a scope by the hashes of
 * the file and the older notes. Reading alternates between the background pool and the caller's
 * coroutine, which checks authorization and length after each chunk.
 */
#include "platform/quillary/quillary_local_book.h"

#include "models/shared_value_helper.h"
#include "reader_errors/quillary_errors.h"
#include "utils/background.h"
#include "utils/crypto.h"
#include "utils/exceptions.h"
#include "utils/json.h"

#include <QFile>

#include <memory>

namespace talvo {
namespace {

[[noreturn]] void fail(const char* code) { throw QuillaryAccessException(QString::fromLatin1(code)); }

QString unreadable() { return QStringLiteral("The local book file cannot be read"); }

struct LocalRead {
  QFile file;
  QByteArray buffer;  // length + 1 bytes, so a grown file shows within one buffer
};

// Reads up to `count` bytes at `offset` of the buffer; -1 on a read error.
qint64 readChunk(std::shared_ptr<LocalRead> read, qint64 offset, qint64 count) {
  return read->file.read(read->buffer.data() + offset, count);
}

}  // namespace

QString localBookDocumentId(const Books& book) {
  return QStringLiteral("local-book:") + SharedValueHelper::getLocalBookIdentifier(book);
}

QString localBookDocumentDigest(const QString& memberId, const QString& documentId) {
  // As JSON strings the two ids stay apart: "a" with "bc" and "ab" with "c" give different
  // digests.
  const Json identity = Json::array(
      {"quillary-local-document-1", memberId.toStdString(), documentId.toStdString()});
  return hexSha256(writeJsonBytes(identity));
}

QCoro::Task<quillary_vexa::QuillaryObjectScope> localBookScope(QString memberId, QString documentId,
                                                               QByteArray source, QString legacyXfdf) {
  quillary_vexa::QuillaryObjectScope scope;
  scope.document = localBookDocumentDigest(memberId, documentId);
  // The file may be 100 MiB, so it is hashed in the background; the older notes are hashed in
  // place.
  QCoro::Task<QString> hashing = hexSha256InBackground(source);
  scope.source = co_await std::move(hashing);
  scope.legacy = hexSha256(legacyXfdf.toUtf8());
  co_return scope;
}

QCoro::Task<QByteArray> readLocalBookSource(QString path, std::function<bool()> authorized) {
  auto read = std::make_shared<LocalRead>();
  read->file.setFileName(path);
  if (!read->file.open(QIODevice::ReadOnly)) throw StateError(unreadable());
  const qint64 length = read->file.size();
  // A file below the minimum, say 4 bytes, gets this same code.
  if (length < kLocalBookMinBytes || length > kLocalBookMaxBytes) fail("source_too_large");
  read->buffer.resize(length + 1);
  qint64 done = 0;
  // Runs on at `done == length` to ask for one byte more. A 10 MiB file gives 4, 4 and 2 MiB, then
  // 0, which proves the end.
  while (done <= length) {
    const qint64 ask = std::min(kLocalBookChunkBytes, length + 1 - done);
    QCoro::Task<qint64> chunk = runInBackground(&readChunk, read, done, ask);
    const qint64 got = co_await std::move(chunk);
    if (got < 0) {
      read->file.close();
      throw StateError(unreadable());
    }
    if (got == 0) break;
    if (!authorized()) {
      read->file.close();
      fail("authentication_changed");
    }
    if (done + got > length) {
      read->file.close();
      fail("source_changed");
    }
    done += got;
  }
  read->file.close();
  // The file ended early, so it shrank after its length was taken.
  if (done != length) fail("source_changed");
  QByteArray bytes = std::move(read->buffer);
  // Drops the spare byte that was there to detect growth.
  bytes.truncate(length);
  co_return bytes;
}

}  // namespace talvo
