#pragma once

#include <memory>
#include <span>

#include "runner/plugin_registration.h"
#include "runner/startup_channel.h"
#include "runner/win32_window.h"
#include "vexa/project.h"
#include "vexa/view_controller.h"

namespace talvo::runner {

// The main window: hosts the engine's view, serves the startup channel, registers the
// plug-ins, and stays hidden until app's first frame.
class VexaWindow : public Win32Window {
 public:
  VexaWindow(const vexa::VexaProject& project, std::span<const PluginRegistration> plugins);
  ~VexaWindow() override;

  vexa::VexaViewController* view_controller() const { return view_controller_.get(); }

 protected:
  bool HandleWindowMessage(QEvent* event) override;
  bool AfterCreate() override;
  void BeforeDestroy() override;

 private:
  vexa::VexaProject project_;
  std::span<const PluginRegistration> plugins_;
  std::unique_ptr<StartupChannel> startup_channel_;
  std::unique_ptr<vexa::VexaViewController> view_controller_;
};

}  // namespace talvo::runner
