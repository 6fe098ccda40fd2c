/*
 * Builds the footer text once per process, so a new year shows only after a restart.
 */
#include "bootstrap/app_config.h"

#include "config/package_info.h"

#include <QDate>

namespace talvo {

QString AppConfig::copyrightText() {
  static const QString text = QStringLiteral("@ ") + packageInfo().appName + QLatin1Char(' ') +
                              QString::number(QDate::currentDate().year());
  return text;
}

}  // namespace talvo
