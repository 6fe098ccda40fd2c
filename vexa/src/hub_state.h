#pragma once

// Internal: the shared state behind a MessageHub and its C messenger handle.

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vexa/app_messenger.h"
#include "vexa/binary_messenger.h"
#include "vexa/vexa_c_api.h"

namespace vexa::detail {

struct HubState {
  // Cleared at shut-down; read from any thread, everything else only on the GUI thread.
  std::atomic<bool> alive{true};
  std::map<std::string, std::shared_ptr<const BinaryMessageHandler>> native_handlers;
  std::map<std::string, std::shared_ptr<const AppMessenger::MessageHandler>> app_handlers;
};

// The reply a native handler gets for an app message; answered at most once. A method channel
// that holds its encoded answer hands the buffer over whole, where a pointer would be copied.
// A reply encoded with spliced lists keeps them spliced up to a caller that reads them so.
class HubReply {
 public:
  HubReply(std::shared_ptr<HubState> state, AppMessenger::SplicedReply onReply);
  void operator()(const uint8_t* data, size_t size);
  void take(std::vector<uint8_t>&& bytes);
  void take(SplicedMessage&& message);

 private:
  std::shared_ptr<HubState> state_;
  AppMessenger::SplicedReply on_reply_;
  std::shared_ptr<std::atomic<bool>> used_ = std::make_shared<std::atomic<bool>>(false);
};

void NativeSend(const std::shared_ptr<HubState>& state, const std::string& channel,
                const uint8_t* message, size_t size, BinaryReply reply);
void SetNativeHandler(const std::shared_ptr<HubState>& state, const std::string& channel,
                      BinaryMessageHandler handler);

std::shared_ptr<HubState> StateOf(VexaDesktopMessengerRef messenger);

}  // namespace vexa::detail

struct VexaDesktopMessenger {
  std::atomic<int> refs{1};
  std::shared_ptr<vexa::detail::HubState> state;
};
