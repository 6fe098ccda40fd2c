/*
 * Keeps downloaded books on disk as sealed files: for each book a record, which names one source
 * file and one seed file. A public call packs its arguments into a body and puts it on a queue
 * shared by the whole process. There the body runs on the account's own folder, under a file lock
 * that also holds off other processes, and, except when unreadable files are removed, with the
 * account's key from secure storage. A save writes the data files first and puts the record in
 * place last, by a rename, so a download counts from that moment.
 */
#include "platform/quillary/talvo_offline_store.h"

#include "platform/quillary/talvo_offline_exception.h"
#include "platform/quillary/talvo_offline_files.h"
#include "storage/secure_storage.h"
#include "utils/background.h"
#include "utils/crypto.h"
#include "utils/exceptions.h"
#include "utils/serial_queue.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace talvo {

// Operations hold it through a pointer to const, so it stays alive and unchanged for one still
// queued after its store is gone.
struct TalvoOfflineStore::Core {
  QString apiBase;
  QString memberId;
  QString scope;
  QString storeNamespace;
  std::function<bool()> isCurrent;
  std::function<QString()> applicationSupport;
  std::shared_ptr<SecureStorage> secureStorage;
};

namespace {

using OfflineCore = TalvoOfflineStore::Core;
using OfflineCorePtr = std::shared_ptr<const OfflineCore>;
// The work of one operation, run with the lock held. The key is empty when the operation asked for
// none.
template <typename T>
using Body = std::function<QCoro::Task<T>(OfflineCorePtr, QString folder, QByteArray key)>;

// Added to a save's measured bytes, as those count plaintext while the sealed files are somewhat
// larger.
constexpr qint64 kHeadroom = 1048576;
// In base64 a full 65536 bytes become 87384 characters, which leaves 43688 of the record's 131072
// bytes for everything else.
constexpr qint64 kCoverLimit = 65536;

[[noreturn]] void offlineFail(const char* code) {
  throw TalvoOfflineException(QString::fromLatin1(code));
}

// Every store of the process, whatever its account.
SerialQueue& offlineChain() {
  // Not deleted at exit, so operations still queued then do not meet a destroyed queue.
  static SerialQueue* queue = new SerialQueue();
  return *queue;
}

// A store without the callback counts as not current. Bodies call this again after waits, because
// the account can change while they are suspended.
void check(const OfflineCore& core) {
  if (!core.isCurrent || !core.isCurrent()) offlineFail("account_changed");
}

// The allowed characters include no slash, so a name read from a record cannot lead out of the
// folder.
const QRegularExpression& sourcePattern() {
  static const QRegularExpression pattern(QStringLiteral("^book-[0-9]+-[a-f0-9]{32}\\.source$"));
  return pattern;
}
const QRegularExpression& seedPattern() {
  static const QRegularExpression pattern(QStringLiteral("^book-[0-9]+-[a-f0-9]{32}\\.seed$"));
  return pattern;
}
const QRegularExpression& dataPattern() {
  static const QRegularExpression pattern(
      QStringLiteral("^book-[0-9]+-[a-f0-9]{32}\\.(source|seed)$"));
  return pattern;
}
const QRegularExpression& recordPattern() {
  static const QRegularExpression pattern(QStringLiteral("/book-([0-9]+)\\.record$"));
  return pattern;
}

// A record's name, or that of one a killed save left half written.
const QRegularExpression& sealedRecordPattern() {
  static const QRegularExpression pattern(QStringLiteral("^book-[0-9]+\\.record(\\.partial)?$"));
  return pattern;
}

// Refuses zero and negative ids before a path is made from them.
QString idOf(qint64 bookId) {
  if (bookId <= 0) offlineFail("invalid_book");
  return QStringLiteral("book-") + QString::number(bookId);
}

QString recordPath(const QString& folder, qint64 bookId) {
  return folder + QLatin1Char('/') + idOf(bookId) + QStringLiteral(".record");
}

QByteArray nameBytes(const QString& path) { return QFile::encodeName(path); }

// Type without following links; nothing when the path does not exist.
std::optional<mode_t> offlineTypeOf(const QString& path) {
  struct stat status {};
  if (::lstat(nameBytes(path).constData(), &status) != 0) return std::nullopt;
  return status.st_mode & S_IFMT;
}

// The result is ignored, so deleting a file that is already gone is no error.
void deleteFile(const QString& path) { ::unlink(nameBytes(path).constData()); }

// A missing key and a value that is not text look the same. Compared with a string, the empty
// result is unequal, so such a record fails the comparison.
std::optional<QString> optionalTextOf(const Json& map, const char* key) {
  const auto found = map.find(key);
  if (found == map.end() || !found->is_string()) return std::nullopt;
  return QString::fromStdString(found->get<std::string>());
}

// A value that is missing or not a boolean counts as not blocked.
bool isBlocked(const Json& record) {
  const auto found = record.find("blocked");
  return found != record.end() && found->is_boolean() && found->get<bool>();
}

// The folder's entry names, top level only; "." and ".." left out.
std::vector<QString> entriesOf(const QString& folder) {
  // Collected in full before returning, so callers can delete entries while going through the
  // names. The order is whatever the file system gives.
  std::vector<QString> names;
  DIR* directory = ::opendir(nameBytes(folder).constData());
  if (!directory) throw StateError(QStringLiteral("Offline folder could not be listed"));
  while (const dirent* entry = ::readdir(directory)) {
    const QString name = QFile::decodeName(entry->d_name);
    if (name != QLatin1String(".") && name != QLatin1String("..")) names.push_back(name);
  }
  ::closedir(directory);
  return names;
}

// Links, folders and missing files count as 0, so they add nothing to the storage total.
qint64 regularFileBytes(const QString& path) {
  struct stat status {};
  if (::lstat(nameBytes(path).constData(), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
  return qint64(status.st_size);
}

void removeSource(const QString& folder, const std::optional<QString>& name) {
  // Names come out of records, so this test keeps the lock file, the records and paths elsewhere
  // from being deleted through them.
  if (!name || !dataPattern().match(*name).hasMatch()) return;
  const QString path = folder + QLatin1Char('/') + *name;
  if (offlineTypeOf(path)) deleteFile(path);
}

// Data files of one book left by a killed save or an unreadable record.
void removeBookDataExcept(const QString& folder, qint64 bookId, const QStringList& keep) {
  // The closing dash keeps book 1 from matching the files of book 12.
  const QString prefix = idOf(bookId) + QLatin1Char('-');
  for (const QString& name : entriesOf(folder)) {
    if (name.startsWith(prefix) && dataPattern().match(name).hasMatch() && !keep.contains(name))
      removeSource(folder, name);
  }
}

// The book of a top-level "book-<id>.record" entry; nothing for any other name.
std::optional<qint64> recordBook(const QString& folder, const QString& name) {
  const QString path =
      QString(folder + QLatin1Char('/') + name).replace(QLatin1Char('\\'), QLatin1Char('/'));
  // The pattern wants a slash right before "book-", hence the joined path: "old-book-7.record" is
  // passed over, and so is a name ending in ".partial".
  const QRegularExpressionMatch match = recordPattern().match(path);
  if (!match.hasMatch()) return std::nullopt;
  bool parsed = false;
  // Digits too many for 64 bits leave parsed false, and such an entry is not a record.
  const qint64 bookId = match.captured(1).toLongLong(&parsed);
  // "book-07.record" would read book 7's record a second time.
  if (!parsed || QString::number(bookId) != match.captured(1)) return std::nullopt;
  return bookId;
}

// Answers nothing when there is no record. A record that fails to unseal, parse or match throws a
// failure that isUnreadableOfflineFile recognises, on which callers build their recovery.
std::optional<Json> readRecord(const OfflineCore& core, const QString& folder,
                               const QByteArray& key, qint64 bookId) {
  const QString path = recordPath(folder, bookId);
  if (!offlineTypeOf(path)) return std::nullopt;
  const QByteArray text =
      readOfflineSealed(path, key, offlineRecordData(core.scope, bookId), kOfflineRecordLimit);
  Json record = parseJson(text);
  if (!record.is_object()) throw TypeError(QStringLiteral("Offline record is not an object"));
  // The id and member inside must agree with the file they were read from, on top of the account
  // and book already bound by the sealing.
  const auto id = record.find("book_id");
  if (id == record.end() || !isJsonInteger(*id) || id->get<qint64>() != bookId ||
      optionalTextOf(record, "member_id") != core.memberId) {
    offlineFail("invalid_download");
  }
  return record;
}

// The folder's entries, the new data files' among them, made durable.
void syncFolder(const QString& folder) {
  // A file's own fsync need not make its directory entry durable, so the folder is flushed as
  // well.
  const int fd = ::open(nameBytes(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool synced = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  if (!synced) throw StateError(QStringLiteral("Offline folder could not be flushed"));
}

// Replaces a record without a moment in which it is missing or half written: seal to a partial
// file, flush the folder, then rename. Until the rename a failure leaves the earlier record as it
// was.
QCoro::Task<void> publish(OfflineCorePtr core, QString folder, QByteArray key, qint64 bookId,
                          Json record) {
  const QString target = recordPath(folder, bookId);
  const QString partial = target + QStringLiteral(".partial");
  try {
    const QByteArray text = writeJsonBytes(record);
    // The same limit applies on reading, so a larger record could be written but not opened again.
    if (text.size() > kOfflineRecordLimit) offlineFail("invalid_download");
    co_await writeOfflineSealedInBackground(partial, text, key,
                                            offlineRecordData(core->scope, bookId));
    // An account change during the write stops here, before the earlier record is replaced, and
    // the handler removes the partial file.
    check(*core);
    co_await runInBackground(&syncFolder, folder);
    check(*core);
    // rename(2) replaces the earlier record in one step.
    if (::rename(nameBytes(partial).constData(), nameBytes(target).constData()) != 0)
      throw StateError(QStringLiteral("Offline record could not be moved into place"));
  } catch (...) {
    // The test matters for failures that come before the partial file exists.
    if (offlineTypeOf(partial)) deleteFile(partial);
    throw;
  }
  if (offlineTypeOf(partial)) deleteFile(partial);
}

// flock waits without time-out, so it never runs on the caller's thread.
void lockExclusive(int fd) {
  // A signal can interrupt the wait, which is then taken up again.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) throw StateError(QStringLiteral("Offline store could not be locked"));
  }
}

// Unlocks when the coroutine holding it ends, so a body that throws releases the lock too.
struct LockFile {
  int fd = -1;
  ~LockFile() {
    if (fd < 0) return;
    ::flock(fd, LOCK_UN);
    ::close(fd);
  }
};

// The namespace is a hash of API base and member, so each such pair has a key of its own.
QString keyName(const OfflineCore& core) {
  return QStringLiteral("talvo.offline.key.") + core.storeNamespace;
}

// Answers the account's 32-byte key and makes one on first use. It runs under the lock, so two
// processes cannot both make a first key.
QCoro::Task<QByteArray> storeKey(OfflineCorePtr core, QString folder) {
  const QString name = keyName(*core);
  std::optional<QString> value = co_await core->secureStorage->read(name);
  // Records without a key mean that the key was lost. A new one could not open them, so the
  // operation fails and the files stay for removeUnreadable. Data files alone do not stop a new
  // key, since no record names them.
  if (!value) {
    for (const QString& entry : entriesOf(folder))
      if (entry.endsWith(QLatin1String(".record"))) offlineFail("key_unavailable");
    const QString fresh = QString::fromLatin1(secureRandomBytes(32).toBase64());
    co_await core->secureStorage->write(name, fresh);
    value = fresh;
  }
  // Strict decoding: a stray character fails here, where lenient decoding would skip it and give a
  // different key.
  const auto decoded = QByteArray::fromBase64Encoding(value->toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) throw FormatException(QStringLiteral("Invalid offline store key"));
  if (decoded.decoded.size() != 32) offlineFail("key_unavailable");
  co_return decoded.decoded;
}

// `withKey` false: the body is given no key and reads none of the sealed files.
template <typename T>
QCoro::Task<T> runLocked(OfflineCorePtr core, Body<T> body, bool withKey) {
  // The order is account check, folder, lock, account check, key, account check, body. An account
  // that is no longer current creates no folder, and the wait for the lock may be long enough for
  // that to change.
  check(*core);
  const QString support = core->applicationSupport();
  const QString folder = support + QStringLiteral("/talvo-offline-v1/") + core->storeNamespace;
  // The result is not needed, as the type test that follows fails when the folder could not be
  // made. That test does not follow links, so a link in the folder's place is refused too.
  QDir().mkpath(folder);
  if (offlineTypeOf(folder) != S_IFDIR) offlineFail("invalid_storage");
  const QString lockPath = folder + QStringLiteral("/store.lock");
  if (offlineTypeOf(lockPath) == S_IFLNK) offlineFail("invalid_storage");
  LockFile lock;
  // The file carries just the lock and nothing is written to it. O_NONBLOCK keeps the open itself
  // from waiting should a pipe stand at that path.
  lock.fd = ::open(nameBytes(lockPath).constData(),
                   O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (lock.fd < 0) offlineFail("invalid_storage");
  // Another process may hold the lock for long, so the wait is moved to a background thread while
  // this coroutine is suspended.
  co_await runInBackground(&lockExclusive, lock.fd);
  check(*core);
  QByteArray key;
  if (withKey) key = co_await storeKey(core, folder);
  check(*core);
  // Awaited here and not passed on, because the lock file object must live until the body has
  // finished.
  co_return co_await body(core, folder, key);
}

template <typename T>
std::function<QCoro::Task<T>()> lockedOperation(OfflineCorePtr core, Body<T> body, bool withKey) {
  // Each call hands copies of core and body to runLocked, whose coroutine then owns them for as
  // long as it runs.
  return [core = std::move(core), body = std::move(body), withKey]() {
    return runLocked<T>(core, body, withKey);
  };
}

template <typename T>
QCoro::Task<T> locked(OfflineCorePtr core, Body<T> body, bool withKey = true) {
  // A body must not await another locked operation: that one would wait for the file lock which
  // the body itself still holds.
  std::function<QCoro::Task<T>()> operation =
      lockedOperation<T>(std::move(core), std::move(body), withKey);
  SharedTask<T> result = offlineChain().enqueue<T>(std::move(operation));
  co_return co_await result;
}

qint64 listedBytes(const OfflineCore& core, const QString& folder, const QByteArray& key);

// Checks the download, writes a new source and seed under fresh names, publishes the record and
// then drops the old files. Up to the publish the earlier copy stays whole and readable; if
// anything fails before it, just the new files are removed.
QCoro::Task<void> saveBody(OfflineCorePtr core, QString folder, QByteArray key, qint64 bookId,
                           Json record, QByteArray source) {
  // Anything but an object becomes an empty one, which then fails for want of source_bytes.
  Json map = record.is_object() ? record : Json::object();
  // A completed save makes the book usable again, whatever marks the passed record carried.
  map["blocked"] = false;
  map.erase("damaged");
  std::optional<Json> existing;
  try {
    existing = readRecord(*core, folder, key, bookId);
  } catch (...) {
    // An unreadable record must not pin its book: the save goes on as if there were none.
    if (!isUnreadableOfflineFile(std::current_exception())) throw;
  }
  // A name is noted before its file is written, so a half-written file is found and removed as
  // well.
  QStringList created;
  try {
    const auto bytes = map.find("source_bytes");
    const std::optional<QString> sha = optionalTextOf(map, "source_sha256");
    // The caller's figures are checked against the real bytes. Fewer than 5 could not hold the
    // "%PDF-" that verifiedSource looks for.
    if (source.size() < 5 || source.size() > kOfflineSourceLimit || bytes == map.end() ||
        !isJsonInteger(*bytes) || bytes->get<qint64>() != source.size() || !sha) {
      offlineFail("invalid_download");
    }
    const QString digest = co_await hexSha256InBackground(source);
    // Computed from the bytes, since the hash is also part of the sealing and a wrong one would be
    // carried on into it.
    if (digest != *sha) offlineFail("invalid_download");
    const std::optional<QString> legacy = optionalTextOf(map, "legacy_sha256");
    if (!legacy) offlineFail("invalid_download");

    // The book's earlier copy is counted too, as old and new files are on disk together until the
    // record is replaced. The map still holds the manifest, so the seed is included. With 50 MiB
    // listed, a 10 MiB source and 1 MiB of JSON, 62 MiB are compared with the budget.
    const qint64 needed =
        listedBytes(*core, folder, key) + source.size() + writeJsonBytes(map).size() + kHeadroom;
    if (needed > kOfflineStoreBudget) offlineFail("storage_full");

    // The 32 random hex digits give each save new names, so it does not write over files the
    // current record still uses.
    const QString r = QString::fromLatin1(secureRandomBytes(16).toHex());
    const QString sourceName = idOf(bookId) + QLatin1Char('-') + r + QStringLiteral(".source");
    created.append(sourceName);
    co_await writeOfflineSealedInBackground(folder + QLatin1Char('/') + sourceName, source, key,
                                            offlineSourceData(core->scope, bookId, *sha));
    map["source_file"] = sourceName.toStdString();

    Json manifest;
    // The manifest goes into the seed file, which may hold 41943040 bytes against the record's
    // 131072. It is erased from the map so that the record stays small.
    if (const auto found = map.find("manifest"); found != map.end()) {
      manifest = std::move(*found);
      map.erase(found);
    }
    const QByteArray seed = writeJsonBytes(manifest);
    if (seed.size() > kOfflineSeedLimit) offlineFail("invalid_download");
    const QString seedName = idOf(bookId) + QLatin1Char('-') + r + QStringLiteral(".seed");
    created.append(seedName);
    co_await writeOfflineSealedInBackground(folder + QLatin1Char('/') + seedName, seed, key,
                                            offlineSeedData(core->scope, bookId, *sha, *legacy));
    map["seed_file"] = seedName.toStdString();

    // The last account check before publishing; a throw from here still removes both new files.
    check(*core);
    co_await publish(core, folder, key, bookId, map);
    // From here the record on disk names these files. Without this line a failure in the tidying
    // below would delete the data of a finished save.
    created.clear();

    // Deleted just after the new record is in place, so a process killed earlier still leaves a
    // complete old copy.
    if (existing && optionalTextOf(*existing, "source_file") != sourceName) {
      removeSource(folder, optionalTextOf(*existing, "source_file"));
      removeSource(folder, optionalTextOf(*existing, "seed_file"));
    }
    // Files of a killed earlier save, or of a record that could not be read.
    const QStringList keep{sourceName, seedName};
    removeBookDataExcept(folder, bookId, keep);
  } catch (...) {
    for (const QString& name : created) removeSource(folder, name);
    // The files are removed first, but the caller still gets the failure that stopped the save.
    throw;
  }
}

// Takes the bytes by value, so the background job does not depend on the caller's buffer.
Json parseSeed(QByteArray seed) { return parseJson(seed); }

// The record marked damaged; a failure to mark it leaves the failure that found the damage.
QCoro::Task<void> markDamaged(OfflineCorePtr core, QString folder, QByteArray key, qint64 bookId,
                              Json record) {
  // Works on its own copy of the record, without the manifest, which loadBody attaches after all
  // its checks have passed.
  record["damaged"] = true;
  try {
    co_await publish(core, folder, key, bookId, std::move(record));
  } catch (...) {
  }
}

// Answers the record alone, or with its manifest joined in again from the seed file. Just the
// second form opens the seed, so just that form can find it damaged.
QCoro::Task<std::optional<Json>> loadBody(OfflineCorePtr core, QString folder, QByteArray key,
                                          qint64 bookId, bool includeManifest) {
  std::optional<Json> record = readRecord(*core, folder, key, bookId);
  if (!record) co_return std::nullopt;
  if (isBlocked(*record)) offlineFail("access_denied");
  if (includeManifest) {
    const std::optional<QString> seedName = optionalTextOf(*record, "seed_file");
    const std::optional<QString> sha = optionalTextOf(*record, "source_sha256");
    const std::optional<QString> legacy = optionalTextOf(*record, "legacy_sha256");
    // The hashes are needed to open the seed, and its name becomes part of a path, so all three
    // are settled first.
    if (!seedName || !seedPattern().match(*seedName).hasMatch() || !sha || !legacy)
      offlineFail("invalid_download");
    // A coroutine cannot await inside a catch handler, so the exception is kept here and dealt
    // with after it.
    std::exception_ptr failure;
    try {
      const QByteArray seed = co_await readOfflineSealedInBackground(
          folder + QLatin1Char('/') + *seedName, key,
          offlineSeedData(core->scope, bookId, *sha, *legacy), kOfflineSeedLimit);
      Json manifest = co_await runInBackground(&parseSeed, seed);
      if (!manifest.is_object())
        throw TypeError(QStringLiteral("Offline manifest is not an object"));
      (*record)["manifest"] = std::move(manifest);
    } catch (...) {
      failure = std::current_exception();
    }
    // A seed that fails its check damages the copy as a source would: it is listed as damaged
    // until it is saved again or removed, instead of "ready" while it cannot open.
    if (failure) {
      // Failures such as a read error or an account change leave the record alone, as they say
      // nothing about the file. A record already marked is not written again.
      if (isUnreadableOfflineFile(failure) && !record->contains("damaged"))
        co_await markDamaged(core, folder, key, bookId, *record);
      std::rethrow_exception(failure);
    }
  }
  check(*core);
  co_return record;
}

// Answers the source bytes after four tests in turn: a well-formed file name, the unsealing, the
// recorded size with the PDF start, and the hash. A failed test throws a failure that counts as
// unreadable, which sourceBody uses to mark the copy.
QCoro::Task<QByteArray> verifiedSource(OfflineCorePtr core, QString folder, QByteArray key,
                                       qint64 bookId, QString expected, Json record) {
  const std::optional<QString> name = optionalTextOf(record, "source_file");
  if (!name || !sourcePattern().match(*name).hasMatch()) offlineFail("invalid_download");
  const QByteArray bytes = co_await readOfflineSealedInBackground(
      folder + QLatin1Char('/') + *name, key, offlineSourceData(core->scope, bookId, expected),
      kOfflineSourceLimit);
  // The size is compared before hashing, so a mismatch is found without reading through what may
  // be 100 MiB.
  const auto size = record.find("source_bytes");
  if (size == record.end() || !isJsonInteger(*size) || size->get<qint64>() != bytes.size() ||
      bytes.size() < 5 || !bytes.startsWith("%PDF-")) {
    offlineFail("invalid_download");
  }
  const QString digest = co_await hexSha256InBackground(bytes);
  if (digest != expected) offlineFail("invalid_download");
  co_return bytes;
}

// Hands out the source of one exact version. The expected hash picks it, so a book saved since
// with another source counts as missing and not as damaged.
QCoro::Task<QByteArray> sourceBody(OfflineCorePtr core, QString folder, QByteArray key,
                                   qint64 bookId, QString expected) {
  const std::optional<Json> record = readRecord(*core, folder, key, bookId);
  if (!record || optionalTextOf(*record, "source_sha256") != expected)
    offlineFail("missing_download");
  if (isBlocked(*record)) offlineFail("access_denied");
  std::exception_ptr failure;
  try {
    QByteArray bytes = co_await verifiedSource(core, folder, key, bookId, expected, *record);
    // An account change thrown here lands in the handler below too, but it is not an unreadable
    // file, so nothing is marked.
    check(*core);
    co_return bytes;
  } catch (...) {
    failure = std::current_exception();
  }
  // A copy that fails its check is listed as damaged until it is saved again or removed.
  if (isUnreadableOfflineFile(failure) && !record->contains("damaged"))
    co_await markDamaged(core, folder, key, bookId, *record);
  std::rethrow_exception(failure);
}

// Answers the record as it stands: unlike loadBody it does not refuse a blocked one.
QCoro::Task<std::optional<Json>> catalogBody(OfflineCorePtr core, QString folder, QByteArray key,
                                             qint64 bookId) {
  co_return readRecord(*core, folder, key, bookId);
}

// Every download of the folder, in folder order: its readable record, or for a record that cannot
// be read {"book_id", "damaged": true}, so that it can still be seen and removed.
std::vector<Json> listedDownloads(const OfflineCore& core, const QString& folder,
                                  const QByteArray& key, size_t limit) {
  std::vector<Json> records;
  for (const QString& name : entriesOf(folder)) {
    // Counts records and not folder entries, so data files do not use up the limit.
    if (records.size() >= limit) break;
    const std::optional<qint64> bookId = recordBook(folder, name);
    if (!bookId) continue;
    try {
      // Read one by one inside the try, so the loop goes on after a failure. An entry for book 0
      // is an example of one left out: its id is refused as invalid_book.
      std::optional<Json> record = readRecord(core, folder, key, *bookId);
      if (record) records.push_back(std::move(*record));
    } catch (...) {
      // One unreadable entry hides neither itself nor the others; anything else is left out.
      if (isUnreadableOfflineFile(std::current_exception()))
        records.push_back(Json{{"book_id", *bookId}, {"damaged", true}});
    }
  }
  return records;
}

// What the listed downloads take: each record with the files it names, or for a record that
// cannot be read every data file of its book.
qint64 listedBytes(const OfflineCore& core, const QString& folder, const QByteArray& key) {
  const std::vector<QString> names = entriesOf(folder);
  qint64 total = 0;
  // There cannot be more records than names, so this limit cuts nothing off and the whole folder
  // is counted.
  for (const Json& record : listedDownloads(core, folder, key, names.size())) {
    const qint64 bookId = record.at("book_id").get<qint64>();
    total += regularFileBytes(recordPath(folder, bookId));
    const QString prefix = idOf(bookId) + QLatin1Char('-');
    const std::optional<QString> source = optionalTextOf(record, "source_file");
    const std::optional<QString> seed = optionalTextOf(record, "seed_file");
    const bool unreadable = !record.contains("member_id");
    for (const QString& name : names) {
      // An unreadable record cannot say which files are its own, so all data files with the book's
      // prefix are counted for it.
      const bool named = unreadable ? name.startsWith(prefix) && dataPattern().match(name).hasMatch()
                                    : name == source || name == seed;
      if (named) total += regularFileBytes(folder + QLatin1Char('/') + name);
    }
  }
  return total;
}

// Unlike the storage total, the list given to callers stops at kOfflineListLimit records.
QCoro::Task<std::vector<Json>> listBody(OfflineCorePtr core, QString folder, QByteArray key) {
  std::vector<Json> records = listedDownloads(*core, folder, key, size_t(kOfflineListLimit));
  check(*core);
  co_return records;
}

QCoro::Task<void> removeBody(OfflineCorePtr core, QString folder, QByteArray key, qint64 bookId) {
  std::optional<Json> record;
  try {
    record = readRecord(*core, folder, key, bookId);
  } catch (...) {
    // A passing failure, such as a read error, goes to the caller and deletes nothing.
    if (!isUnreadableOfflineFile(std::current_exception())) throw;
    // Unreadable: the record and every data file of the book go, found by their names.
    deleteFile(recordPath(folder, bookId));
    removeBookDataExcept(folder, bookId, {});
    co_return;
  }
  // Removing a book that has no record does nothing and is no error.
  if (!record) co_return;
  // The record goes first: a process killed after this line leaves data files that no record
  // names, not a record whose files are gone. A later save of the book removes such files.
  deleteFile(recordPath(folder, bookId));
  removeSource(folder, optionalTextOf(*record, "source_file"));
  removeSource(folder, optionalTextOf(*record, "seed_file"));
}

// Runs without the key: what it would unseal is only named, never read.
QCoro::Task<void> removeUnreadableBody(OfflineCorePtr core, QString folder, QByteArray) {
  // The key is read directly here, because storeKey would fail with key_unavailable in just the
  // case this body is meant for. If the read itself throws, nothing has been deleted yet.
  const QString name = keyName(*core);
  const std::optional<QString> value = co_await core->secureStorage->read(name);
  check(*core);
  if (value) {
    const auto decoded = QByteArray::fromBase64Encoding(value->toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // A key that reads them keeps them.
    if (decoded && decoded.decoded.size() == 32) co_return;
  }
  for (const QString& entry : entriesOf(folder)) {
    // Covers records, half-written records and data files. The lock file does not match and stays,
    // which matters as this operation holds its lock.
    if (sealedRecordPattern().match(entry).hasMatch() || dataPattern().match(entry).hasMatch())
      deleteFile(folder + QLatin1Char('/') + entry);
  }
  // Nothing is sealed under it any more: the next operation makes a key of its own.
  if (value) co_await core->secureStorage->remove(name);
}

// Just sets the mark and leaves the data files alone; loadBody and sourceBody then answer
// access_denied until unblock or a new save.
QCoro::Task<void> blockBody(OfflineCorePtr core, QString folder, QByteArray key, qint64 bookId) {
  std::optional<Json> record = readRecord(*core, folder, key, bookId);
  if (!record) co_return;
  (*record)["blocked"] = true;
  co_await publish(core, folder, key, bookId, std::move(*record));
}

QCoro::Task<void> unblockBody(OfflineCorePtr core, QString folder, QByteArray key, qint64 bookId) {
  std::optional<Json> record = readRecord(*core, folder, key, bookId);
  // Without a block there is nothing to change, so the record is not written again.
  if (!record || !isBlocked(*record)) co_return;
  (*record)["blocked"] = false;
  co_await publish(core, folder, key, bookId, std::move(*record));
}

QCoro::Task<void> coverBody(OfflineCorePtr core, QString folder, QByteArray key, qint64 bookId,
                            QString address, QByteArray bytes) {
  std::optional<Json> record = readRecord(*core, folder, key, bookId);
  if (!record) co_return;
  // The book may have been saved again with another cover while this one was on its way. The
  // address must still match, or the old picture would be put on the new record.
  const auto book = record->find("book");
  if (book == record->end() || !book->is_object() ||
      optionalTextOf(*book, "cover_image") != address)
    co_return;
  (*record)["cover_base64"] = bytes.toBase64().toStdString();
  co_await publish(core, folder, key, bookId, std::move(*record));
}

// The bodies as the lock runs them: plain functions build the capturing lambdas.
Body<void> saveStep(qint64 bookId, Json record, QByteArray source) {
  // The lambda keeps its own record and source, because it runs later, when its turn in the queue
  // comes.
  return [bookId, record = std::move(record), source = std::move(source)](
             OfflineCorePtr core, QString folder, QByteArray key) {
    return saveBody(std::move(core), std::move(folder), std::move(key), bookId, record, source);
  };
}
Body<std::optional<Json>> loadStep(qint64 bookId, bool includeManifest) {
  return [bookId, includeManifest](OfflineCorePtr core, QString folder, QByteArray key) {
    return loadBody(std::move(core), std::move(folder), std::move(key), bookId, includeManifest);
  };
}
Body<QByteArray> sourceStep(qint64 bookId, QString expected) {
  return [bookId, expected = std::move(expected)](OfflineCorePtr core, QString folder,
                                                  QByteArray key) {
    return sourceBody(std::move(core), std::move(folder), std::move(key), bookId, expected);
  };
}
Body<std::optional<Json>> catalogStep(qint64 bookId) {
  return [bookId](OfflineCorePtr core, QString folder, QByteArray key) {
    return catalogBody(std::move(core), std::move(folder), std::move(key), bookId);
  };
}
// Serves the bodies that need nothing but a book id: removing, blocking and unblocking.
Body<void> bookStep(QCoro::Task<void> (*body)(OfflineCorePtr, QString, QByteArray, qint64),
                    qint64 bookId) {
  return [body, bookId](OfflineCorePtr core, QString folder, QByteArray key) {
    return body(std::move(core), std::move(folder), std::move(key), bookId);
  };
}
Body<void> coverStep(qint64 bookId, QString address, QByteArray bytes) {
  return [bookId, address = std::move(address), bytes = std::move(bytes)](
             OfflineCorePtr core, QString folder, QByteArray key) {
    return coverBody(std::move(core), std::move(folder), std::move(key), bookId, address, bytes);
  };
}

QString defaultApplicationSupport() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

}  // namespace

// Separates damaged content from failures that may pass. Just the first lets a save go on, a
// removal delete by name or a copy be marked damaged; an I/O error or a changed account answers
// false. The pointer must hold an exception.
bool isUnreadableOfflineFile(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const TalvoOfflineException& failure) {
    return failure.code() == QLatin1String("invalid_download");
  } catch (const FormatException&) {
    return true;
  } catch (const TypeError&) {
    return true;
  } catch (...) {
    return false;
  }
}

TalvoOfflineStore::TalvoOfflineStore(QString apiBase, QString memberId,
                                     std::function<bool()> isCurrent,
                                     TalvoOfflineStoreSettings settings) {
  auto core = std::make_shared<OfflineCore>();
  // The scope is built from both strings before they are moved into the core below.
  core->scope = offlineScope(apiBase, memberId);
  core->storeNamespace = offlineNamespace(core->scope);
  core->apiBase = std::move(apiBase);
  core->memberId = std::move(memberId);
  core->isCurrent = std::move(isCurrent);
  core->applicationSupport = settings.applicationSupport ? std::move(settings.applicationSupport)
                                                         : &defaultApplicationSupport;
  core->secureStorage =
      settings.secureStorage ? std::move(settings.secureStorage) : defaultSecureStorage();
  core_ = std::move(core);
}

const QString& TalvoOfflineStore::scope() const { return core_->scope; }
const QString& TalvoOfflineStore::storeNamespace() const { return core_->storeNamespace; }
const QString& TalvoOfflineStore::memberId() const { return core_->memberId; }

// Returns when the save has finished under the lock, and throws its failure; other operations of
// the process wait behind it.
QCoro::Task<void> TalvoOfflineStore::save(qint64 bookId, Json record, QByteArray source) {
  Body<void> body = saveStep(bookId, std::move(record), std::move(source));
  co_await locked<void>(core_, std::move(body));
}

QCoro::Task<std::optional<Json>> TalvoOfflineStore::load(qint64 bookId, bool includeManifest) {
  Body<std::optional<Json>> body = loadStep(bookId, includeManifest);
  co_return co_await locked<std::optional<Json>>(core_, std::move(body));
}

QCoro::Task<QByteArray> TalvoOfflineStore::source(qint64 bookId, QString expectedSha256) {
  Body<QByteArray> body = sourceStep(bookId, std::move(expectedSha256));
  co_return co_await locked<QByteArray>(core_, std::move(body));
}

QCoro::Task<std::optional<Json>> TalvoOfflineStore::catalogRecord(qint64 bookId) {
  Body<std::optional<Json>> body = catalogStep(bookId);
  co_return co_await locked<std::optional<Json>>(core_, std::move(body));
}

QCoro::Task<std::vector<Json>> TalvoOfflineStore::list() {
  Body<std::vector<Json>> body = &listBody;
  co_return co_await locked<std::vector<Json>>(core_, std::move(body));
}

QCoro::Task<void> TalvoOfflineStore::remove(qint64 bookId) {
  Body<void> body = bookStep(&removeBody, bookId);
  co_await locked<void>(core_, std::move(body));
}

QCoro::Task<void> TalvoOfflineStore::removeUnreadable() {
  Body<void> body = &removeUnreadableBody;
  // Passing false skips storeKey, so this can run when the key is lost or malformed.
  co_await locked<void>(core_, std::move(body), false);
}

QCoro::Task<void> TalvoOfflineStore::block(qint64 bookId) {
  Body<void> body = bookStep(&blockBody, bookId);
  co_await locked<void>(core_, std::move(body));
}

QCoro::Task<void> TalvoOfflineStore::unblock(qint64 bookId) {
  Body<void> body = bookStep(&unblockBody, bookId);
  co_await locked<void>(core_, std::move(body));
}

QCoro::Task<void> TalvoOfflineStore::saveCover(qint64 bookId, QString coverAddress,
                                               QByteArray bytes) {
  // A cover that is empty or too large is dropped without an error, before it takes a place in the
  // queue.
  if (bytes.isEmpty() || bytes.size() > kCoverLimit) co_return;
  Body<void> body = coverStep(bookId, std::move(coverAddress), std::move(bytes));
  co_await locked<void>(core_, std::move(body));
}

}  // namespace talvo
