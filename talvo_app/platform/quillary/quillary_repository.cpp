/*
 * Carries the reader's HTTPS calls and guards them with the signed-in identity. request() builds
 * the address and headers and creates an Exchange; wire() connects the reply's signals and timers,
 * whose handlers only record bytes or the first failure there. Completing `done` resumes
 * request(), which returns the body or throws a QuillaryAccessException. The identity is tested
 * before sending, on the headers, on arriving chunks and at the end, and a change clears the
 * source memory. Denied books, live tokens and the offline store belong to the repository and are
 * shared by its calls; dispose() ends them.
 */
#include "platform/quillary/quillary_repository.h"

#include "api/exchange_watch.h"
#include "api/http_manager.h"
#include "config/https_configuration.h"
#include "config/interface_language.h"
#include "controller/source_memory.h"
#include "platform/quillary/quillary_transport_failures.h"
#include "utils/exceptions.h"
#include "utils/shared_task.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

namespace talvo {

namespace {

// Limits for the phases of a connection, enforced by ExchangeWatch. A request's own deadline and
// stall window come on top of them.
constexpr auto kConnectTimeout = std::chrono::seconds(30);
constexpr auto kSendTimeout = std::chrono::seconds(30);
constexpr auto kReceiveTimeout = std::chrono::seconds(60);

const QString kAuthenticationChanged = QStringLiteral("authentication_changed");

bool validBase(const QUrl& base) {
  return base.isValid() && base.scheme() == QLatin1String("https") && !base.host().isEmpty() &&
         base.userInfo().isEmpty() && !base.hasQuery() && !base.hasFragment() &&
         base.path().endsWith(QLatin1Char('/'));
}

// The result only labels diagnostics and does not affect the request. "/revisions" is the list and
// "/revisions/7" a single revision; "/uploads" falls through to `other`.
QuillaryTransportOperation operationOf(const QString& suffix,
                                       const std::optional<QString>& relativePath,
                                       const QByteArray& method) {
  if (suffix == QLatin1String("/head")) return QuillaryTransportOperation::head;
  if (suffix == QLatin1String("/source")) return QuillaryTransportOperation::source;
  if (suffix == QLatin1String("/snapshot")) return QuillaryTransportOperation::snapshot;
  if (suffix == QLatin1String("/revisions")) return QuillaryTransportOperation::revisions;
  if (suffix.isEmpty()) {
    if (relativePath == QStringLiteral("quillary/notes") && method == "POST")
      return QuillaryTransportOperation::createNote;
    return QuillaryTransportOperation::manifest;
  }
  if (suffix.startsWith(QLatin1String("/revisions/"))) return QuillaryTransportOperation::revision;
  return QuillaryTransportOperation::other;
}

QString codeForStatus(int status, bool initialReadiness) {
  switch (status) {
    case 401:
    case 403:
      return QStringLiteral("access_denied");
    case 404:
      return QStringLiteral("unavailable");
    case 409:
      // While a document is first being made ready, a 409 means that its source is not there yet;
      // in other calls it means that the revision moved.
      return initialReadiness ? QStringLiteral("source_not_ready")
                              : QStringLiteral("revision_conflict");
    case 412:
      return QStringLiteral("revision_conflict");
    case 426:
      return QStringLiteral("update_required");
    case 429:
      return QStringLiteral("rate_limited");
    // Takes in server errors such as 500, redirects, which are not followed, and a 200 whose body
    // was cut off.
    default:
      return QStringLiteral("network_failed");
  }
}

// Names are compared without regard to case, so a later "accept" replaces an earlier "Accept" and
// does not stand beside it.
void setHeader(QuillaryHeaderList& headers, const QByteArray& name, const QByteArray& value) {
  for (auto& header : headers) {
    if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
      header.second = value;
      return;
    }
  }
  headers.append({name, value});
}

}  // namespace

