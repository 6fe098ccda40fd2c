/*
 * Connects native code and the app through named channels: both sides register handlers in a
 * shared HubState and send bytes that Post delivers through the Qt event queue. A native send
 * looks up an app handler, an app send a native one, and the reply is posted back the same way. C
 * handles and queued deliveries hold the state through shared pointers, so it can outlast the hub;
 * once shutDown clears its alive flag, sends, registrations and queued work do nothing. A separate
 * process-wide table holds callbacks that run when an app messenger is destroyed.
 */
#include "vexa/message_hub.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QtGlobal>

#include <exception>
#include <map>
#include <mutex>
#include <utility>

#include "hub_state.h"
#include "vexa/app_messenger_gone.h"

namespace vexa {

BinaryMessenger::~BinaryMessenger() = default;
namespace {

struct GoneCallbacks {
  std::mutex mutex;
  // Keyed by the messenger's address, then by the watcher's key; registering the same pair again
  // replaces the callback.
  std::map<const AppMessenger*, std::map<const void*, std::function<void()>>> byMessenger;
};

GoneCallbacks& goneCallbacks() {
  static GoneCallbacks* callbacks = new GoneCallbacks();  // outlives every messenger
  return *callbacks;
}

}  // namespace

void whenAppMessengerGone(AppMessenger* messenger, const void* key, std::function<void()> gone) {
  if (!messenger || !gone) return;
  GoneCallbacks& callbacks = goneCallbacks();
  std::lock_guard lock(callbacks.mutex);
  callbacks.byMessenger[messenger][key] = std::move(gone);
}

// The entry is removed under the lock, so a later messenger at the same address starts with no
// callbacks. The derived part is already destroyed by then, so a callback must not send through
// this messenger.
AppMessenger::~AppMessenger() {
  std::map<const void*, std::function<void()>> gone;
  {
    GoneCallbacks& callbacks = goneCallbacks();
    std::lock_guard lock(callbacks.mutex);
    const auto found = callbacks.byMessenger.find(this);
    if (found == callbacks.byMessenger.end()) return;
    gone = std::move(found->second);
    callbacks.byMessenger.erase(found);
  }
  // Outside the lock: a callback may watch another messenger.
  for (auto& [key, callback] : gone) {
    // An exception leaving a destructor would end the process, and here it would also skip the
    // remaining callbacks.
    try {
      callback();
    } catch (...) {
      qWarning("vexa: a messenger's gone callback threw");
    }
  }
}

// For messengers that do not splice: the reply comes back whole, with an empty list of splices.
void AppMessenger::sendForSplicedReply(const std::string& channel, std::vector<uint8_t> message,
                                       SplicedReply onReply) {
  if (!onReply) {
    send(channel, std::move(message), nullptr);
    return;
  }
  send(channel, std::move(message), [onReply = std::move(onReply)](std::vector<uint8_t> reply) {
    onReply(SplicedMessage{std::move(reply), {}});
  });
}

namespace detail {
namespace {

// Every delivery goes through the GUI thread's event queue: a sender never runs a handler or
// a reply from inside its own call, and a delivery after shut-down is dropped.
void Post(const std::shared_ptr<HubState>& state, std::function<void()> work) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) {
    qWarning("vexa: a message was sent without a QCoreApplication; dropped");
    return;
  }
  QMetaObject::invokeMethod(
      app,
      [state, work = std::move(work)] {
        // Checked on delivery, not on sending: a message queued just before shut-down is dropped,
        // and its sender gets no reply.
        if (!state->alive.load()) return;
        // Exceptions must not pass through Qt's event loop, which does not support them.
        try {
          work();
        } catch (const std::exception& error) {
          qWarning("vexa: a channel handler threw: %s", error.what());
        } catch (...) {
          qWarning("vexa: a channel handler threw");
        }
      },
      Qt::QueuedConnection);
}

// A reply that is answered at most once; later answers are refused with a warning.
class OnceFlag {
 public:
  // exchange() tests and sets in one step, so of two threads answering at once just one gets
  // through.
  bool claim() {
    if (used_->exchange(true)) {
      qWarning("vexa: a message was answered twice; the second answer is dropped");
      return false;
    }
    return true;
  }

