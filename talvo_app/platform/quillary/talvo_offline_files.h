#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCoro/QCoroTask>
#include <QString>

namespace talvo {

// The sealed "TVOFF001" files of the offline book store: a 16-byte header (magic, plaintext
// length big-endian) and 1 MiB chunks, each nonce ‖ AES-256-GCM ciphertext ‖ tag under a
// per-file key. Bad layout throws TalvoOfflineException("invalid_download"); a chunk that
// does not authenticate throws FormatException("Offline file failed authentication").

// Fixed for good: every sealed file's key is derived through it.
inline constexpr char kOfflineFileKeyLabel[] = "TalvoOfflineFileKey1";
inline constexpr qint64 kOfflineChunkBytes = 1048576;
inline constexpr qint64 kOfflineRecordLimit = 131072;
inline constexpr qint64 kOfflineSourceLimit = 104857600;
inline constexpr qint64 kOfflineSeedLimit = 41943040;

// ["talvo-offline-v1", API base, member id] as compact JSON, and its hex SHA-256.
QString offlineScope(const QString& apiBase, const QString& memberId);
QString offlineNamespace(const QString& scope);

// The additional-data strings that bind a file to its account, book and hashes.
QString offlineRecordData(const QString& scope, qint64 bookId);
QString offlineSourceData(const QString& scope, qint64 bookId, const QString& sourceSha256);
QString offlineSeedData(const QString& scope, qint64 bookId, const QString& sourceSha256,
                        const QString& legacySha256);

// HMAC-SHA-256 under the store key of the label, "|" and the additional data.
QByteArray offlineFileKey(QByteArrayView storeKey, const QString& additionalData);
// 16 + L + 28 per chunk.
qint64 offlineSealedSize(qint64 plaintextLength);

// Creates or truncates `path` (never through a link). The caller removes a failed file.
void writeOfflineSealed(const QString& path, QByteArrayView plaintext, QByteArrayView storeKey,
                        const QString& additionalData);
// The plaintext, of 1 to `largest` bytes; the layout is checked before anything is decrypted.
QByteArray readOfflineSealed(const QString& path, QByteArrayView storeKey,
                             const QString& additionalData, qint64 largest);

// The same on the background pool, on copies.
QCoro::Task<void> writeOfflineSealedInBackground(QString path, QByteArray plaintext,
                                                 QByteArray storeKey, QString additionalData);
QCoro::Task<QByteArray> readOfflineSealedInBackground(QString path, QByteArray storeKey,
                                                      QString additionalData, qint64 largest);

}  // namespace talvo