namespace {

// A Content-Range of "bytes HELD-(TOTAL-1)/TOTAL": exactly the rest of a body of `total` bytes
// of which `held` are at hand.
bool completesHeld(const QByteArray& contentRange, qint64 held, qint64 total) {
  // At most 15 digits per number, so toLongLong cannot overflow. With 1000 bytes held of 5000,
  // only "bytes 1000-4999/5000" passes; a range that starts elsewhere or stops short would leave a
  // hole in the joined body.
  static const QRegularExpression shape(
      QStringLiteral("^bytes (\\d{1,15})-(\\d{1,15})/(\\d{1,15})$"));
  const QRegularExpressionMatch match = shape.match(QString::fromLatin1(contentRange.trimmed()));
  return match.hasMatch() && match.captured(1).toLongLong() == held &&
         match.captured(2).toLongLong() == total - 1 && match.captured(3).toLongLong() == total &&
         held > 0 && held < total;
}

}  // namespace

// One reader request in flight. The handlers record what happened; the coroutine that
// awaits `done` turns it into the result.
struct QuillaryRepository::Exchange {
  QPointer<QNetworkReply> reply;
  std::shared_ptr<ExchangeWatch> watch;
  std::function<void()> checkIdentity;  // throws when the identity changed
  std::function<void(qint64, qint64)> onProgress;
  std::optional<qint64> progressTotal;
  // Limit for the whole body, held bytes included. For a resumed call it is also the exact total
  // that the Content-Range must name.
  qint64 cap = 0;
  QuillaryTransportStage stage = QuillaryTransportStage::headers;
  std::optional<int> status;
  QByteArray body;
  std::exception_ptr raised;                        // a frame failure, passed on unchanged
  std::optional<QuillaryTransportFailure> failure;  // a transport failure
  bool headersSeen = false;
  bool deadlinePassed = false;
  // Bytes held from an earlier, interrupted call. They move to the front of `body` on a matching
  // 206 and are dropped on a 200, which sends everything again.
  std::optional<QByteArray> resumeFrom;
  std::optional<std::chrono::milliseconds> stallWindow;
  qint64 stallBytes = 1;
  qint64 stallMark = 0;  // bytes received when the running stall window began
  std::unique_ptr<Timer> stallTimer;
  Completer<void> done;

