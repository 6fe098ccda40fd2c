/*
 * Seals plaintext into authenticated files and opens them again. One additional-data string states
 * what a file belongs to; it derives the file's key and also authenticates each chunk, so a reader
 * must build exactly the string the writer used. Reader and writer share the size arithmetic,
 * which lets the reader compare a file's real length with its header before decrypting. The
 * blocking functions do the work, and the background forms run them in a pool job that owns its
 * arguments.
 */
#include "platform/quillary/talvo_offline_files.h"

#include "platform/quillary/talvo_offline_exception.h"
#include "utils/background.h"
#include "utils/crypto.h"
#include "utils/exceptions.h"
#include "utils/json.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace talvo {
namespace {

// Eight characters are written and compared; the terminating zero stays out of the file.
constexpr char kMagic[] = "TVOFF001";
constexpr qint64 kHeaderBytes = 16;
constexpr qint64 kChunkOverhead = kAesGcmNonceBytes + kAesGcmTagBytes;

[[noreturn]] void invalidDownload() { throw TalvoOfflineException(QStringLiteral("invalid_download")); }

// Closes on every path out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Unlike the destructor, this reports a failed close, which can be the first sign of a failed
  // write. The field is cleared first, so the destructor does not close the number again after a
  // throw.
  void close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw StateError(QStringLiteral("Offline file could not be written"));
  }

 private:
  int fd_;
};

// A write may take just part of the data, so it goes on from where the last one stopped. A result
// of 0 counts as failure, or the loop might not end.
void writeAll(int fd, const char* data, qint64 length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, data, size_t(length));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw StateError(QStringLiteral("Offline file could not be written"));
    data += written;
    length -= written;
  }
}

// Fewer bytes than asked means the file is shorter than its header says.
void readExactly(int fd, char* data, qint64 length) {
  while (length > 0) {
    const ssize_t got = ::read(fd, data, size_t(length));
    if (got < 0 && errno == EINTR) continue;
    // A read error is kept apart from a short file: the first says nothing about the file's
    // content, the second means the file is damaged.
    if (got < 0) throw StateError(QStringLiteral("Offline file could not be read"));
    if (got == 0) invalidDownload();
    data += got;
    length -= got;
  }
}

// Ties a chunk to its place and to the total length. For 1500000 bytes the second chunk gets the
// file's data followed by |1500000|1, so a chunk that is moved, or taken from a file of another
// length, does not authenticate.
QByteArray chunkData(const QByteArray& fileData, qint64 length, qint64 index) {
  return fileData + '|' + QByteArray::number(length) + '|' + QByteArray::number(index);
}

// Takes owned copies where the function it calls takes views, since the job runs on another thread
// after the caller has moved on.
void writeJob(QString path, QByteArray plaintext, QByteArray storeKey, QString additionalData) {
  writeOfflineSealed(path, plaintext, storeKey, additionalData);
}

QByteArray readJob(QString path, QByteArray storeKey, QString additionalData, qint64 largest) {
  return readOfflineSealed(path, storeKey, additionalData, largest);
}

}  // namespace

// JSON quoting keeps the parts apart: "a" with "bc" and "ab" with "c" give different scopes, which
// plain joining would not.
QString offlineScope(const QString& apiBase, const QString& memberId) {
  const Json parts =
      Json::array({"talvo-offline-v1", apiBase.toStdString(), memberId.toStdString()});
  return QString::fromStdString(writeJson(parts));
}

// A hex digest has a fixed length of 64 characters and holds nothing special to a path, so it can
// name a folder.
QString offlineNamespace(const QString& scope) { return hexSha256(scope.toUtf8()); }

// The last word tells the kinds of file apart, so a record cannot be opened as a source or a seed
// of the same book.
QString offlineRecordData(const QString& scope, qint64 bookId) {
  return scope + QStringLiteral("|book-") + QString::number(bookId) + QStringLiteral("|manifest");
}

QString offlineSourceData(const QString& scope, qint64 bookId, const QString& sourceSha256) {
  return scope + QStringLiteral("|book-") + QString::number(bookId) + QLatin1Char('|') +
         sourceSha256 + QStringLiteral("|source");
}

// Carries both hashes, so a seed opens just for the source and legacy hashes it was saved with.
QString offlineSeedData(const QString& scope, qint64 bookId, const QString& sourceSha256,
                        const QString& legacySha256) {
  return scope + QStringLiteral("|book-") + QString::number(bookId) + QLatin1Char('|') +
         sourceSha256 + QLatin1Char('|') + legacySha256 + QStringLiteral("|seed");
}

QByteArray offlineFileKey(QByteArrayView storeKey, const QString& additionalData) {
  return hmacSha256(storeKey, QByteArray(kOfflineFileKeyLabel) + '|' + additionalData.toUtf8());
}

// Rounds the chunk count up. For 1500000 bytes that is 2 chunks, so 16 + 1500000 + 2 * 28 =
// 1500072.
qint64 offlineSealedSize(qint64 plaintextLength) {
  const qint64 chunks = (plaintextLength + kOfflineChunkBytes - 1) / kOfflineChunkBytes;
  return kHeaderBytes + plaintextLength + kChunkOverhead * chunks;
}

