/*
 * Receives links from later starts on a local socket, driven by the Qt event loop. Listening first
 * probes the path for a live instance, then replaces what is left there. Each admitted connection
 * gets its own buffer and timer, collects bytes until the announced length is there, and passes a
 * valid link to the handler, whose result becomes the answer byte. A malformed request is cut off
 * without an answer.
 */
#include "deep_links/deep_link_listener.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLocalSocket>
#include <QTimer>
#include <cerrno>
#include <cstring>

#include "deep_links/deep_link_handoff.h"

namespace deep_links {
namespace {

constexpr int kMaxOpenConnections = 8;
constexpr int kRequestTimeoutMs = 5000;
constexpr qsizetype kHeaderBytes = 8;

// Probes by connecting and sends nothing. The path must already fit sun_path, which listen()
// checks before calling, because the copy here is unbounded.
bool SomeoneListensAt(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // A full backlog (EAGAIN) still means someone is there.
  const bool alive =
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 || errno == EAGAIN;
  ::close(fd);
  return alive;
}

}  // namespace

DeepLinkListener::DeepLinkListener(LinkHandler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)) {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, &DeepLinkListener::onNewConnection);
}

DeepLinkListener::~DeepLinkListener() { server_.close(); }

bool DeepLinkListener::listen(const std::string& socketPath) {
  if (socketPath.size() >= sizeof(sockaddr_un::sun_path)) return false;
  // With access options the server binds elsewhere and renames the socket into place, which
  // would silently take the name from a live instance: only a dead one's socket is replaced.
  if (SomeoneListensAt(socketPath)) return false;
  const QString path = QString::fromStdString(socketPath);
  QLocalServer::removeServer(path);
  return server_.listen(path);
}

void DeepLinkListener::onNewConnection() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    if (open_connections_ >= kMaxOpenConnections ||
        !PeerIsCurrentUser(static_cast<int>(socket->socketDescriptor()))) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    ++open_connections_;
    // Tied to destruction so that time-out, abort and normal disconnect each give the slot back
    // exactly once. Refused sockets above never took one.
    connect(socket, &QObject::destroyed, this, [this] { --open_connections_; });
    // The timer covers the whole connection and is not restarted by incoming data, so a client
    // that trickles bytes is still cut off. As a child, it goes with its socket.
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, socket, [socket] {
      socket->abort();
      socket->deleteLater();
    });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    timer->start(kRequestTimeoutMs);

    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer] {
      const qsizetype limit = kHeaderBytes + static_cast<qsizetype>(kMaxLinkBytes);
      // Reads at most one byte past the 8200-byte limit: enough to notice an oversized request
      // below, while the buffer never exceeds 8201 bytes.
      buffer->append(socket->read(limit - buffer->size() + 1));
      if (buffer->size() < kHeaderBytes) return;
      uint32_t length = 0;
      for (int i = 3; i >= 0; --i) length = (length << 8) | static_cast<uint8_t>((*buffer)[4 + i]);
      // Surplus bytes are refused too: an announced length of 5 followed by 9 bytes makes 17, more
      // than 8 + 5.
      if (std::memcmp(buffer->constData(), kRequestMagic, 4) != 0 || length > kMaxLinkBytes ||
          buffer->size() > kHeaderBytes + static_cast<qsizetype>(length)) {
        socket->abort();
        socket->deleteLater();
        return;
      }
      if (buffer->size() < kHeaderBytes + static_cast<qsizetype>(length)) return;
      const std::string link(buffer->constData() + kHeaderBytes, length);
      const bool taken = IsDeepLink(link) && handler_ && handler_(link);
      const char answer = taken ? static_cast<char>(kAccepted) : 0;
      socket->write(&answer, 1);
      socket->flush();
      // Unlike abort(), this lets pending output go out before closing, so the answer byte isn't
      // dropped.
      socket->disconnectFromServer();
    });
  }
}

}  // namespace deep_links
