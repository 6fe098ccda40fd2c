/*
 * Seals note covers into files and opens them again, with one process-wide queue keeping the
 * order. write() checks the image and queues writeStep, which seals it, writes a partial file,
 * renames that over the old cover and tells the listeners. read() queues readStep, which answers
 * none for a file it cannot open. The queue also protects key creation: two first writes running
 * together could each make a key, and a cover sealed with the overwritten one could not be opened
 * again. The steps repeat the account check after waiting, so a job that outlives its sign-in
 * fails.
 */
#include "platform/quillary/talvo_note_cover_store.h"

#include "config/package_info.h"
#include "platform/quillary/quillary_credentials.h"
#include "storage/secure_storage.h"
#include "utils/crypto.h"
#include "utils/exceptions.h"
#include "utils/json.h"
#include "utils/serial_queue.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace talvo {

struct TalvoNoteCoverStore::Core {
  QString apiBase;
  QString memberId;
  std::function<bool()> accountCheck;
  TalvoNoteCoverSettings settings;
  // JSON text of a fixed label, the API base and the member id; it is hashed into `space` and also
  // bound into each sealed file.
  QString scope;
  QString space;  // the namespace
};

namespace {

using CoverCorePtr = std::shared_ptr<TalvoNoteCoverStore::Core>;

// The cast is needed because 137 does not fit a signed char inside braces. The array has no
// closing zero, so its length of 8 has to be passed along.
constexpr char kPngSignature[] = {char(137), 80, 78, 71, 13, 10, 26, 10};

// Allocated once and not deleted, so the queue stays valid during static destruction at process
// exit.
SerialQueue& coverChain() {
  static SerialQueue* queue = new SerialQueue();
  return *queue;
}

std::shared_ptr<ListenerList>& changeListeners() {
  static auto* listeners = new std::shared_ptr<ListenerList>(std::make_shared<ListenerList>());
  return *listeners;
}

// A missing callback counts as a changed account.
void check(const TalvoNoteCoverStore::Core& core) {
  if (!core.accountCheck || !core.accountCheck())
    throw StateError(QStringLiteral("Cover account changed"));
}

[[noreturn]] void invalidStorage() { throw StateError(QStringLiteral("Invalid cover storage")); }

// The type of a path without following a final link; none when it does not exist.
std::optional<mode_t> coverTypeOf(const QString& path) {
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
  return info.st_mode & S_IFMT;
}

QString folderOf(const CoverCorePtr& core) {
  return core->settings.applicationSupport() + QStringLiteral("/talvo-note-covers-v1/") +
         core->space;
}

// Creates the folder as a side effect, for reads too. The folder's type is taken without following
// a link, so a link standing in its place is refused.
QString fileOf(const CoverCorePtr& core, int noteId) {
  if (noteId < 1) throw ArgumentError(QStringLiteral("Invalid note id: %1").arg(noteId));
  const QString folder = folderOf(core);
  QDir().mkpath(folder);
  if (coverTypeOf(folder) != S_IFDIR) invalidStorage();
  return folder + QStringLiteral("/note-") + QString::number(noteId) + QStringLiteral(".cover");
}

// Authenticated with the cover but not stored in the file. The cover of note 5 copied to
// note-6.cover is opened with "|note:6", fails authentication and reads as none.
QByteArray associatedData(const CoverCorePtr& core, int noteId) {
  return (core->scope + QStringLiteral("|note:") + QString::number(noteId)).toUtf8();
}

// With `create` the result holds a key or the call throws, so writeStep uses it without a test;
// without it, none means that no key is stored. A malformed stored key throws and is not replaced,
// so reads then give none and writes fail.
QCoro::Task<std::optional<QByteArray>> keyOf(CoverCorePtr core, bool create) {
  const QString keyName = QStringLiteral("talvo.note.covers.") + core->space;
  std::optional<QString> stored = co_await core->settings.secureStorage->read(keyName);
  if (!stored && create) {
    stored = QString::fromLatin1(secureRandomBytes(kAesGcmKeyBytes).toBase64());
    co_await core->settings.secureStorage->write(keyName, *stored);
  }
  check(*core);
  if (!stored) co_return std::nullopt;
  const QByteArray text = stored->toLatin1();
  const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) throw FormatException(QStringLiteral("Invalid cover key encoding"));
  if (decoded.decoded.size() != kAesGcmKeyBytes)
    throw StateError(QStringLiteral("Invalid cover key"));
  co_return decoded.decoded;
}

std::optional<QByteArray> readSmallFile(const QString& path, qsizetype largest) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  // Type and size come from the open descriptor, so they describe the very file being read, even
  // if the path was swapped after the caller's lstat.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > largest) {
    ::close(fd);
    return std::nullopt;
  }
  QByteArray bytes(qsizetype(info.st_size), Qt::Uninitialized);
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  ::close(fd);
  // A file that ended before its measured size counts as unreadable, so no half-filled buffer is
  // returned.
  if (done != bytes.size()) return std::nullopt;
  return bytes;
}

