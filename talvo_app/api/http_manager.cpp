/*
 * Sends the app's HTTP requests and resolves each to a JSON body, whether it succeeded or not.
 * get() and post() go through send(), which builds a request record, lets applyRequestHook add the
 * headers, and hands it to perform(). That coroutine starts the Qt request, sleeps until the
 * reply's finished signal completes the Exchange, and then sorts the outcome into a decoded body
 * or an HttpFailure. Failures pass through applyErrorHook, which may log the user out or announce
 * a required update before the envelope is made. The hooks supply session and device values afresh
 * for each request to the backend.
 */
#include "api/http_manager.h"
#include "api/network_error_kind.h"

#include "api/exchange_watch.h"

#include "config/https_configuration.h"
#include "config/interface_language.h"
#include "config/package_info.h"
#include "utils/debug_log.h"
#include "utils/error_reporting.h"
#include "utils/shared_task.h"

#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrlQuery>

namespace talvo {

namespace {

// A name or file name inside the quotes of a form-data header: a quotation mark or a line
// break would end the value or the header, so they travel percent-encoded as browsers send
// them.
QString formDataQuoted(QString text) {
  // For example, a"b becomes a%22b. The order of the three replacements does not matter, as none
  // produces a character that another one looks for.
  text.replace(QLatin1Char('"'), QStringLiteral("%22"));
  text.replace(QLatin1Char('\r'), QStringLiteral("%0D"));
  text.replace(QLatin1Char('\n'), QStringLiteral("%0A"));
  return text;
}

// Lets isBackendUrl compare a URL that spells out its port with one that does not.
int defaultPort(const QString& scheme) { return scheme == QLatin1String("https") ? 443 : 80; }

// Any other text is treated by resolve() as a path, even if it has some other scheme.
bool isAbsolute(const QString& url) {
  return url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) ||
         url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive);
}

// Header names are compared without regard to case, so "accept-language" and "Accept-Language"
// cannot both end up in the list. A replaced header keeps its place and its original spelling.
void setHeader(HttpHeaderList& headers, const QByteArray& name, const QByteArray& value) {
  for (auto& header : headers) {
    if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
      header.second = value;
      return;
    }
  }
  headers.append({name, value});
}

Json decodeBody(const QByteArray& bytes) {
  // An empty reply becomes null, which the failure envelopes treat as no body.
  if (bytes.isEmpty()) return Json();
  if (auto json = tryParseJson(std::string_view(bytes.constData(), size_t(bytes.size())))) {
    return *json;
  }
  // Text that is not JSON is kept as a JSON string. Going through QString turns invalid UTF-8 into
  // replacement characters, so the string holds valid UTF-8.
  QString text = QString::fromUtf8(bytes);
  return Json(text.toStdString());
}


}  // namespace

const HttpHeaderList& talvoMobileReleaseHeaders() {
  static const HttpHeaderList headers;
  return headers;
}

// One request in flight: its reply, its watch and the result the caller awaits.
struct HTTPManager::Exchange {
  // Becomes null by itself when Qt deletes the reply, so handlers test it before use.
  QPointer<QNetworkReply> reply;
  std::shared_ptr<ExchangeWatch> watch;
  // Tells perform() that the abort came from the size limit and not from the network or a timer.
  bool tooLarge = false;
  Completer<void> done;
};

namespace {

HttpFailureKind failureKindOf(ExchangeTimeout timeout) {
  switch (timeout) {
    case ExchangeTimeout::connect:
      return HttpFailureKind::connectionTimeout;
    case ExchangeTimeout::send:
      return HttpFailureKind::sendTimeout;
    case ExchangeTimeout::receive:
      return HttpFailureKind::receiveTimeout;
  }
  return HttpFailureKind::unknown;
}

}  // namespace

