#include "vexa/ui/ui_runtime.h"

#include "vexa/app_entry.h"
#include "vexa/ui/environment.h"

#include <QWidget>

namespace vexa::ui {

UiRuntime::UiRuntime(AppHost& host) : icons_(std::make_unique<IconRegistry>(host.assets())) {
  IconRegistry::setInstance(icons_.get());
  if (QWidget* root = host.rootView()) {
    // The runner moves the engine's view into its own window after this, so both follow `root`
    // rather than the window it sits in now.
    Environment::global().attachWindow(root);
    back_ = new BackDispatcher(root);
  }
}

UiRuntime::~UiRuntime() {
  if (IconRegistry::instance() == icons_.get()) IconRegistry::setInstance(nullptr);
  delete back_.data();
}

Environment& UiRuntime::environment() { return Environment::global(); }

}  // namespace vexa::ui
