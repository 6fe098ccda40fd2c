#include "config/https_configuration.h"
#include "fake_backend/fake_backend.h"
#include "helper/pdf_download.h"
#include "helper/pdf_errors.h"
#include "testing/qt_test_support.h"
#include "utils/exceptions.h"

#include <QFile>
#include <QNetworkProxy>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace talvo {
namespace {

using testing::runTask;

QByteArray fileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray pdfOfSize(qint64 size) {
  QByteArray bytes(size, 'x');
  bytes.replace(0, 5, "%PDF-");
  return bytes;
}

QByteArray chunked(const QByteArray& body) {
  QByteArray out;
  constexpr qsizetype piece = 1 << 20;
  for (qsizetype at = 0; at < body.size(); at += piece) {
    const QByteArray part = body.mid(at, piece);
    out += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
  }
  return out + "0\r\n\r\n";
}

QByteArray reply(const QByteArray& status, const QByteArray& headers, const QByteArray& body) {
  return "HTTP/1.1 " + status + "\r\n" + headers + "Connection: close\r\n\r\n" + body;
}

// A raw HTTPS server on 127.0.0.1 with the build's test certificate, answering each path with
// scripted bytes, so lengths, chunking and repeated headers are exactly what a test wants.
class ScriptedTlsServer {
 public:
  ScriptedTlsServer() {
    const QString dir = QFileInfo(QString::fromStdString(fake_backend::FakeBackend::testCaFile()))
                            .absolutePath();
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(fileBytes(dir + QStringLiteral("/server.pem"))));
    tls.setPrivateKey(QSslKey(fileBytes(dir + QStringLiteral("/server.key")), QSsl::Ec));
    if (tls.privateKey().isNull()) {
      tls.setPrivateKey(QSslKey(fileBytes(dir + QStringLiteral("/server.key")), QSsl::Rsa));
    }
    server_.setSslConfiguration(tls);
    QObject::connect(&server_, &QSslServer::pendingConnectionAvailable, [this] { accept(); });
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
  }

  quint16 port() const { return server_.serverPort(); }
  std::map<QByteArray, std::function<QByteArray()>> routes;
  QList<QByteArray> requests;

 private:
  void accept() {
    while (auto* socket = server_.nextPendingConnection()) {
      auto* buffer = new QByteArray;
      QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
        buffer->append(socket->readAll());
        if (!buffer->contains("\r\n\r\n")) {
          return;
        }
        requests.append(*buffer);
        const QByteArray path = buffer->split(' ').value(1);
        buffer->clear();
        const auto found = routes.find(path);
        socket->setProperty("reply", found == routes.end()
                                         ? reply("404 Not Found", "Content-Length: 0\r\n", {})
                                         : found->second());
        feed(socket);
      });
      // A reply of 100 MiB handed over whole is encrypted in one turn of the event loop that
      // the client shares; on a busy machine that turn outlasts the client's receive timeout.
      // Pieces keep both ends moving, as a real server's would.
      QObject::connect(socket, &QSslSocket::bytesWritten, socket, [socket] { feed(socket); });
      QObject::connect(socket, &QSslSocket::disconnected, socket, [socket, buffer] {
        delete buffer;
        socket->deleteLater();
      });
    }
  }

  static void feed(QTcpSocket* socket) {
    constexpr qsizetype kPiece = qsizetype(1) << 20;
    if (!socket->property("reply").isValid() || socket->property("closing").toBool() ||
        socket->bytesToWrite() > kPiece) {
      return;
    }
    const QByteArray body = socket->property("reply").toByteArray();
    const qsizetype sent = socket->property("sent").toLongLong();
    if (sent < body.size()) {
      const qsizetype size = std::min(kPiece, body.size() - sent);
      socket->write(body.constData() + sent, size);
      socket->setProperty("sent", qlonglong(sent + size));
      return;
    }
    socket->setProperty("closing", true);
    socket->disconnectFromHost();
  }

  QSslServer server_;
};

const QHostAddress kLoopback(QStringLiteral("127.0.0.1"));

