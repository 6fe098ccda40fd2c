#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "vexa/export.h"

namespace vexa {

// A reply to one message; an empty reply (size 0) means nobody handled it.
using BinaryReply = std::function<void(const uint8_t* reply, size_t reply_size)>;
// Handles one message; answers at most once through `reply`, now or later.
using BinaryMessageHandler =
    std::function<void(const uint8_t* message, size_t message_size, BinaryReply reply)>;

// The native side of the named binary channels. Messages and replies are always delivered
// later through the Qt event loop, never from inside Send or a reply, so a handler is never
// re-entered. A message goes to the handler registered when it is delivered; with none it is
// answered with the empty reply. Handlers are set on the platform (GUI) thread.
class VEXA_EXPORT BinaryMessenger {
 public:
  virtual ~BinaryMessenger();

  // A null `reply` sends without expecting an answer.
  virtual void Send(const std::string& channel, const uint8_t* message, size_t message_size,
                    BinaryReply reply = nullptr) const = 0;
  // nullptr clears the channel's handler.
  virtual void SetMessageHandler(const std::string& channel,
                                 BinaryMessageHandler handler) const = 0;
};

}  // namespace vexa
