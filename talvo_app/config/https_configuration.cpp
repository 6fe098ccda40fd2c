/*
 * Builds TLS settings by adding the certificates of an optional PEM file to a copy of Qt's default
 * configuration, which itself stays unchanged.
 */
#include "config/https_configuration.h"

#include "config/package_info.h"
#include "utils/debug_log.h"

#include <QSslCertificate>

namespace talvo {

QSslConfiguration httpsConfigurationWith(const QString& extraCaFile) {
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  if (extraCaFile.isEmpty()) return configuration;
  const QList<QSslCertificate> extra = QSslCertificate::fromPath(extraCaFile, QSsl::Pem);
  if (extra.isEmpty()) {
    debugLog(QStringLiteral("Extra CA file could not be read; it is not trusted."));
    return configuration;
  }
  QList<QSslCertificate> authorities = configuration.caCertificates();
  // Setting the authorities replaces the whole list, so the extra ones are appended to the
  // existing ones; passing them alone would drop the system's.
  authorities += extra;
  configuration.setCaCertificates(authorities);
  return configuration;
}

QSslConfiguration buildHttpsConfiguration() {
  return httpsConfigurationWith(buildSettings().extraCaFile);
}

}  // namespace talvo
