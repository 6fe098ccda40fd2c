/*
 * Connects the link listener to the application's method channel. The link from this process's own
 * start is stored and returned on request, while links from later starts are pushed through the
 * channel as they arrive. Both callbacks capture this object. The listener is the last member and
 * so is destroyed first, while the channel it calls into still exists.
 */
#include "deep_links/deep_links_plugin.h"

#include <QWidget>

#include "vexa/view.h"

namespace deep_links {

DeepLinksPlugin::DeepLinksPlugin(vexa::PluginRegistrarWindows* registrar,
                                 std::optional<std::string> initialLink)
    : registrar_(registrar),
      channel_(std::make_unique<vexa::MethodChannel>(registrar->messenger(), kDeepLinksChannelName,
                                                     &vexa::StandardMethodCodec::GetInstance())),
      initial_link_(std::move(initialLink)),
      listener_([this](const std::string& link) { return OnLinkHandedOver(link); }) {
  channel_->SetMethodCallHandler(
      [this](const vexa::MethodCall& call, std::unique_ptr<vexa::MethodResult> result) {
        if (call.method_name == "getInitialLink") {
          // The stored link is not used up: asking again returns the same value.
          result->Success(initial_link_ ? vexa::EncodableValue(*initial_link_)
                                        : vexa::EncodableValue());
        } else {
          result->NotImplemented();
        }
      });
}

// The handler captures `this`, so it is removed before the members it reads go away.
DeepLinksPlugin::~DeepLinksPlugin() { channel_->SetMethodCallHandler(nullptr); }

bool DeepLinksPlugin::Listen(const std::string& socketPath) { return listener_.listen(socketPath); }

bool DeepLinksPlugin::OnLinkHandedOver(const std::string& link) {
  // No reply is awaited, so the true returned below means the link was passed to the channel, not
  // that the application acted on it.
  channel_->InvokeMethod("onLink", std::make_unique<vexa::EncodableValue>(link));
  // The user expects the running window to come forward; a window still waiting for its
  // first frame stays hidden.
  if (vexa::VexaView* view = registrar_->GetView()) {
    if (QWidget* widget = view->widget(); widget != nullptr && widget->window()->isVisible()) {
      widget->window()->raise();
      widget->window()->activateWindow();
    }
  }
  return true;
}

}  // namespace deep_links
