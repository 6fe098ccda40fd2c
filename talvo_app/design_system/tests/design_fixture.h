/*
 * Gives each test a fresh window, environment and icon registry, and timers that move only when
 * advance() is called, so animation results do not depend on the machine's speed. SetUp only
 * prepares the window; a test adds its pieces to `column` and then calls show().
 */
#pragma once

#include "design_system/talvo_motion.h"
#include "vexa/asset_bundle.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/testing/manual_timers.h"
#include "vexa/ui/testing/ui_test_support.h"

#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace talvo::testing {

// A shown window with its own environment (motion on, 1100 x 800), virtual motion timers and
// the bundled icons; `host` is an empty column to put pieces in.
class DesignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vexa::ui::testing::ensureApplication();
    bundle = std::make_unique<vexa::FolderAssetBundle>(TALVO_TEST_ASSET_DIR);
    icons = std::make_unique<vexa::ui::IconRegistry>(bundle.get());
    // The registry is reached through a global pointer, so icon lookups with findIcon need this
    // first.
    vexa::ui::IconRegistry::setInstance(icons.get());
    window = std::make_unique<QWidget>();
    window->resize(1100, 800);
    environment = new vexa::ui::Environment(window.get());
    environment->setScope(window.get());
    environment->attachWindow(window.get());
    provideMotionTimers(window.get(), timers);
    column = new QVBoxLayout(window.get());
    column->setContentsMargins(0, 0, 0, 0);
    host = window.get();
  }
  void TearDown() override {
    // The window and its children go first, while timers and icons still exist; the global pointer
    // is cleared before `icons` is freed.
    window.reset();
    vexa::ui::testing::pumpEvents();
    vexa::ui::IconRegistry::setInstance(nullptr);
  }

  void show() {
    window->show();
    vexa::ui::testing::pumpEvents();
  }
  void advance(int ms) { vexa::ui::testing::advance(timers, std::chrono::milliseconds(ms)); }

  vexa::ui::testing::ManualUiTimers timers;
  std::unique_ptr<vexa::FolderAssetBundle> bundle;
  std::unique_ptr<vexa::ui::IconRegistry> icons;
  std::unique_ptr<QWidget> window;
  vexa::ui::Environment* environment = nullptr;
  QVBoxLayout* column = nullptr;
  QWidget* host = nullptr;
};

}  // namespace talvo::testing
