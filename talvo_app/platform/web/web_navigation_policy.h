#pragma once

#include <QList>
#include <QString>
#include <QUrl>

namespace talvo {

// What an in-app web flow is for: the publisher's own pages, or a payment gateway, where
// leaving the allowed origins is refused instead of handed to the browser.
enum class WebFlowKind { profile, payment };

enum class WebNavigationDecision { allow, callback, external, block };

QString toString(WebFlowKind kind);
QString toString(WebNavigationDecision decision);

// Decides for every address an embedded page reaches whether it may stay, is the flow's
// callback, belongs in the system browser, or is blocked. Only https addresses ever pass.
class WebNavigationPolicy {
 public:
  WebNavigationPolicy(QList<QUrl> allowedOrigins, QList<QUrl> callbackUris);

  WebNavigationDecision classify(const QUrl& address) const;

  static bool isSecureAbsolute(const QUrl& address);
  static bool sameOrigin(const QUrl& address, const QUrl& other);
  static bool isPathPrefix(const QUrl& callback, const QUrl& address);

 private:
  QList<QUrl> allowedOrigins_;
  QList<QUrl> callbackUris_;
};

}  // namespace talvo
