#include "vexa/ui/ui_runtime.h"

#include "vexa/app_entry.h"
#include "vexa/ui/environment.h"

#include <QWidget>

namespace vexa::ui {

UiRuntime::UiRuntime(AppHost& host) : icons_(std::make_unique<IconRegistry>(host.assets())) {
  IconRegistry::setInstance(icons_.get());
  if (QWidget* root = host.rootView()) {
    QWidget* window = root->window();
    Environment::global().attachWindow(window);
    back_ = new BackDispatcher(window);
  }
}

UiRuntime::~UiRuntime() {
  if (IconRegistry::instance() == icons_.get()) IconRegistry::setInstance(nullptr);
  delete back_.data();
}

Environment& UiRuntime::environment() { return Environment::global(); }

}  // namespace vexa::ui
