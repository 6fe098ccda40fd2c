#pragma once

#include "vexa/ui/environment.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"
#include "vexa/ui/testing/ui_test_support.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace vexa::ui::testing {

// A shown 800 x 600 window with its own environment (reduced motion unless a test turns it
// off) and a root navigator filling it.
class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureApplication();
    window = std::make_unique<QWidget>();
    window->resize(800, 600);
    environment = new Environment(window.get());
    environment->setReducedMotion(true);
    environment->setScope(window.get());
    environment->attachWindow(window.get());
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(0, 0, 0, 0);
    navigator = new Navigator(window.get());
    navigator->setObjectName(QStringLiteral("root-navigator"));
    column->addWidget(navigator);
    window->show();
    pumpEvents();
  }
  void TearDown() override {
    window.reset();
    pumpEvents();
  }

  // A page whose content is a label keyed `key`.
  static std::unique_ptr<PageRoute> page(const QString& key, RouteSettings settings = {}) {
    if (settings.name.isEmpty()) settings.name = key;
    return std::make_unique<PageRoute>(
        [key](QWidget* parent) {
          auto* label = new QLabel(key, parent);
          label->setObjectName(key);
          return label;
        },
        settings);
  }

  std::unique_ptr<QWidget> window;
  Environment* environment = nullptr;
  Navigator* navigator = nullptr;
};

}  // namespace vexa::ui::testing
