#pragma once

#include "config/https_configuration.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkReply>
#include <QString>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkRequest;

namespace talvo {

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
