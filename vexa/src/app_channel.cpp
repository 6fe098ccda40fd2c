/*
 * Turns method calls and their answers into channel messages and back, for both directions of a
 * named channel. An outgoing call is encoded at once and sent with a callback that decodes the
 * reply; the coroutine form wraps the callback form through an awaiter. An incoming call is
 * decoded and handed to the handler with a function that encodes its answer. The callbacks capture
 * the codec pointer and never the channel object, so the codec has to outlive them.
 */
#include "vexa/app_channel.h"

#include <QtGlobal>

#include <coroutine>
#include <memory>

namespace vexa {
namespace {

// Suspends the awaiting coroutine until the channel's reply arrives (through the event loop,
// so never inside await_suspend itself).
struct ReplyAwaiter {
  AppMethodChannel* channel;
  std::string method;
  EncodableValue arguments;
  // Shared with the reply callback, which fills it before resuming; await_resume moves the value
  // out, so it can be read once.
  std::shared_ptr<MethodReply> reply = std::make_shared<MethodReply>();

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiting) {
    auto out = reply;
    // Encoded once and dropped: large arguments are not held until the reply.
    const EncodableValue sent = std::move(arguments);
    channel->invokeMethod(method, sent, [out, waiting](MethodReply answer) {
      *out = std::move(answer);
      waiting.resume();
    });
  }
  MethodReply await_resume() { return std::move(*reply); }
};

}  // namespace

const StandardMethodCodec& appMethodCodec() {
  return StandardMethodCodec::GetInstance(&AppCodecSerializer::GetInstance());
}

AppMethodChannel::AppMethodChannel(AppMessenger* messenger, std::string name,
                                   const StandardMethodCodec* codec)
    : messenger_(messenger), name_(std::move(name)), codec_(codec ? codec : &appMethodCodec()) {}

QCoro::Task<MethodReply> AppMethodChannel::invokeMethod(std::string method,
                                                        EncodableValue arguments) {
  // A named awaiter: GCC 12 mishandles the lifetime of temporaries inside co_await.
  ReplyAwaiter awaiter{this, std::move(method), std::move(arguments)};
  MethodReply reply = co_await awaiter;
  co_return reply;
}

void AppMethodChannel::invokeMethod(const std::string& method, const EncodableValue& arguments,
                                    ReplyCallback onReply) {
  std::vector<uint8_t> bytes = codec_->EncodeMethodCall(method, arguments);
  if (!onReply) {
    messenger_->send(name_, std::move(bytes), nullptr);
    return;
  }
  const StandardMethodCodec* codec = codec_;
  messenger_->sendForSplicedReply(
      name_, std::move(bytes), [codec, onReply = std::move(onReply)](SplicedMessage reply) {
        MethodReply decoded;
        try {
          decoded = codec->DecodeEnvelope(std::move(reply));
        } catch (const CodecError& error) {
          // A malformed reply still reaches the callback, as an error, so a waiting coroutine is
          // resumed.
          decoded = MethodReply::Error("vexa_codec_error", std::string(error.what()));
        }
        // Called outside the try block, so a CodecError thrown by the callback itself is not taken
        // for a malformed reply.
        onReply(std::move(decoded));
      });
}

void AppMethodChannel::setMethodCallHandler(MethodCallHandler handler) {
  if (!handler) {
    messenger_->setMessageHandler(name_, nullptr);
    return;
  }
  const StandardMethodCodec* codec = codec_;
  std::string name = name_;
  messenger_->setMessageHandler(
      name_, [handler = std::move(handler), codec, name](std::vector<uint8_t> message,
                                                         AppMessenger::Reply reply) {
        MethodCall call;
        try {
          call = codec->DecodeMethodCall(message);
        } catch (const CodecError& error) {
          qWarning("vexa: undecodable method call on channel %s: %s", name.c_str(), error.what());
          // The empty reply decodes as "not implemented" on the calling side.
          reply({});
          return;
        }
        // The answer function holds its own copy of reply, so the handler may keep it and answer
        // later.
        handler(call, [codec, reply](MethodReply answer) { reply(codec->EncodeReply(answer)); });
      });
}

}  // namespace vexa
