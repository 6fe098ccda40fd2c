#pragma once

#include "helper/pdf_remote_policy.h"

#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

namespace talvo {

struct PdfDownloadSettings {
  // Addresses of a host name; the system's lookup on a worker thread when empty.
  std::function<QCoro::Task<QList<QHostAddress>>(QString host)> resolve;
  // Refuses a list with any address that may not be contacted; the public-address rule when
  // empty (tests on 127.0.0.1 put in their own).
  std::function<void(const QList<QHostAddress>&)> validateAddresses;
  // The build's TLS settings when unset.
  std::optional<QSslConfiguration> tls;
  std::chrono::milliseconds connectTimeout{20000};
  std::chrono::milliseconds receiveTimeout{60000};
};

// Fetches a PDF over HTTPS straight to checked addresses: no proxy, the name resolved and
// every answer checked before each connection, at most four addresses tried in turn, TLS
// verified against the URI's host, redirects followed by hand (five at most, every hop checked
// again), every body limited to 100 MiB and the wanted one streamed to the partial file.
class PdfDownloader {
 public:
  explicit PdfDownloader(PdfDownloadSettings settings = {});
  // Answers the final URI; the partial file holds the body. Errors leave the partial file to
  // the caller's clean-up.
  QCoro::Task<QUrl> download(QUrl uri, QString partialPath);

  // The addresses of the URI's host: the literal itself, else the lookup, then checked.
  QCoro::Task<QList<QHostAddress>> resolveAddresses(QUrl uri);

 private:
  PdfDownloadSettings settings_;
};

}  // namespace talvo
