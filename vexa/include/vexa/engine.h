#pragma once

#include <functional>
#include <memory>
#include <string>

#include "vexa/app_messenger.h"
#include "vexa/binary_messenger.h"
#include "vexa/export.h"
#include "vexa/project.h"
#include "vexa/vexa_c_api.h"

class QWidget;

namespace vexa {

class VexaEnginePrivate;
class VexaView;

// The engine: messenger, plug-in registrars, the app library and its entry, frame callbacks.
// Platform (GUI) thread only.
class VEXA_EXPORT VexaEngine {
 public:
  explicit VexaEngine(const VexaProject& project);
  ~VexaEngine();
  VexaEngine(const VexaEngine&) = delete;
  VexaEngine& operator=(const VexaEngine&) = delete;

  // Loads the app library (dlopen, RTLD_NOW | RTLD_LOCAL), resolves the entry and calls it with
  // the app host. False, with errorString(), when loading or resolving fails or the entry
  // throws; an engine runs at most once.
  bool Run();
  bool running() const;
  const std::string& errorString() const;

  // Destroys the plug-ins in reverse order of addition (the messenger still available), then
  // makes the messenger unavailable and drops pending deliveries. Idempotent.
  void ShutDown();

  BinaryMessenger* messenger();
  // The app side of the same channels (for hosts and tests that stand in for app).
  AppMessenger* appMessenger();
  VexaEngineRef ref();
  VexaDesktopPluginRegistrarRef GetRegistrarForPlugin(const std::string& name);

  // Called once after the next rendered frame; replaces an earlier, not yet called callback.
  // Setting it requests a frame.
  void SetNextFrameCallback(std::function<void()> callback);
  // Asks for a frame even when nothing changed.
  void RequestFrame();
  // Re-reads font configuration and tells the view's widgets that fonts changed.
  void ReloadSystemFonts();

  // The view the engine draws into (set by the view controller before Run); may be null.
  void setView(VexaView* view, QWidget* rootView);
  VexaView* view() const;

  VexaEnginePrivate* d() const { return d_.get(); }

 private:
  std::unique_ptr<VexaEnginePrivate> d_;
};

}  // namespace vexa
