/*
 * Narrows a callback address step by step: scheme and host, path, no user info, port or fragment,
 * then the query. The name count comes first, so "code=a&cancelled=1" fails there, while
 * "code=a&code=b" has one name and fails on its two values.
 */
#include "platform/signin_callback_validator.h"

#include "platform/signin_query.h"

namespace talvo {

bool AuthCallbackValidator::isValid(const QUrl& uri) const {
  if (!uri.isValid()) return false;
  if (uri.scheme() != QLatin1String("talvo") || uri.host() != QLatin1String("auth")) return false;
  if (uri.path() != QLatin1String("/callback")) return false;
  if (!uri.userInfo().isEmpty() || uri.port() != -1 || uri.hasFragment()) return false;
  const auto query = parseSignInQuery(uri.query(QUrl::FullyEncoded).toUtf8());
  if (!query || distinctQueryNames(*query) != 1) return false;
  const auto codes = queryValues(*query, QStringLiteral("code"));
  if (!codes.empty()) return codes.size() == 1 && !codes.front().isEmpty();
  const auto cancelled = queryValues(*query, QStringLiteral("cancelled"));
  return cancelled.size() == 1 && cancelled.front() == QLatin1String("1");
}

}  // namespace talvo
