#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QString>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkRequest;

namespace talvo {

// The system's authorities plus, when given, the PEM authorities of `extraCaFile` (tests and
// demo runs trust the fake backend's CA this way).
QSslConfiguration httpsConfigurationWith(const QString& extraCaFile);

struct HttpsReply {
  QNetworkReply::NetworkError error = QNetworkReply::NoError;
  std::optional<int> status;
  QByteArray body;
};

// POSTs `body` and waits for the whole reply; `started` receives the reply so the caller can
// abort it. Never throws for transport errors: they are in `error`.
QCoro::Task<HttpsReply> postOnce(QNetworkAccessManager& network, QNetworkRequest request,
                                 QByteArray body,
                                 std::function<void(QNetworkReply*)> started = nullptr);

}  // namespace talvo