 private:
  // Shared, because copies of the reply function must count as the same answer.
  std::shared_ptr<std::atomic<bool>> used_ = std::make_shared<std::atomic<bool>>(false);
};

void AppSend(const std::shared_ptr<HubState>& state, const std::string& channel,
             std::vector<uint8_t> message, AppMessenger::SplicedReply onReply) {
  if (!state->alive.load()) return;
  Post(state, [state, channel, message = std::move(message), onReply]() {
    // The handler is looked up on delivery, so one registered after the send but before delivery
    // still gets the message.
    auto found = state->native_handlers.find(channel);
    if (found == state->native_handlers.end()) {
      // An empty reply stands for a missing handler; a method channel reads it as not implemented.
      if (onReply) onReply({});
      return;
    }
    // Holds the handler while it runs, as it may replace or remove itself on its channel.
    std::shared_ptr<const BinaryMessageHandler> handler = found->second;
    (*handler)(message.data(), message.size(), BinaryReply(HubReply(state, onReply)));
  });
}

// A caller that wants the reply whole gets the spliced lists put back into it.
AppMessenger::SplicedReply WholeReply(AppMessenger::Reply onReply) {
  // Null stays null, so HubReply can see that nobody waits and skip the post.
  if (!onReply) return nullptr;
  return [onReply = std::move(onReply)](SplicedMessage reply) {
    onReply(std::move(reply).flatten());
  };
}

}  // namespace

HubReply::HubReply(std::shared_ptr<HubState> state, AppMessenger::SplicedReply onReply)
    : state_(std::move(state)), on_reply_(std::move(onReply)) {}

void HubReply::operator()(const uint8_t* data, size_t size) {
  take(std::vector<uint8_t>(data, data + size));
}

void HubReply::take(std::vector<uint8_t>&& bytes) { take(SplicedMessage{std::move(bytes), {}}); }

// The flag is claimed before looking for a waiting caller, so a second answer is reported even
// when nobody asked for a reply. The first answer is posted, so the caller's code does not run
// inside the handler that answers.
void HubReply::take(SplicedMessage&& message) {
  if (used_->exchange(true)) {
    qWarning("vexa: a message was answered twice; the second answer is dropped");
    return;
  }
  if (!on_reply_) return;
  Post(state_, [onReply = on_reply_, message = std::move(message)]() mutable {
    onReply(std::move(message));
  });
}

namespace {

// The map has no lock, so registration belongs on the GUI thread, where deliveries read it. An
// empty handler removes the channel's entry.
void SetAppHandler(const std::shared_ptr<HubState>& state, const std::string& channel,
                   AppMessenger::MessageHandler handler) {
  if (!state->alive.load()) return;
  if (handler) {
    state->app_handlers[channel] =
        std::make_shared<const AppMessenger::MessageHandler>(std::move(handler));
  } else {
    state->app_handlers.erase(channel);
  }
}

class NativeSide : public BinaryMessenger {
 public:
  explicit NativeSide(std::shared_ptr<HubState> state) : state_(std::move(state)) {}
  void Send(const std::string& channel, const uint8_t* message, size_t size,
            BinaryReply reply) const override {
    NativeSend(state_, channel, message, size, std::move(reply));
  }
  void SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) const override {
    SetNativeHandler(state_, channel, std::move(handler));
  }

 private:
  std::shared_ptr<HubState> state_;
};

class AppSide : public AppMessenger {
 public:
  explicit AppSide(std::shared_ptr<HubState> state) : state_(std::move(state)) {}
  void send(const std::string& channel, std::vector<uint8_t> message, Reply onReply) override {
    AppSend(state_, channel, std::move(message), WholeReply(std::move(onReply)));
  }
  void sendForSplicedReply(const std::string& channel, std::vector<uint8_t> message,
                           SplicedReply onReply) override {
    AppSend(state_, channel, std::move(message), std::move(onReply));
  }
  void setMessageHandler(const std::string& channel, MessageHandler handler) override {
    SetAppHandler(state_, channel, std::move(handler));
  }

 private:
  std::shared_ptr<HubState> state_;
};

// The messenger behind a C handle, as plug-ins get it from their registrar.
class RefMessenger : public BinaryMessenger {
 public:
  // Takes its own reference and gives it back in the destructor; with a null handle, sending and
  // registering do nothing.
  explicit RefMessenger(VexaDesktopMessengerRef ref) : ref_(VexaDesktopMessengerAddRef(ref)) {}
  ~RefMessenger() override { VexaDesktopMessengerRelease(ref_); }
  void Send(const std::string& channel, const uint8_t* message, size_t size,
            BinaryReply reply) const override {
    if (ref_) NativeSend(ref_->state, channel, message, size, std::move(reply));
  }
  void SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) const override {
    if (ref_) SetNativeHandler(ref_->state, channel, std::move(handler));
  }

 private:
  VexaDesktopMessengerRef ref_;
};

}  // namespace

