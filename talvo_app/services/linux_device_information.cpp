/*
 * Reads a Linux system's identity from small files and reports it in the Windows-shaped structure.
 * A readable os-release file is the one requirement and is checked first; the other values fall
 * back to a second source or stay empty or 0. Source paths and the host name reader come from
 * sources_, so the same code runs against substitute files.
 */
#include "services/linux_device_information.h"

#include "utils/crypto.h"
#include "utils/exceptions.h"

#include <QFile>
#include <QSysInfo>

#include <optional>

namespace talvo {
namespace {

// Small system files only; anything longer is not what we look for.
constexpr qint64 kMaxFileBytes = 64 * 1024;

std::optional<QByteArray> readSmallFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray bytes = file.read(kMaxFileBytes);
  // A failed read also returns an empty array, so the error state is what separates it from a file
  // that really is empty.
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  return bytes;
}

// One value of an os-release file, with its shell quoting removed.
QString osReleaseValue(const QByteArray& text, const QByteArray& key) {
  for (const QByteArray& rawLine : text.split('\n')) {
    const QByteArray line = rawLine.trimmed();
    // Including the "=" stops a key from matching a longer one: "VERSION" does not match the line
    // VERSION_ID="22.04".
    if (!line.startsWith(key + '=')) continue;
    QByteArray value = line.mid(key.size() + 1);
    // The length test keeps a lone quote mark from counting as both ends of a pair.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.mid(1, value.size() - 2);
    }
    return QString::fromUtf8(value);
  }
  return {};
}

// Missing, non-numeric and negative parts become 0: "22.04" gives 22, 4 and 0.
int versionPart(const QStringList& parts, int index) {
  if (index >= parts.size()) return 0;
  bool ok = false;
  const int value = parts[index].toInt(&ok);
  return ok && value >= 0 ? value : 0;
}

}  // namespace

LinuxDeviceInformationService::LinuxDeviceInformationService(LinuxDeviceSources sources)
    : sources_(std::move(sources)) {}

QString LinuxDeviceInformationService::appSpecificDeviceId(const QString& osMachineId) {
  // Machine-id files usually end in a newline; left in the key it would change the resulting id.
  const QByteArray key = osMachineId.trimmed().toUtf8();
  if (key.isEmpty()) return {};
  // 32 hex digits are the first 16 bytes of the HMAC. Changing the label, the key or the length
  // gives each device a new id, and with it a new derived token.
  return QString::fromLatin1(hmacSha256(key, QByteArray(kDeviceIdLabel)).toHex().left(32));
}

WindowsDeviceInfo LinuxDeviceInformationService::readWindowsInfo() {
  std::optional<QByteArray> osRelease;
  for (const QString& path : sources_.osReleaseFiles) {
    osRelease = readSmallFile(path);
    // The first readable file wins, even an empty one; the machine id loop below goes on past
    // blank files.
    if (osRelease) break;
  }
  if (!osRelease) throw StateError(QStringLiteral("The OS release information is unreadable."));

  WindowsDeviceInfo info;
  for (const QString& path : sources_.machineIdFiles) {
    const std::optional<QByteArray> id = readSmallFile(path);
    if (id && !id->trimmed().isEmpty()) {
      info.machineId = appSpecificDeviceId(QString::fromUtf8(*id));
      break;
    }
  }
  // If no file held an id, machineId is still empty here. That is no failure, but
  // deriveWindowsDeviceToken then yields no token.
  info.computerName = sources_.hostName ? sources_.hostName() : QSysInfo::machineHostName();
  const std::optional<QByteArray> product = readSmallFile(sources_.productNameFile);
  info.productName = product ? QString::fromUtf8(*product).trimmed() : QString();
  // Covers an unreadable product file as well as one holding only white space.
  if (info.productName.isEmpty()) info.productName = osReleaseValue(*osRelease, "PRETTY_NAME");
  const QStringList parts = osReleaseValue(*osRelease, "VERSION_ID").split(QLatin1Char('.'));
  info.majorVersion = versionPart(parts, 0);
  info.minorVersion = versionPart(parts, 1);
  info.buildNumber = versionPart(parts, 2);
  return info;
}

}  // namespace talvo
