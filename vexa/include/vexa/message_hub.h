#pragma once

#include <memory>

#include "vexa/app_messenger.h"
#include "vexa/binary_messenger.h"
#include "vexa/export.h"
#include "vexa/vexa_c_api.h"

namespace vexa {

class MessageHubPrivate;

// Joins the native side and the app side of the channels: a message sent on one side goes to
// the other side's handler for that channel. Every engine has one; tests of either side may
// create their own. Create, use and destroy it on the GUI thread (messages and replies may be
// sent from other threads; they are handed over through the GUI thread's event loop).
class VEXA_EXPORT MessageHub {
 public:
  MessageHub();
  ~MessageHub();
  MessageHub(const MessageHub&) = delete;
  MessageHub& operator=(const MessageHub&) = delete;

  BinaryMessenger* nativeMessenger();
  AppMessenger* appMessenger();
  // The C handle of the native side (borrowed; AddRef to keep it).
  VexaDesktopMessengerRef messengerRef();

  // Drops every pending delivery and handler; afterwards both sides are inert and the C handle
  // reports "not available". Idempotent; the destructor does it too.
  void shutDown();
  bool isShutDown() const;

 private:
  std::unique_ptr<MessageHubPrivate> d_;
};

// A BinaryMessenger over a C messenger handle (holds a reference); inert once the handle is no
// longer available.
VEXA_EXPORT std::unique_ptr<BinaryMessenger> makeBinaryMessenger(VexaDesktopMessengerRef messenger);

}  // namespace vexa