QCoro::Task<std::optional<QByteArray>> readStep(CoverCorePtr core, int noteId) {
  try {
    check(*core);
    const QString path = fileOf(core, noteId);
    if (coverTypeOf(path) != S_IFREG) co_return std::nullopt;
    // The size decides before the key is read or anything is decrypted.
    struct stat info {};
    // Accepted sizes run from 28 to 1048604 bytes, which is 1048576 + 28.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 ||
        info.st_size > TalvoNoteCoverStore::kLargestImage + TalvoNoteCoverStore::kSealOverhead ||
        info.st_size < TalvoNoteCoverStore::kSealOverhead)
      co_return std::nullopt;
    const std::optional<QByteArray> key = co_await keyOf(core, false);
    if (!key) co_return std::nullopt;
    const std::optional<QByteArray> sealed = readSmallFile(
        path, TalvoNoteCoverStore::kLargestImage + TalvoNoteCoverStore::kSealOverhead);
    if (!sealed || sealed->size() < TalvoNoteCoverStore::kSealOverhead) co_return std::nullopt;
    // The file holds the nonce first and the sealed bytes after it, in the order writeStep joins
    // them.
    const std::optional<QByteArray> png = aesGcmOpen(
        *key, sealed->left(kAesGcmNonceBytes), QByteArrayView(*sealed).sliced(kAesGcmNonceBytes),
        associatedData(core, noteId));
    check(*core);
    if (!png) co_return std::nullopt;
    co_return QByteArray(png->constData(), png->size());
  } catch (...) {
    // A changed account throws again from here; other failures, a note id below 1 included, end as
    // none.
    check(*core);
    co_return std::nullopt;
  }
}

void writeWhole(const QString& path, const QByteArray& bytes) {
  const int fd = ::open(QFile::encodeName(path).constData(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) invalidStorage();
  qsizetype done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += n;
  }
  // Flushed before the caller renames the file, so the final name does not come to stand for data
  // the disk has not received.
  ok = ok && ::fsync(fd) == 0;
  // close() stands first in the expression, so the descriptor is released even after a failed
  // write.
  ok = ::close(fd) == 0 && ok;
  if (!ok) throw StateError(QStringLiteral("Cover could not be written"));
}

QCoro::Task<void> writeStep(CoverCorePtr core, int noteId, QByteArray png) {
  check(*core);
  const QString path = fileOf(core, noteId);
  const std::optional<QByteArray> key = co_await keyOf(core, true);
  // GCM must not reuse a nonce under the same key, so each rewrite of a cover draws a new one.
  const QByteArray nonce = secureRandomBytes(kAesGcmNonceBytes);
  const QByteArray sealed = aesGcmSeal(*key, nonce, png, associatedData(core, noteId));
  const QString partial = path + QStringLiteral(".partial");
  // Stands outside the try block, so a link is refused and left where it is rather than unlinked
  // by the handler.
  if (coverTypeOf(partial) == S_IFLNK) invalidStorage();
  try {
    writeWhole(partial, nonce + sealed);
    // A sign-in that ended during the write leaves the previous cover untouched, and the handler
    // removes the partial file.
    check(*core);
    if (!core->settings.rename(partial, path))
      throw StateError(QStringLiteral("Cover could not be moved into place"));
    // The new cover is already in place, so a changed account only holds back the notice and does
    // not fail the write.
    if (core->accountCheck()) {
      const TalvoNoteCoverChange change{core->memberId, noteId};
      changeListeners()->notify(&change);
    }
  } catch (...) {
    if (coverTypeOf(partial)) ::unlink(QFile::encodeName(partial).constData());
    throw;
  }
}

// The job owns the core and can run after its store is destroyed. The lambda is no coroutine
// itself: it passes copies into the frame of readStep, which then does not depend on the closure.
std::function<QCoro::Task<std::optional<QByteArray>>()> readOperation(CoverCorePtr core,
                                                                      int noteId) {
  return [core = std::move(core), noteId] { return readStep(core, noteId); };
}

std::function<QCoro::Task<void>()> writeOperation(CoverCorePtr core, int noteId, QByteArray png) {
  return [core = std::move(core), noteId, png = std::move(png)] {
    return writeStep(core, noteId, png);
  };
}

// rename(2) replaces an existing cover in one step, whereas QFile::rename refuses an existing
// target.
bool systemRename(const QString& from, const QString& to) {
  return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

QString platformApplicationSupport() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

struct CurrentStore {
  std::shared_ptr<TalvoNoteCoverStore> store;
  QString token;
};

CurrentStore& cached() {
  static auto* current = new CurrentStore();
  return *current;
}

}  // namespace

