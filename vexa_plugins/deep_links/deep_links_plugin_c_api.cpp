/*
 * Provides the C entry points at both ends of the hand-off: one sends this process's link to a
 * running instance, the other registers the plug-in and makes this process the receiver.
 */
#include "deep_links/deep_links_plugin_c_api.h"

#include <memory>

#include "deep_links/deep_link_handoff.h"
#include "deep_links/deep_links_plugin.h"

void DeepLinksPluginCApiRegisterWithRegistrar(VexaDesktopPluginRegistrarRef registrar) {
  vexa::PluginRegistrarWindows* windows =
      vexa::PluginRegistrarManager::GetInstance()->GetRegistrar(registrar);
  if (windows == nullptr) return;
  auto plugin = std::make_unique<deep_links::DeepLinksPlugin>(
      windows, deep_links::FindDeepLink(deep_links::ProcessArguments()));
  // Without a usable path, or when another instance holds it, the plug-in is still registered and
  // can serve its initial link.
  if (const auto path = deep_links::HandOffSocketPath()) plugin->Listen(*path);
  windows->AddPlugin(std::move(plugin));
}

bool DeepLinksSendLinkToRunningInstance(void) {
  const auto link = deep_links::FindDeepLink(deep_links::ProcessArguments());
  if (!link) return false;
  const auto path = deep_links::HandOffSocketPath();
  return path && deep_links::SendLinkToRunningInstance(*path, *link);
}
