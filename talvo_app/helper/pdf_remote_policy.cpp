/*
 * Decides which remote PDF addresses may be contacted, in two stages. The URI is checked as
 * written, which settles hosts that are address literals; a host name can be judged only later, by
 * the list of addresses it resolves to. Both stages rest on the same range tests for IPv4 and IPv6
 * and report a refusal by throwing a FormatException. Nothing is looked up or stored here.
 */
#include "helper/pdf_remote_policy.h"

#include "utils/exceptions.h"

#include <QRegularExpression>

#include <optional>

namespace talvo {
namespace {

bool isRefusedIpv4(quint32 value) {
  const int a = int(value >> 24);
  const int b = int((value >> 16) & 0xff);
  const int c = int((value >> 8) & 0xff);
  return a == 0 || a == 10 || a == 127 || (a == 100 && b >= 64 && b <= 127) ||
         (a == 169 && b == 254) || (a == 172 && b >= 16 && b <= 31) ||
         (a == 192 && b == 0 && c == 0) || (a == 192 && b == 0 && c == 2) ||
         (a == 192 && b == 88 && c == 99) || (a == 192 && b == 168) ||
         (a == 198 && (b == 18 || b == 19)) || (a == 198 && b == 51 && c == 100) ||
         (a == 203 && b == 0 && c == 113) || a >= 224;
}

bool isRefusedIpv6(const Q_IPV6ADDR& bytes) {
  bool mapped = true;
  for (int i = 0; i < 10; ++i) {
    mapped = mapped && bytes[i] == 0;
  }
  if (mapped && bytes[10] == 0xff && bytes[11] == 0xff) {
    return true;
  }
  // Only addresses whose top three bits are 001 (2000::/3) go on, which already refuses ::1,
  // fe80:: and ff00::. The tests below carve exceptions out of that block.
  if ((bytes[0] & 0xe0) != 0x20) {
    return true;
  }
  const int first16 = (bytes[0] << 8) | bytes[1];
  const int second16 = (bytes[2] << 8) | bytes[3];
  if (first16 == 0x2001) {
    if (second16 == 0x0000 || second16 == 0x0002 || second16 == 0x0db8) {
      return true;
    }
    // The mask ignores the last four bits, so 0x0010 to 0x001f and 0x0020 to 0x002f are refused,
    // such as 2001:2f::1.
    if ((second16 & 0xfff0) == 0x0010 || (second16 & 0xfff0) == 0x0020) {
      return true;
    }
  }
  return first16 == 0x2002 || first16 == 0x3fff;
}

// An address literal in its standard spelling: dotted decimal IPv4 or IPv6 (the brackets are
// already gone). Other numeric spellings are refused by the caller, never read as addresses.
std::optional<QHostAddress> ipLiteral(const QString& host) {
  static const QRegularExpression dotted(
      QStringLiteral("^[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}$"));
  if (!host.contains(QLatin1Char(':')) && !dotted.match(host).hasMatch()) {
    return std::nullopt;
  }
  QHostAddress address;
  if (!address.setAddress(host)) {
    return std::nullopt;
  }
  return address;
}

}  // namespace

bool isGloballyRoutablePdfAddress(const QHostAddress& address) {
  if (address.protocol() == QAbstractSocket::IPv4Protocol) {
    return !isRefusedIpv4(address.toIPv4Address());
  }
  if (address.protocol() == QAbstractSocket::IPv6Protocol) {
    return !isRefusedIpv6(address.toIPv6Address());
  }
  return false;
}

void validatePdfRemoteUri(const QUrl& uri) {
  if (!uri.isValid() || uri.scheme().toLower() != QLatin1String("https") ||
      uri.authority().isEmpty()) {
    throw FormatException(QStringLiteral("PDF remote sources must use HTTPS."));
  }
  if (!uri.userInfo(QUrl::FullyEncoded).isEmpty() ||
      uri.authority(QUrl::FullyEncoded).contains(QLatin1Char('@'))) {
    throw FormatException(QStringLiteral("PDF remote sources must not contain credentials."));
  }
  QString host = uri.host(QUrl::FullyDecoded).toLower();
  // "localhost." names the same host as "localhost", so trailing dots must go before the
  // comparisons below.
  while (host.endsWith(QLatin1Char('.'))) {
    host.chop(1);
  }
  // Matches hosts made up only of decimal or 0x groups, such as "2130706433" or "0x7f.1". They are
  // refused unless ipLiteral has read them as a standard address.
  static const QRegularExpression numeric(QStringLiteral(
      "^(?:0x[0-9a-f]+|[0-9]+)(?:\\.(?:0x[0-9a-f]+|[0-9]+))*$"));
  const auto literal = ipLiteral(host);
  const bool refused = host.isEmpty() || host == QLatin1String("localhost") ||
                       host.endsWith(QLatin1String(".localhost")) ||
                       host.contains(QLatin1Char('%')) ||
                       (literal && !isGloballyRoutablePdfAddress(*literal)) ||
                       (!literal && numeric.match(host).hasMatch());
  if (refused) {
    throw FormatException(QStringLiteral("PDF remote host is not allowed."));
  }
}

void validatePdfRemoteAddresses(const QList<QHostAddress>& addresses) {
  bool allowed = !addresses.isEmpty();
  for (const QHostAddress& address : addresses) {
    allowed = allowed && isGloballyRoutablePdfAddress(address);
  }
  if (!allowed) {
    throw FormatException(QStringLiteral("PDF remote host resolved to a disallowed address."));
  }
}

}  // namespace talvo
