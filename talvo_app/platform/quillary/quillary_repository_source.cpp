// The source PDF: verified downloads and the source memory.

#include "platform/quillary/quillary_repository.h"

#include "controller/source_memory.h"
#include "platform/quillary/talvo_offline_store.h"
#include "utils/crypto.h"
#include "utils/json.h"

#include <algorithm>

namespace talvo {

namespace {

QuillaryAccessException sourceAccessFailure(const char* code) {
  return QuillaryAccessException(QString::fromLatin1(code));
}

bool acceptable(const QByteArray& bytes, qint64 size, const QString& digest,
                const QString& expected) {
  return bytes.size() == size && bytes.size() > 4 && bytes.startsWith("%PDF-") &&
         digest == expected;
}

// The verified bytes saved over the damaged copy, under its own record; a failure leaves the
// copy listed as damaged.
QCoro::Task<void> repairOfflineSource(std::shared_ptr<TalvoOfflineStore> store,
                                      QuillaryRemoteDocument document, QByteArray bytes) {
  try {
    std::optional<Json> record = co_await store->load(document.bookId);
    if (!record || !record->contains("source_sha256") ||
        record->at("source_sha256") != document.sourceSha256.toStdString())
      co_return;
    co_await store->save(document.bookId, std::move(*record), std::move(bytes));
  } catch (...) {
  }
}

// A book may come in as slowly as the link allows, but it must keep coming: less than 4 KiB in
// 30 s is a stalled download (a reply that trickles a byte at a time would otherwise never end,
// as every byte resets the silence time-out).
constexpr auto kSourceStallWindow = std::chrono::seconds(30);
constexpr qint64 kSourceStallBytes = 4096;

}  // namespace

QCoro::Task<QString> quillarySourceDigest(QByteArray bytes) {
  co_return co_await hexSha256InBackground(std::move(bytes));
}

QString QuillaryRepository::sourceKey(const QuillaryCredentials& credentials, int bookId,
                                      const QString& sourceSha256, qint64 sourceBytes) const {
  // The token only ever appears hashed.
  const Json parts = Json::array({apiBase_.toString().toStdString(),
                                  credentials.memberId.toStdString(),
                                  credentials.accessToken.toStdString(),
                                  (enumName(kind()) + QLatin1Char(':') + QString::number(bookId))
                                      .toStdString(),
                                  sourceSha256.toStdString(), sourceBytes});
  return hexSha256(writeJsonBytes(parts));
}

QCoro::Task<QByteArray> QuillaryRepository::source(QuillaryRemoteDocument document,
                                                   std::function<void(qint64, qint64)> onProgress,
                                                   std::function<void()> onVerifying) {
  if (document.kind != kind()) throw sourceAccessFailure("document_kind_mismatch");
  if (document.fromOffline) {
    if (isDenied(document.bookId)) throw sourceAccessFailure("access_denied");
    const std::shared_ptr<TalvoOfflineStore> store = offlineStore();
    if (!store) throw sourceAccessFailure("unavailable");
    // The store's own failures reach the caller as they are, but for a copy that fails its
    // check: that one is fetched again (the notes stay those of the offline record).
    std::exception_ptr damaged;
    try {
      const QByteArray bytes = co_await store->source(document.bookId, document.sourceSha256);
      (void)identity(document.memberId);
      if (onProgress) onProgress(bytes.size(), bytes.size());
      co_return bytes;
    } catch (...) {
      if (!isUnreadableOfflineFile(std::current_exception())) throw;
      damaged = std::current_exception();
    }
    QByteArray bytes;
    try {
      QuillarySourceOptions options;
      options.onProgress = onProgress;
      options.onVerifying = onVerifying;
      bytes = co_await loadSource(document.bookId, document.memberId, document.sourceSha256,
                                  document.sourceBytes, std::move(options));
    } catch (...) {
      // Without a connection the copy stays damaged, as the offline page now lists it.
      std::rethrow_exception(damaged);
    }
    co_await repairOfflineSource(store, document, bytes);
    co_return bytes;
  }
  QuillarySourceOptions options;
  options.onProgress = std::move(onProgress);
  options.onVerifying = std::move(onVerifying);
  co_return co_await loadSource(document.bookId, document.memberId, document.sourceSha256,
                                document.sourceBytes, std::move(options));
}

QCoro::Task<QByteArray> QuillaryRepository::loadSource(int bookId, QString memberId,
                                                       QString sourceSha256, qint64 sourceBytes,
                                                       QuillarySourceOptions options) {
  const QuillaryCredentials credentials = identity(memberId);
  // Held for the whole call: a memory handed to the repository outlives the load.
  const std::shared_ptr<quillary_vexa::QuillarySourceMemory> memory = settings_.sourceMemory;
  const int64_t generation = memory ? memory->generation() : 0;
  const QString key = sourceKey(credentials, bookId, sourceSha256, sourceBytes);
  const std::optional<QByteArray> cached = memory ? memory->get(key) : std::nullopt;

  if (!cached) {
    QuillaryRequestOptions download;
    download.headers.append(qMakePair(QByteArray("If-Match"), "\"" + sourceSha256.toLatin1() + "\""));
    download.headers.append(qMakePair(QByteArray("Accept"), QByteArray("application/pdf")));
    download.cancelToken = options.cancelToken;
    download.deadline = options.deadline;
    download.onProgress = options.onProgress;
    download.progressTotal = sourceBytes;
    download.stallWindow = kSourceStallWindow;
    download.stallBytes = kSourceStallBytes;
    // An earlier attempt's bytes of this same source (the key binds identity and hash) are
    // taken up where they stopped; If-Match keeps the server from completing them with
    // another file's.
    download.resumeFrom = memory ? memory->takePartial(key) : std::nullopt;
    if (memory) {
      download.onInterrupted = [memory, key, generation](QByteArray received) {
        memory->putPartial(key, received, generation);
      };
    }
    const QString suffix = QStringLiteral("/source");
    QByteArray bytes =
        co_await request(bookId, suffix, credentials, sourceBytes, std::move(download));
    if (options.onVerifying) options.onVerifying();
    const QString digest = co_await quillarySourceDigest(bytes);
    checkIdentity(credentials);
    if (options.cancelToken && options.cancelToken->isCancelled())
      throw sourceAccessFailure("prefetch_cancelled");
    if (!acceptable(bytes, sourceBytes, digest, sourceSha256))
      throw sourceAccessFailure("source_integrity");
    if (memory) memory->put(key, bytes, generation);
    co_return bytes;
  }

  try {
    if (!options.preauthorized) {
      const QuillaryRemoteHead current = co_await head(bookId, options.cancelToken);
      checkIdentity(credentials);
      if (current.sourceSha256 != sourceSha256) throw sourceAccessFailure("revision_conflict");
    }
    if (memory->generation() != generation) throw sourceAccessFailure("source_memory_invalidated");
    if (options.onProgress) options.onProgress(cached->size(), cached->size());
  } catch (...) {
    memory->clear();
    throw;
  }
  co_return *cached;
}

QCoro::Task<bool> QuillaryRepository::prefetchSource(int bookId, CancelToken cancelToken) {
  const std::shared_ptr<quillary_vexa::QuillarySourceMemory> memory = settings_.sourceMemory;
  if (kind() != QuillaryDocumentKind::book || !memory) co_return false;
  const QuillaryCredentials credentials = identity();
  const int64_t generation = memory->generation();
  const QuillaryRemoteHead current = co_await head(bookId, cancelToken);
  checkIdentity(credentials);
  if (cancelToken.isCancelled()) throw sourceAccessFailure("prefetch_cancelled");
  if (!current.sourceBytes) co_return false;
  const qint64 size = *current.sourceBytes;
  if (size > quillary_vexa::QuillarySourceMemory::kByteBudget || memory->generation() != generation)
    co_return false;
  const QString key = sourceKey(credentials, bookId, current.sourceSha256, size);
  if (!memory->get(key)) {
    // Only into free room, so prefetching never pushes out a source just read.
    if (memory->retainedEntries() >= quillary_vexa::QuillarySourceMemory::kEntryLimit ||
        quillary_vexa::QuillarySourceMemory::kByteBudget - memory->retainedBytes() < size)
      co_return false;
  }
  QuillarySourceOptions options;
  options.cancelToken = cancelToken;
  options.deadline = std::chrono::seconds(20);
  options.preauthorized = true;
  (void)co_await loadSource(bookId, credentials.memberId, current.sourceSha256, size,
                            std::move(options));
  co_return memory->generation() == generation;
}

}  // namespace talvo
