#pragma once

#include "api/http_failure.h"
#include "api/http_types.h"
#include "api/toast_kind.h"
#include "utils/clock.h"
#include "utils/json.h"

#include <QCoro/QCoroTask>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace talvo {

struct ExchangeConnections;

// The device values sent as headers; an absent value is not sent.
struct DeviceHeaderValues {
  std::optional<QString> deviceId;
  std::optional<QString> deviceModel;
  std::optional<QString> deviceVersion;
  std::optional<QString> type;
  std::optional<QString> deviceToken;
};

// What the manager reads from and tells the rest of the app; the state layer installs these
// (the API layer sits below the state holders and cannot reach them itself).
struct HttpSessionHooks {
  std::function<std::optional<DeviceHeaderValues>()> device;  // none before it is loaded
  std::function<std::optional<QString>()> sessionToken;       // the signed-in user's token
  std::function<void()> logout;                               // the session was rejected
  std::function<void()> updateRequired;                       // a 426 reply
};

// Extra headers of every request; empty in this system.
const HttpHeaderList& talvoMobileReleaseHeaders();

// The one client of the publisher's API. Relative paths go to version 1 under the base URL;
// absolute URLs are used as given, but the device headers and the bearer token only ever go
// to the configured backend origin. Every failure comes back as an envelope body.
class HTTPManager {
 public:
  struct Settings {
    QString backendOrigin;  // "https://host[:port]", no trailing slash
    QString extraCaFile;    // a PEM CA to trust besides the system's; empty for none
    std::chrono::milliseconds connectTimeout{30000};
    std::chrono::milliseconds receiveTimeout{30000};
    // The largest reply body kept; larger ones fail. Generous beside the biggest JSON reply.
    qint64 maxReplyBytes = 64 * 1024 * 1024;
    TimerFactory* timers = nullptr;  // the system's when null
  };

  // From the build settings (backend origin, extra CA file).
  static Settings defaultSettings();

  HTTPManager();
  explicit HTTPManager(Settings settings);
  ~HTTPManager();
  HTTPManager(const HTTPManager&) = delete;
  HTTPManager& operator=(const HTTPManager&) = delete;

  void setHooks(HttpSessionHooks hooks);
  // What the hooks report now: the signed-in user's token and the device values.
  std::optional<QString> sessionToken() const;
  std::optional<DeviceHeaderValues> deviceValues() const;
  const Settings& settings() const { return settings_; }

  QString origin() const { return settings_.backendOrigin; }
  QString baseUrl() const;                // origin + "/api/v1"
  QString v2(const QString& path) const;  // origin + "/api/v2" + path

  // The reply body: the decoded JSON of a success or the envelope the failure became.
  QCoro::Task<Json> get(QString url, Json params = Json(),
                        HttpRequestOptions options = HttpRequestOptions());
  QCoro::Task<Json> post(QString url, Json data = Json(),
                         std::optional<HttpFormData> formData = std::nullopt,
                         HttpRequestOptions options = HttpRequestOptions(),
                         HttpProgress progress = HttpProgress());

  // The same with the reply's status, for callers and tests that need it.
  QCoro::Task<HttpResponse> send(QByteArray method, QString url, Json params, Json data,
                                 std::optional<HttpFormData> formData, HttpRequestOptions options,
                                 HttpProgress progress);

  // True when `url` is on the configured backend origin (scheme, host and port).
  bool isBackendUrl(const QUrl& url) const;
  QUrl resolve(const QString& url) const;

 private:
  struct Exchange;
  static void watchExchange(const std::shared_ptr<Exchange>& exchange, TimerFactory& timers,
                            const Settings& settings,
                            std::shared_ptr<ExchangeConnections> connections,
                            HttpProgress progress);
  void applyRequestHook(HttpRequestRecord& record) const;
  HttpResponse applyErrorHook(const HttpRequestRecord& record, const HttpFailure& failure);
  QCoro::Task<HttpResponse> perform(HttpRequestRecord record, std::optional<HttpFormData> formData,
                                    HttpProgress progress);

  Settings settings_;
  HttpSessionHooks hooks_;
  std::unique_ptr<QNetworkAccessManager> network_;
  std::shared_ptr<ExchangeConnections> connections_;
  QSslConfiguration ssl_;  // the system's CAs, plus the extra one when configured
};

}  // namespace talvo
