#pragma once

#include <functional>
#include <span>

#include "vexa/vexa_c_api.h"

namespace vexa {
class VexaEngine;
}

namespace talvo::runner {

using PluginRegistrationFunction = void (*)(VexaDesktopPluginRegistrarRef registrar);

enum class PluginBinding {
  // The plug-in's registration function is called with its registrar.
  bound,
  // The registrar is obtained and nothing is registered with it.
  registrarOnly,
  // The plug-in is not built in this tree yet: the row keeps its place and is skipped.
  notBuilt,
};

struct PluginRegistration {
  int order;
  const char* plugin;
  const char* registrarName;
  PluginBinding binding;
  PluginRegistrationFunction registerWithRegistrar;  // set only for bound rows
};

using RegistrarForName = std::function<VexaDesktopPluginRegistrarRef(const char* name)>;

// Walks the table in its order: for each bound or registrar-only row obtains the registrar of
// the row's name, and hands it to the row's registration function when there is one.
void RegisterPlugins(std::span<const PluginRegistration> table,
                     const RegistrarForName& registrarFor);

void RegisterAllPlugins(vexa::VexaEngine* engine, std::span<const PluginRegistration> table);

}  // namespace talvo::runner
