/*
 * Turns the constants fixed at build time into two records of QStrings. Each record is built on
 * the first call and then shared by reference for the rest of the process, so callers may keep the
 * reference.
 */
#include "config/package_info.h"

#include "build_settings/build_settings.h"

namespace talvo {

const PackageInfo& packageInfo() {
  static const PackageInfo info{
      QString::fromUtf8(build::kAppName), QString::fromUtf8(build::kAppId),
      QString::fromUtf8(build::kAppVersion), QString::fromUtf8(build::kBuildNumber)};
  return info;
}

const BuildSettings& buildSettings() {
  // The values are matched to the fields by position. All are QStrings, so two swapped lines would
  // still compile; keep this order in step with the struct when adding a setting.
  static const BuildSettings settings{QString::fromUtf8(build::kBackendOrigin),
                                      QString::fromUtf8(build::kMonitoringDsn),
                                      QString::fromUtf8(build::kSignInApiKey),
                                      QString::fromUtf8(build::kSignInAppId),
                                      QString::fromUtf8(build::kSignInMessagingSenderId),
                                      QString::fromUtf8(build::kSignInProjectId),
                                      QString::fromUtf8(build::kSignInBaseUrl),
                                      QString::fromUtf8(build::kMapsKey),
                                      QString::fromUtf8(build::kMapsTileUrl),
                                      QString::fromUtf8(build::kMapsReverseUrl),
                                      QString::fromUtf8(build::kExtraCaFile),
                                      QString::fromUtf8(build::kFallbackFontFamily)};
  return settings;
}

}  // namespace talvo
