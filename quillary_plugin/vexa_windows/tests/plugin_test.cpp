/*
 * Registers the plugin on an engine living inside the test process and checks it from the app's
 * side: calls go in through the app messenger, and trouble shows up as captured debug lines. A
 * failed registration does not throw to its caller but leaves exactly one line. The last test
 * leaves the engine out and checks the detach step on a bare message hub.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/debug_output.h"
#include "vexa/app_channel.h"
#include "vexa/engine.h"
#include "vexa/message_hub.h"
#include "vexa/method_channel.h"
#include "vexa/project.h"
#include "vexa_windows/engine_codec.h"
#include "vexa_windows/messenger_lifetime.h"
#include "vexa_windows/plugin.h"
#include "vexa_windows/tests/app_calls.h"

namespace quillary::vexa_windows {
namespace {

using testing::callFromApp;

class PluginOnAnEngine : public ::testing::Test {
 protected:
  PluginOnAnEngine() : engine(vexa::VexaProject("", "", "")) {}

  VexaDesktopPluginRegistrarRef registrar() {
    return engine.GetRegistrarForPlugin("QuillaryVexaPluginCApi");
  }

  // Declared before the engine, so it is built first and destroyed last and still listens while
  // the engine goes down.
  desktop::DebugCapture capture;
  vexa::VexaEngine engine;
};

TEST_F(PluginOnAnEngine, RegistersQuietlyAndLeavesUnknownMethodsToApp) {
  registerPlugin(registrar());
  for (const char* channel : {kAvailabilityChannel, kWindowsChannel, kAnnotationCacheChannel}) {
    SCOPED_TRACE(channel);
    const auto reply = callFromApp(engine.appMessenger(), channel, "unknown");
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->isNotImplemented());
  }
  // Shutdown comes before the check so that a line written while the engine tears down is caught
  // too.
  engine.ShutDown();
  EXPECT_TRUE(capture.texts().empty());
}

TEST_F(PluginOnAnEngine, RegistrationOffThePlatformThreadFailsWithOneDebugLine) {
  // The registrar is fetched on the test thread, so the registration call alone runs on the wrong
  // one. The join must come before the capture is read.
  VexaDesktopPluginRegistrarRef ref = registrar();
  std::thread worker([ref] { registerPlugin(ref); });
  worker.join();
  EXPECT_EQ(capture.texts(),
            std::vector<std::string>{"Quillary Windows plugin registration failed\n"});
  engine.ShutDown();
  EXPECT_EQ(capture.texts().size(), 1u);
}

TEST_F(PluginOnAnEngine, RegistrationWithoutARegistrarFailsWithOneDebugLine) {
  registerPlugin(nullptr);
  EXPECT_EQ(capture.texts(),
            std::vector<std::string>{"Quillary Windows plugin registration failed\n"});
}

TEST_F(PluginOnAnEngine, TeardownDetachesTheChannels) {
  vexa::PluginRegistrarWindows* wrapper =
      vexa::PluginRegistrarManager::GetInstance()->GetRegistrar(registrar());
  // Built directly instead of through registerPlugin, so the test holds the plugin and can destroy
  // it while the engine is still running.
  auto plugin =
      std::make_unique<Plugin>(wrapper, VexaDesktopPluginRegistrarGetMessenger(registrar()));
  plugin.reset();
  // With the handlers gone the toolkit itself answers: the same empty reply, but the
  // messenger is still up and no shutdown failure was reported.
  const auto reply = callFromApp(engine.appMessenger(), kWindowsChannel, "create");
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->isNotImplemented());
  EXPECT_TRUE(capture.texts().empty());
}

TEST(MessengerLifetime, DetachClearsTheHandlerOrFindsNothingToDo) {
  vexa::MessageHub hub;
  MessengerLifetime lifetime(hub.messengerRef());
  EXPECT_TRUE(*lifetime.alive);
  vexa::MethodChannel channel(hub.nativeMessenger(), "quillary/test", &engineMethodCodec());
  channel.SetMethodCallHandler(
      [](const vexa::MethodCall&, std::unique_ptr<vexa::MethodResult> result) {
        result->Success(vexa::EncodableValue(int32_t{1}));
      });
  auto answered = callFromApp(hub.appMessenger(), "quillary/test", "ping");
  ASSERT_TRUE(answered.has_value());
  EXPECT_TRUE(answered->isSuccess());

  EXPECT_TRUE(lifetime.detach(channel));
  answered = callFromApp(hub.appMessenger(), "quillary/test", "ping");
  ASSERT_TRUE(answered.has_value());
  EXPECT_TRUE(answered->isNotImplemented());

  // After shutdown there is no handler left to clear, yet detach still returns true, so its result
  // does not tell the two cases apart.
  hub.shutDown();
  EXPECT_TRUE(lifetime.detach(channel));
}

}  // namespace
}  // namespace quillary::vexa_windows
