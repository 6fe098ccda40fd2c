// Starts the engine with the tiny app in a real (Xvfb) window, the way the runner does: the
// window stays hidden until the first frame, then shows; closing drops the controller first.

#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "test_support.h"
#include "vexa/method_channel.h"
#include "vexa/plugin_registrar.h"
#include "vexa/view_controller.h"

namespace vexa {
namespace {

using vexa::testing::TestAppProject;
using vexa::testing::WaitUntil;

bool plugin_destroyed = false;

class MarkerPlugin : public Plugin {
 public:
  ~MarkerPlugin() override { plugin_destroyed = true; }
};

TEST(WindowSmoke, FirstFrameShowsTheWindowAndShutdownIsClean) {
  auto window = std::make_unique<QWidget>();
  window->resize(480, 360);
  auto controller = std::make_unique<VexaViewController>(480, 360, TestAppProject());
  ASSERT_NE(controller->engine(), nullptr);
  ASSERT_NE(controller->view(), nullptr);
  auto* registrar = PluginRegistrarManager::GetInstance()->GetRegistrar(
      controller->engine()->GetRegistrarForPlugin("MarkerPlugin"));
  registrar->AddPlugin(std::make_unique<MarkerPlugin>());

  auto* layout = new QVBoxLayout(window.get());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(controller->view()->widget());

  bool first_frame = false;
  controller->engine()->SetNextFrameCallback([&] {
    first_frame = true;
    window->show();
  });
  controller->ForceRedraw();
  ASSERT_TRUE(WaitUntil([&] { return first_frame; }, 10000));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 10000));
  EXPECT_NE(controller->view()->widget()->findChild<QWidget*>("vexaTestLabel"), nullptr);

  // A later frame, now painted on screen.
  bool visible_at_frame = false;
  bool second_frame = false;
  controller->engine()->SetNextFrameCallback([&] {
    visible_at_frame = controller->view()->widget()->isVisible();
    second_frame = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return second_frame; }, 10000));
  EXPECT_TRUE(visible_at_frame);

  // The channels work in the windowed engine too.
  MethodChannel app(controller->engine()->messenger(), "vexa_test/app");
  std::optional<EncodableValue> echoed;
  app.InvokeMethod("echo", std::make_unique<EncodableValue>("hello"),
                   std::make_unique<MethodResultFunctions>(
                       [&](const EncodableValue& v) { echoed = v; }, nullptr, nullptr));
  ASSERT_TRUE(WaitUntil([&] { return echoed.has_value(); }));
  EXPECT_EQ(*echoed, EncodableValue("hello"));

  controller.reset();
  EXPECT_TRUE(plugin_destroyed);
  window->close();
  window.reset();
  QTest::qWait(50);
}

}  // namespace
}  // namespace vexa
