/*
 * Receives the browser's return on a loop-back port and turns it into an app callback. bind starts
 * the listener, arm stores the expected state, and accept admits connections owned by this user.
 * readFrom collects bytes until the head is complete, validatedCallback judges it, answer sends a
 * page, and emitCallback reports a valid return through the event loop. The closed, delivered and
 * armed members decide whether a return can still count, so a request that comes before arm is
 * refused.
 */
#include "platform/signin_loopback_callback.h"

#include "platform/signin_pkce.h"
#include "platform/signin_query.h"
#include "utils/exceptions.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>

namespace talvo {

namespace {

// In bytes, for path and query together; the limit on the whole head is separate and larger by
// default.
constexpr qsizetype kMaxTargetLength = 2048;

// Gathers all byte differences before deciding, so the time taken does not tell where the first
// mismatch lies. Only a difference in length returns early.
bool constantTimeEquals(const QString& a, const QString& b) {
  const QByteArray x = a.toUtf8();
  const QByteArray y = b.toUtf8();
  if (x.size() != y.size()) return false;
  unsigned char diff = 0;
  for (qsizetype i = 0; i < x.size(); ++i) diff |= static_cast<unsigned char>(x[i] ^ y[i]);
  return diff == 0;
}

// Headers stay a list, not a map, so that a repeated Host line can still be counted.
struct RequestHead {
  QByteArray method;
  QByteArray target;
  QList<QPair<QByteArray, QByteArray>> headers;
};

// Expects exactly three parts split by single spaces, so a doubled space in the request line is
// refused. Header names are lowercased for the later comparison with "host", and a line without a
// name before its colon rejects the whole head.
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

// The owner of the peer end of a loop-back TCP connection, from the kernel's socket tables:
// the row whose local end is the peer's address and whose remote end is ours. IPv4 rows print
// the address as the raw network-order word; IPv6 rows print four such words, and a client
// on an IPv6 socket reaches 127.0.0.1 as ::ffff:127.0.0.1.
std::optional<uid_t> loopbackPeerOwner(quint32 peerAddress, quint16 peerPort, quint16 localPort) {
  const unsigned peerWord = htonl(peerAddress);
  const unsigned localWord = htonl(INADDR_LOOPBACK);
  const unsigned mappedWord = htonl(0x0000ffffu);
  struct Table {
    const char* path;
    bool v6;
  } const tables[] = {{"/proc/net/tcp", false}, {"/proc/net/tcp6", true}};
  for (const Table& table : tables) {
    FILE* file = std::fopen(table.path, "re");
    if (!file) continue;
    char line[512];
    std::optional<uid_t> owner;
    // The first row holds titles and is read away so that it is never parsed as a connection.
    if (!std::fgets(line, sizeof line, file)) line[0] = '\0';  // column titles
    while (!owner && std::fgets(line, sizeof line, file)) {
      unsigned local[4] = {}, remote[4] = {}, lport = 0, rport = 0, state = 0, uid = 0;
      bool matched = false;
      if (!table.v6) {
        matched = std::sscanf(line, " %*u: %8X:%4X %8X:%4X %2X %*X:%*X %*X:%*X %*X %u", &local[3],
                              &lport, &remote[3], &rport, &state, &uid) == 6;
        // An IPv4 row fills only the last word. Setting the mapped prefix here gives both tables
        // the same four-word form, so one comparison below serves both.
        local[2] = remote[2] = mappedWord;
      } else {
        matched = std::sscanf(line,
                              " %*u: %8X%8X%8X%8X:%4X %8X%8X%8X%8X:%4X %2X %*X:%*X %*X:%*X %*X %u",
                              &local[0], &local[1], &local[2], &local[3], &lport, &remote[0],
                              &remote[1], &remote[2], &remote[3], &rport, &state, &uid) == 12;
      }
      // The row wanted is the peer's own, so the ports look swapped. With a browser on port 50000
      // and this listener on 40000, it has local 50000 and remote 40000; the reverse row is our
      // end and would give our own user.
      if (!matched || lport != peerPort || rport != localPort) continue;
      if (local[0] != 0 || local[1] != 0 || local[2] != mappedWord || local[3] != peerWord) continue;
      if (remote[0] != 0 || remote[1] != 0 || remote[2] != mappedWord || remote[3] != localWord) {
        continue;
      }
      owner = static_cast<uid_t>(uid);
    }
    std::fclose(file);
    if (owner) return owner;
  }
  return std::nullopt;
}

// Fails closed: a peer without an IPv4 form, an unreadable table or a missing row all count as
// another user.
bool peerIsThisUser(const QTcpSocket* socket) {
  bool v4 = false;
  const quint32 address = socket->peerAddress().toIPv4Address(&v4);
  if (!v4) return false;
  const auto owner = loopbackPeerOwner(address, socket->peerPort(), socket->localPort());
  return owner && *owner == ::geteuid();
}

// Where a request head ends: its first empty line, whether lines end in CR LF or a bare LF.
struct HeadEnd {
  qsizetype at = -1;
  bool bareLineFeeds = false;
};

// Picks the earliest empty line. "A\r\n\r\n" also contains "\n\r\n" one byte later, at 2 against
// 1, so the CR LF form wins. "A\n\r\n" has no CR LF match and is reported at 1 as bare. Without an
// empty line the offset stays -1, meaning more bytes are needed.
HeadEnd findHeadEnd(const QByteArray& buffer) {
  const qsizetype crlf = buffer.indexOf("\r\n\r\n");
  qsizetype bare = buffer.indexOf("\n\n");
  const qsizetype mixed = buffer.indexOf("\n\r\n");
  if (mixed >= 0 && (bare < 0 || mixed < bare)) bare = mixed;
  if (crlf >= 0 && (bare < 0 || crlf < bare)) return {crlf, false};
  return {bare, bare >= 0};
}

}  // namespace

WindowsLoopbackCallback::WindowsLoopbackCallback(Limits limits, QString nonce, QString verifier)
    : limits_(limits), nonce_(std::move(nonce)), verifier_(std::move(verifier)) {}

std::unique_ptr<WindowsLoopbackCallback> WindowsLoopbackCallback::bind() { return bind(Limits{}); }

std::unique_ptr<WindowsLoopbackCallback> WindowsLoopbackCallback::bind(Limits limits) {
  // Two separate random tokens: the nonce becomes part of the public redirect path, while the
  // verifier stays in the object until the caller asks for it.
  std::unique_ptr<WindowsLoopbackCallback> receiver(
      new WindowsLoopbackCallback(limits, randomSignInToken(), randomSignInToken()));
  receiver->server_ = new QTcpServer(receiver.get());
  // Port 0 lets the system pick a free port. If listening fails, the unique_ptr destroys the
  // receiver together with its child server.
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

// Closes while the connection tables still exist, because drop needs them.
WindowsLoopbackCallback::~WindowsLoopbackCallback() { close(); }

// A server that has stopped listening reports port 0, so redirectUri must be read before close.
quint16 WindowsLoopbackCallback::port() const { return server_ ? server_->serverPort() : 0; }

QString WindowsLoopbackCallback::redirectUri() const {
  return QStringLiteral("http://127.0.0.1:") + QString::number(port()) +
         QStringLiteral("/auth/callback/") + nonce_;
}

QString WindowsLoopbackCallback::codeChallenge() const { return pkceChallengeS256(verifier_); }

void WindowsLoopbackCallback::arm(const QString& state) {
  // Arming works once; a second call throws even with the same state, so the value that returns
  // are compared with cannot change.
  if (armedState_ || state.isEmpty() || closed_) {
    throw StateError(QStringLiteral("Callback attempt cannot be armed."));
  }
  armedState_ = state;
}

// Replaces both listeners. It has to run before a return is reported, since a callback that finds
// no listener is lost and delivered_ still blocks a second one.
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
  // drop removes entries from connections_, so the loop walks a copy of the keys.
  const auto sockets = connections_.keys();
  for (QTcpSocket* socket : sockets) drop(socket);
}

void WindowsLoopbackCallback::accept() {
  while (server_ && server_->hasPendingConnections()) {
    QTcpSocket* socket = server_->nextPendingConnection();
    // Checked before the socket enters any table, so a refused peer uses up no connection slot and
    // evicts nobody.
    if (closed_ || !peerIsThisUser(socket)) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // Every held connection is still sending its head (answered ones leave at once): the
    // oldest makes room, so idle connections cannot keep the browser's return out.
    while (connections_.size() >= limits_.maxConnections && !acceptOrder_.isEmpty()) {
      drop(acceptOrder_.front());
    }
    // Reads do not restart this timer, so it limits the whole time for sending a head; a client
    // trickling bytes gains nothing. It is a child of the socket and goes with it.
    auto* idle = new QTimer(socket);
    idle->setSingleShot(true);
    idle->start(limits_.idleTimeout);
    connections_.insert(socket, idle);
    acceptOrder_.append(socket);
    connect(idle, &QTimer::timeout, this, [this, socket] { drop(socket); });
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
    // Bytes may have arrived before readyRead was connected, and no further signal is certain to
    // announce them.
    if (socket->bytesAvailable() > 0) readFrom(socket);
  }
}

// Clears the three tables together and cuts the socket's signals to this object, so that a later
// disconnect cannot come back into drop.
void WindowsLoopbackCallback::forget(QTcpSocket* socket) {
  connections_.remove(socket);
  buffers_.remove(socket);
  acceptOrder_.removeOne(socket);
  socket->disconnect(this);
}

void WindowsLoopbackCallback::drop(QTcpSocket* socket) {
  if (!connections_.contains(socket)) return;
  forget(socket);
  socket->abort();
  socket->deleteLater();
}

void WindowsLoopbackCallback::readFrom(QTcpSocket* socket) {
  if (!connections_.contains(socket)) return;
  QByteArray& buffer = buffers_[socket];
  // Reads at most one byte past the limit, enough to tell a full head from an oversized one. With
  // a limit of 16384 and 16000 bytes held, it asks for 385.
  buffer.append(socket->read(limits_.maxHeaderBytes + 1 - buffer.size()));
  const HeadEnd end = findHeadEnd(buffer);
  if (end.at < 0) {
    if (buffer.size() > limits_.maxHeaderBytes) answer(socket, false);
    return;
  }
  // Browsers end their lines with CR LF; anything else is answered at once, never held.
  if (end.bareLineFeeds) {
    answer(socket, false);
    return;
  }
  const QByteArray head = buffer.left(end.at);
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
  // Set before the answer goes out, so any later request already fails in validatedCallback.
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
  forget(socket);
  // The answer outlives the receiver: an attempt that ends on this very callback closes the
  // listener at once, and the page must still reach the browser.
  socket->setParent(nullptr);
  socket->write(reply);
  socket->flush();
  // forget has removed the receiver's handlers and the socket has no parent, so it must delete
  // itself. Connected before disconnectFromHost, which may finish the disconnect at once.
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

  // \A and \z bind the whole value; a "$" would also accept a trailing line feed.
  static const QRegularExpression codeForm(QStringLiteral("\\A[A-Za-z0-9]{72}\\z"));
  const auto codes = queryValues(*query, QStringLiteral("code"));
  const bool codeOk = codes.size() == 1 && codeForm.match(codes.front()).hasMatch();
  const auto cancels = queryValues(*query, QStringLiteral("cancelled"));
  const bool cancelOk = cancels.size() == 1 && cancels.front() == QLatin1String("1");

  if (closed_ || delivered_ || !armedState_) return std::nullopt;
  if (head->method != "GET") return std::nullopt;
  if (!socket->peerAddress().isLoopback()) return std::nullopt;
  // Demands one Host header with the literal address and port. A page that reaches this port
  // through another host name sends that name, and is refused.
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
  // The path must match the nonce exactly; the next test then refuses the bare path without a "?".
  if ((mark < 0 ? target : target.left(mark)) != path) return std::nullopt;
  if (!target.startsWith(path + "?")) return std::nullopt;
  if (target.size() > kMaxTargetLength) return std::nullopt;
  const auto states = queryValues(*query, QStringLiteral("state"));
  // "state" plus one other name: "state=s&code=c&cancelled=1" has three names and is refused.
  if (distinctQueryNames(*query) != 2 || states.size() != 1 ||
      !constantTimeEquals(states.front(), *armedState_)) {
    return std::nullopt;
  }
  // Builds a new address instead of passing the request on, so the state and nonce stay behind.
  // The code holds only letters and digits and needs no escaping.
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

// closed_ is tested again inside the timer because close can run between queueing and delivery.
// Using this object as context cancels the call if it is destroyed first.
void WindowsLoopbackCallback::emitError(std::exception_ptr error) {
  if (closed_) return;
  QTimer::singleShot(0, this, [this, error] {
    if (!closed_ && onError_) onError_(error);
  });
}

}  // namespace talvo
