/*
 * Downloads a PDF into a partial file over its own socket and a small HTTP/1.1 reader, so that the
 * connection goes to the very addresses that passed the check. Each hop checks the URI, resolves
 * and checks its addresses, connects, sends one GET and reads the head, then the body. A redirect
 * starts the next hop with the same checks. One Exchange serves one reply, and its methods share a
 * buffer, so the head must be read and checked before the body. Every refusal or failure leaves as
 * an exception.
 */
#include "helper/pdf_download.h"

#include "config/https_configuration.h"
#include "helper/pdf_download_race.h"
#include "helper/pdf_errors.h"
#include "utils/background.h"
#include "utils/exceptions.h"

#include <QCoro/QCoroSignal>
#include <QFile>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QSslSocket>

#include <map>
#include <memory>

namespace talvo {
namespace {

// Counts requests, not redirects: six requests allow five redirects to be followed.
constexpr int kMaxHops = 6;
constexpr int kMaxAddresses = 4;
constexpr qsizetype kMaxHeadBytes = 64 * 1024;

[[noreturn]] void failFormat(const char* message) {
  throw FormatException(QString::fromUtf8(message));
}

[[noreturn]] void failSocket(const char* message) {
  throw PdfSocketException(QString::fromUtf8(message));
}

[[noreturn]] void failSocketText(const QString& message) {
  throw PdfSocketException(message);
}

// This lookup blocks its thread, which is why systemResolve runs it in the background. A failed
// lookup gives an empty list, and the address check then has to deal with that.
QList<QHostAddress> lookUp(QString host) {
  return QHostInfo::fromName(host).addresses();
}

QCoro::Task<QList<QHostAddress>> systemResolve(QString host) {
  co_return co_await runInBackground(lookUp, host);
}

struct Response {
  int status = 0;
  // A multimap keeps repeated fields, which lets checkHead count the lengths. Lookups must use
  // lower-case names.
  std::multimap<QByteArray, QByteArray> headers;  // names lower-cased

  std::optional<QByteArray> header(const char* name) const {
    const auto found = headers.find(QByteArray(name));
    return found == headers.end() ? std::nullopt : std::optional<QByteArray>(found->second);
  }
};

// Reads an HTTP/1.1 reply from one connected socket.
class Exchange {
 public:
  // Data, a closed connection and an error all fire the same race, so a waiting more() wakes for
  // whichever comes first. The socket is not owned and must outlive this object.
  Exchange(QSslSocket* socket, std::chrono::milliseconds timeout)
      : socket_(socket), timeout_(timeout) {
    QObject::connect(socket_, &QIODevice::readyRead, &race_, &PdfSignalRace::fire);
    QObject::connect(socket_, &QAbstractSocket::disconnected, &race_, &PdfSignalRace::fire);
    QObject::connect(socket_, &QAbstractSocket::errorOccurred, &race_, &PdfSignalRace::fire);
  }

  // Appends what arrives; false at the end of the stream.
  QCoro::Task<bool> more() {
    // Bytes that already arrived are taken without waiting, since no further signal may come for
    // them. The timeout covers one wait, not the whole transfer.
    if (socket_->bytesAvailable() == 0) {
      if (socket_->state() != QAbstractSocket::ConnectedState) {
        co_return false;
      }
      race_.arm();
      const auto fired = co_await qCoro(&race_, &PdfSignalRace::done, timeout_);
      if (!fired) {
        failSocket("PDF download timed out.");
      }
    }
    const QByteArray data = socket_->readAll();
    buffer_.append(data);
    // Bytes left over from a closed connection still count as progress. An empty read on an open
    // one also gives true, so the callers simply ask again.
    co_return !data.isEmpty() || socket_->state() == QAbstractSocket::ConnectedState;
  }

  // Returns the text up to the line break and leaves the rest buffered. From "HTTP/1.1 200
  // OK\r\nHo" it returns "HTTP/1.1 200 OK" and keeps "Ho" for the next read.
  QCoro::Task<QByteArray> line() {
    for (;;) {
      const qsizetype end = buffer_.indexOf("\r\n");
      if (end >= 0) {
        QByteArray text = buffer_.left(end);
        buffer_.remove(0, end + 2);
        co_return text;
      }
      // Without this bound, a peer that never sends a line break could grow the buffer without
      // end.
      if (buffer_.size() > kMaxHeadBytes || !(co_await more())) {
        failFormat("PDF download response is malformed.");
      }
    }
  }

