#pragma once

#include "platform/target_platform.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace talvo {

// The computer a request comes from, read once per process.
struct DeviceModel {
  QString deviceId;                    // "Device-Id", sent untrimmed
  QString deviceName;                  // the computer's name; never sent
  QString deviceModel;                 // "Device-Model"
  QString deviceVersion;               // "Device-Version": major.minor.build
  std::optional<QString> deviceToken;  // "Device-Token", set after the rest
  QString type;                        // "Type"

  bool operator==(const DeviceModel&) const = default;
};

// What the device-information service answers for the running Windows-like system.
struct WindowsDeviceInfo {
  QString machineId;
  QString computerName;
  QString productName;
  int majorVersion = 0;
  int minorVersion = 0;
  int buildNumber = 0;
};

// The outside reader of device values; `readWindowsInfo` throws when the system's values
// cannot be read.
class DeviceInformationService {
 public:
  virtual ~DeviceInformationService() = default;
  virtual WindowsDeviceInfo readWindowsInfo() = 0;
};

class DevicePlatformService {
 public:
  virtual ~DevicePlatformService() = default;
  virtual QCoro::Task<std::optional<DeviceModel>> loadDeviceInfo() = 0;
  virtual QCoro::Task<std::optional<QString>> loadDeviceToken() = 0;
};

// The lower-case hex SHA-256 of the id with surrounding white space removed; nothing when
// that leaves nothing.
std::optional<QString> deriveWindowsDeviceToken(const QString& machineId);
// From build 22000 on, the product name calls the system 11 where it says 10.
QString windowsProductName(const QString& registryName, int buildNumber);
// The table of Windows values, without a token.
DeviceModel windowsDeviceModel(const WindowsDeviceInfo& info);

// The phone platforms' token: "device_" and the current time in milliseconds since 1970.
QString phoneDeviceToken();

class DefaultDevicePlatformService final : public DevicePlatformService {
 public:
  DefaultDevicePlatformService(TargetPlatform platform, bool isPhone,
                               std::shared_ptr<DeviceInformationService> deviceInfo);

  QCoro::Task<std::optional<DeviceModel>> loadDeviceInfo() override;
  QCoro::Task<std::optional<QString>> loadDeviceToken() override;

 private:
  TargetPlatform platform_;
  bool isPhone_;
  std::shared_ptr<DeviceInformationService> deviceInfo_;
};

}  // namespace talvo
