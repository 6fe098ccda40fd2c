#include "platform/signin_https.h"

#include "utils/shared_task.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>

namespace talvo {

namespace {

// Connected here, not in postOnce: GCC 12 can destroy capturing lambdas of a coroutine body
// twice.
void settleWhenFinished(QNetworkReply* reply, Completer<HttpsReply> done) {
  QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done]() mutable {
    HttpsReply out;
    out.error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) out.status = status.toInt();
    // An aborted reply is closed and has nothing left to read.
    if (reply->isOpen()) out.body = reply->readAll();
    reply->deleteLater();
    if (!done.isCompleted()) done.complete(std::move(out));
  });
}

}  // namespace

QCoro::Task<HttpsReply> postOnce(QNetworkAccessManager& network, QNetworkRequest request,
                                 QByteArray body, std::function<void(QNetworkReply*)> started) {
  QNetworkReply* reply = network.post(request, body);
  Completer<HttpsReply> done;
  settleWhenFinished(reply, done);
  if (started) started(reply);
  co_return co_await done.future();
}

}  // namespace talvo