  QCoro::Task<Response> head() {
    Response response;
    const QByteArray status = co_await line();
    const QList<QByteArray> parts = status.split(' ');
    bool ok = false;
    if (parts.size() >= 2 && parts[0].startsWith("HTTP/1.")) {
      response.status = parts[1].toInt(&ok);
    }
    if (!ok) {
      failFormat("PDF download response is malformed.");
    }
    qsizetype total = status.size();
    for (;;) {
      const QByteArray field = co_await line();
      total += field.size();
      if (field.isEmpty()) {
        break;
      }
      const qsizetype colon = field.indexOf(':');
      // A position of 0 means an empty name and -1 means no colon; both are refused. The total
      // covers the status line and all fields, so many short lines are limited as well as one long
      // line.
      if (colon <= 0 || total > kMaxHeadBytes) {
        failFormat("PDF download response is malformed.");
      }
      response.headers.emplace(field.left(colon).trimmed().toLower(),
                               field.mid(colon + 1).trimmed());
    }
    co_return response;
  }

  // Hands the body to `sink` chunk by chunk, never more than the limit in total.
  QCoro::Task<void> body(const Response& response, std::function<void(QByteArrayView)> sink) {
    qint64 total = 0;
    // Counts before passing on, so the chunk that would cross the limit never reaches the sink.
    // The captured total lives in the coroutine frame and keeps its value across the awaits.
    const std::function<void(QByteArrayView)> deliver = [&total, &sink](QByteArrayView chunk) {
      total += chunk.size();
      if (total > kPdfMaxBytes) {
        failFormat("PDF download exceeds the size limit.");
      }
      sink(chunk);
    };
    const auto encoding = response.header("transfer-encoding");
    // Chunked framing is looked at first, so a content length sent along with it is not used to
    // measure the body.
    if (encoding && encoding->toLower().contains("chunked")) {
      for (;;) {
        const QByteArray sizeLine = co_await line();
        bool ok = false;
        // The size is hexadecimal and may carry an extension after a semicolon: "1A;x=1" means 26
        // bytes.
        const qint64 size = sizeLine.split(';').first().trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0) {
          failFormat("PDF download response is malformed.");
        }
        if (size == 0) {
          // After the zero-sized chunk, trailer fields may follow up to an empty line; they are
          // read and dropped.
          while (!(co_await line()).isEmpty()) {
          }
          co_return;
        }
        if (total + size > kPdfMaxBytes) {
          failFormat("PDF download exceeds the size limit.");
        }
        co_await pass(size, deliver);
        // Each chunk's data ends with a line break. If the size said 4 but "abcdef" came, "ef"
        // would be left here and the reply is refused.
        if (!(co_await line()).isEmpty()) {
          failFormat("PDF download response is malformed.");
        }
      }
    }
    const auto length = response.header("content-length");
    if (length) {
      // The number is converted without a test because checkHead has already refused a length that
      // is malformed, negative or too large. Calling body without that check first would lose this
      // guarantee.
      co_await pass(length->toLongLong(), deliver);
      co_return;
    }
    // With neither framing nor length, the body runs until the connection closes. The first round
    // delivers what arrived together with the head.
    for (;;) {
      if (!buffer_.isEmpty()) {
        deliver(buffer_);
        buffer_.clear();
      }
      if (!(co_await more())) {
        co_return;
      }
    }
  }

 private:
  // Hands exactly `left` more body bytes to `deliver`.
  QCoro::Task<void> pass(qint64 left, const std::function<void(QByteArrayView)>& deliver) {
    while (left > 0) {
      if (buffer_.isEmpty() && !(co_await more())) {
        failFormat("PDF download ended early.");
      }
      // Takes no more than is still due: with 10 bytes left and 16 buffered, 10 are delivered and
      // 6 stay for the next line.
      const qsizetype take = qsizetype(std::min<qint64>(left, buffer_.size()));
      // The view points into the buffer, so the receiver must be done with it before the removal
      // below.
      deliver(QByteArrayView(buffer_).first(take));
      buffer_.remove(0, take);
      left -= take;
    }
  }

