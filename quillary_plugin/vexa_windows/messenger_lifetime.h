#pragma once

#include <memory>

#include "vexa/method_channel.h"
#include "vexa/vexa_c_api.h"

namespace quillary::vexa_windows {

// Ties the engine's messenger handle to the life of the plug-in and carries the flag that every
// channel handler checks before it touches anything: once the plug-in starts to go away, late
// calls are dropped unanswered.
class MessengerLifetime {
 public:
  explicit MessengerLifetime(VexaDesktopMessengerRef messenger);
  ~MessengerLifetime();
  MessengerLifetime(const MessengerLifetime&) = delete;
  MessengerLifetime& operator=(const MessengerLifetime&) = delete;

  // Clears the channel's handler. True when done, or when the messenger is gone and there is
  // nothing left to clear; false when clearing failed. Never throws.
  bool detach(const vexa::MethodChannel& channel) const noexcept;

  std::shared_ptr<bool> alive;
  VexaDesktopMessengerRef messenger;
};

}  // namespace quillary::vexa_windows
