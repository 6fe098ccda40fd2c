/*
 * Posts events over HTTPS, or keeps them in memory for tests, behind one send() that answers
 * whether the event was accepted. transportForDsn picks the HTTPS transport when the DSN parses
 * and otherwise gives null.
 */
#include "monitoring/monitoring_transport.h"

#include "config/https_configuration.h"
#include "config/interface_language.h"
#include "utils/debug_log.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

namespace talvo {

HttpsMonitoringTransport::HttpsMonitoringTransport(MonitoringDsn dsn, const QString& extraCaFile)
    : dsn_(std::move(dsn)),
      tls_(httpsConfigurationWith(extraCaFile)),
      network_(std::make_unique<QNetworkAccessManager>()) {
  network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

HttpsMonitoringTransport::~HttpsMonitoringTransport() = default;

QCoro::Task<bool> HttpsMonitoringTransport::send(Json event) {
  if (inFlight_ >= kMaxInFlight) co_return false;
  QByteArray body;
  // Serialising comes before the counter is raised, so an event that cannot be written as JSON
  // takes no slot.
  try {
    body = writeJsonBytes(event);
  } catch (...) {
    co_return false;
  }
  QNetworkRequest request(dsn_.eventsEndpoint);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  request.setRawHeader("X-Talvo-Monitoring-Key", dsn_.publicKey.toUtf8());
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  request.setTransferTimeout(static_cast<int>(kTransferTimeout.count()));
  request.setSslConfiguration(tls_);
  applyInterfaceLanguage(request);

  ++inFlight_;
  // The caller owns a reply from post(); holding it in the coroutine frame keeps it alive over the
  // wait and for the reads below.
  std::unique_ptr<QNetworkReply> reply(network_->post(request, body));
  co_await qCoro(reply.get()).waitForFinished();
  --inFlight_;
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // An unfollowed redirect can finish with NoError, so the status is checked too; without any HTTP
  // response it reads as 0 and fails the range.
  const bool accepted = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
  if (!accepted) debugLog(QStringLiteral("monitoring: the service did not accept an event"));
  co_return accepted;
}

QCoro::Task<bool> TestMonitoringSink::send(Json event) {
  // clear() empties the events but leaves this count running.
  ++attempts_;
  events_.push_back(std::move(event));
  co_return bool(accepting_);
}

std::shared_ptr<MonitoringTransport> transportForDsn(const QString& dsn,
                                                     const QString& extraCaFile) {
  if (dsn.isEmpty()) return nullptr;
  std::optional<MonitoringDsn> parsed = MonitoringDsn::parse(dsn);
  // Only a DSN that fails to parse is logged; an empty one quietly means no transport.
  if (!parsed) {
    debugLog(QStringLiteral("monitoring: the DSN is not an https address with a key and project"));
    return nullptr;
  }
  return std::make_shared<HttpsMonitoringTransport>(std::move(*parsed), extraCaFile);
}

}  // namespace talvo
