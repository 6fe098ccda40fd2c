/*
 * Gives plugins their way into an engine: its messenger, its view and its window event delegates.
 * The wrapper forwards nearly everything to the engine behind registrar_, so it must not be used
 * after that handle is gone. The handle in turn owns its wrapper, and the C functions below turn a
 * null argument into a null result.
 */
#include "vexa/plugin_registrar.h"

#include "engine_private.h"
#include "vexa/message_hub.h"

namespace vexa {

Plugin::~Plugin() = default;

PluginRegistrarWindows::PluginRegistrarWindows(VexaDesktopPluginRegistrarRef registrar)
    : registrar_(registrar),
      messenger_(makeBinaryMessenger(VexaDesktopPluginRegistrarGetMessenger(registrar))) {}

PluginRegistrarWindows::~PluginRegistrarWindows() = default;

BinaryMessenger* PluginRegistrarWindows::messenger() { return messenger_.get(); }

VexaView* PluginRegistrarWindows::GetView() { return registrar_->engine->view; }

void PluginRegistrarWindows::AddPlugin(std::unique_ptr<Plugin> plugin) {
  registrar_->engine->addPlugin(std::move(plugin));
}

int PluginRegistrarWindows::RegisterTopLevelWindowProcDelegate(
    TopLevelWindowProcDelegate delegate) {
  VexaEnginePrivate* engine = registrar_->engine;
  int id = engine->next_delegate_id++;
  // The id counter only goes up, so an id kept after its delegate was removed cannot remove a
  // later one.
  engine->window_delegates.emplace(id, std::move(delegate));
  return id;
}

void PluginRegistrarWindows::UnregisterTopLevelWindowProcDelegate(int id) {
  registrar_->engine->window_delegates.erase(id);
}

PluginRegistrarManager* PluginRegistrarManager::GetInstance() {
  static PluginRegistrarManager manager;
  return &manager;
}

PluginRegistrarWindows* PluginRegistrarManager::GetRegistrarWindows(
    VexaDesktopPluginRegistrarRef registrar) {
  if (!registrar) return nullptr;
  // Built on the first request and reused afterwards. Callers get a borrowed pointer and must not
  // delete it.
  if (!registrar->wrapper) registrar->wrapper = std::make_unique<PluginRegistrarWindows>(registrar);
  return registrar->wrapper.get();
}

}  // namespace vexa

extern "C" {

VexaDesktopMessengerRef VexaDesktopPluginRegistrarGetMessenger(
    VexaDesktopPluginRegistrarRef registrar) {
  return registrar ? registrar->engine->hub.messengerRef() : nullptr;
}

VexaDesktopPluginRegistrarRef VexaEngineGetRegistrarForPlugin(VexaEngineRef engine,
                                                              const char* name) {
  if (!engine || !name) return nullptr;
  return engine->engine->registrar(name);
}

}  // extern "C"
