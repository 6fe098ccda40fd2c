/*
 * Checks that the package and build settings repeat the constants compiled into the build, and
 * that the desktop settings come from the platform unless an environment variable overrides them.
 * ScopedEnv sets or clears a variable for one scope, so a case does not depend on the shell it
 * runs in or disturb the next one. The table cases drive the overrides through
 * readDesktopSettings, a GUI case swaps the application palette under it, and the last case calls
 * the parsers directly.
 */
#include "build_settings/build_settings.h"
#include "config/desktop_settings.h"
#include "config/package_info.h"

#include <QGuiApplication>
#include <QPalette>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

namespace talvo {
namespace {

TEST(PackageInfoTest, ComesFromTheBuild) {
  const PackageInfo& info = packageInfo();
  EXPECT_EQ(info.appName, "Talvo");
  EXPECT_EQ(info.packageName, QString::fromUtf8(build::kAppId));
  EXPECT_EQ(info.version, QString::fromUtf8(build::kAppVersion));
  EXPECT_EQ(info.buildNumber, QString::fromUtf8(build::kBuildNumber));
  // Two calls must give the same address, so callers can keep the reference instead of a copy.
  EXPECT_EQ(&packageInfo(), &info);
  EXPECT_EQ(buildSettings().backendOrigin, QString::fromUtf8(build::kBackendOrigin));
  EXPECT_EQ(buildSettings().fallbackFontFamily, QString::fromUtf8(build::kFallbackFontFamily));
  // The build number is decimal digits only (CMake refuses anything else).
  bool ok = false;
  info.buildNumber.toInt(&ok);
  EXPECT_TRUE(ok);
}

// Restores one environment variable when the test ends.
class ScopedEnv {
 public:
  // A null value unsets the variable. The old value is saved in the initializer list, before the
  // body changes anything. Only the name's pointer is kept, so it must outlive the object, as a
  // string literal does.
  ScopedEnv(const char* name, const char* value) : name_(name), saved_(qgetenv(name)) {
    // Tells a variable that was unset from one that was empty, since qgetenv gives an empty array
    // for both.
    had_ = qEnvironmentVariableIsSet(name);
    if (value) {
      qputenv(name, value);
    } else {
      qunsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (had_) {
      qputenv(name_, saved_);
    } else {
      qunsetenv(name_);
    }
  }

 private:
  const char* name_;
  QByteArray saved_;
  bool had_ = false;
};

// One row of the table: three variable values, where null means unset, and the settings expected
// from them. Text that doesn't parse counts as unset, so "maybe" gives full motion and "0.49" or
// "4.01" gives scale 1.
struct OverrideCase {
  const char* dark;
  const char* reduced;
  const char* scale;
  bool wantDark;
  bool wantReduced;
  double wantScale;
};

class DesktopOverrides : public ::testing::TestWithParam<OverrideCase> {};

TEST_P(DesktopOverrides, EnvironmentWinsOverTheDesktop) {
  const OverrideCase& c = GetParam();
  ScopedEnv dark("TALVO_DARK", c.dark);
  ScopedEnv reduced("TALVO_REDUCED_MOTION", c.reduced);
  ScopedEnv scale("TALVO_TEXT_SCALE", c.scale);
  const DesktopSettings settings = readDesktopSettings();
  EXPECT_EQ(settings.darkColorScheme, c.wantDark);
  EXPECT_EQ(settings.reducedMotion, c.wantReduced);
  EXPECT_DOUBLE_EQ(settings.textScale, c.wantScale);
}

// Without a GUI application the desktop reads as light, full motion, scale 1.
INSTANTIATE_TEST_SUITE_P(Table, DesktopOverrides,
                         ::testing::Values(OverrideCase{nullptr, nullptr, nullptr, false, false,
                                                        1.0},
                                           OverrideCase{"1", "true", "1.5", true, true, 1.5},
                                           OverrideCase{"on", "0", "2", true, false, 2.0},
                                           OverrideCase{" TRUE ", "off", " 0.5 ", true, false, 0.5},
                                           OverrideCase{"yes", "maybe", "abc", false, false, 1.0},
                                           OverrideCase{"0", "", "0.49", false, false, 1.0},
                                           OverrideCase{"false", "1", "4.01", false, true, 1.0},
                                           OverrideCase{"1", "1", "nan", true, true, 1.0},
                                           OverrideCase{"1", "1", "inf", true, true, 1.0}));

TEST(DesktopSettingsGui, DarkSchemeFollowsThePlatformPalette) {
  ScopedEnv dark("TALVO_DARK", nullptr);
  // QGuiApplication keeps references to argc and argv, so they must live as long as the
  // application, which outlasts this test.
  static int argc = 1;
  static char name[] = "talvo_config_tests";
  static char* argv[] = {name, nullptr};
  // The platform plugin is chosen when the application is constructed, so this has to come first.
  // A platform already set from outside is kept.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
  const QPalette original = QGuiApplication::palette();
  EXPECT_FALSE(readDesktopSettings().darkColorScheme);
  QPalette night = original;
  // A dark window under light text is what the platform check must read as a dark scheme.
  night.setColor(QPalette::Window, QColor(20, 20, 24));
  night.setColor(QPalette::WindowText, QColor(235, 235, 235));
  QGuiApplication::setPalette(night);
  EXPECT_TRUE(readDesktopSettings().darkColorScheme);
  {
    // An explicit "0" beats the dark palette. The inner scope ends the override before the light
    // palette is checked again.
    ScopedEnv forcedLight("TALVO_DARK", "0");
    EXPECT_FALSE(readDesktopSettings().darkColorScheme);
  }
  QGuiApplication::setPalette(original);
  EXPECT_FALSE(readDesktopSettings().darkColorScheme);
  EXPECT_DOUBLE_EQ(readDesktopSettings().textScale, 1.0);  // the offscreen screen is 96 dpi
}

TEST(DesktopSettingsParsing, FlagsAndScales) {
  EXPECT_EQ(parseSettingFlag("1"), true);
  EXPECT_EQ(parseSettingFlag("Off"), false);
  EXPECT_EQ(parseSettingFlag(""), std::nullopt);
  EXPECT_EQ(parseTextScale("4"), 4.0);
  EXPECT_EQ(parseTextScale("-1"), std::nullopt);
}

}  // namespace
}  // namespace talvo
