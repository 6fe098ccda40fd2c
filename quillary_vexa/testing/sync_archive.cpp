/*
 * Builds archives with a matching hash trailer and keeps sync journal bytes in memory.
 */
#include "testing/sync_archive.h"

#include "utils/crypto.h"
#include "utils/exceptions.h"

#include <QtEndian>

namespace quillary_vexa::testing_support {

QByteArray syncArchive(const QString& source, char fill, qsizetype size, const QByteArray& magic,
                       uint32_t version) {
  // Leaves room for the 64-character trailer: size 200 starts as 136 filler bytes. The size must
  // be at least 140 to hold the 12-byte header, source hash and trailer.
  QByteArray archive(size - 64, fill);
  archive.replace(0, magic.size(), magic);
  qToLittleEndian<quint32>(version, archive.data() + 8);
  archive.replace(12, 64, source.toLatin1());
  archive.append(talvo::hexSha256(archive).toLatin1());
  return archive;
}

QString repeatedHash(char digit) { return QString(64, QLatin1Char(digit)); }

QCoro::Task<std::optional<QByteArray>> MemorySyncStorage::read() {
  co_return std::optional<QByteArray>(stored);
}

QCoro::Task<void> MemorySyncStorage::write(QByteArray bytes) {
  // Thrown before either member changes, so a refused write leaves no trace.
  if (failWrites) throw talvo::StateError(QStringLiteral("write refused"));
  writes.append(bytes);
  stored = bytes;
  co_return;
}

}  // namespace quillary_vexa::testing_support
