#include "platform/signin_loopback_callback.h"

#include "platform/signin_pkce.h"
#include "platform/signin_query.h"
#include "utils/exceptions.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace talvo {

namespace {

constexpr qsizetype kMaxTargetLength = 2048;

bool constantTimeEquals(const QString& a, const QString& b) {
  const QByteArray x = a.toUtf8();
  const QByteArray y = b.toUtf8();
  if (x.size() != y.size()) return false;
  unsigned char diff = 0;
  for (qsizetype i = 0; i < x.size(); ++i) diff |= static_cast<unsigned char>(x[i] ^ y[i]);
  return diff == 0;
}

struct RequestHead {
  QByteArray method;
  QByteArray target;
  QList<QPair<QByteArray, QByteArray>> headers;
};

std::optional<RequestHead> parseHead(const QByteArray& head) {
  const QList<QByteArray> lines = head.split('\n');
  if (lines.isEmpty()) return std::nullopt;
  const QList<QByteArray> requestLine = lines.front().trimmed().split(' ');
  if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) return std::nullopt;
  RequestHead out{requestLine[0], requestLine[1], {}};
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
    if (line.isEmpty()) break;
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) return std::nullopt;
    out.headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
  }
  return out;
}

}  // namespace

WindowsLoopbackCallback::WindowsLoopbackCallback(Limits limits, QString nonce, QString verifier)
    : limits_(limits), nonce_(std::move(nonce)), verifier_(std::move(verifier)) {}

std::unique_ptr<WindowsLoopbackCallback> WindowsLoopbackCallback::bind() { return bind(Limits{}); }

std::unique_ptr<WindowsLoopbackCallback> WindowsLoopbackCallback::bind(Limits limits) {
  std::unique_ptr<WindowsLoopbackCallback> receiver(
      new WindowsLoopbackCallback(limits, randomSignInToken(), randomSignInToken()));
  receiver->server_ = new QTcpServer(receiver.get());
  if (!receiver->server_->listen(QHostAddress(QHostAddress::LocalHost), 0)) {
    throw StateError(QStringLiteral("The sign-in callback listener could not start."));
  }
  WindowsLoopbackCallback* self = receiver.get();
  connect(receiver->server_, &QTcpServer::newConnection, self, [self] { self->accept(); });
  connect(receiver->server_, &QTcpServer::acceptError, self, [self](QAbstractSocket::SocketError) {
    self->emitError(std::make_exception_ptr(
        StateError(QStringLiteral("The sign-in callback listener failed."))));
  });
  return receiver;
}

WindowsLoopbackCallback::~WindowsLoopbackCallback() { close(); }

quint16 WindowsLoopbackCallback::port() const { return server_ ? server_->serverPort() : 0; }

QString WindowsLoopbackCallback::redirectUri() const {
  return QStringLiteral("http://127.0.0.1:") + QString::number(port()) +
         QStringLiteral("/auth/callback/") + nonce_;
}

QString WindowsLoopbackCallback::codeChallenge() const { return pkceChallengeS256(verifier_); }

void WindowsLoopbackCallback::arm(const QString& state) {
  if (armedState_ || state.isEmpty() || closed_) {
    throw StateError(QStringLiteral("Callback attempt cannot be armed."));
  }
  armedState_ = state;
}

void WindowsLoopbackCallback::listen(CallbackListener onCallback, ErrorListener onError) {
  onCallback_ = std::move(onCallback);
  onError_ = std::move(onError);
}

void WindowsLoopbackCallback::close() {
  if (closed_) return;
  closed_ = true;
  onCallback_ = nullptr;
  onError_ = nullptr;
  if (server_) server_->close();
  const auto sockets = connections_.keys();
  for (QTcpSocket* socket : sockets) drop(socket);
}

void WindowsLoopbackCallback::accept() {
  while (server_ && server_->hasPendingConnections()) {
    QTcpSocket* socket = server_->nextPendingConnection();
    if (closed_ || connections_.size() >= limits_.maxConnections) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    auto* idle = new QTimer(socket);
    idle->setSingleShot(true);
    idle->start(limits_.idleTimeout);
    connections_.insert(socket, idle);
    connect(idle, &QTimer::timeout, this, [this, socket] { drop(socket); });
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
    if (socket->bytesAvailable() > 0) readFrom(socket);
  }
}

void WindowsLoopbackCallback::drop(QTcpSocket* socket) {
  if (!connections_.contains(socket)) return;
  connections_.remove(socket);
  buffers_.remove(socket);
  socket->disconnect(this);
  socket->abort();
  socket->deleteLater();
}

