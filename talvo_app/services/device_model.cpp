/*
 * Maps raw system values to the device description and token, and wraps both in a service that
 * answers nothing instead of failing. The two loads are independent: each reads the system values
 * itself, and loadDeviceInfo leaves deviceToken unset for the caller to fill.
 */
#include "services/device_model.h"

#include "utils/crypto.h"

#include <QDateTime>

namespace talvo {

// Trimming comes before hashing, so ids that differ only in a trailing newline give the same
// token.
std::optional<QString> deriveWindowsDeviceToken(const QString& machineId) {
  const QString trimmed = machineId.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return hexSha256(trimmed.toUtf8());
}

QString windowsProductName(const QString& registryName, int buildNumber) {
  if (buildNumber < 22000) return registryName;
  QString name = registryName;
  // Replaces each "10" in the copy: with build 22631 "Windows 10 Pro" becomes "Windows 11 Pro",
  // with build 19045 it stays.
  return name.replace(QStringLiteral("10"), QStringLiteral("11"));
}

DeviceModel windowsDeviceModel(const WindowsDeviceInfo& info) {
  DeviceModel model;
  model.deviceId = info.machineId;
  model.deviceName = info.computerName;
  model.deviceModel = windowsProductName(info.productName, info.buildNumber);
  model.deviceVersion = QStringLiteral("%1.%2.%3")
                            .arg(info.majorVersion)
                            .arg(info.minorVersion)
                            .arg(info.buildNumber);
  model.type = QStringLiteral("windows");
  return model;
}

// Depends on the clock and not on the device, so calls in different milliseconds give different
// tokens.
QString phoneDeviceToken() {
  return QStringLiteral("device_") + QString::number(QDateTime::currentMSecsSinceEpoch());
}

DefaultDevicePlatformService::DefaultDevicePlatformService(
    TargetPlatform platform, bool isPhone, std::shared_ptr<DeviceInformationService> deviceInfo)
    : platform_(platform), isPhone_(isPhone), deviceInfo_(std::move(deviceInfo)) {}

// Only the Windows values have a reader on this system: the phone and macOS mappings of the
// device-information service answer nothing here.
QCoro::Task<std::optional<DeviceModel>> DefaultDevicePlatformService::loadDeviceInfo() {
  if (isPhone_ || platform_ != TargetPlatform::windows || !deviceInfo_) co_return std::nullopt;
  try {
    co_return windowsDeviceModel(deviceInfo_->readWindowsInfo());
  } catch (...) {
    // An exception from the reader ends as "no device information" and does not reach the awaiting
    // caller.
    co_return std::nullopt;
  }
}

QCoro::Task<std::optional<QString>> DefaultDevicePlatformService::loadDeviceToken() {
  // Tested first because a phone's token needs no device-information service, which may be null.
  if (isPhone_) co_return phoneDeviceToken();
  if (platform_ != TargetPlatform::windows || !deviceInfo_) co_return std::nullopt;
  try {
    co_return deriveWindowsDeviceToken(deviceInfo_->readWindowsInfo().machineId);
  } catch (...) {
    co_return std::nullopt;
  }
}

}  // namespace talvo
