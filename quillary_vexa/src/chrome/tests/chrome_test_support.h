#pragma once

#include "vexa/ui/environment.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"
#include "vexa/ui/testing/ui_test_support.h"

#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace quillary_vexa::testing {

// A shown window with its own environment (reduced motion, so overlays settle at once) and a
// root navigator whose page holds what `build` makes.
class ChromeWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vexa::ui::testing::ensureApplication();
    window = std::make_unique<QWidget>();
    window->resize(900, 700);
    environment = new vexa::ui::Environment(window.get());
    environment->setReducedMotion(true);
    environment->setScope(window.get());
    environment->attachWindow(window.get());
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(0, 0, 0, 0);
    navigator = new vexa::ui::Navigator(window.get());
    column->addWidget(navigator);
    window->show();
    vexa::ui::testing::pumpEvents();
  }
  void TearDown() override {
    window.reset();
    vexa::ui::testing::pumpEvents();
  }

  // Pushes a page holding the widget `build` makes, placed at the top left; returns it.
  template <typename W>
  W* showOnPage(std::function<W*(QWidget* parent)> build) {
    W* made = nullptr;
    navigator->push(std::make_unique<vexa::ui::PageRoute>([&made, build](QWidget* parent) {
      auto* page = new QWidget(parent);
      made = build(page);
      made->move(20, 20);
      made->resize(made->sizeHint().expandedTo(made->minimumSize()));
      return page;
    }));
    vexa::ui::testing::pumpEvents();
    return made;
  }

  QWidget* find(const char* key) const {
    return vexa::ui::testing::findByKey(navigator, QString::fromLatin1(key));
  }

  std::unique_ptr<QWidget> window;
  vexa::ui::Environment* environment = nullptr;
  vexa::ui::Navigator* navigator = nullptr;
};

}  // namespace quillary_vexa::testing
