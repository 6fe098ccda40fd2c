#pragma once

#include "services/device_model.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace talvo {

// Where the Linux values come from; tests point these at files of their own.
struct LinuxDeviceSources {
  QStringList machineIdFiles{QStringLiteral("/etc/machine-id"),
                             QStringLiteral("/var/lib/dbus/machine-id")};
  QString productNameFile = QStringLiteral("/sys/class/dmi/id/product_name");
  QStringList osReleaseFiles{QStringLiteral("/etc/os-release"),
                             QStringLiteral("/usr/lib/os-release")};
  std::function<QString()> hostName;  // QSysInfo::machineHostName when unset
};

// The device values of this Linux system in the shape of the Windows ones:
// - machine id: an app-specific id, the first 32 hex digits of HMAC-SHA-256 keyed by the OS
//   machine id over a fixed label, so the OS's own id never leaves the machine; empty
//   without a machine id;
// - product name: the DMI product name where readable, else the os-release PRETTY_NAME;
// - version: the numbers of the os-release VERSION_ID (missing ones 0).
// Reading fails when no os-release file can be read.
class LinuxDeviceInformationService final : public DeviceInformationService {
 public:
  static constexpr const char* kDeviceIdLabel = "talvo.device-id.v1";

  explicit LinuxDeviceInformationService(LinuxDeviceSources sources = {});
  WindowsDeviceInfo readWindowsInfo() override;

  // "" for an empty machine id.
  static QString appSpecificDeviceId(const QString& osMachineId);

 private:
  LinuxDeviceSources sources_;
};

}  // namespace talvo