TalvoNoteCoverStore::TalvoNoteCoverStore(QString apiBase, QString memberId,
                                         std::function<bool()> accountCheck,
                                         TalvoNoteCoverSettings settings)
    : core_(std::make_shared<Core>()) {
  if (!settings.applicationSupport) settings.applicationSupport = &platformApplicationSupport;
  if (!settings.secureStorage) settings.secureStorage = defaultSecureStorage();
  if (!settings.rename) settings.rename = &systemRename;
  // JSON quoting keeps the parts apart: "ab" with "c" and "a" with "bc" give different texts,
  // which plain joining would not. This has to run before apiBase and memberId are moved from
  // below.
  core_->scope = QString::fromStdString(writeJson(Json::array(
      {"talvo-note-covers-v1", apiBase.toStdString(), memberId.toStdString()})));
  // The 64 hex digits serve in both the folder path and the key name, so neither contains the
  // member id in clear.
  core_->space = hexSha256(core_->scope.toUtf8());
  core_->apiBase = std::move(apiBase);
  core_->memberId = std::move(memberId);
  core_->accountCheck = std::move(accountCheck);
  core_->settings = std::move(settings);
}

std::shared_ptr<TalvoNoteCoverStore> TalvoNoteCoverStore::current() {
  static const TalvoNoteCoverSettings platform{};
  return current(&talvoQuillaryCredentials, buildSettings().backendOrigin + QStringLiteral("/api/v2"),
                 platform);
}

std::shared_ptr<TalvoNoteCoverStore> TalvoNoteCoverStore::current(
    const std::function<std::optional<QuillaryCredentials>()>& credentials,
    const QString& apiBase, const TalvoNoteCoverSettings& settings) {
  const std::optional<QuillaryCredentials> signedIn = credentials();
  if (!signedIn) return nullptr;
  CurrentStore& current = cached();
  // A new token alone is enough for a new store, because the old one's account check compares
  // against the token it was made with.
  if (current.store && current.store->memberId() == signedIn->memberId &&
      current.token == signedIn->accessToken)
    return current.store;
  // Asks for the credentials anew at each call and compares them with the copies taken here, so
  // signing out also fails the check.
  std::function<bool()> accountCheck = [credentials, member = signedIn->memberId,
                                        token = signedIn->accessToken] {
    const std::optional<QuillaryCredentials> now = credentials();
    return now && now->memberId == member && now->accessToken == token;
  };
  current.token = signedIn->accessToken;
  current.store = std::make_shared<TalvoNoteCoverStore>(apiBase, signedIn->memberId,
                                                        std::move(accountCheck), settings);
  return current.store;
}

Subscription TalvoNoteCoverStore::changes(
    std::function<void(const TalvoNoteCoverChange&)> listener) {
  const std::shared_ptr<ListenerList>& listeners = changeListeners();
  // The list passes untyped pointers, so whatever is notified on it has to be a
  // TalvoNoteCoverChange. The object lives in writeStep only for the call; a listener must copy
  // what it keeps.
  const auto id = listeners->add([fn = std::move(listener)](const void* change) {
    fn(*static_cast<const TalvoNoteCoverChange*>(change));
  });
  return Subscription(listeners, id);
}

const QString& TalvoNoteCoverStore::memberId() const { return core_->memberId; }

bool TalvoNoteCoverStore::isCurrent() const {
  return core_->accountCheck && core_->accountCheck();
}

QString TalvoNoteCoverStore::keyName() const {
  return QStringLiteral("talvo.note.covers.") + core_->space;
}

QString TalvoNoteCoverStore::folder() const { return folderOf(core_); }

QCoro::Task<std::optional<QByteArray>> TalvoNoteCoverStore::read(int noteId) {
  std::function<QCoro::Task<std::optional<QByteArray>>()> operation = readOperation(core_, noteId);
  SharedTask<std::optional<QByteArray>> result =
      coverChain().enqueue<std::optional<QByteArray>>(std::move(operation));
  co_return co_await result;
}

QCoro::Task<void> TalvoNoteCoverStore::write(int noteId, QByteArray png) {
  // Refused before queueing, so a bad image creates no key and leaves the existing cover alone.
  // The limit is inclusive: 1048576 bytes pass, 1048577 do not.
  if (png.size() < 8 || png.size() > kLargestImage ||
      !png.startsWith(QByteArrayView(kPngSignature, 8)))
    throw ArgumentError(QStringLiteral("Invalid cover image"));
  std::function<QCoro::Task<void>()> operation = writeOperation(core_, noteId, std::move(png));
  SharedTask<void> result = coverChain().enqueue<void>(std::move(operation));
  co_await result;
}

}  // namespace talvo
