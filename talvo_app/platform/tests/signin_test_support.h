#pragma once

// Helpers of the sign-in tests: a raw HTTP client for the loop-back receiver (its own thread,
// so the receiver's event loop keeps running) and a scripted browser.

#include "platform/signin_https.h"
#include "platform/signin_url_launcher.h"
#include "testing/qt_test_support.h"
#include "utils/shared_task.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace talvo::testing {

// Sends `request` as it is to 127.0.0.1:port and returns everything the peer answered.
inline std::string rawExchange(quint16 port, std::string request) {
  auto answer = std::async(std::launch::async, [port, request] {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string out;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      size_t sent = 0;
      while (sent < request.size()) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      timeval timeout{5, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
      char buffer[4096];
      for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) out.append(buffer, n);
    }
    ::close(fd);
    return out;
  });
  (void)pumpUntil(
      [&answer] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
      std::chrono::seconds(30));
  return answer.get();
}

inline int statusOf(const std::string& response) {
  if (response.rfind("HTTP/1.1 ", 0) != 0 || response.size() < 12) return 0;
  return std::stoi(response.substr(9, 3));
}

inline std::string bodyOf(const std::string& response) {
  const size_t end = response.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : response.substr(end + 4);
}

// Plays the user's browser: opens the authorize page (with the choices the test adds to its
// query), follows its redirect to the loop-back address and keeps what that page answered.
class ScriptedBrowser final : public UrlLauncher {
 public:
  explicit ScriptedBrowser(QString caFile) : caFile_(std::move(caFile)) {}

  QCoro::Task<bool> launch(QUrl url) override {
    opened.push_back(url);
    if (!opens) co_return false;
    QUrlQuery query(url);
    for (const auto& [key, value] : choices) query.addQueryItem(key, value);
    url.setQuery(query);
    (void)play(this, url);
    co_return true;
  }

  // The attempt may end before the browser has read the loop-back page; wait for it.
  int waitForReturnPage() {
    (void)pumpUntil([this] { return loopbackStatus != 0; });
    return loopbackStatus;
  }

  bool opens = true;
  bool followRedirect = true;
  std::vector<std::pair<QString, QString>> choices;
  std::vector<QUrl> opened;
  QUrl returnAddress;
  int loopbackStatus = 0;
  QByteArray loopbackPage;

 private:
  static QCoro::Task<void> play(ScriptedBrowser* self, QUrl url) {
    QNetworkRequest page(url);
    page.setSslConfiguration(httpsConfigurationWith(self->caFile_));
    page.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                      QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = self->network_.get(page);
    co_await waitFor(reply);
    self->returnAddress = QUrl(QString::fromUtf8(reply->rawHeader("Location")));
    reply->deleteLater();
    if (!self->followRedirect || !self->returnAddress.isValid()) co_return;
    QNetworkReply* back = self->network_.get(QNetworkRequest(self->returnAddress));
    co_await waitFor(back);
    self->loopbackStatus = back->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    self->loopbackPage = back->readAll();
    back->deleteLater();
  }

  static SharedTask<void> waitFor(QNetworkReply* reply) {
    Completer<void> done;
    QObject::connect(reply, &QNetworkReply::finished, reply, [done]() mutable {
      if (!done.isCompleted()) done.complete();
    });
    return done.future();
  }

  QString caFile_;
  QNetworkAccessManager network_;
};

}  // namespace talvo::testing