// Signal handlers are wired here, not in perform(): GCC 12 can destroy capturing lambdas
// written in a coroutine body twice.
void HTTPManager::watchExchange(const std::shared_ptr<Exchange>& exchange, TimerFactory& timers,
                                const Settings& settings,
                                std::shared_ptr<ExchangeConnections> connections,
                                HttpProgress progress) {
  // Connects the reply's signals to the exchange. Each connection has the reply as its context
  // object, so all of them end with it.
  QNetworkReply* reply = exchange->reply;
  // The handlers hold only a weak reference. perform() owns the exchange, and a signal arriving
  // after it has returned finds nothing to act on.
  std::weak_ptr<Exchange> weak = exchange;
  exchange->watch = ExchangeWatch::start(
      reply, timers,
      ExchangeLimits{settings.connectTimeout, std::nullopt, settings.receiveTimeout},
      std::move(connections));
  // The body is kept whole until the reply ends, so an endless or huge one is cut off here.
  const auto checkSize = [weak, cap = settings.maxReplyBytes] {
    auto self = weak.lock();
    // The tooLarge test keeps signals raised during or after the abort from aborting again.
    if (!self || !self->reply || self->tooLarge) return;
    const QVariant announced = self->reply->header(QNetworkRequest::ContentLengthHeader);
    // The announced length stops a large reply early, and the buffered count catches one that
    // announces none or a wrong one. Nothing reads from the reply before it ends, so
    // bytesAvailable() is all that has arrived. A body of exactly `cap` bytes passes.
    const bool over = (announced.isValid() && announced.toLongLong() > cap) ||
                      self->reply->bytesAvailable() > cap;
    if (!over) return;
    // Set before abort(), which emits finished() and so can complete the exchange before it
    // returns.
    self->tooLarge = true;
    self->reply->abort();
  };
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, checkSize);
  QObject::connect(reply, &QNetworkReply::readyRead, reply, checkSize);
  QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                   [progress](qint64 sent, qint64 total) {
                     // The total is -1 when unknown and 0 when there is nothing to upload; both
                     // are skipped, which also avoids dividing by zero. With 512 of 2048 bytes
                     // sent, the callback gets 25.0.
                     if (progress && total > 0) progress(double(sent) / double(total) * 100.0);
                   });
  // Qt emits finished() after success, error and abort alike, so this one handler is enough to
  // wake perform().
  QObject::connect(reply, &QNetworkReply::finished, reply, [weak] {
    if (auto self = weak.lock()) {
      // Stopping the watch first keeps a timer from expiring while the result is being read.
      if (self->watch) self->watch->stop();
      if (!self->done.isCompleted()) self->done.complete();
    }
  });
}

HTTPManager::Settings HTTPManager::defaultSettings() {
  Settings settings;
  settings.backendOrigin = buildSettings().backendOrigin;
  while (settings.backendOrigin.endsWith(QLatin1Char('/'))) settings.backendOrigin.chop(1);
  settings.extraCaFile = buildSettings().extraCaFile;
  return settings;
}

HTTPManager::HTTPManager() : HTTPManager(defaultSettings()) {}

HTTPManager::HTTPManager(Settings settings)
    : settings_(std::move(settings)),
      network_(std::make_unique<QNetworkAccessManager>()),
      connections_(std::make_shared<ExchangeConnections>()) {
  while (settings_.backendOrigin.endsWith(QLatin1Char('/'))) settings_.backendOrigin.chop(1);
  // Redirects may not carry the session to another origin.
  network_->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
  ssl_ = httpsConfigurationWith(settings_.extraCaFile);  // the extra CA is read once
}

HTTPManager::~HTTPManager() = default;

void HTTPManager::setHooks(HttpSessionHooks hooks) { hooks_ = std::move(hooks); }

std::optional<QString> HTTPManager::sessionToken() const {
  // A hook that was never installed counts as having no value.
  return hooks_.sessionToken ? hooks_.sessionToken() : std::nullopt;
}

std::optional<DeviceHeaderValues> HTTPManager::deviceValues() const {
  return hooks_.device ? hooks_.device() : std::nullopt;
}

QString HTTPManager::baseUrl() const { return settings_.backendOrigin + QStringLiteral("/api/v1"); }

QString HTTPManager::v2(const QString& path) const {
  return settings_.backendOrigin + QStringLiteral("/api/v2") + path;
}

QUrl HTTPManager::resolve(const QString& url) const {
  return QUrl(isAbsolute(url) ? url : baseUrl() + url);
}

bool HTTPManager::isBackendUrl(const QUrl& url) const {
  const QUrl origin(settings_.backendOrigin);
  if (!url.isValid() || !origin.isValid()) return false;
  const QString scheme = url.scheme().toLower();
  return scheme == origin.scheme().toLower() &&
         url.host().compare(origin.host(), Qt::CaseInsensitive) == 0 &&
         url.port(defaultPort(scheme)) == origin.port(defaultPort(scheme)) &&
         url.userInfo().isEmpty();
}

// The status is dropped here, so a caller recognises a failure by the envelope in the body.
QCoro::Task<Json> HTTPManager::get(QString url, Json params, HttpRequestOptions options) {
  HttpProgress noProgress;
  // Named, not temporaries of the co_await: GCC 12 can destroy those twice.
  auto sending = send(QByteArrayLiteral("GET"), std::move(url), std::move(params), Json(),
                      std::nullopt, std::move(options), std::move(noProgress));
  HttpResponse response = co_await std::move(sending);
  co_return std::move(response.body);
}

