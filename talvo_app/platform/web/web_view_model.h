#pragma once

#include "platform/web/web_navigation_policy.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QUrl>

namespace talvo {

// What the in-app web page ("/webView") opens: the first address, the flow, the origins the
// page may stay on, the addresses that end the flow, the page's title, and three options that
// every caller sets and nothing reads yet.
struct WebViewModel {
  QString url;
  WebFlowKind kind = WebFlowKind::profile;
  QList<QUrl> allowedOrigins;
  QList<QUrl> callbackUris;
  QString title;
  bool option1 = true;
  bool option2 = true;
  bool option3 = true;

  bool operator==(const WebViewModel&) const = default;
};

}  // namespace talvo

Q_DECLARE_METATYPE(talvo::WebViewModel)
