/*
 * Sorts web addresses into the four navigation decisions by comparing them with a flow's callback
 * addresses and allowed origins. classify first blocks whatever is not a secure absolute address,
 * then tries the callbacks, then the origins, and what is left is external. Origins are compared
 * by scheme, host and effective port, callback paths segment by segment after dot segments are
 * resolved.
 */
#include "platform/web/web_navigation_policy.h"

#include <QStringList>

namespace talvo {

namespace {

// Makes a written default port equal to an omitted one: https without a port and https with :443
// both give 443. Other schemes without a port give -1.
int effectivePort(const QUrl& url) {
  if (url.port() != -1) return url.port();
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https")) return 443;
  if (scheme == QLatin1String("http")) return 80;
  return -1;
}

// RFC 3986 section 5.2.4, on the encoded path so that an encoded slash stays inside its
// segment.
QString removeDotSegments(QString input) {
  // Input is consumed from the front while finished segments move to output. For /a/b/../c, output
  // holds /a/b when input is /../c; input then becomes /c and output is cut back to /a, giving
  // /a/c. With nothing left to cut, output stays empty, so a path cannot climb above its root.
  QString output;
  while (!input.isEmpty()) {
    if (input.startsWith(QLatin1String("../"))) {
      input.remove(0, 3);
    } else if (input.startsWith(QLatin1String("./"))) {
      input.remove(0, 2);
    } else if (input.startsWith(QLatin1String("/./"))) {
      input.remove(0, 2);
    } else if (input == QLatin1String("/.")) {
      input = QStringLiteral("/");
    } else if (input.startsWith(QLatin1String("/../")) || input == QLatin1String("/..")) {
      input = input.size() == 3 ? QStringLiteral("/") : input.mid(3);
      const qsizetype cut = output.lastIndexOf(QLatin1Char('/'));
      output.truncate(cut < 0 ? 0 : cut);
    } else if (input == QLatin1String(".") || input == QLatin1String("..")) {
      input.clear();
    } else {
      const qsizetype next = input.indexOf(QLatin1Char('/'), input.startsWith(QLatin1Char('/')) ? 1 : 0);
      const qsizetype end = next < 0 ? input.size() : next;
      output += input.left(end);
      input.remove(0, end);
    }
  }
  return output;
}

// Splits before decoding, so /a%2Fb stays one segment, a/b. The leading slash adds no segment but
// a trailing one does: /done/ gives done and an empty string.
QStringList pathSegments(const QUrl& url) {
  QString path = removeDotSegments(url.path(QUrl::FullyEncoded));
  if (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
  if (path.isEmpty()) return {};
  QStringList segments;
  for (const QString& piece : path.split(QLatin1Char('/'))) {
    segments.append(QUrl::fromPercentEncoding(piece.toUtf8()));
  }
  return segments;
}

}  // namespace

QString toString(WebFlowKind kind) {
  return kind == WebFlowKind::payment ? QStringLiteral("WebFlowKind.payment")
                                      : QStringLiteral("WebFlowKind.profile");
}

QString toString(WebNavigationDecision decision) {
  switch (decision) {
    case WebNavigationDecision::allow:
      return QStringLiteral("WebNavigationDecision.allow");
    case WebNavigationDecision::callback:
      return QStringLiteral("WebNavigationDecision.callback");
    case WebNavigationDecision::external:
      return QStringLiteral("WebNavigationDecision.external");
    case WebNavigationDecision::block:
      return QStringLiteral("WebNavigationDecision.block");
  }
  return {};
}

WebNavigationPolicy::WebNavigationPolicy(QList<QUrl> allowedOrigins, QList<QUrl> callbackUris)
    : allowedOrigins_(std::move(allowedOrigins)), callbackUris_(std::move(callbackUris)) {}

bool WebNavigationPolicy::isSecureAbsolute(const QUrl& address) {
  return address.isValid() && !address.scheme().isEmpty() && !address.authority().isEmpty() &&
         address.scheme().toLower() == QLatin1String("https") && !address.host().isEmpty();
}

bool WebNavigationPolicy::sameOrigin(const QUrl& address, const QUrl& other) {
  // Only other is checked in full; address must then match its https scheme and non-empty host.
  return isSecureAbsolute(other) &&
         address.scheme().compare(other.scheme(), Qt::CaseInsensitive) == 0 &&
         address.host().compare(other.host(), Qt::CaseInsensitive) == 0 &&
         effectivePort(address) == effectivePort(other);
}

// Whole segments are compared, with case: /done covers /done/ok but not /donex. A callback whose
// path is empty or / has no segments and so covers each path of its origin.
bool WebNavigationPolicy::isPathPrefix(const QUrl& callback, const QUrl& address) {
  const QStringList prefix = pathSegments(callback);
  const QStringList segments = pathSegments(address);
  if (prefix.size() > segments.size()) return false;
  for (qsizetype i = 0; i < prefix.size(); ++i) {
    if (prefix[i] != segments[i]) return false;
  }
  return true;
}

WebNavigationDecision WebNavigationPolicy::classify(const QUrl& address) const {
  if (!isSecureAbsolute(address)) return WebNavigationDecision::block;
  // Callbacks are tried before origins because one may lie on an allowed origin, where it would
  // otherwise be classed as allow.
  for (const QUrl& callback : callbackUris_) {
    if (sameOrigin(address, callback) && isPathPrefix(callback, address)) {
      return WebNavigationDecision::callback;
    }
  }
  for (const QUrl& origin : allowedOrigins_) {
    if (sameOrigin(address, origin)) return WebNavigationDecision::allow;
  }
  return WebNavigationDecision::external;
}

}  // namespace talvo
