/*
 * Holds a messenger reference from construction to destruction and clears channel handlers while
 * the messenger is available.
 */
#include "vexa_windows/messenger_lifetime.h"

namespace quillary::vexa_windows {

MessengerLifetime::MessengerLifetime(VexaDesktopMessengerRef messengerRef)
    : alive(std::make_shared<bool>(true)), messenger(VexaDesktopMessengerAddRef(messengerRef)) {}

MessengerLifetime::~MessengerLifetime() { VexaDesktopMessengerRelease(messenger); }

bool MessengerLifetime::detach(const vexa::MethodChannel& channel) const noexcept {
  try {
    // Asked first, so an unavailable messenger counts as success and the channel is not touched.
    if (!VexaDesktopMessengerIsAvailable(messenger)) return true;
    channel.SetMethodCallHandler(nullptr);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace quillary::vexa_windows