void WindowsLoopbackCallback::readFrom(QTcpSocket* socket) {
  if (!connections_.contains(socket)) return;
  QByteArray& buffer = buffers_[socket];
  buffer.append(socket->read(limits_.maxHeaderBytes + 1 - buffer.size()));
  const qsizetype end = buffer.indexOf("\r\n\r\n");
  if (end < 0) {
    if (buffer.size() > limits_.maxHeaderBytes) answer(socket, false);
    return;
  }
  const QByteArray head = buffer.left(end);
  std::optional<QUrl> callback;
  try {
    callback = validatedCallback(head, socket);
  } catch (...) {
    answer(socket, false);
    if (!closed_) {
      emitError(std::make_exception_ptr(StateError(QStringLiteral("Local callback failed"))));
    }
    return;
  }
  if (callback) delivered_ = true;
  answer(socket, callback.has_value());
  if (callback && !closed_) emitCallback(*callback);
}

void WindowsLoopbackCallback::answer(QTcpSocket* socket, bool valid) {
  const QByteArray body = valid ? QByteArray(kLoopbackValidPage) : QByteArray(kLoopbackInvalidPage);
  QByteArray reply = valid ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 400 Bad Request\r\n";
  reply +=
      "Content-Type: text/html; charset=utf-8\r\n"
      "cache-control: no-store\r\n"
      "Referrer-Policy: no-referrer\r\n"
      "Content-Security-Policy: default-src 'none'; frame-ancestors 'none'\r\n"
      "X-Content-Type-Options: nosniff\r\n"
      "Connection: close\r\n"
      "Content-Length: " +
      QByteArray::number(body.size()) + "\r\n\r\n" + body;
  // One request per connection: stop reading, send, and let the peer see the close.
  connections_.value(socket)->stop();
  socket->disconnect(this);
  connections_.remove(socket);
  buffers_.remove(socket);
  // The answer outlives the receiver: an attempt that ends on this very callback closes the
  // listener at once, and the page must still reach the browser.
  socket->setParent(nullptr);
  socket->write(reply);
  socket->flush();
  connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  socket->disconnectFromHost();
}

std::optional<QUrl> WindowsLoopbackCallback::validatedCallback(const QByteArray& rawHead,
                                                               QTcpSocket* socket) const {
  const auto head = parseHead(rawHead);
  if (!head) return std::nullopt;
  const QByteArray& target = head->target;
  const qsizetype mark = target.indexOf('?');
  const auto query = parseSignInQuery(mark < 0 ? QByteArray() : target.mid(mark + 1));
  if (!query) return std::nullopt;

  static const QRegularExpression codeForm(QStringLiteral("^[A-Za-z0-9]{72}$"));
  const auto codes = queryValues(*query, QStringLiteral("code"));
  const bool codeOk = codes.size() == 1 && codeForm.match(codes.front()).hasMatch();
  const auto cancels = queryValues(*query, QStringLiteral("cancelled"));
  const bool cancelOk = cancels.size() == 1 && cancels.front() == QLatin1String("1");

  if (closed_ || delivered_ || !armedState_) return std::nullopt;
  if (head->method != "GET") return std::nullopt;
  if (!socket->peerAddress().isLoopback()) return std::nullopt;
  int hosts = 0;
  QByteArray host;
  for (const auto& [name, value] : head->headers) {
    if (name == "host") {
      ++hosts;
      host = value;
    }
  }
  if (hosts != 1 || host != "127.0.0.1:" + QByteArray::number(port())) return std::nullopt;
  if (!target.startsWith('/') || target.startsWith("//") || target.contains('#')) {
    return std::nullopt;
  }
  const QByteArray path = (QStringLiteral("/auth/callback/") + nonce_).toLatin1();
  if ((mark < 0 ? target : target.left(mark)) != path) return std::nullopt;
  if (!target.startsWith(path + "?")) return std::nullopt;
  if (target.size() > kMaxTargetLength) return std::nullopt;
  const auto states = queryValues(*query, QStringLiteral("state"));
  if (distinctQueryNames(*query) != 2 || states.size() != 1 ||
      !constantTimeEquals(states.front(), *armedState_)) {
    return std::nullopt;
  }
  QUrl result;
  result.setScheme(QStringLiteral("talvo"));
  result.setHost(QStringLiteral("auth"));
  result.setPath(QStringLiteral("/callback"));
  if (codeOk) {
    result.setQuery(QStringLiteral("code=") + codes.front());
  } else if (cancelOk) {
    result.setQuery(QStringLiteral("cancelled=1"));
  } else {
    return std::nullopt;
  }
  return result;
}

void WindowsLoopbackCallback::emitCallback(const QUrl& uri) {
  // Later, so a listener that ends the attempt never closes us inside a socket's handler.
  QTimer::singleShot(0, this, [this, uri] {
    if (!closed_ && onCallback_) onCallback_(uri);
  });
}

void WindowsLoopbackCallback::emitError(std::exception_ptr error) {
  if (closed_) return;
  QTimer::singleShot(0, this, [this, error] {
    if (!closed_ && onError_) onError_(error);
  });
}

}  // namespace talvo
