/*
 * Answers method calls on a channel by restricting a path and sending back the outcome as a map.
 * Registration installs a handler that forwards to the static Dispatch, which checks the method
 * name and then the argument before any path work starts.
 */
#include "talvo_windows_native_plugin/channel/talvo_windows_native_plugin.h"

#include <cstdint>
#include <string>

#include "talvo_windows_native_plugin/restrict_path.h"
#include "vexa/method_channel.h"

namespace talvo_windows_native {

TalvoWindowsNativePlugin::~TalvoWindowsNativePlugin() = default;

void TalvoWindowsNativePlugin::RegisterWithRegistrar(vexa::PluginRegistrarWindows* registrar) {
  // The channel object is only a handle; the handler stays with the messenger after it goes.
  const vexa::MethodChannel channel(registrar->messenger(), kWindowsNativeChannel,
                                    &vexa::StandardMethodCodec::GetInstance());
  auto plugin = std::make_unique<TalvoWindowsNativePlugin>();
  channel.SetMethodCallHandler(
      [](const vexa::MethodCall& call, std::unique_ptr<vexa::MethodResult> result) {
        TalvoWindowsNativePlugin::Dispatch(call, std::move(result));
      });
  registrar->AddPlugin(std::move(plugin));
}

void TalvoWindowsNativePlugin::Dispatch(const vexa::MethodCall& call,
                                        std::unique_ptr<vexa::MethodResult> result) {
  if (call.method_name != kRestrictPathMethod) {
    result->NotImplemented();
    return;
  }
  // get_if yields null for an argument of another type, so the test below covers both a wrong type
  // and an empty text.
  const auto* path = std::get_if<std::string>(&call.arguments);
  if (!path || path->empty()) {
    result->Error("invalid_arguments", "Expected a non-empty path.");
    return;
  }
  // The guarded form turns exceptions into codes, so running out of memory during the restriction
  // still leads to a reply.
  result->Success(BuildRestrictReply(GuardedRestrict(*path)));
}

// Widening the unsigned code to int64_t keeps values above 0x7FFFFFFF positive.
vexa::EncodableValue BuildRestrictReply(const RestrictOutcome& outcome) {
  return vexa::EncodableValue(vexa::EncodableMap{
      {vexa::EncodableValue("success"), vexa::EncodableValue(outcome.success)},
      {vexa::EncodableValue("win32Error"),
       vexa::EncodableValue(static_cast<int64_t>(outcome.win32Error))},
  });
}

}  // namespace talvo_windows_native