class DownloadTest : public ::testing::Test {
 protected:
  DownloadTest() {
    testing::ensureApp();
    server = std::make_unique<ScriptedTlsServer>();
    const QByteArray pdf = pdfOfSize(64);
    server->routes["/book.pdf"] = [pdf] {
      return reply("200 OK", "Content-Length: " + QByteArray::number(pdf.size()) + "\r\n", pdf);
    };
    server->routes["/chunked.pdf"] = [pdf] {
      return reply("200 OK", "Transfer-Encoding: chunked\r\n", chunked(pdf));
    };
    for (int n = 1; n <= 6; ++n) {
      const QByteArray next = n == 1 ? QByteArray("/book.pdf") : "/hops/" + QByteArray::number(n - 1);
      server->routes["/hops/" + QByteArray::number(n)] = [next] {
        return reply("302 Found", "Location: " + next + "\r\nContent-Length: 4\r\n", "gone");
      };
    }
    server->routes["/to-http"] = [] {
      return reply("301 Moved", "Location: http://files.talvo.test/book.pdf\r\n", {});
    };
    server->routes["/to-private"] = [] {
      return reply("307 Temporary", "Location: https://10.0.0.8/book.pdf\r\n", {});
    };
    server->routes["/no-location"] = [] { return reply("302 Found", "Location:  \r\n", {}); };
    server->routes["/double-length"] = [pdf] {
      return reply("200 OK", "Content-Length: 64\r\nContent-Length: 64\r\n", pdf);
    };
    server->routes["/missing"] = [] { return reply("404 Not Found", "Content-Length: 0\r\n", {}); };
  }

  PdfDownloader downloader(std::function<QList<QHostAddress>(QString)> resolve = {}) {
    PdfDownloadSettings settings;
    if (!resolve) {
      resolve = [](const QString&) { return QList<QHostAddress>{kLoopback}; };
    }
    settings.resolve = [resolve, this](QString host) -> QCoro::Task<QList<QHostAddress>> {
      lookups.append(host);
      return [](QList<QHostAddress> answer) -> QCoro::Task<QList<QHostAddress>> {
        co_return answer;
      }(resolve(host));
    };
    // The scripted server lives on loopback: let exactly that address through, every other
    // one goes through the real rule.
    settings.validateAddresses = [](const QList<QHostAddress>& addresses) {
      QList<QHostAddress> others;
      for (const auto& address : addresses) {
        if (address.isLoopback()) {
          continue;
        }
        others.append(address);
      }
      if (addresses.isEmpty() || !others.isEmpty()) {
        validatePdfRemoteAddresses(addresses.isEmpty() ? addresses : others);
      }
    };
    settings.tls = httpsConfigurationWith(
        QString::fromStdString(fake_backend::FakeBackend::testCaFile()));
    settings.connectTimeout = std::chrono::seconds(5);
    settings.receiveTimeout = std::chrono::seconds(10);
    return PdfDownloader(settings);
  }

  QUrl url(const QString& path, const QString& host = QStringLiteral("files.talvo.test")) const {
    return QUrl(QStringLiteral("https://%1:%2%3").arg(host).arg(server->port()).arg(path));
  }

  // The error message of a download, or "" when it succeeded.
  QString failure(PdfDownloader loader, const QUrl& uri) {
    try {
      finalUri = runTask(loader.download(uri, partial()));
      return {};
    } catch (const Exception& error) {
      return error.message();
    }
  }

  QString partial() const { return dir.filePath(QStringLiteral("copy.pdf.partial")); }

  QTemporaryDir dir;
  std::unique_ptr<ScriptedTlsServer> server;
  QStringList lookups;
  QUrl finalUri;
};

TEST_F(DownloadTest, StreamsLengthAndChunkedBodiesOverVerifiedTls) {
  for (const char* path : {"/book.pdf", "/chunked.pdf"}) {
    EXPECT_EQ(failure(downloader(), url(QString::fromUtf8(path))), QString()) << path;
    EXPECT_EQ(fileBytes(partial()), pdfOfSize(64)) << path;
    EXPECT_EQ(finalUri, url(QString::fromUtf8(path)));
  }
  EXPECT_TRUE(server->requests.last().contains("Host: files.talvo.test:"));
  // The certificate names files.talvo.test, not this host, although the address is the same.
  EXPECT_NE(failure(downloader(), url(QStringLiteral("/book.pdf"), QStringLiteral("other.talvo.test"))),
            QString());
}

TEST_F(DownloadTest, FollowsFiveRedirectsAndRefusesTheSixthAndUncheckedHops) {
  EXPECT_EQ(failure(downloader(), url(QStringLiteral("/hops/5"))), QString());
  EXPECT_EQ(finalUri, url(QStringLiteral("/book.pdf")));
  EXPECT_EQ(fileBytes(partial()), pdfOfSize(64));
  const struct {
    const char* path;
    const char* message;
  } cases[] = {
      {"/hops/6", "PDF download redirected too many times."},
      {"/to-http", "PDF remote sources must use HTTPS."},
      {"/to-private", "PDF remote host is not allowed."},
      {"/no-location", "PDF download redirect is invalid."},
      {"/double-length", "PDF download response repeats its length."},
      {"/missing", "PDF download failed with status 404."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure(downloader(), url(QString::fromUtf8(c.path))), QString::fromUtf8(c.message))
        << c.path;
  }
}