  // The first failure wins: fail() and raise() do nothing once this is true, so the abort they
  // cause cannot overwrite the reason.
  bool failed() const { return raised || failure; }
  // May run more than once, first from stop() and again from the finished signal of the aborted
  // reply, so `done` is completed only if it is still open.
  void finish() {
    if (watch) watch->stop();
    stallTimer.reset();
    if (!done.isCompleted()) done.complete();
  }
  void fail(QuillaryTransportFailure kind) {
    if (failed()) return;
    failure = kind;
    stop();
  }
  void raise(std::exception_ptr error) {
    if (failed()) return;
    raised = std::move(error);
    stop();
  }
  // The call ends now; the reply is dropped once its own signal handling has returned.
  void stop() {
    finish();
    if (reply) QMetaObject::invokeMethod(reply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
  }
};

QuillaryRepository::Guards QuillaryRepository::wire(
    const std::shared_ptr<Exchange>& exchange, const CancelToken& token, TimerFactory& timers,
    std::optional<std::chrono::milliseconds> deadline,
    std::shared_ptr<ExchangeConnections> connections) {
  QNetworkReply* reply = exchange->reply;
  // Handlers and timers hold the exchange weakly: request() owns it, and a late signal finds
  // nothing once that call is over.
  std::weak_ptr<Exchange> weak = exchange;
  exchange->watch = ExchangeWatch::start(
      reply, timers, ExchangeLimits{kConnectTimeout, kSendTimeout, kReceiveTimeout},
      std::move(connections));
  Guards guards;
  // A cancelled call fails at once, whatever the connection is still doing.
  guards.cancellation = token.onCancel([weak](const QString&) {
    if (auto self = weak.lock()) self->fail(QuillaryTransportFailure::cancelled);
  });
  if (deadline) {
    guards.deadline = timers.singleShot(*deadline, [weak, token = CancelToken(token)]() mutable {
      auto self = weak.lock();
      if (!self || self->failed()) return;
      // Set before the token is cancelled. The cancel handler records the failure as `cancelled`,
      // and this flag lets request() report a deadline instead.
      self->deadlinePassed = true;
      token.cancel(QStringLiteral("Request deadline exceeded"));
    });
  }
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [weak, timers = &timers] {
    auto self = weak.lock();
    // metaDataChanged can fire more than once for a reply; headersSeen makes sure that the status
    // is judged and the held bytes are added a single time.
    if (!self || self->failed() || self->headersSeen || !self->reply) return;
    const QVariant status = self->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) return;
    self->headersSeen = true;
    self->status = status.toInt();
    // Only a 200 is read, or the 206 that completes the bytes held; any other status fails
    // without its body.
    const bool resumed =
        *self->status == 206 && self->resumeFrom &&
        completesHeld(self->reply->rawHeader("Content-Range"), self->resumeFrom->size(), self->cap);
    if (*self->status != 200 && !resumed) return self->fail(QuillaryTransportFailure::badResponse);
    self->stage = QuillaryTransportStage::body;
    const qint64 offset = resumed ? self->resumeFrom->size() : 0;
    try {
      self->checkIdentity();
      if (self->reply->hasRawHeader("Content-Length")) {
        bool ok = false;
        // A 206 announces only the rest, so the held bytes come off the cap: with a cap of 5000
        // and 1000 held, a length of 4000 passes and 4001 is refused before the body is read.
        const qlonglong length = self->reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
        if (!ok || length < 0 || length > self->cap - offset)
          throw QuillaryAccessException(QStringLiteral("response_too_large"));
        // One buffer of the announced size: growing by appends would hold the old and the
        // new buffer at once, up to twice a large book.
        self->body.reserve(qsizetype(offset + length));
      }
      // The held bytes go in first, so later chunks simply follow them.
      if (resumed) self->body.append(*self->resumeFrom);
      self->resumeFrom.reset();
      if (self->onProgress) self->onProgress(offset, self->progressTotal.value_or(0));
    } catch (...) {
      self->raise(std::current_exception());
      return;
    }
    // The body must grow by at least stallBytes in each window. With stallBytes at 1000 and a mark
    // of 5000, a body of 5600 at the next tick has gained 600 and fails with receiveTimeout; one
    // of 6200 becomes the new mark.
    if (self->stallWindow) {
      self->stallMark = self->body.size();
      self->stallTimer = timers->periodic(*self->stallWindow, [weak] {
        auto self = weak.lock();
        if (!self || self->failed()) return;
        if (qint64(self->body.size()) - self->stallMark < self->stallBytes)
          return self->fail(QuillaryTransportFailure::receiveTimeout);
        self->stallMark = self->body.size();
      });
    }
  });
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [weak] {
    auto self = weak.lock();
    // Bytes that come before the status has been judged stay in the reply, where a later readyRead
    // or the finished handler picks them up.
    if (!self || self->failed() || !self->reply || !self->headersSeen) return;
    const QByteArray chunk = self->reply->readAll();
    if (chunk.isEmpty()) return;
    try {
      // Tested for each chunk, so a sign-out in the middle of a large book stops the transfer and
      // not just the use of its result.
      self->checkIdentity();
      if (qint64(self->body.size()) + qint64(chunk.size()) > self->cap)
        throw QuillaryAccessException(QStringLiteral("response_too_large"));
      self->body.append(chunk);
      if (self->onProgress) self->onProgress(self->body.size(), self->progressTotal.value_or(0));
    } catch (...) {
      self->raise(std::current_exception());
    }
  });
  // Settles the outcome when the reply ends. If a failure is already recorded, as after an abort,
  // it only makes sure that `done` is completed.
  QObject::connect(reply, &QNetworkReply::finished, reply, [weak] {
    auto self = weak.lock();
    if (!self || self->failed()) {
      if (self) self->finish();
      return;
    }
    // Asked before the reply's own error, which would not tell which of the three limits ran out.
    if (auto timeout = self->watch ? self->watch->expired() : std::nullopt) {
      self->failure = *timeout == ExchangeTimeout::connect ? QuillaryTransportFailure::connectionTimeout
                      : *timeout == ExchangeTimeout::send  ? QuillaryTransportFailure::sendTimeout
                                                           : QuillaryTransportFailure::receiveTimeout;
    } else if (!self->headersSeen || self->reply->error() != QNetworkReply::NoError) {
      const QVariant status = self->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
      // The status can be known although the headers were not handled above. Anything but 200 is
      // then a bad response, whatever error the reply gives.
      if (!self->headersSeen && status.isValid()) {
        self->status = status.toInt();
        self->failure = *self->status == 200 ? transportFailureOf(self->reply->error())
                                             : QuillaryTransportFailure::badResponse;
      } else {
        self->failure = transportFailureOf(self->reply->error());
      }
    } else if (const QByteArray rest = self->reply->readAll(); !rest.isEmpty()) {
      if (qint64(self->body.size()) + qint64(rest.size()) > self->cap)
        self->raised = std::make_exception_ptr(
            QuillaryAccessException(QStringLiteral("response_too_large")));
      else
        self->body.append(rest);
    }
    // Comes last, because completing `done` lets request() read the outcome, which must be
    // recorded by then.
    self->finish();
  });
  return guards;
}

