/*
 * Follows device facts from a system reader through DefaultDevicePlatformService to the device
 * model and the device token. The first tests feed the service fixed values or a throwing reader;
 * the Linux ones write system files into a temporary directory and read them back through the real
 * reader. The expected tokens are fixed digests worked out separately, so a change in trimming,
 * key or hash input shows up as a mismatch. The last test runs against the machine it is on and is
 * skipped where no os-release exists.
 */
#include "services/device_model.h"
#include "services/linux_device_information.h"

#include "utils/exceptions.h"
#include "testing/qt_test_support.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace talvo {
namespace {

using testing::runTask;

// printf '%s' 4c1d3a9e0b7f42e6a85d2c91f0e3b7a4 | sha256sum
constexpr const char* kMachineId = "4c1d3a9e0b7f42e6a85d2c91f0e3b7a4";
constexpr const char* kMachineIdToken =
    "d5a06df0fb7ab697c83d3d4975cf031c6f629697e101b3ffad6547023e9dbba2";
// printf '%s' talvo.device-id.v1 | openssl dgst -sha256 -hmac 4c1d3a9e0b7f42e6a85d2c91f0e3b7a4,
// first 32 hex digits; and the sha256sum of those 32 characters.
constexpr const char* kAppSpecificId = "80887ca69a179534a643a12ee2a0f405";
constexpr const char* kAppSpecificToken =
    "2baf444d008bd3f7ebe6a975a57c2b646a88320601a419354d7a3b7a3ff28565";

// Returns the same facts on every read, or with `fails` set throws StateError instead, which is
// how the tests reach the service's failure path.
class FixedDeviceInformation final : public DeviceInformationService {
 public:
  explicit FixedDeviceInformation(WindowsDeviceInfo info, bool fails = false)
      : info_(std::move(info)), fails_(fails) {}
  WindowsDeviceInfo readWindowsInfo() override {
    if (fails_) throw StateError(QStringLiteral("The registry key cannot be opened."));
    return info_;
  }

