#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vexa/byte_streams.h"
#include "vexa/export.h"

namespace vexa {

// The app side of the named binary channels (GUI thread). Like the native side, every message
// and reply is delivered later through the Qt event loop, never re-entrantly; a message with no
// handler is answered with the empty reply.
class VEXA_EXPORT AppMessenger {
 public:
  // An empty reply means nobody handled the message.
  using Reply = std::function<void(std::vector<uint8_t> reply)>;
  using MessageHandler = std::function<void(std::vector<uint8_t> message, Reply reply)>;

  virtual ~AppMessenger();

  // A null `onReply` sends without expecting an answer.
  virtual void send(const std::string& channel, std::vector<uint8_t> message,
                    Reply onReply = nullptr) = 0;
  // The same, for a caller that reads a reply with its large byte lists spliced (see
  // SplicedMessage): they then reach it uncopied. By default the reply arrives whole.
  using SplicedReply = std::function<void(SplicedMessage reply)>;
  virtual void sendForSplicedReply(const std::string& channel, std::vector<uint8_t> message,
                                   SplicedReply onReply);
  // nullptr clears the channel's handler.
  virtual void setMessageHandler(const std::string& channel, MessageHandler handler) = 0;
};

}  // namespace vexa
