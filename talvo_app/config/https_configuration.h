#pragma once

#include <QSslConfiguration>
#include <QString>

namespace talvo {

// The TLS settings of every HTTPS client of the app: the system's authorities plus, when
// given, the PEM authorities of `extraCaFile` (tests and demo runs trust the fake backend's
// CA this way). An unreadable or empty file adds nothing, so nothing extra is trusted.
QSslConfiguration httpsConfigurationWith(const QString& extraCaFile);

// The same with the extra CA file of the build settings.
QSslConfiguration buildHttpsConfiguration();

}  // namespace talvo