 private:
  WindowsDeviceInfo info_;
  bool fails_;
};

// The three numbers are major, minor and build: they come out as "10.0.19045", and a build below
// 22000 leaves the product name unchanged.
WindowsDeviceInfo windowsInfo(QString machineId) {
  return WindowsDeviceInfo{std::move(machineId),
                           QStringLiteral("STUDY-PC"),
                           QStringLiteral("Windows 10 Pro"),
                           10,
                           0,
                           19045};
}

DefaultDevicePlatformService windowsService(std::shared_ptr<DeviceInformationService> info) {
  return DefaultDevicePlatformService(TargetPlatform::windows, false, std::move(info));
}

TEST(DeviceTokenTest, IsTheHexSha256OfTheTrimmedId) {
  EXPECT_EQ(deriveWindowsDeviceToken(QString::fromLatin1(kMachineId)), kMachineIdToken);
  // Whitespace is stripped from both ends before hashing, so an id read with its line ending gives
  // the same token as the bare one.
  EXPECT_EQ(deriveWindowsDeviceToken(QStringLiteral(" \t") + kMachineId + QStringLiteral("\r\n")),
            kMachineIdToken);
  EXPECT_EQ(deriveWindowsDeviceToken(QString::fromLatin1(kAppSpecificId)), kAppSpecificToken);
  // An id that trims to nothing gives no token; hashing the empty string would give every such
  // device the same one.
  EXPECT_FALSE(deriveWindowsDeviceToken(QStringLiteral(" \n ")));
  EXPECT_FALSE(deriveWindowsDeviceToken(QString()));
}

TEST(DeviceModelTest, WindowsValuesWithTheUntrimmedIdAndTheTrimmedToken) {
  const QString padded = QStringLiteral("  ") + kMachineId + QStringLiteral("\n");
  auto service = windowsService(std::make_shared<FixedDeviceInformation>(windowsInfo(padded)));
  const std::optional<DeviceModel> model = runTask(service.loadDeviceInfo());
  ASSERT_TRUE(model);
  // The model keeps the id exactly as it was read; only the token calculation trims it.
  EXPECT_EQ(model->deviceId, padded);
  EXPECT_EQ(model->deviceName, "STUDY-PC");
  EXPECT_EQ(model->deviceModel, "Windows 10 Pro");
  EXPECT_EQ(model->deviceVersion, "10.0.19045");
  EXPECT_EQ(model->type, "windows");
  // The model leaves the token unset, and callers get it from loadDeviceToken().
  EXPECT_FALSE(model->deviceToken);
  const std::optional<QString> token = runTask(service.loadDeviceToken());
  EXPECT_EQ(token, kMachineIdToken);
  // \A and \z tie the match to the whole string; a closing $ would also accept a trailing newline.
  static const QRegularExpression hex(QStringLiteral("\\A[0-9a-f]{64}\\z"));
  EXPECT_TRUE(hex.match(*token).hasMatch());
}

TEST(DeviceModelTest, ProductNameNamesElevenFromBuild22000) {
  EXPECT_EQ(windowsProductName(QStringLiteral("Windows 10 Pro"), 22000), "Windows 11 Pro");
  // Every "10" in the name is replaced, not just the first: "Windows 10 Pro 10" becomes "Windows
  // 11 Pro 11".
  EXPECT_EQ(windowsProductName(QStringLiteral("Windows 10 Pro 10"), 22621), "Windows 11 Pro 11");
  EXPECT_EQ(windowsProductName(QStringLiteral("Windows 10 Pro"), 21999), "Windows 10 Pro");
  WindowsDeviceInfo info = windowsInfo(QString::fromLatin1(kMachineId));
  info.buildNumber = 22631;
  EXPECT_EQ(windowsDeviceModel(info).deviceModel, "Windows 11 Pro");
  EXPECT_EQ(windowsDeviceModel(info).deviceVersion, "10.0.22631");
}

TEST(DeviceModelTest, FailuresAndOtherPlatformsYieldNothing) {
  // The reader's StateError must not escape: both calls turn it into an empty result.
  auto failing = windowsService(
      std::make_shared<FixedDeviceInformation>(windowsInfo(QString::fromLatin1(kMachineId)), true));
  EXPECT_FALSE(runTask(failing.loadDeviceInfo()));
  EXPECT_FALSE(runTask(failing.loadDeviceToken()));

  // A missing id is not a failed read: the model still arrives with an empty deviceId, and only
  // the token is absent.
  auto empty = windowsService(std::make_shared<FixedDeviceInformation>(windowsInfo(QString())));
  const std::optional<DeviceModel> model = runTask(empty.loadDeviceInfo());
  ASSERT_TRUE(model);
  EXPECT_TRUE(model->deviceId.isEmpty());
  EXPECT_FALSE(runTask(empty.loadDeviceToken()));

  auto info =
      std::make_shared<FixedDeviceInformation>(windowsInfo(QString::fromLatin1(kMachineId)));
  // The reader would succeed here, so the empty results come from the platform choice alone.
  DefaultDevicePlatformService desktopLinux(TargetPlatform::linux, false, info);
  EXPECT_FALSE(runTask(desktopLinux.loadDeviceInfo()));
  EXPECT_FALSE(runTask(desktopLinux.loadDeviceToken()));

  DefaultDevicePlatformService phone(TargetPlatform::android, true, info);
  const qint64 before = QDateTime::currentMSecsSinceEpoch();
  const std::optional<QString> token = runTask(phone.loadDeviceToken());
  ASSERT_TRUE(token);
  ASSERT_TRUE(token->startsWith(QLatin1String("device_")));
  // Skips the seven characters of "device_" and reads the rest as milliseconds since the epoch.
  // Text that is no number converts to 0 and fails the lower bound below.
  const qint64 stamp = token->mid(7).toLongLong();
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, QDateTime::currentMSecsSinceEpoch());
}

// Each test gets a new fixture and so an empty directory; a source file a test does not write is
// simply missing for the reader.
class LinuxDeviceInformationTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString write(const QString& name, const QByteArray& content) {
    const QString path = dir_.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
  }
  LinuxDeviceSources sources() {
    LinuxDeviceSources s;
    // Order matters in both lists: the etc file is tried before its fallback. The names must match
    // those the tests pass to write().
    s.machineIdFiles = {dir_.filePath(QStringLiteral("etc-machine-id")),
                        dir_.filePath(QStringLiteral("dbus-machine-id"))};
    s.productNameFile = dir_.filePath(QStringLiteral("product_name"));
    s.osReleaseFiles = {dir_.filePath(QStringLiteral("etc-os-release")),
                        dir_.filePath(QStringLiteral("usr-os-release"))};
    s.hostName = [] { return QStringLiteral("study-box"); };
    return s;
  }
  QTemporaryDir dir_;
};