QCoro::Task<Json> HTTPManager::post(QString url, Json data, std::optional<HttpFormData> formData,
                                    HttpRequestOptions options, HttpProgress progress) {
  auto sending = send(QByteArrayLiteral("POST"), std::move(url), Json(), std::move(data),
                      std::move(formData), std::move(options), std::move(progress));
  HttpResponse response = co_await std::move(sending);
  co_return std::move(response.body);
}

// The parameters are taken by value because the coroutine may outlive the caller's arguments while
// it is suspended.
QCoro::Task<HttpResponse> HTTPManager::send(QByteArray method, QString url, Json params, Json data,
                                            std::optional<HttpFormData> formData,
                                            HttpRequestOptions options, HttpProgress progress) {
  if (method == "POST") debugLog(baseUrl() + url);
  HttpRequestRecord record;
  record.method = method;
  record.uri = resolve(url);
  if (params.is_object() && !params.empty()) {
    // Starting from the URL's own query keeps what is already there: "/list?a=1" with {"b": 2}
    // becomes "/list?a=1&b=2".
    QUrlQuery query(record.uri);
    for (const auto& [key, value] : params.items()) {
      query.addQueryItem(QString::fromStdString(key), jsonText(value));
    }
    record.uri.setQuery(query);
  }
  record.queryParameters = params.is_object() ? params : Json::object();
  record.options = std::move(options);
  if (!data.is_null()) {
    record.data = std::move(data);
  } else if (formData) {
    // Only a marker for the record; the form itself travels to perform() separately.
    record.data = "<form>";
  }
  // The hook decides by record.uri which headers to add, so the address must be resolved by now.
  applyRequestHook(record);
  co_return co_await perform(std::move(record), std::move(formData), std::move(progress));
}

void HTTPManager::applyRequestHook(HttpRequestRecord& record) const {
  HttpHeaderList headers = talvoMobileReleaseHeaders();
  // Server messages come back in the language the student reads.
  setHeader(headers, "Accept-Language", interfaceLanguage().toUtf8());
  // Identity and session go to our own backend only, never to an absolute URL elsewhere.
  if (isBackendUrl(record.uri)) {
    std::optional<DeviceHeaderValues> device = hooks_.device ? hooks_.device() : std::nullopt;
    if (device) {
      const auto put = [&headers](const char* name, const std::optional<QString>& value) {
        // An absent value sends no header at all, not an empty one.
        if (value) setHeader(headers, name, value->toUtf8());
      };
      put("Device-Id", device->deviceId);
      put("Device-Model", device->deviceModel);
      put("Device-Version", device->deviceVersion);
      put("Type", device->type);
      put("Device-Token", device->deviceToken);
    }
    std::optional<QString> token = hooks_.sessionToken ? hooks_.sessionToken() : std::nullopt;
    if (token) {
      setHeader(headers, "Authorization", QByteArray("Bearer ") + token->toUtf8());
      // Kept so that applyErrorHook can tell which session a 401 belongs to. Requests to other
      // origins leave it empty, and their 401 replies never log the user out.
      record.bearerToken = token;
    }
  }
  // These values replace any header of the same name already in the record.
  for (const auto& [name, value] : headers) setHeader(record.headers, name, value);
}

