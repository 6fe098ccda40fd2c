#pragma once

#include <memory>

#include "talvo_windows_native_plugin/restrict_outcome.h"
#include "vexa/encodable_value.h"
#include "vexa/method_codec.h"
#include "vexa/method_result.h"
#include "vexa/plugin_registrar.h"

namespace talvo_windows_native {

inline constexpr char kWindowsNativeChannel[] = "com.talvo/windows_native";
inline constexpr char kRestrictPathMethod[] = "restrictPathToCurrentUser";

// Serves "com.talvo/windows_native". It keeps no state, so the handler that outlives the
// channel object never reaches into a destroyed plug-in.
class TalvoWindowsNativePlugin : public vexa::Plugin {
 public:
  TalvoWindowsNativePlugin() = default;
  ~TalvoWindowsNativePlugin() override;

  // Creates the channel on the registrar's messenger and hands a new plug-in to the registrar.
  static void RegisterWithRegistrar(vexa::PluginRegistrarWindows* registrar);

  // Answers every call before it returns; a failed restriction is still a success reply.
  static void Dispatch(const vexa::MethodCall& call, std::unique_ptr<vexa::MethodResult> result);
};

// {"success": bool, "win32Error": int64}, the code always written as a 64-bit integer.
vexa::EncodableValue BuildRestrictReply(const RestrictOutcome& outcome);

}  // namespace talvo_windows_native