  QSslSocket* socket_;
  std::chrono::milliseconds timeout_;
  PdfSignalRace race_;
  QByteArray buffer_;
};

// Checks the head before any body is read: a repeated or oversized length, a status the
// download does not take.
void checkHead(const Response& response) {
  if (response.headers.count(QByteArray("content-length")) > 1) {
    failFormat("PDF download response repeats its length.");
  }
  if (response.status < 200 || response.status > 399) {
    throw FormatException(QStringLiteral("PDF download failed with status %1.")
                              .arg(response.status));
  }
  // These two statuses carry no body by definition, so they could never yield a PDF or a redirect.
  if (response.status == 204 || response.status == 304) {
    failFormat("PDF download response was empty.");
  }
  const auto length = response.header("content-length");
  if (length) {
    bool ok = false;
    const qint64 value = length->toLongLong(&ok);
    if (!ok || value < 0) {
      failFormat("PDF download response is malformed.");
    }
    if (value > kPdfMaxBytes) {
      failFormat("PDF download exceeds the size limit.");
    }
  }
}

QByteArray requestFor(const QUrl& uri) {
  QByteArray target = uri.path(QUrl::FullyEncoded).toUtf8();
  // A request target may not be empty, so a URI with only a host asks for the root.
  if (target.isEmpty()) {
    target = "/";
  }
  if (uri.hasQuery()) {
    target += '?' + uri.query(QUrl::FullyEncoded).toUtf8();
  }
  QByteArray host = uri.host(QUrl::FullyEncoded).toUtf8();
  // A colon in the host can only be an IPv6 literal, which needs brackets to keep it apart from
  // the port: "::1" with port 8443 becomes "[::1]:8443".
  if (host.contains(':')) {
    host = '[' + host + ']';
  }
  if (uri.port() != -1) {
    host += ':' + QByteArray::number(uri.port());
  }
  // The body is stored as it comes, with no decompression, so the server is asked for the identity
  // encoding. Closing the connection afterwards also marks the end of a body without a length.
  return "GET " + target + " HTTP/1.1\r\nHost: " + host +
         "\r\nAccept: application/pdf\r\nAccept-Encoding: identity\r\nConnection: close\r\n\r\n";
}

QUrl redirectTarget(const QUrl& current, const Response& response) {
  const auto location = response.header("location");
  if (!location || location->trimmed().isEmpty()) {
    failFormat("PDF download redirect is invalid.");
  }
  // A relative location is resolved against the current URI: "b.pdf" from "/files/a.pdf" leads to
  // "/files/b.pdf". Whether the target is allowed is left to download, which checks it next.
  const QUrl next = current.resolved(QUrl(QString::fromUtf8(location->trimmed())));
  if (!next.isValid()) {
    failFormat("PDF download redirect is invalid.");
  }
  return next;
}

void openPartial(QFile& file) {
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    throw PdfFileSystemException(QStringLiteral("PDF download could not be written."));
  }
}

void writeChunk(QFile& file, QByteArrayView chunk) {
  // A short write counts as a failure, since the file would otherwise miss bytes in the middle.
  if (file.write(chunk.data(), chunk.size()) != chunk.size()) {
    throw PdfFileSystemException(QStringLiteral("PDF download could not be written."));
  }
}

void removePartial(const QString& path) {
  if (QFile::exists(path)) {
    QFile::remove(path);
  }
}

}  // namespace

PdfDownloader::PdfDownloader(PdfDownloadSettings settings) : settings_(std::move(settings)) {
  // The defaults fill only what the caller left empty, so either step can be replaced on its own.
  if (!settings_.resolve) {
    settings_.resolve = systemResolve;
  }
  if (!settings_.validateAddresses) {
    settings_.validateAddresses = validatePdfRemoteAddresses;
  }
}

QCoro::Task<QList<QHostAddress>> PdfDownloader::resolveAddresses(QUrl uri) {
  const QString host = uri.host();
  QList<QHostAddress> addresses;
  QHostAddress literal;
  // A literal address needs no lookup but still goes through the same check as resolved ones.
  if (literal.setAddress(host)) {
    addresses.append(literal);
  } else {
    addresses = co_await settings_.resolve(host);
  }
  // Nothing is read back from the check, so it can refuse a list only by throwing.
  settings_.validateAddresses(addresses);
  co_return addresses;
}

