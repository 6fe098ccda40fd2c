/*
 * Walks the plug-in table and connects each built plug-in to a registrar from the engine.
 */
#include "runner/plugin_registration.h"

#include "vexa/engine.h"

namespace talvo::runner {

void RegisterPlugins(std::span<const PluginRegistration> table,
                     const RegistrarForName& registrarFor) {
  for (const PluginRegistration& row : table) {
    if (row.binding == PluginBinding::notBuilt) continue;
    // Requested for registrar-only rows too, where obtaining it is the whole effect.
    VexaDesktopPluginRegistrarRef registrar = registrarFor(row.registrarName);
    if (row.binding == PluginBinding::bound && row.registerWithRegistrar != nullptr) {
      row.registerWithRegistrar(registrar);
    }
  }
}

void RegisterAllPlugins(vexa::VexaEngine* engine, std::span<const PluginRegistration> table) {
  // The lambda is used only during this call, and `engine` must not be null.
  RegisterPlugins(table,
                  [engine](const char* name) { return engine->GetRegistrarForPlugin(name); });
}

}  // namespace talvo::runner