namespace {

// True while the repository lives and the same member and token are signed in.
std::function<bool()> storeIdentityTest(std::shared_ptr<bool> live,
                                        QuillaryCredentialsProvider provider,
                                        QuillaryCredentials credentials) {
  // Captures copies and the shared live flag, not the repository, so a store may still run the
  // test after the repository is gone; dispose() has set the flag to false by then.
  return [live = std::move(live), provider = std::move(provider),
          credentials = std::move(credentials)]() {
    if (!*live || !provider) return false;
    const std::optional<QuillaryCredentials> now = provider();
    return now && now->memberId == credentials.memberId &&
           now->accessToken == credentials.accessToken;
  };
}

// Takes the store by value, so the coroutine frame keeps it alive although nobody awaits the
// result.
QCoro::Task<void> blockQuietly(std::shared_ptr<TalvoOfflineStore> store, int bookId) {
  try {
    co_await store->block(bookId);
  } catch (...) {
    // A copy that cannot be blocked stays behind the repository's own denial.
  }
}

// Runs on by itself; later store operations queue behind it.
void blockOffline(const std::shared_ptr<TalvoOfflineStore>& store, int bookId) {
  SharedTask<void> running(blockQuietly(store, bookId));
}

}  // namespace

QuillaryRepository::QuillaryRepository(QUrl apiBase,
                                       QuillaryCredentialsProvider credentialsProvider,
                                       QuillaryRepositorySettings settings)
    : apiBase_(std::move(apiBase)),
      credentialsProvider_(std::move(credentialsProvider)),
      settings_(std::move(settings)),
      changes_(std::make_shared<ListenerList>()) {
  if (!validBase(apiBase_))
    throw ArgumentError(QStringLiteral("Quillary requires a fixed HTTPS API base ending in /."));
  client_ = std::make_unique<QNetworkAccessManager>();
  connections_ = std::make_shared<ExchangeConnections>();
  // A redirect comes back as its own 3xx status and fails the call, so the bearer token is not
  // sent on to the address it names.
  client_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

QuillaryRepository::~QuillaryRepository() { dispose(); }

// After dispose() the subscription is empty and the listener is not kept.
Subscription QuillaryRepository::onChanges(std::function<void()> listener) {
  if (changesClosed_) return {};
  auto id = changes_->add([fn = std::move(listener)](const void*) { fn(); });
  return Subscription(changes_, id);
}

Subscription QuillaryRepository::onAnswered(std::function<void()> listener) {
  if (disposed_) return {};
  auto id = answers_->add([fn = std::move(listener)](const void*) { fn(); });
  return Subscription(answers_, id);
}

void QuillaryRepository::clearSourceMemory() {
  if (settings_.sourceMemory) settings_.sourceMemory->clear();
}

// Returns the current sign-in, or clears the source memory and throws "authentication_changed"
// when the repository is disposed, nobody usable is signed in, or the member is not the expected
// one.
QuillaryCredentials QuillaryRepository::identity(const std::optional<QString>& expectedMemberId) {
  std::optional<QuillaryCredentials> credentials =
      disposed_ || !credentialsProvider_ ? std::nullopt : credentialsProvider_();
  const bool usable = credentials && !credentials->accessToken.isEmpty() &&
                      !credentials->memberId.isEmpty() &&
                      (!expectedMemberId || credentials->memberId == *expectedMemberId);
  if (!usable) {
    clearSourceMemory();
    throw QuillaryAccessException(kAuthenticationChanged);
  }
  const bool same = lastCredentials_ && lastCredentials_->memberId == credentials->memberId &&
                    lastCredentials_->accessToken == credentials->accessToken;
  if (!same) {
    // A new member or a new token of the same member forgets the old denials.
    deniedBooks_.clear();
    refreshedAt_.clear();
    lastCredentials_ = credentials;
  }
  return *credentials;
}

// Stricter than identity(): the same member with a renewed token fails too, so a call begun with
// the old token does not go on under the new one.
void QuillaryRepository::checkIdentity(const QuillaryCredentials& credentials) {
  const QuillaryCredentials current = identity(credentials.memberId);
  if (current.accessToken != credentials.accessToken) {
    clearSourceMemory();
    throw QuillaryAccessException(kAuthenticationChanged);
  }
}

QUrl QuillaryRepository::addressOf(int bookId, const QString& suffix, int protocol,
                                   const std::optional<QString>& relativePath) const {
  QUrl base = apiBase_;
  if (protocol == 3 && apiBase_.path().endsWith(QLatin1String("/v2/"))) {
    base = apiBase_.resolved(QUrl(QStringLiteral("../v3/")));
  } else if (protocol != 2) {
    throw ArgumentError(QStringLiteral("Unsupported Quillary API version or base."));
  }
  // A relative path replaces the document part altogether; book id and suffix then play no role in
  // the address.
  if (relativePath) return base.resolved(QUrl(*relativePath));
  return base.resolved(QUrl(QStringLiteral("quillary/") + enumName(settings_.kind) +
                            QStringLiteral("s/") + QString::number(bookId) + suffix));
}

// Only books are remembered as denied and announced to listeners; for other kinds the source
// memory is cleared and nothing more. `blockCopy` also blocks the offline copy, which request()
// asks for on a 403 but not on a 401.
void QuillaryRepository::deny(int bookId, bool blockCopy) {
  clearSourceMemory();
  if (settings_.kind != QuillaryDocumentKind::book) return;
  deniedBooks_.insert(bookId);
  try {
    if (std::shared_ptr<TalvoOfflineStore> store = blockCopy ? offlineStore() : nullptr)
      blockOffline(store, bookId);
  } catch (...) {
    // The denial stands without the offline block.
  }
  if (!changesClosed_) changes_->notify(nullptr);
}

// Sends one call and waits for its exchange to end. `cap` bounds the body, and a failure carries
// the operation, the stage reached and the status, if there was one. The repository must outlive
// the call, as members are used after the await.
QCoro::Task<QByteArray> QuillaryRepository::request(int bookId, QString suffix,
                                                    QuillaryCredentials credentials, qint64 cap,
                                                    QuillaryRequestOptions options) {
  if (bookId < 1) throw ArgumentError(QStringLiteral("Must be at least 1."), QStringLiteral("bookId"));
  const QUrl address = addressOf(bookId, suffix, options.protocol, options.relativePath);
  checkIdentity(credentials);
  const QuillaryTransportOperation operation =
      operationOf(suffix, options.relativePath, options.method);
  if (paused_) {
    throw QuillaryAccessException(
        QStringLiteral("network_failed"),
        QuillaryTransportDiagnostic{operation, QuillaryTransportStage::headers,
                                    QuillaryTransportFailure::paused, std::nullopt});
  }
  const bool ownToken = !options.cancelToken;
  CancelToken token = options.cancelToken ? *options.cancelToken : CancelToken();
  const quint64 requestId = nextRequest_++;
  // Registered so that cancelNetworkRequests() and dispose() can reach the call while it waits.
  liveTokens_.emplace(requestId, token);

  QNetworkRequest request(address);
  if (!tls_) tls_ = httpsConfigurationWith(settings_.extraCaFile);
  request.setSslConfiguration(*tls_);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  // Later entries replace earlier ones of the same name, so the options have the last word: an
  // object download, for example, puts its own Accept in place of the JSON one.
  QuillaryHeaderList headers;
  for (const auto& [name, value] : talvoMobileReleaseHeaders()) setHeader(headers, name, value);
  setHeader(headers, "Authorization", "Bearer " + credentials.accessToken.toUtf8());
  setHeader(headers, "Accept", "application/json");
  setHeader(headers, "Cache-Control", "no-store");
  setHeader(headers, "Accept-Language", interfaceLanguage().toUtf8());
  for (const auto& [name, value] : options.headers) setHeader(headers, name, value);
  for (const auto& [name, value] : headers) request.setRawHeader(name, value);

  auto exchange = std::make_shared<Exchange>();
  exchange->cap = cap;
  exchange->onProgress = options.onProgress;
  exchange->progressTotal = options.progressTotal;
  exchange->checkIdentity = [this, credentials] { checkIdentity(credentials); };
  exchange->stallWindow = options.stallWindow;
  // At least 1, because with 0 a body that gains nothing would still meet the minimum and a stall
  // would go unnoticed.
  exchange->stallBytes = std::max<qint64>(options.stallBytes, 1);
  // Resuming makes sense only for a part smaller than the whole. With 1000 bytes held,
  // "bytes=1000-" asks for everything from the 1001st byte on.
  if (options.resumeFrom && !options.resumeFrom->isEmpty() && options.resumeFrom->size() < cap) {
    exchange->resumeFrom = options.resumeFrom;
    request.setRawHeader("Range", "bytes=" + QByteArray::number(options.resumeFrom->size()) + "-");
  }
  Guards guards;
  // Nothing is sent for a token that is already cancelled; fail() completes `done`, so the await
  // below returns at once.
  if (token.isCancelled()) {
    exchange->fail(QuillaryTransportFailure::cancelled);
  } else {
    exchange->reply = options.data
                          ? client_->sendCustomRequest(request, options.method, *options.data)
                          : client_->sendCustomRequest(request, options.method);
    TimerFactory& timers = settings_.timers ? *settings_.timers : systemTimerFactory();
    guards = wire(exchange, token, timers, options.deadline, connections_);
  }

  co_await exchange->done.future();
  guards.deadline.reset();
  // Must come before the call's own token is cancelled below: the handler would otherwise call
  // fail() on a finished exchange and turn a success into a failure.
  guards.cancellation.cancel();
  if (exchange->reply) exchange->reply->deleteLater();
  liveTokens_.erase(requestId);
  if (ownToken) token.cancel();

  if (!exchange->failed()) {
    // The sign-in may have changed after the last chunk; the body is then not handed out.
    checkIdentity(credentials);
    answers_->notify(nullptr);
    co_return std::move(exchange->body);
  }
  // A body cut off by the link (not refused for what it carried) may be taken up again.
  if (options.onInterrupted && !exchange->raised &&
      exchange->stage == QuillaryTransportStage::body && !exchange->body.isEmpty())
    options.onInterrupted(std::move(exchange->body));
  if (exchange->deadlinePassed) {
    throw QuillaryAccessException(
        QStringLiteral("network_failed"),
        QuillaryTransportDiagnostic{operation, exchange->stage, QuillaryTransportFailure::deadline,
                                    exchange->status});
  }
  if (exchange->raised) std::rethrow_exception(exchange->raised);
  const std::optional<int> status = exchange->status;
  // Signalled before the identity test, so the update notice goes out even if the user signed out
  // in the meantime.
  if (status == 426 && settings_.updateRequired) settings_.updateRequired();
  // Comes before deny(), so that a refusal meant for the earlier sign-in does not mark the book as
  // denied for the next one. A call ended by dispose() also leaves here, with
  // "authentication_changed".
  checkIdentity(credentials);
  if (options.clearSourceOnDenial &&
      (status == 403 || (status == 401 && options.denyOnUnauthorized)))
    deny(bookId, status == 403);
  // Tested again because deny() runs the change listeners, which may alter the sign-in.
  checkIdentity(credentials);
  throw QuillaryAccessException(
      status ? codeForStatus(*status, options.initialReadiness) : QStringLiteral("network_failed"),
      QuillaryTransportDiagnostic{operation, exchange->stage, *exchange->failure, status});
}

void QuillaryRepository::cancelNetworkRequests(bool pause) {
  if (pause) paused_ = true;
  // Works on a copy, since a cancelled call erases its own entry from `liveTokens_`. With `pause`
  // set, later requests are refused before anything is sent.
  const auto live = liveTokens_;
  for (auto [id, token] : live) token.cancel(QStringLiteral("Reader network retired"));
}

std::function<bool()> QuillaryRepository::identityTest(QuillaryCredentials credentials) const {
  return storeIdentityTest(live_, credentialsProvider_, std::move(credentials));
}

std::shared_ptr<TalvoOfflineStore> QuillaryRepository::offlineStore() {
  if (settings_.kind != QuillaryDocumentKind::book) return nullptr;
  const QuillaryCredentials credentials = identity();
  // One store serves as long as member and token stay the same. A renewed token gives a new store,
  // as the identity test inside the old one would fail from then on, and the cover loads are
  // forgotten with it.
  if (offlineStoreCredentials_ && offlineStoreCredentials_->memberId == credentials.memberId &&
      offlineStoreCredentials_->accessToken == credentials.accessToken) {
    return offlineStore_;
  }
  offlineStoreCredentials_ = credentials;
  coverLoads_.clear();
  offlineStore_ = std::make_shared<TalvoOfflineStore>(
      apiBase_.toString(), credentials.memberId,
      storeIdentityTest(live_, credentialsProvider_, credentials), settings_.offlineStore);
  return offlineStore_;
}

QCoro::Task<void> QuillaryRepository::removeOffline(int bookId) {
  // The local pointer keeps this store alive through the await, even if a new sign-in replaces the
  // member. Kinds other than book have no store, and the call ends quietly.
  const std::shared_ptr<TalvoOfflineStore> store = offlineStore();
  if (!store) co_return;
  co_await store->remove(bookId);
}

QCoro::Task<void> QuillaryRepository::removeUnreadableOffline() {
  const std::shared_ptr<TalvoOfflineStore> store = offlineStore();
  if (!store) co_return;
  co_await store->removeUnreadable();
}

void QuillaryRepository::dispose() {
  *live_ = false;
  if (disposed_) return;
  // Closed before the lists are cleared, so no listener can be added afterwards. `disposed_` is
  // set before the tokens are cancelled, so calls that resume find no valid identity.
  changesClosed_ = true;
  changes_->clear();
  answers_->clear();
  disposed_ = true;
  const auto live = liveTokens_;
  liveTokens_.clear();
  for (auto [id, token] : live) token.cancel();
  coverLoads_.clear();
  if (covers_) covers_->close();
  // A forced close: every reply dropped, no connection kept for later.
  if (client_) {
    // Replies are children of their access manager, so this also finds those whose queued abort
    // has not run yet.
    for (QNetworkReply* reply : client_->findChildren<QNetworkReply*>()) reply->abort();
    client_->clearConnectionCache();
  }
}

}  // namespace talvo