void writeOfflineSealed(const QString& path, QByteArrayView plaintext, QByteArrayView storeKey,
                        const QString& additionalData) {
  Descriptor file(::open(QFile::encodeName(path).constData(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (file.get() < 0) throw StateError(QStringLiteral("Offline file could not be written"));
  const QByteArray fileData = additionalData.toUtf8();
  const QByteArray key = offlineFileKey(storeKey, additionalData);
  const qint64 length = plaintext.size();

  char header[kHeaderBytes];
  std::memcpy(header, kMagic, 8);
  // Highest byte first: 1500000 is 0x16E360, so the last three bytes are 16, E3 and 60 and the
  // five before them 0.
  for (int i = 0; i < 8; ++i) header[8 + i] = char((quint64(length) >> (56 - 8 * i)) & 0xFF);
  writeAll(file.get(), header, kHeaderBytes);

  for (qint64 index = 0; index * kOfflineChunkBytes < length; ++index) {
    const qint64 offset = index * kOfflineChunkBytes;
    // All chunks of a file share one key, and AES-GCM loses its protection when a nonce repeats
    // under a key, so each chunk draws a new one.
    const QByteArray nonce = secureRandomBytes(kAesGcmNonceBytes);
    const QByteArray sealed =
        aesGcmSeal(key, nonce, plaintext.sliced(offset, qMin(kOfflineChunkBytes, length - offset)),
                   chunkData(fileData, length, index));
    writeAll(file.get(), nonce.constData(), nonce.size());
    writeAll(file.get(), sealed.constData(), sealed.size());
  }
  // On disk before any record can name the file.
  if (::fsync(file.get()) != 0) throw StateError(QStringLiteral("Offline file could not be written"));
  // Closed by hand so that an error is thrown instead of being dropped in the destructor.
  file.close();
}

QByteArray readOfflineSealed(const QString& path, QByteArrayView storeKey,
                             const QString& additionalData, qint64 largest) {
  const QByteArray name = QFile::encodeName(path);
  struct stat status {};
  if (::lstat(name.constData(), &status) != 0 || !S_ISREG(status.st_mode)) invalidDownload();
  // O_NOFOLLOW and the second test keep a file swapped in after lstat from being read.
  Descriptor file(::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (file.get() < 0) invalidDownload();
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) invalidDownload();

  char header[kHeaderBytes];
  readExactly(file.get(), header, kHeaderBytes);
  if (std::memcmp(header, kMagic, 8) != 0) invalidDownload();
  quint64 raw = 0;
  // The cast to quint8 matters: a byte of 0x80 or more in a signed char would otherwise set the
  // higher bits too.
  for (int i = 0; i < 8; ++i) raw = (raw << 8) | quint8(header[8 + i]);
  const qint64 length = qint64(raw);
  // Bounds the length before a buffer of that size is allocated. A raw value with its top bit set
  // turns negative and fails here as well.
  if (length < 1 || length > largest) invalidDownload();
  // The size must match exactly, so a file that was cut short or has bytes added is refused before
  // any decryption.
  if (qint64(status.st_size) != offlineSealedSize(length)) invalidDownload();

  const QByteArray fileData = additionalData.toUtf8();
  const QByteArray key = offlineFileKey(storeKey, additionalData);
  QByteArray plaintext(length, Qt::Uninitialized);
  QByteArray chunk(kOfflineChunkBytes + kChunkOverhead, Qt::Uninitialized);
  for (qint64 index = 0; index * kOfflineChunkBytes < length; ++index) {
    const qint64 offset = index * kOfflineChunkBytes;
    // The last chunk is shorter: of 1500000 bytes, 451424 are left for it.
    const qint64 part = qMin(kOfflineChunkBytes, length - offset);
    readExactly(file.get(), chunk.data(), part + kChunkOverhead);
    const QByteArrayView stored(chunk.constData(), part + kChunkOverhead);
    const std::optional<QByteArray> opened =
        aesGcmOpen(key, stored.first(kAesGcmNonceBytes), stored.sliced(kAesGcmNonceBytes),
                   chunkData(fileData, length, index));
    // Reached with a wrong key, wrong additional data or changed bytes. Plaintext from the earlier
    // chunks is dropped with the exception.
    if (!opened) throw FormatException(QStringLiteral("Offline file failed authentication"));
    std::memcpy(plaintext.data() + offset, opened->constData(), size_t(part));
  }
  return plaintext;
}

QCoro::Task<void> writeOfflineSealedInBackground(QString path, QByteArray plaintext,
                                                 QByteArray storeKey, QString additionalData) {
  co_await runInBackground(&writeJob, std::move(path), std::move(plaintext), std::move(storeKey),
                           std::move(additionalData));
}

QCoro::Task<QByteArray> readOfflineSealedInBackground(QString path, QByteArray storeKey,
                                                      QString additionalData, qint64 largest) {
  co_return co_await runInBackground(&readJob, std::move(path), std::move(storeKey),
                                     std::move(additionalData), largest);
}

}  // namespace talvo
