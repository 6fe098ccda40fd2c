// Opening documents: manifests, heads, object capabilities, note creation, failure reports.

#include "platform/quillary/quillary_repository.h"

#include "utils/background.h"
#include "utils/exceptions.h"
#include "utils/json.h"

namespace talvo {

namespace {

constexpr qint64 kManifestCap = 41943040;
constexpr qint64 kHeadCap = 4096;
constexpr qint64 kFailureReportCap = 1024;
constexpr auto kHeadDeadline = std::chrono::seconds(12);
constexpr auto kFailureReportDeadline = std::chrono::seconds(5);

bool hasCode(const QuillaryAccessException& error, const char* code) {
  return error.code() == QLatin1String(code);
}

QuillaryRequestOptions manifestRequest(int protocol, bool initialReadiness) {
  QuillaryRequestOptions options;
  options.protocol = protocol;
  options.initialReadiness = initialReadiness;
  return options;
}

QuillaryRequestOptions headRequest(int protocol, const std::optional<CancelToken>& token,
                                   bool denyOnUnauthorized) {
  QuillaryRequestOptions options;
  options.protocol = protocol;
  options.deadline = kHeadDeadline;
  options.cancelToken = token;
  options.denyOnUnauthorized = denyOnUnauthorized;
  return options;
}

bool unauthorized(const QuillaryAccessException& error) {
  return hasCode(error, "access_denied") && error.diagnostic() &&
         error.diagnostic()->statusCode == 401;
}

}  // namespace

QCoro::Task<QuillaryRemoteDocument> QuillaryRepository::open(int bookId, bool initialReadiness,
                                                             bool requireOnline) {
  const QuillaryCredentials credentials = identity();
  // A download whose stored manifest failed its check is mended from the server's once it
  // answers.
  bool damagedOffline = false;
  if (!requireOnline && kind() == QuillaryDocumentKind::book && !isDenied(bookId)) {
    std::optional<QuillaryRemoteDocument> offline;
    try {
      const std::shared_ptr<TalvoOfflineStore> store = offlineStore();
      const std::optional<Json> record = co_await store->load(bookId);
      checkIdentity(credentials);
      if (record) offline = offlineDocument(*record, bookId);
    } catch (...) {
      offline.reset();
      damagedOffline = isUnreadableOfflineFile(std::current_exception());
    }
    // Whatever failed offline, a changed identity still ends the call.
    checkIdentity(credentials);
    // The copy is now listed as damaged: the pages that list it show so.
    if (damagedOffline && !changesClosed_) changes_->notify(nullptr);
    if (offline) {
      scheduleOfflineRefresh(bookId, *offline);
      co_return *offline;
    }
  }
  const QString suffix;
  bool versionTwo = false;
  try {
    QuillaryRequestOptions options = manifestRequest(3, initialReadiness);
    QByteArray reply =
        co_await request(bookId, suffix, credentials, kManifestCap, std::move(options));
    QuillaryRemoteDocument document = co_await runInBackground(
        &parseQuillaryManifest, std::move(reply), bookId, credentials.memberId, kind());
    checkIdentity(credentials);
    if (!document.objectScope) throw QuillaryAccessException(QStringLiteral("invalid_manifest"));
    if (damagedOffline) scheduleOfflineRepair(document);
    co_return document;
  } catch (const QuillaryAccessException& error) {
    if (!hasCode(error, "unavailable")) throw;
    versionTwo = true;
  }
  Q_ASSERT(versionTwo);
  QuillaryRequestOptions options = manifestRequest(2, initialReadiness);
  QByteArray reply =
      co_await request(bookId, suffix, credentials, kManifestCap, std::move(options));
  QuillaryRemoteDocument document = co_await runInBackground(
      &parseQuillaryManifest, std::move(reply), bookId, credentials.memberId, kind());
  checkIdentity(credentials);
  if (damagedOffline) scheduleOfflineRepair(document);
  co_return document;
}

QCoro::Task<std::optional<QuillaryRemoteDocument>> QuillaryRepository::openIfReady(int bookId) {
  try {
    co_return co_await open(bookId, true);
  } catch (const QuillaryAccessException& error) {
    if (!hasCode(error, "unavailable") && !hasCode(error, "source_not_ready")) throw;
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<TalvoPdfObjectCapabilities>> QuillaryRepository::objectCapabilities(
    int bookId, std::optional<CancelToken> cancelToken) {
  co_return co_await readObjectCapabilities(bookId, std::move(cancelToken), true);
}

QCoro::Task<std::optional<TalvoPdfObjectCapabilities>> QuillaryRepository::readObjectCapabilities(
    int bookId, std::optional<CancelToken> cancelToken, bool denyOnUnauthorized) {
  const QuillaryCredentials credentials = identity();
  const QString suffix = QStringLiteral("/head");
  try {
    QuillaryRequestOptions options = headRequest(3, cancelToken, denyOnUnauthorized);
    const QByteArray reply =
        co_await request(bookId, suffix, credentials, kHeadCap, std::move(options));
    checkIdentity(credentials);
    co_return parseObjectCapabilities(this, credentials, bookId, kind(), reply);
  } catch (const QuillaryAccessException& error) {
    if (!hasCode(error, "unavailable")) throw;
  }
  co_return std::nullopt;
}

QCoro::Task<QuillaryRemoteHead> QuillaryRepository::head(int bookId,
                                                         std::optional<CancelToken> cancelToken) {
  co_return co_await readHead(bookId, std::move(cancelToken), true);
}

QCoro::Task<QuillaryRemoteHead> QuillaryRepository::readHead(int bookId,
                                                             std::optional<CancelToken> cancelToken,
                                                             bool denyOnUnauthorized) {
  const QuillaryCredentials credentials = identity();
  const std::optional<TalvoPdfObjectCapabilities> capabilities =
      co_await readObjectCapabilities(bookId, cancelToken, denyOnUnauthorized);
  if (capabilities) {
    co_return QuillaryRemoteHead{capabilities->head.revision, capabilities->sourceBytes,
                                 capabilities->scope.source, capabilities->scope.legacy,
                                 capabilities->head.hash};
  }
  const QString suffix = QStringLiteral("/head");
  QuillaryRequestOptions options = headRequest(2, cancelToken, denyOnUnauthorized);
  const QByteArray reply =
      co_await request(bookId, suffix, credentials, kHeadCap, std::move(options));
  checkIdentity(credentials);
  co_return parseQuillaryHead(reply, bookId, credentials.memberId, kind());
}

QCoro::Task<QuillaryRemoteHead> QuillaryRepository::accessHead(int bookId, CancelToken cancelToken) {
  (void)identity();
  if (isDenied(bookId)) throw QuillaryAccessException(QStringLiteral("access_denied"));
  if (kind() == QuillaryDocumentKind::book) {
    std::optional<QuillaryRemoteDocument> binding;
    try {
      const std::shared_ptr<TalvoOfflineStore> store = offlineStore();
      const std::optional<Json> record = co_await store->load(bookId, false);
      if (record) binding = offlineBinding(*record, bookId);
    } catch (...) {
      binding.reset();
    }
    (void)identity();
    if (binding) {
      scheduleOfflineRefresh(bookId, *binding);
      co_return QuillaryRemoteHead{0, binding->sourceBytes, binding->sourceSha256,
                                   binding->legacySha256, std::nullopt};
    }
  }
  // One 401 can be a refusal that passes (a token the server has not taken in yet), so the
  // head is asked once more under the session's token as it is now; a token that changed
  // meanwhile ends the call with "authentication_changed" instead.
  try {
    co_return co_await readHead(bookId, cancelToken, false);
  } catch (const QuillaryAccessException& error) {
    if (!unauthorized(error) || cancelToken.isCancelled()) throw;
  }
  co_return co_await readHead(bookId, std::move(cancelToken), true);
}

QCoro::Task<int> QuillaryRepository::createNote() {
  if (kind() == QuillaryDocumentKind::book)
    throw StateError(QStringLiteral("Not a note transport"));
  const QuillaryCredentials credentials = identity();
  QuillaryRequestOptions options;
  options.method = "POST";
  options.relativePath = QStringLiteral("quillary/notes");
  // An empty body still says so (Content-Length: 0); without it the server waits for one.
  options.data = QByteArray();
  const QString suffix;
  const QByteArray reply = co_await request(1, suffix, credentials, kHeadCap, std::move(options));
  checkIdentity(credentials);
  co_return parseCreatedNote(reply, credentials.memberId);
}

QCoro::Task<void> QuillaryRepository::reportClientFailure(int bookId, Json report,
                                                          QuillaryCredentials credentials) {
  QuillaryRequestOptions options;
  options.method = "POST";
  options.relativePath = QStringLiteral("quillary/failures");
  options.data = writeJsonBytes(report);
  options.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
  options.deadline = kFailureReportDeadline;
  options.clearSourceOnDenial = false;
  const QString suffix;
  (void)co_await request(bookId, suffix, std::move(credentials), kFailureReportCap,
                         std::move(options));
}

}  // namespace talvo
