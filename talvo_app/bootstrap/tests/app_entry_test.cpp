// The entry as the engine runs it, over a real message hub whose native side records what
// arrives on "talvo/startup".

#include "bootstrap/app_entry.h"
#include "capabilities/platform_capabilities.h"
#include "testing/qt_test_support.h"
#include "vexa/app_entry.h"
#include "vexa/message_hub.h"
#include "vexa/method_channel.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <vector>

namespace talvo {
namespace {

TALVO_QT_TEST_APPLICATION(QApplication);

// Gives the entry the app side of the hub; the test listens on the native side of the same hub.
class FakeHost final : public vexa::AppHost {
 public:
  vexa::AppMessenger* messenger() override { return hub.appMessenger(); }
  QWidget* rootView() override { return &root; }
  const std::vector<std::string>& entryArguments() override { return arguments; }
  vexa::AssetBundle* assets() override { return nullptr; }
  // No frame is rendered here: a zero timer takes its place, so the callback runs when the event
  // loop next turns, not inside this call.
  void scheduleAfterNextFrame(std::function<void()> callback) override {
    QTimer::singleShot(0, [callback] { callback(); });
  }

  vexa::MessageHub hub;
  QWidget root;
  std::vector<std::string> arguments{"ignored"};
};

TEST(AppEntry, RunsTheWholeStartAndReportsStagesThenReady) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  // Both directories are redirected before the entry runs, so its preferences land in the
  // temporary home and not in the user's own.
  qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath("config").toUtf8());
  qputenv("XDG_DATA_HOME", QDir(home.path()).filePath("share").toUtf8());

  FakeHost host;
  std::vector<std::string> received;
  std::vector<std::string> others;
  vexa::MethodChannel startup(host.hub.nativeMessenger(), "talvo/startup",
                              &vexa::StandardMethodCodec::GetInstance());
  startup.SetMethodCallHandler([&received, &others](const vexa::MethodCall& call,
                                                    std::unique_ptr<vexa::MethodResult> result) {
    if (call.method_name == "stage") {
      // The reporter sends an int32_t; another type is recorded as text and so fails the sequence
      // check instead of being lost.
      const auto* stage = std::get_if<int32_t>(&call.arguments);
      received.push_back(stage ? std::to_string(*stage) : "stage of another type");
    } else if (call.method_name == "ready") {
      received.push_back(call.method_name);
    } else {
      others.push_back(call.method_name);  // monitoring's own calls ("previous")
    }
    result->Success();
  });

  AppEntryOptions options;
  options.signInOptions = [] {
    return DefaultFirebaseOptions{"key", "app", "sender", "project", "https://127.0.0.1:9"};
  };
  // The views above this layer stand in as one named page; the entry hands it the runtime.
  FirebaseRuntimeCoordinator* runtime = nullptr;
  options.startRootView = [&runtime](const RootViewStart& start) {
    runtime = start.firebaseRuntime;
    auto* page = new QWidget(start.host->rootView());
    page->setObjectName(QStringLiteral("TalvoRoot"));
  };
  // The registry is process-wide, so this shows that the later true comes from this start.
  EXPECT_FALSE(PlatformCapabilitiesRegistry::isInstalled());
  runTalvoApp(&host, options);
  // Ready is sent from the after-frame callback, so waiting for it as the last entry lets the
  // stages arrive first.
  testing::pumpUntil([&] { return !received.empty() && received.back() == "ready"; });
  // 6, 7 and 9 are the stages AppBootstrap reports itself; TalvoStartup reports one before them
  // and two after. The indexes rise but need not be consecutive: no 8 is expected here.
  EXPECT_EQ(received,
            (std::vector<std::string>{"3", "4", "5", "6", "7", "9", "10", "11", "ready"}));
  ASSERT_TRUE(lastStartupResult());
  EXPECT_TRUE(isSuccess(*lastStartupResult()));
  EXPECT_TRUE(PlatformCapabilitiesRegistry::isInstalled());
  EXPECT_TRUE(PlatformCapabilitiesRegistry::current().signInServiceAvailable);
  EXPECT_NE(host.root.findChild<QWidget*>("TalvoRoot"), nullptr);
  EXPECT_NE(runtime, nullptr);

  QFile preferences(QDir(home.path()).filePath("config/Talvo/preferences.json"));
  ASSERT_TRUE(preferences.open(QIODevice::ReadOnly));
  // Read from disk rather than through the store, so the pin is shown to be saved; the quotes make
  // the search match the whole key.
  EXPECT_TRUE(preferences.readAll().contains("\"talvo.backendOrigin.v1\""));
}

}  // namespace
}  // namespace talvo
