#pragma once

#include <QString>

namespace talvo {

// What the toolkit's package information reports for the installed app.
struct PackageInfo {
  QString appName;      // "Talvo"
  QString packageName;  // the application id
  QString version;      // "2.2.8"
  QString buildNumber;  // "59"
};

const PackageInfo& packageInfo();

// The build settings, as text. Empty means "not configured in this build".
struct BuildSettings {
  QString backendOrigin;
  QString monitoringDsn;
  QString signInApiKey;
  QString signInAppId;
  QString signInMessagingSenderId;
  QString signInProjectId;
  QString signInBaseUrl;
  QString mapsKey;
  QString mapsTileUrl;     // "https://…/{z}/{x}/{y}.png"
  QString mapsReverseUrl;  // answers ?lat=&lon=&format=jsonv2
  QString extraCaFile;
  QString fallbackFontFamily;
};

const BuildSettings& buildSettings();

}  // namespace talvo