TEST_F(LinuxDeviceInformationTest, DerivesAnAppSpecificIdAndReadsTheSystem) {
  write(QStringLiteral("etc-machine-id"), QByteArray(kMachineId) + "\n");
  write(QStringLiteral("product_name"), "ThinkPad X1 Carbon Gen 9\n");
  write(QStringLiteral("etc-os-release"),
        "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 "
        "(bookworm)\"\nVERSION_ID=\"12\"\n");
  LinuxDeviceInformationService service(sources());
  const WindowsDeviceInfo info = service.readWindowsInfo();
  EXPECT_EQ(info.machineId, kAppSpecificId);
  EXPECT_EQ(info.computerName, "study-box");
  // PRETTY_NAME is present too, so this shows that the product_name file wins over it.
  EXPECT_EQ(info.productName, "ThinkPad X1 Carbon Gen 9");
  // VERSION_ID "12" has one part; the missing minor and build count as 0, giving "12.0.0".
  EXPECT_EQ(windowsDeviceModel(info).deviceVersion, "12.0.0");

  // The Linux reader runs under the windows platform value, and the token is the hash of the
  // derived id, not of the raw machine id.
  auto platform = windowsService(std::make_shared<LinuxDeviceInformationService>(sources()));
  EXPECT_EQ(runTask(platform.loadDeviceToken()), kAppSpecificToken);
}

TEST_F(LinuxDeviceInformationTest, FallsBackAndFailsAsTheRegistryWould) {
  write(QStringLiteral("dbus-machine-id"), QByteArray(kMachineId));
  // A file holding only a newline counts as having no id, so the reader goes on to the dbus file.
  write(QStringLiteral("etc-machine-id"), "\n");
  // Covers single-quoted and unquoted values. The version parts become numbers, so "22.04.4" loses
  // its leading zero and reads "22.4.4".
  write(QStringLiteral("usr-os-release"), "PRETTY_NAME='Ubuntu 22.04.4 LTS'\nVERSION_ID=22.04.4\n");
  LinuxDeviceInformationService service(sources());
  WindowsDeviceInfo info = service.readWindowsInfo();
  EXPECT_EQ(info.machineId, kAppSpecificId);
  EXPECT_EQ(info.productName, "Ubuntu 22.04.4 LTS");
  EXPECT_EQ(windowsDeviceModel(info).deviceVersion, "22.4.4");

  QFile::remove(dir_.filePath(QStringLiteral("dbus-machine-id")));
  // The same service object sees the deletion, so it reads the files again on each call. No usable
  // id leaves the field empty and does not throw.
  info = service.readWindowsInfo();
  EXPECT_TRUE(info.machineId.isEmpty());

  QFile::remove(dir_.filePath(QStringLiteral("usr-os-release")));
  // Without any os-release the read itself fails, and the platform service below turns that
  // failure into no device info.
  EXPECT_THROW(service.readWindowsInfo(), StateError);
  auto platform = windowsService(std::make_shared<LinuxDeviceInformationService>(sources()));
  EXPECT_FALSE(runTask(platform.loadDeviceInfo()));
}

TEST(LinuxDeviceInformationRealSystemTest, ReadsThisMachineWithoutExposingItsId) {
  if (!QFile::exists(QStringLiteral("/etc/os-release")) &&
      !QFile::exists(QStringLiteral("/usr/lib/os-release"))) {
    GTEST_SKIP() << "no os-release on this system";
  }
  const WindowsDeviceInfo info = LinuxDeviceInformationService().readWindowsInfo();
  QFile machineId(QStringLiteral("/etc/machine-id"));
  if (machineId.open(QIODevice::ReadOnly)) {
    const QByteArray raw = machineId.readAll().trimmed();
    if (!raw.isEmpty()) {
      EXPECT_EQ(info.machineId.size(), 32);
      // The raw id is compared only when the file can be opened and is not blank, since without it
      // there is nothing to tell the derived id apart from.
      EXPECT_NE(info.machineId.toLatin1(), raw);
    }
  }
}

}  // namespace
}  // namespace talvo
