/*
 * Checks that a backend origin is written in one exact form and ties the stored preferences to it.
 * initializeBackendEnvironment() validates first, so a malformed origin never reaches the store,
 * then writes the origin on the first run or compares it on later ones.
 */
#include "bootstrap/backend_environment.h"

#include <QUrl>

namespace talvo {

// The base is initialized before code_, so the message is built before code is moved from.
BackendEnvironmentException::BackendEnvironmentException(QString code)
    : Exception(QStringLiteral("BackendEnvironmentException: ") + code), code_(std::move(code)) {}

void validateBackendOrigin(const QString& origin) {
  const auto invalid = [] {
    throw BackendEnvironmentException(QString::fromLatin1(kBackendOriginInvalid));
  };
  const QUrl url(origin, QUrl::StrictMode);
  if (!url.isValid()) invalid();
  if (url.scheme() != QLatin1String("https")) invalid();
  if (url.host().isEmpty()) invalid();
  // A lone trailing slash already counts as a path and is refused.
  if (!url.userInfo().isEmpty() || !url.path().isEmpty()) invalid();
  // An empty "?" or "#" still counts as present.
  if (url.hasQuery() || url.hasFragment()) invalid();
  // QUrl lower-cases the host while parsing and the port 443 is left out here, so an input with an
  // upper-case host or an explicit :443 differs from the rebuilt text and is refused, while :8443
  // is kept and passes.
  QString canonical = url.scheme() + QStringLiteral("://") + url.host(QUrl::FullyEncoded);
  if (url.port() != -1 && url.port() != 443)
    canonical += QLatin1Char(':') + QString::number(url.port());
  if (canonical != origin) invalid();
}

void initializeBackendEnvironment(const QString& origin,
                                  const std::function<PreferencesStore&()>& store) {
  validateBackendOrigin(origin);
  PreferencesStore& preferences = store();
  preferences.reload();
  const QString key = QString::fromLatin1(kBackendOriginPreferenceKey);
  if (!preferences.contains(key)) {
    if (!preferences.setString(key, origin)) {
      // Memory already holds the value; drop it so a retry writes again.
      try {
        // A failing reload is ignored so that the caller sees the storage error thrown below.
        preferences.reload();
      } catch (...) {
      }
      throw BackendEnvironmentException(QString::fromLatin1(kBackendEnvironmentStorage));
    }
    return;
  }
  std::optional<QString> pinned;
  try {
    pinned = preferences.getString(key);
  } catch (const TypeError&) {
    // A value of another type is simply not this origin.
  }
  if (!pinned || *pinned != origin) {
    throw BackendEnvironmentException(QString::fromLatin1(kBackendEnvironmentMismatch));
  }
}

}  // namespace talvo