// Runs one request from sending to result. Everything needed from the reply is copied out after
// the wait, and the outcome is then classified from those copies.
QCoro::Task<HttpResponse> HTTPManager::perform(HttpRequestRecord record,
                                               std::optional<HttpFormData> formData,
                                               HttpProgress progress) {
  QNetworkRequest request(record.uri);
  request.setSslConfiguration(ssl_);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::SameOriginRedirectPolicy);
  request.setRawHeader("Accept", "application/json");
  // For a form, Qt writes the multipart content type itself, including the boundary, which a JSON
  // type set here would displace.
  if (!formData) request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  for (const auto& [name, value] : record.headers) request.setRawHeader(name, value);

  QNetworkReply* reply = nullptr;
  if (formData) {
    auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const auto& part : formData->parts) {
      QHttpPart http;
      QString disposition =
          QStringLiteral("form-data; name=\"%1\"").arg(formDataQuoted(part.name));
      // Only parts with a file name carry a content type; plain fields go without.
      if (part.fileName) {
        disposition += QStringLiteral("; filename=\"%1\"").arg(formDataQuoted(*part.fileName));
        http.setHeader(QNetworkRequest::ContentTypeHeader, part.contentType);
      }
      http.setHeader(QNetworkRequest::ContentDispositionHeader, disposition.toUtf8());
      http.setBody(part.content);
      multipart->append(http);
    }
    reply = network_->sendCustomRequest(request, record.method, multipart);
    // Qt reads the parts while it uploads, so they must live as long as the reply; as its child
    // they are deleted along with it.
    multipart->setParent(reply);
  } else {
    // A request without data sends an empty body, not the text "null".
    const QByteArray body = record.data.is_null() ? QByteArray() : writeJsonBytes(record.data);
    reply = body.isEmpty() && record.method == "GET"
                ? network_->get(request)
                : network_->sendCustomRequest(request, record.method, body);
  }

  TimerFactory& timers = settings_.timers ? *settings_.timers : systemTimerFactory();
  auto exchange = std::make_shared<Exchange>();
  exchange->reply = reply;
  watchExchange(exchange, timers, settings_, connections_, progress);

  // Control returns to the event loop here until the finished handler completes the exchange.
  co_await exchange->done.future();

  const std::optional<ExchangeTimeout> timedOut = exchange->watch->expired();
  const bool failedLocally = timedOut || exchange->tooLarge;
  // What arrived before a local abort is incomplete and is not decoded.
  const QByteArray bytes = failedLocally ? QByteArray() : reply->readAll();
  const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // There is no status when the exchange ended before any response headers came.
  const std::optional<int> status =
      statusAttribute.isValid() ? std::optional<int>(statusAttribute.toInt()) : std::nullopt;
  const QNetworkReply::NetworkError error = reply->error();
  const QString errorString = reply->errorString();
  // All values have been read by now. Deletion is deferred because this code may be running inside
  // the reply's own finished signal.
  reply->deleteLater();

  // The error check matters beside the status: a 200 whose transfer broke off midway is a failure.
  const bool success = !failedLocally && status && *status >= 200 && *status < 300 &&
                       error == QNetworkReply::NoError;
  if (success) co_return HttpResponse{status, decodeBody(bytes)};

  HttpFailure failure;
  failure.sensitive = isSensitiveRequest(record.options);
  // The two local causes are tested first, because the abort also leaves a network error on the
  // reply that would hide the real reason. Neither sets failure.status, even if headers had
  // arrived.
  if (exchange->tooLarge) {
    failure.kind = HttpFailureKind::unknown;
    // A fixed text: client-side messages are keys of the language files.
    failure.message = QStringLiteral("The server's reply is too large.");
  } else if (timedOut) {
    failure.kind = failureKindOf(*timedOut);
    failure.message = failure.kind == HttpFailureKind::connectionTimeout
                          ? QStringLiteral("The connection timed out.")
                          : QStringLiteral("The server did not answer in time.");
  } else if (status && (*status < 200 || *status >= 300)) {
    failure.kind = HttpFailureKind::badResponse;
    failure.status = status;
    failure.body = decodeBody(bytes);
    failure.message =
        QStringLiteral("The request returned an invalid status code of %1.").arg(*status);
  } else {
    // Covers exchanges without a status and those with a 2xx status that still ended in a network
    // error.
    failure.kind = httpFailureKindOf(error);
    failure.message = errorString;
  }
  // The hook calls into the rest of the app, which may throw. The caller still gets an envelope
  // then, with no status, and the user sees its message as a toast.
  try {
    co_return applyErrorHook(record, failure);
  } catch (...) {
    reportUnhandledError(std::current_exception(), QStringLiteral("HTTPManager error hook"));
    Json fallback = fallbackErrorEnvelope(failure);
    showToast(jsonText(fallback["message"]), ToastKind::error);
    co_return HttpResponse{std::nullopt, std::move(fallback)};
  }
}

HttpResponse HTTPManager::applyErrorHook(const HttpRequestRecord& record,
                                         const HttpFailure& failure) {
  // An empty status equals no number, so failures without one skip all the status checks here.
  if (failure.status == 426 && hooks_.updateRequired) hooks_.updateRequired();
  debugLog(QStringLiteral("ERROR: ") +
           (failure.sensitive ? toString(failure.kind) : failure.message));
  if (failure.status == 401 && record.bearerToken && hooks_.logout) {
    // Only a rejection of the session signed in now ends it; a late 401 from an earlier
    // session must not sign out the new one.
    std::optional<QString> current = hooks_.sessionToken ? hooks_.sessionToken() : std::nullopt;
    if (current && *current == *record.bearerToken) hooks_.logout();
  }
  // The body is logged only if the request did not opt out through unloggedReply(), and a
  // sensitive one leaves just the bare line.
  if (failure.status == 422 && failure.kind == HttpFailureKind::badResponse &&
      isReplyLogged(record.options)) {
    debugLog(failure.sensitive ? QStringLiteral("422 Error")
                               : QStringLiteral("422 Error: ") + jsonText(failure.body));
  }
  return errorEnvelopeFor(failure);
}

}  // namespace talvo
