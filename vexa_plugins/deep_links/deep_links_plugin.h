#pragma once

#include <memory>
#include <optional>
#include <string>

#include "deep_links/deep_link_listener.h"
#include "vexa/method_channel.h"
#include "vexa/plugin_registrar.h"

namespace deep_links {

inline constexpr const char* kDeepLinksChannelName = "talvo/deep_links";

// Serves "talvo/deep_links": app asks "getInitialLink" (the link this process was started
// with, or null); each link handed over by a later start arrives as "onLink" with the link.
class DeepLinksPlugin : public vexa::Plugin {
 public:
  DeepLinksPlugin(vexa::PluginRegistrarWindows* registrar, std::optional<std::string> initialLink);
  ~DeepLinksPlugin() override;

  // Starts taking hand-offs at `socketPath`; false when another instance already listens.
  bool Listen(const std::string& socketPath);

 private:
  bool OnLinkHandedOver(const std::string& link);

  vexa::PluginRegistrarWindows* registrar_;
  std::unique_ptr<vexa::MethodChannel> channel_;
  std::optional<std::string> initial_link_;
  DeepLinkListener listener_;
};

}  // namespace deep_links
