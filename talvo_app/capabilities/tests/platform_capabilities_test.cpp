/*
 * Checks that the registry keeps its first record, that the factory fills that record, and that a
 * minimised window is restored. The registry test goes through the whole life of the slot in
 * order: empty, installed, refused, read, reset. Each test builds its own Qt application object, a
 * core one for the services and a GUI one for real windows.
 */
#include "capabilities/platform_capabilities.h"

#include "platform/platform_feature.h"
#include "utils/exceptions.h"
#include "vexa/message_hub.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTest>
#include <QWindow>

namespace talvo {
namespace {

// Returns the message of a StateError, or an empty string when the action throws nothing. Any
// other exception passes through and fails the test.
QString stateErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const StateError& error) {
    return error.message();
  }
  return QString();
}

TEST(PlatformCapabilitiesRegistry, IsEmptyUntilInstalledAndKeepsItsFirstRecord) {
  // The slot is shared by the whole process, so the test empties it first instead of relying on
  // what ran before.
  PlatformCapabilitiesRegistry::resetForTesting();
  EXPECT_EQ(stateErrorOf([] { (void)PlatformCapabilitiesRegistry::current(); }),
            "PlatformCapabilitiesRegistry is not installed");

  int argc = 1;
  char name[] = "t";
  char* argv[] = {name, nullptr};
  // Qt keeps references to argc and argv, so both are locals that outlive the application object.
  QCoreApplication app(argc, argv);
  vexa::MessageHub hub;
  PlatformEnvironment environment;
  // Path protection is built only when there is a messenger, and the record check below expects
  // it.
  environment.messenger = hub.appMessenger();
  const auto first = createPlatformCapabilities(true, environment);
  const auto second = createPlatformCapabilities(false, environment);
  PlatformCapabilitiesRegistry::install(first);
  EXPECT_EQ(stateErrorOf([&] { PlatformCapabilitiesRegistry::install(second); }),
            "PlatformCapabilitiesRegistry is already installed");
  // Addresses are compared, not contents: this must be the very record installed first, not an
  // equal one.
  EXPECT_EQ(&PlatformCapabilitiesRegistry::current(), first.get());
  EXPECT_EQ(&PlatformCapabilitiesRegistry::current(), &PlatformCapabilitiesRegistry::current());

  const PlatformCapabilities& record = PlatformCapabilitiesRegistry::current();
  ASSERT_TRUE(record.auth && record.pathProtection && record.device && record.features &&
              record.webContent);
  EXPECT_TRUE(record.auth->supportsApple());
  EXPECT_TRUE(record.features->supports(PlatformFeature::embeddedWebView));
  EXPECT_EQ(record.files, defaultFilePlatformService());  // the same instance screens use
  EXPECT_EQ(record.camera, defaultCameraPlatformService());
  EXPECT_EQ(record.pdf, UnsupportedPdfPlatformService::instance());  // refuses every opening
  EXPECT_TRUE(record.location && record.map);
  EXPECT_TRUE(record.signInServiceAvailable);
  EXPECT_FALSE(second->signInServiceAvailable);
  PlatformCapabilitiesRegistry::resetForTesting();
}

// After a sign-in in the browser the program's window comes back in front, minimised or not.
TEST(PlatformCapabilities, BringsTheWindowBackFromBehindTheBrowser) {
  int argc = 1;
  char name[] = "t";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  QWindow browser;
  QWindow window;
  window.show();
  window.setWindowStates(Qt::WindowMinimized);
  browser.show();
  browser.requestActivate();
  // Focus changes arrive through the event loop, so the test waits up to 2000 ms for the browser
  // to be in front before asking for the window back.
  ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == &browser; }, 2000));

  bringAppWindowsToFront();
  // Checks only the minimised state. Whether a raised window also gets the focus is up to the
  // window system.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !(window.windowStates() & Qt::WindowMinimized); }, 2000));
}

}  // namespace
}  // namespace talvo