TEST_F(DownloadTest, RefusesNamesWithAnyDisallowedAddressAndTriesAtMostFour) {
  const auto mixed = [](const QString&) {
    return QList<QHostAddress>{QHostAddress(QStringLiteral("93.184.216.34")),
                               QHostAddress(QStringLiteral("10.0.0.1"))};
  };
  EXPECT_EQ(failure(downloader(mixed), url(QStringLiteral("/book.pdf"))),
            QStringLiteral("PDF remote host resolved to a disallowed address."));
  EXPECT_EQ(server->requests.size(), 0);

  // 127.0.0.2 and up refuse connections: only 127.0.0.1 runs the server.
  const auto list = [](std::initializer_list<const char*> texts) {
    QList<QHostAddress> out;
    for (const char* text : texts) {
      out.append(QHostAddress(QString::fromUtf8(text)));
    }
    return out;
  };
  const QList<QHostAddress> third = list({"127.0.0.2", "127.0.0.3", "127.0.0.1"});
  EXPECT_EQ(failure(downloader([third](const QString&) { return third; }),
                    url(QStringLiteral("/book.pdf"))),
            QString());
  const QList<QHostAddress> fifth =
      list({"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.1"});
  EXPECT_NE(failure(downloader([fifth](const QString&) { return fifth; }),
                    url(QStringLiteral("/book.pdf"))),
            QString());
  EXPECT_EQ(server->requests.size(), 1);
}

TEST_F(DownloadTest, NeverUsesAConfiguredProxy) {
  qputenv("https_proxy", "http://127.0.0.1:9");
  qputenv("HTTPS_PROXY", "http://127.0.0.1:9");
  QNetworkProxy::setApplicationProxy(
      QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 9));
  QNetworkProxyFactory::setUseSystemConfiguration(true);
  const QString result = failure(downloader(), url(QStringLiteral("/book.pdf")));
  QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
  QNetworkProxyFactory::setUseSystemConfiguration(false);
  qunsetenv("https_proxy");
  qunsetenv("HTTPS_PROXY");
  EXPECT_EQ(result, QString());
  EXPECT_EQ(server->requests.size(), 1);
}

TEST_F(DownloadTest, AcceptsExactlyTheSizeLimitWithOrWithoutALength) {
  const QByteArray exact = pdfOfSize(kPdfMaxBytes);
  const QByteArray over = pdfOfSize(kPdfMaxBytes + 1);
  // Each reply of 100 MiB is made here, not when its request comes: the server shares the
  // client's thread, and copying that much there (slow when the machine writes back a lot)
  // held the client past its receive timeout ("PDF download timed out.").
  const auto answer = [](QByteArray bytes) { return [bytes] { return bytes; }; };
  const auto sized = [&](const QByteArray& body) {
    return answer(reply("200 OK", "Content-Length: " + QByteArray::number(body.size()) + "\r\n", body));
  };
  const auto unsized = [&](const QByteArray& body) { return answer(reply("200 OK", {}, body)); };
  const auto chunks = [&](const QByteArray& body) {
    return answer(reply("200 OK", "Transfer-Encoding: chunked\r\n", chunked(body)));
  };
  server->routes["/exact-length"] = sized(exact);
  server->routes["/exact-close"] = unsized(exact);
  server->routes["/over-length"] = sized(over);
  server->routes["/over-close"] = unsized(over);
  server->routes["/over-chunked"] = chunks(over);
  server->routes["/over-redirect"] = [] {
    return reply("302 Found", "Location: /book.pdf\r\nContent-Length: 104857601\r\n", {});
  };
  for (const char* path : {"/exact-length", "/exact-close"}) {
    EXPECT_EQ(failure(downloader(), url(QString::fromUtf8(path))), QString()) << path;
    EXPECT_EQ(QFileInfo(partial()).size(), kPdfMaxBytes) << path;
  }
  for (const char* path : {"/over-length", "/over-close", "/over-chunked", "/over-redirect"}) {
    EXPECT_EQ(failure(downloader(), url(QString::fromUtf8(path))),
              QStringLiteral("PDF download exceeds the size limit."))
        << path;
  }
}

}  // namespace
}  // namespace talvo