void NativeSend(const std::shared_ptr<HubState>& state, const std::string& channel,
                const uint8_t* message, size_t size, BinaryReply reply) {
  if (!state->alive.load()) return;
  // Copied now, because delivery happens after this call has returned and the caller's buffer may
  // be gone.
  std::vector<uint8_t> bytes(message, message + size);
  Post(state, [state, channel, bytes = std::move(bytes), reply]() mutable {
    auto found = state->app_handlers.find(channel);
    if (found == state->app_handlers.end()) {
      if (reply) reply(nullptr, 0);
      return;
    }
    std::shared_ptr<const AppMessenger::MessageHandler> handler = found->second;
    OnceFlag once;
    // A round trip takes two turns of the queue: one runs the app handler, a later one the native
    // reply.
    AppMessenger::Reply answer = [state, reply, once](std::vector<uint8_t> data) mutable {
      if (!once.claim() || !reply) return;
      Post(state, [reply, data = std::move(data)]() { reply(data.data(), data.size()); });
    };
    (*handler)(std::move(bytes), std::move(answer));
  });
}

void SetNativeHandler(const std::shared_ptr<HubState>& state, const std::string& channel,
                      BinaryMessageHandler handler) {
  if (!state->alive.load()) return;
  if (handler) {
    state->native_handlers[channel] =
        std::make_shared<const BinaryMessageHandler>(std::move(handler));
  } else {
    state->native_handlers.erase(channel);
  }
}

std::shared_ptr<HubState> StateOf(VexaDesktopMessengerRef messenger) {
  return messenger ? messenger->state : nullptr;
}

}  // namespace detail

class MessageHubPrivate {
 public:
  std::shared_ptr<detail::HubState> state = std::make_shared<detail::HubState>();
  detail::NativeSide native{state};
  detail::AppSide app{state};
  // The count starts at 1 for the hub itself, which gives that reference back in its destructor.
  VexaDesktopMessengerRef ref = new VexaDesktopMessenger{1, state};
};

MessageHub::MessageHub() : d_(std::make_unique<MessageHubPrivate>()) {}

MessageHub::~MessageHub() {
  // Shut down first: a handle still referenced elsewhere keeps the state in memory and must find
  // it marked as closed.
  shutDown();
  VexaDesktopMessengerRelease(d_->ref);
}

BinaryMessenger* MessageHub::nativeMessenger() { return &d_->native; }
AppMessenger* MessageHub::appMessenger() { return &d_->app; }
VexaDesktopMessengerRef MessageHub::messengerRef() { return d_->ref; }

void MessageHub::shutDown() {
  if (!d_->state->alive.exchange(false)) return;
  // Handlers may own objects whose destructors touch the hub again; destroy them outside.
  auto native = std::move(d_->state->native_handlers);
  auto app = std::move(d_->state->app_handlers);
  // The maps are empty before the handlers die at the end of this function, the app's first, then
  // the native ones.
  d_->state->native_handlers.clear();
  d_->state->app_handlers.clear();
}

bool MessageHub::isShutDown() const { return !d_->state->alive.load(); }

std::unique_ptr<BinaryMessenger> makeBinaryMessenger(VexaDesktopMessengerRef messenger) {
  return std::make_unique<detail::RefMessenger>(messenger);
}

}  // namespace vexa

extern "C" {

VexaDesktopMessengerRef VexaDesktopMessengerAddRef(VexaDesktopMessengerRef messenger) {
  if (messenger) messenger->refs.fetch_add(1);
  return messenger;
}

// fetch_sub returns the count before the call: with two references the first release sees 2 and
// keeps the handle, the second sees 1 and deletes it.
void VexaDesktopMessengerRelease(VexaDesktopMessengerRef messenger) {
  if (messenger && messenger->refs.fetch_sub(1) == 1) delete messenger;
}

bool VexaDesktopMessengerIsAvailable(VexaDesktopMessengerRef messenger) {
  return messenger && messenger->state && messenger->state->alive.load();
}

}  // extern "C"
