#include "helper/pdf_remote_policy.h"
#include "utils/exceptions.h"

#include <gtest/gtest.h>

namespace talvo {
namespace {

QString uriFailure(const char* text) {
  try {
    validatePdfRemoteUri(QUrl(QString::fromUtf8(text)));
    return {};
  } catch (const FormatException& error) {
    return error.message();
  }
}

TEST(PdfRemoteUri, RefusesEverythingButHttpsToAPublicHost) {
  const QString https = QStringLiteral("PDF remote sources must use HTTPS.");
  const QString credentials = QStringLiteral("PDF remote sources must not contain credentials.");
  const QString host = QStringLiteral("PDF remote host is not allowed.");
  const struct {
    const char* uri;
    QString failure;
  } cases[] = {
      {"https://files.example.org/book.pdf", {}},
      {"HTTPS://Files.Example.org:8443/book.pdf?x=1", {}},
      {"https://files.example.org./book.pdf", {}},
      {"https://[2606:4700::1111]/a.pdf", {}},
      {"https://8.8.8.8/a.pdf", {}},
      {"https://1a.example/a.pdf", {}},
      {"http://files.example.org/book.pdf", https},
      {"ftp://files.example.org/book.pdf", https},
      {"https:book.pdf", https},
      {"/book.pdf", https},
      {"https://user:secret@files.example.org/book.pdf", credentials},
      {"https://user@files.example.org/book.pdf", credentials},
      {"https://127.0.0.1/a.pdf", host},
      {"https://10.1.2.3/a.pdf", host},
      {"https://[::1]/a.pdf", host},
      {"https://[::ffff:8.8.8.8]/a.pdf", host},
      {"https://[fe80::1%25eth0]/a.pdf", host},
      {"https://0x7f.0x0.0x0.0x1/a.pdf", host},
      {"https://0x7f000001/a.pdf", host},
      {"https://2130706433/a.pdf", host},
      {"https://0x0a.1/a.pdf", host},
      {"https://localhost/a.pdf", host},
      {"https://LOCALHOST./a.pdf", host},
      {"https://files.localhost/a.pdf", host},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(uriFailure(c.uri), c.failure) << c.uri;
  }
}

TEST(PdfRemoteAddress, ClassifiesEveryRefusedRangeAtItsEdges) {
  const struct {
    const char* address;
    bool routable;
  } cases[] = {
      {"0.0.0.0", false}, {"0.255.255.255", false}, {"1.0.0.0", true},
      {"9.255.255.255", true}, {"10.0.0.0", false}, {"10.255.255.255", false},
      {"11.0.0.0", true}, {"126.255.255.255", true}, {"127.0.0.1", false},
      {"127.255.255.255", false}, {"128.0.0.0", true}, {"100.63.255.255", true},
      {"100.64.0.0", false}, {"100.127.255.255", false}, {"100.128.0.0", true},
      {"169.253.255.255", true}, {"169.254.0.0", false}, {"169.254.255.255", false},
      {"169.255.0.0", true}, {"172.15.255.255", true}, {"172.16.0.0", false},
      {"172.31.255.255", false}, {"172.32.0.0", true}, {"191.255.255.255", true},
      {"192.0.0.0", false}, {"192.0.0.255", false}, {"192.0.1.0", true},
      {"192.0.2.0", false}, {"192.0.2.255", false}, {"192.0.3.0", true},
      {"192.88.98.255", true}, {"192.88.99.0", false}, {"192.88.99.255", false},
      {"192.88.100.0", true}, {"192.167.255.255", true}, {"192.168.0.0", false},
      {"192.168.255.255", false}, {"192.169.0.0", true}, {"198.17.255.255", true},
      {"198.18.0.0", false}, {"198.19.255.255", false}, {"198.20.0.0", true},
      {"198.51.99.255", true}, {"198.51.100.0", false}, {"198.51.100.255", false},
      {"198.51.101.0", true}, {"203.0.112.255", true}, {"203.0.113.0", false},
      {"203.0.113.255", false}, {"203.0.114.0", true}, {"223.255.255.255", true},
      {"224.0.0.0", false}, {"239.255.255.255", false}, {"255.255.255.255", false},
      {"::", false}, {"::1", false}, {"::ffff:8.8.8.8", false}, {"::ffff:10.0.0.1", false},
      {"fc00::1", false}, {"fd12::1", false}, {"fe80::1", false}, {"ff02::1", false},
      {"1fff:ffff::1", false}, {"2000::", true}, {"3ffe:ffff::1", true},
      {"3fff::1", false}, {"3fff:ffff::1", false}, {"4000::1", false},
      {"2001::1", false}, {"2001:0:ffff::1", false}, {"2001:1::1", true},
      {"2001:2::1", false}, {"2001:3::1", true}, {"2001:db8::1", false},
      {"2001:db9::1", true}, {"2001:f::1", true}, {"2001:10::1", false},
      {"2001:1f:ffff::1", false}, {"2001:20::1", false}, {"2001:2f::1", false},
      {"2001:30::1", true}, {"2002::1", false}, {"2002:ffff::1", false},
      {"2003::1", true}, {"2606:4700::1111", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isGloballyRoutablePdfAddress(QHostAddress(QString::fromUtf8(c.address))),
              c.routable)
        << c.address;
  }
  EXPECT_FALSE(isGloballyRoutablePdfAddress(QHostAddress()));
}

TEST(PdfRemoteAddress, OnePrivateAnswerOrNoAnswerRefusesTheName) {
  const QString refused = QStringLiteral("PDF remote host resolved to a disallowed address.");
  const QHostAddress publicAddress(QStringLiteral("93.184.216.34"));
  const QHostAddress privateAddress(QStringLiteral("192.168.1.7"));
  EXPECT_NO_THROW(validatePdfRemoteAddresses({publicAddress}));
  for (const QList<QHostAddress>& answer :
       {QList<QHostAddress>{}, QList<QHostAddress>{publicAddress, privateAddress},
        QList<QHostAddress>{privateAddress, publicAddress}}) {
    try {
      validatePdfRemoteAddresses(answer);
      ADD_FAILURE() << "accepted " << answer.size() << " addresses";
    } catch (const FormatException& error) {
      EXPECT_EQ(error.message(), refused);
    }
  }
}

}  // namespace
}  // namespace talvo