namespace {

// Connects to the checked addresses in turn, TLS verified against the URI's host.
QCoro::Task<std::unique_ptr<QSslSocket>> connectPinned(QList<QHostAddress> addresses, QUrl uri,
                                                       QSslConfiguration tls,
                                                       std::chrono::milliseconds timeout) {
  const bool https = uri.scheme().toLower() == QLatin1String("https");
  const quint16 port = quint16(uri.port(https ? 443 : 80));
  std::optional<QString> lastError;
  for (int i = 0; i < addresses.size() && i < kMaxAddresses; ++i) {
    auto socket = std::make_unique<QSslSocket>();
    // A proxy would make the final connection itself, and the checked address would no longer
    // decide where it goes.
    socket->setProxy(QNetworkProxy::NoProxy);
    socket->setSslConfiguration(tls);
    PdfSignalRace race;
    QObject::connect(socket.get(), &QAbstractSocket::errorOccurred, &race, &PdfSignalRace::fire);
    // For https, ready means the TLS handshake is over, not just that the TCP connection stands;
    // otherwise the request could be written too early.
    QObject::connect(socket.get(), https ? &QSslSocket::encrypted : &QAbstractSocket::connected,
                     &race, &PdfSignalRace::fire);
    race.arm();
    if (https) {
      // Connects to the address but names the URI's host for certificate verification, which would
      // otherwise be made against the bare address.
      socket->connectToHostEncrypted(addresses[i].toString(), port, uri.host());
    } else {
      socket->connectToHost(addresses[i], port);
    }
    const auto fired = co_await qCoro(&race, &PdfSignalRace::done, timeout);
    // The race also fires on an error, so the socket's own state decides whether the connection
    // can be used.
    const bool ready = https ? socket->isEncrypted()
                             : socket->state() == QAbstractSocket::ConnectedState;
    if (fired && ready) {
      co_return std::move(socket);
    }
    // A failed address only leads on to the next one; if all fail, the caller sees the message of
    // the last.
    lastError = fired ? socket->errorString() : QStringLiteral("PDF connection timed out.");
    socket->abort();
  }
  if (lastError) {
    failSocketText(*lastError);
  }
  failSocket("PDF connection failed.");
}

}  // namespace

QCoro::Task<QUrl> PdfDownloader::download(QUrl uri, QString partialPath) {
  const QSslConfiguration tls = settings_.tls ? *settings_.tls : buildHttpsConfiguration();
  QUrl current = uri;
  for (int hop = 0; hop < kMaxHops; ++hop) {
    validatePdfRemoteUri(current);
    co_await resolveAddresses(current);
    // The connection checks and resolves again, so it goes exactly where the check allowed.
    validatePdfRemoteUri(current);
    const QList<QHostAddress> addresses = co_await resolveAddresses(current);
    std::unique_ptr<QSslSocket> socket =
        co_await connectPinned(addresses, current, tls, settings_.connectTimeout);
    // The bytes are queued here and go out while the coroutine waits for the reply.
    socket->write(requestFor(current));
    Exchange exchange(socket.get(), settings_.receiveTimeout);
    const Response response = co_await exchange.head();
    checkHead(response);
    if (response.status < 300) {
      QFile file(partialPath);
      // Opened only once a final reply has passed its checks, so a refused or redirected reply
      // writes nothing to the file.
      openPartial(file);
      co_await exchange.body(response, [&file](QByteArrayView chunk) { writeChunk(file, chunk); });
      // File writes are buffered, so a full disk may show up only here, after every writeChunk
      // succeeded.
      if (!file.flush()) {
        throw PdfFileSystemException(QStringLiteral("PDF download could not be written."));
      }
      file.close();
      validatePdfRemoteUri(current);
      // Gives the address that really delivered the file, which differs from the requested one
      // after a redirect.
      co_return current;
    }
    // The redirect's body is read and dropped, still under the framing checks and the size limit.
    co_await exchange.body(response, [](QByteArrayView) {});
    removePartial(partialPath);
    if (hop == kMaxHops - 1) {
      failFormat("PDF download redirected too many times.");
    }
    current = redirectTarget(current, response);
    validatePdfRemoteUri(current);
  }
  failFormat("PDF download redirected too many times.");
}

}  // namespace talvo
