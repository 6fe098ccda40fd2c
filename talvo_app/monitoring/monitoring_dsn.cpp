/*
 * Splits a DSN into host, key and project and rebuilds the events address from those parts, so
 * nothing else in the text reaches the endpoint. Every refusal gives the same empty result.
 */
#include "monitoring/monitoring_dsn.h"

#include <QRegularExpression>

namespace talvo {

std::optional<MonitoringDsn> MonitoringDsn::parse(const QString& dsn) {
  static const QRegularExpression token(QStringLiteral("\\A[A-Za-z0-9_-]{1,128}\\z"));
  const QUrl url(dsn, QUrl::StrictMode);
  // Events travel only over TLS; a plain-text DSN is a configuration error, not a fallback.
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
    return std::nullopt;
  }
  if (!url.password().isEmpty() || url.hasQuery() || url.hasFragment()) return std::nullopt;
  const QString key = url.userName();
  if (!token.match(key).hasMatch()) return std::nullopt;

  QString path = url.path();
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  if (slash < 0) return std::nullopt;
  const QString project = path.mid(slash + 1);
  if (!token.match(project).hasMatch()) return std::nullopt;
  // The last path segment is the project and what precedes it is kept as prefix: "/team/7" gives
  // "7" and "/team", so the endpoint path becomes "/team/api/7/events/".
  const QString prefix = path.left(slash);

  QUrl endpoint;
  endpoint.setScheme(QStringLiteral("https"));
  endpoint.setHost(url.host());
  // Without a port in the DSN, port() is -1, which setPort takes as unset.
  endpoint.setPort(url.port());
  endpoint.setPath(prefix + QStringLiteral("/api/") + project + QStringLiteral("/events/"));
  return MonitoringDsn{endpoint, key, project};
}

}  // namespace talvo
