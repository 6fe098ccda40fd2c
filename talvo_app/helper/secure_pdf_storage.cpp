/*
 * Keeps private copies of PDFs in one cache folder and counts who holds each. A copy request
 * derives a file name from document id and source, fills a partial file by download or local copy,
 * checks it and renames it into place; a delete request gives up one hold and removes the file
 * with the last. Both run through a queue kept per destination path, so fills and deletes of one
 * file cannot overlap. The lease table and its counts have no lock, so calls must stay on one
 * thread.
 */
#include "helper/secure_pdf_storage.h"

#include "helper/pdf_download.h"
#include "helper/pdf_errors.h"
#include "helper/pdf_local_paths.h"
#include "utils/crypto.h"
#include "utils/serial_queue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

namespace talvo {

// The state of one cached file: holders counts copies handed out and not yet given up, pending
// counts operations queued or running. The table drops the entry only when both are zero.
struct SecurePdfStorage::LeaseState {
  qint64 holders = 0;
  qint64 pending = 0;
  SerialQueue queue;
};

namespace {

enum class EntryType { Missing, File, Directory, Link, Other };

// The type of the path itself; a link is reported as a link, never followed.
EntryType entryType(const QString& path) {
  struct stat info {};
  // Any lstat failure counts as Missing, not only an absent path.
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
    return EntryType::Missing;
  }
  if (S_ISLNK(info.st_mode)) {
    return EntryType::Link;
  }
  if (S_ISREG(info.st_mode)) {
    return EntryType::File;
  }
  return S_ISDIR(info.st_mode) ? EntryType::Directory : EntryType::Other;
}

// The path with every link resolved; empty when it does not exist.
QString resolvedPath(const QString& path) {
  char buffer[PATH_MAX];
  if (::realpath(QFile::encodeName(path).constData(), buffer) == nullptr) {
    return {};
  }
  return QFile::decodeName(buffer);
}

// The noreturn mark matters to the switches below: a case that ends in this call needs no break or
// return.
[[noreturn]] void failFileSystem(const char* message) {
  throw PdfFileSystemException(QString::fromUtf8(message));
}

[[noreturn]] void failPdfFormat(const char* message) {
  throw FormatException(QString::fromUtf8(message));
}

// Works on text only: a relative path is made absolute, "." and ".." are folded, but links stay
// unresolved. Where links matter, callers pass in the result of resolvedPath.
QString absoluteCanonical(const QString& path) {
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

void requireWithin(const QString& root, const QString& path) {
  const QString rootForm = absoluteCanonical(root);
  const QString pathForm = absoluteCanonical(path);
  // The prefix ends in a slash so that "/s/secure_pdfs2/x" is not taken to lie in
  // "/s/secure_pdfs". The root itself is refused as well.
  const QString prefix = rootForm.endsWith(QLatin1Char('/')) ? rootForm : rootForm + QLatin1Char('/');
  if (pathForm.size() <= prefix.size() || !pathForm.startsWith(prefix)) {
    failFileSystem("PDF cache path escaped secure storage.");
  }
}

// The type is read before links are resolved, so a link is refused for being one. The resolved
// path then shows whether a parent folder leads out of the root.
void requireRegularFileWithin(const QString& file, const QString& root) {
  if (entryType(file) != EntryType::File) {
    failFileSystem("PDF cache entry is not a regular file.");
  }
  requireWithin(root, resolvedPath(file));
}

// Tests size and the opening signature, not whether the document can be parsed. Five bytes is the
// length of the signature, and a file of exactly kPdfMaxBytes still passes.
bool isValidPdf(const QString& path) {
  QFile file(path);
  const qint64 size = QFileInfo(path).size();
  if (!file.exists() || size < 5 || size > kPdfMaxBytes || !file.open(QIODevice::ReadOnly)) {
    return false;
  }
  return file.read(5) == QByteArrayLiteral("%PDF-");
}

// Gives deleteSecurePdf the same key that copyToSecureStorage used, which is built on the resolved
// cache folder. For a file that is already gone the parent is resolved instead, so its lease can
// still be found and released.
QString canonicalFilePath(const QString& path) {
  const QString resolved = resolvedPath(path);
  if (!resolved.isEmpty()) {
    return resolved;
  }
  const QFileInfo info(path);
  const QString parent = resolvedPath(info.absolutePath());
  if (!parent.isEmpty()) {
    return parent + QLatin1Char('/') + info.fileName();
  }
  return absoluteCanonical(path);
}

QString makeFolder(const QString& path) {
  if (!QDir().mkpath(path)) {
    failFileSystem("PDF cache folder could not be created.");
  }
  // Later checks compare this path with other resolved ones, so a link among the parent folders
  // must be resolved here.
  const QString resolved = resolvedPath(path);
  if (resolved.isEmpty()) {
    failFileSystem("PDF cache folder could not be created.");
  }
  return resolved;
}

QString cacheFileName(const QString& documentId, const PdfSource& source) {
  const bool remote = source.kind == PdfSource::Kind::Remote;
  // The null characters keep the three fields apart. Without them, id "a" with local source
  // "localb" and id "alocal" with local source "b" would both give "alocallocalb" and share one
  // file.
  const QString key = documentId + QChar(0) +
                      (remote ? QStringLiteral("remote") : QStringLiteral("local")) + QChar(0) +
                      source.text;
  return hexSha256(key.toUtf8()) + QStringLiteral(".pdf");
}

void checkRequest(const QString& documentId, const PdfSource& source) {
  if (source.text.trimmed().isEmpty()) {
    failPdfFormat("PDF source is empty.");
  }
  if (documentId.trimmed().isEmpty()) {
    failPdfFormat("PDF document ID is empty.");
  }
}

// Step 1 of a copy: an existing valid copy is reused (true); anything else in its place is
// removed or refused.
bool prepareDestination(const QString& destination, const QString& cacheFolder,
                        const SecurePdfStorageSettings& settings) {
  switch (entryType(destination)) {
    case EntryType::Link:
      failFileSystem("PDF cache destination must not be a symbolic link.");
    case EntryType::File:
      requireRegularFileWithin(destination, cacheFolder);
      // Reuse ends the copy here: the source is neither validated nor read again, and a changed
      // source under the same text is not noticed.
      if (isValidPdf(destination)) {
        return true;
      }
      settings.deleteCacheFile(destination);
      return false;
    case EntryType::Missing:
      return false;
    default:
      failFileSystem("PDF cache destination is not a file.");
  }
}

void preparePartial(const QString& partial, const QString& cacheFolder,
                    const SecurePdfStorageSettings& settings) {
  requireWithin(cacheFolder, partial);
  switch (entryType(partial)) {
    case EntryType::Link:
      failFileSystem("PDF cache partial must not be a symbolic link.");
    case EntryType::File:
      requireRegularFileWithin(partial, cacheFolder);
      // QFile::copy does not overwrite, so a partial left by an interrupted run would make the
      // next local copy fail.
      settings.deleteCacheFile(partial);
      return;
    case EntryType::Missing:
      return;
    default:
      failFileSystem("PDF cache partial is not a file.");
  }
}

void finishPartial(const QString& partial, const QString& destination,
                   const QString& cacheFolder) {
  requireRegularFileWithin(partial, cacheFolder);
  // The check comes before the rename, so a fill that failed it never takes the final name.
  if (!isValidPdf(partial)) {
    failPdfFormat("PDF file is empty or has an invalid signature.");
  }
  // Both names are in the same folder, so the rename replaces the destination in one step and no
  // half-written file appears under it.
  if (::rename(QFile::encodeName(partial).constData(),
               QFile::encodeName(destination).constData()) != 0) {
    failFileSystem("PDF cache copy could not be stored.");
  }
  requireRegularFileWithin(destination, cacheFolder);
}

// Clean-up after a failed fill: a file must still be ours before it goes; a link itself is
// removed (never what it points to). The original error is what the caller sees.
void discardPartial(const QString& partial, const QString& cacheFolder,
                    const SecurePdfStorageSettings& settings) {
  switch (entryType(partial)) {
    case EntryType::File:
      requireRegularFileWithin(partial, cacheFolder);
      settings.deleteCacheFile(partial);
      return;
    case EntryType::Link:
      QFile::remove(partial);
      return;
    default:
      return;
  }
}

QUrl remoteUri(const QString& text) {
  // Strict mode makes QUrl reject malformed text, where its default mode would try to repair it.
  const QUrl uri(text, QUrl::StrictMode);
  if (text != text.trimmed() || !uri.isValid()) {
    failPdfFormat("PDF remote source is invalid.");
  }
  return uri;
}

void checkLocalSourceText(const QString& path) {
  if (path != path.trimmed()) {
    failPdfFormat("PDF local source is ambiguous.");
  }
  if (path.contains(QLatin1String("://"))) {
    failPdfFormat("A remote PDF cannot use local source provenance.");
  }
}

QStringList resolvedRoots(const QStringList& roots) {
  if (roots.isEmpty()) {
    failFileSystem("No approved PDF local roots exist.");
  }
  QStringList resolved;
  for (const QString& root : roots) {
    // One missing or linked root fails the whole request, even when the source lies in another
    // root.
    if (entryType(root) != EntryType::Directory) {
      failFileSystem("Approved PDF local roots must be regular directories.");
    }
    resolved.append(resolvedPath(root));
  }
  return resolved;
}

// Checks the path twice: as written against the given roots, then resolved against the resolved
// roots. If "sub" in an approved folder links to "/etc", then "sub/a.pdf" passes the first check
// and counts as a file, but resolves to "/etc/a.pdf" and is refused by the second.
void checkLocalSourceFile(const QStringList& roots, const QStringList& resolved,
                          const QString& path) {
  if (!isPdfLocalPathWithinApprovedRoots(roots, path)) {
    failFileSystem("PDF local source is outside approved storage.");
  }
  switch (entryType(path)) {
    case EntryType::Link:
      failFileSystem("PDF local source must not be a symbolic link.");
    case EntryType::File:
      break;
    default:
      failFileSystem("Source PDF was not found.");
  }
  if (!isPdfLocalPathWithinApprovedRoots(resolved, resolvedPath(path))) {
    failFileSystem("PDF local source escaped approved storage.");
  }
}

void copyLocalFile(const QString& from, const QString& to) {
  if (!QFile::copy(from, to)) {
    failFileSystem("Source PDF could not be copied.");
  }
}

void deleteCacheFileDefault(const QString& path) {
  // A file that is already gone counts as deleted.
  if (!QFile::remove(path) && entryType(path) != EntryType::Missing) {
    failFileSystem("PDF cache file could not be deleted.");
  }
}

QCoro::Task<QString> standardApplicationSupport() {
  co_return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QCoro::Task<QUrl> noDownloader(QUrl, QString) {
  throw UnsupportedError(QStringLiteral("PDF downloads are not available."));
  // Never reached, but it makes this function a coroutine, so the error arrives when the task is
  // awaited.
  co_return QUrl();
}

}  // namespace

SecurePdfStorage::SecurePdfStorage(SecurePdfStorageSettings settings)
    : settings_(std::move(settings)) {
  if (!settings_.applicationSupportFolder) {
    settings_.applicationSupportFolder = standardApplicationSupport;
  }
  if (!settings_.approvedLocalRoots) {
    // The stored function keeps a pointer to this object, which must therefore stay at its
    // address.
    settings_.approvedLocalRoots = [this]() -> QCoro::Task<QStringList> {
      // The inner lambda captures nothing and takes the object as a parameter, because parameters
      // live in the coroutine frame while captures would end with the lambda object.
      return [](SecurePdfStorage* self) -> QCoro::Task<QStringList> {
        const QString root = co_await self->settings_.applicationSupportFolder();
        co_return QStringList{QDir(root).filePath(QStringLiteral("local_pdfs"))};
      }(this);
    };
  }
  if (!settings_.downloader) {
    settings_.downloader = noDownloader;
  }
  if (!settings_.validateRemoteUri) {
    settings_.validateRemoteUri = validatePdfRemoteUri;
  }
  if (!settings_.deleteCacheFile) {
    settings_.deleteCacheFile = deleteCacheFileDefault;
  }
}

SecurePdfStorage::~SecurePdfStorage() = default;

QCoro::Task<QString> SecurePdfStorage::resolveCacheFolder() {
  const QString support = co_await settings_.applicationSupportFolder();
  const QString root = makeFolder(support);
  const QString cache = makeFolder(QDir(root).filePath(QStringLiteral("secure_pdfs")));
  // makeFolder returns resolved paths, so a "secure_pdfs" that is a link to some other place is
  // caught here.
  requireWithin(root, cache);
  co_return cache;
}

// Queues the operation behind earlier ones for the same path and waits for its result. A failure
// is held back until the counts are settled, then thrown on to the caller.
QCoro::Task<QString> SecurePdfStorage::serializeDestination(QString path, Operation operation) {
  auto& slot = leases_[path];
  if (!slot) {
    slot = std::make_shared<LeaseState>();
  }
  // This own reference keeps the state alive across the wait, whatever happens to the table
  // meanwhile.
  const std::shared_ptr<LeaseState> entry = slot;
  // Counted before the first wait, so that an earlier operation finishing on this path does not
  // drop the entry.
  entry->pending += 1;
  std::function<QCoro::Task<QString>()> step = [entry, operation]() {
    return operation(*entry);
  };
  SharedTask<QString> run = entry->queue.enqueue<QString>(std::move(step));
  std::exception_ptr error;
  QString result;
  try {
    result = co_await run;
  } catch (...) {
    error = std::current_exception();
  }
  entry->pending -= 1;
  // Two copies of one file leave holders at 2, so the entry stays. The first delete lowers it to 1
  // and keeps the file; the second brings it to 0, and the entry goes once nothing is pending.
  if (entry->pending == 0 && entry->holders == 0) {
    const auto found = leases_.find(path);
    if (found != leases_.end() && found->second == entry) {
      leases_.erase(found);
    }
  }
  if (error) {
    std::rethrow_exception(error);
  }
  co_return result;
}

QCoro::Task<QString> SecurePdfStorage::copyToSecureStorage(QString documentId, PdfSource source) {
  checkRequest(documentId, source);
  const QString cache = co_await resolveCacheFolder();
  const QString destination = QDir(cache).filePath(cacheFileName(documentId, source));
  requireWithin(cache, destination);
  Operation operation = [this, destination, cache, source](LeaseState& lease) {
    return [](SecurePdfStorage* self, LeaseState* state, QString destination, QString cache,
              PdfSource source) -> QCoro::Task<QString> {
      QString copied = co_await self->copy(destination, cache, source);
      // Counted only after the copy succeeded, so a failed request leaves no hold. It happens
      // inside the queued step, so a delete waiting behind it sees the new holder.
      state->holders += 1;
      co_return copied;
    }(this, &lease, destination, cache, source);
  };
  co_return co_await serializeDestination(destination, std::move(operation));
}

QCoro::Task<QString> SecurePdfStorage::copy(QString destination, QString cacheFolder,
                                            PdfSource source) {
  if (prepareDestination(destination, cacheFolder, settings_)) {
    co_return destination;
  }
  // One fixed name per destination is enough, because the queue lets only one fill run for it at a
  // time.
  const QString partial = destination + QStringLiteral(".partial");
  preparePartial(partial, cacheFolder, settings_);
  std::exception_ptr error;
  try {
    co_await fillPartial(partial, source);
    // Shares the try with the fill, so the partial is also cleaned up when the signature check or
    // the rename fails.
    finishPartial(partial, destination, cacheFolder);
  } catch (...) {
    error = std::current_exception();
  }
  if (error) {
    discardPartial(partial, cacheFolder, settings_);
    std::rethrow_exception(error);
  }
  co_return destination;
}

QCoro::Task<void> SecurePdfStorage::fillPartial(QString partial, PdfSource source) {
  if (source.kind == PdfSource::Kind::Remote) {
    const QUrl uri = remoteUri(source.text);
    settings_.validateRemoteUri(uri);
    const QUrl finalUri = co_await settings_.downloader(uri, partial);
    // Redirects may have ended at another URI, so the final one must pass the same rule. A refusal
    // here makes copy discard the body already written.
    settings_.validateRemoteUri(finalUri);
    co_return;
  }
  const QString file = co_await validatedLocalSource(source.text);
  copyLocalFile(file, partial);
}

QCoro::Task<QString> SecurePdfStorage::validatedLocalSource(QString path) {
  checkLocalSourceText(path);
  const QStringList roots = co_await settings_.approvedLocalRoots();
  const QStringList resolved = resolvedRoots(roots);
  checkLocalSourceFile(roots, resolved, path);
  co_return QString(path);
}

QCoro::Task<void> SecurePdfStorage::deleteSecurePdf(QString path) {
  const QString cache = co_await resolveCacheFolder();
  const QString canonical = canonicalFilePath(path);
  // The path comes from the caller, so anything outside the cache folder, and the folder itself,
  // is refused before work is queued.
  requireWithin(cache, canonical);
  Operation operation = [this, canonical](LeaseState& lease) {
    return [](SecurePdfStorage* self, LeaseState* state, QString file) -> QCoro::Task<QString> {
      if (state->holders > 1) {
        state->holders -= 1;
        co_return QString();
      }
      // With no holder on record, as for a copy made by an earlier run, the file is deleted at
      // once.
      const bool held = state->holders == 1;
      state->holders = 0;
      try {
        if (entryType(file) != EntryType::Missing) {
          self->settings_.deleteCacheFile(file);
        }
      } catch (...) {
        if (held) {
          // The hold comes back when the delete fails, so the lease survives and the caller can
          // try again.
          state->holders = 1;
        }
        throw;
      }
      co_return QString();
    }(this, &lease, canonical);
  };
  co_await serializeDestination(canonical, std::move(operation));
}

SecurePdfStorage& SecurePdfStorage::production() {
  static PdfDownloader downloader;
  SecurePdfStorageSettings settings;
  settings.downloader = [](QUrl uri, QString partial) { return downloader.download(uri, partial); };
  // Declared after the downloader, so at exit it is destroyed first and its stored lambda never
  // outlives the downloader it uses.
  static SecurePdfStorage storage{std::move(settings)};
  return storage;
}

}  // namespace talvo
