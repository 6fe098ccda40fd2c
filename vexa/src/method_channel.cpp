/*
 * Carries method calls over a binary messenger: InvokeMethod encodes a call, sends it and decodes
 * the reply into a MethodResult, while SetMethodCallHandler does the reverse for incoming calls.
 * An incoming call is decoded and passed to the handler together with a ReplyMethodResult, which
 * encodes the answer and sends it through the messenger's reply. The codec is used by pointer in
 * both directions and has to outlive the calls in progress.
 */
#include "vexa/method_channel.h"

#include <QtGlobal>

#include "hub_state.h"

namespace vexa {
namespace {

// Answers one incoming call through the messenger's reply.
class ReplyMethodResult : public MethodResult {
 public:
  ReplyMethodResult(BinaryReply reply, const StandardMethodCodec* codec)
      : reply_(std::move(reply)), codec_(codec) {}

 protected:
  void SuccessInternal(const EncodableValue& value) override {
    Send(codec_->EncodeSuccessEnvelope(&value));
  }
  void SuccessMovedInternal(EncodableValue&& value) override {
    // Within the hub the large byte lists travel as they are; anywhere else they are copied
    // into one message.
    if (auto* hub = reply_ ? reply_.target<detail::HubReply>() : nullptr) {
      hub->take(codec_->EncodeSplicedSuccessEnvelope(std::move(value)));
      return;
    }
    // Nothing has been moved out of the value on this path, so it can still be encoded whole.
    SuccessInternal(value);
  }
  void ErrorInternal(const std::string& code, const std::string& message,
                     const EncodableValue& details) override {
    Send(codec_->EncodeErrorEnvelope(code, message, &details));
  }
  // An empty message is the envelope for not implemented; DecodeEnvelope reads size 0 that way.
  void NotImplementedInternal() override { Send({}); }

 private:
  void Send(std::vector<uint8_t>&& bytes) {
    if (!reply_) return;
    if (auto* hub = reply_.target<detail::HubReply>()) {
      hub->take(std::move(bytes));
      return;
    }
    reply_(bytes.data(), bytes.size());
  }

  BinaryReply reply_;
  const StandardMethodCodec* codec_;
};

}  // namespace

MethodChannel::MethodChannel(BinaryMessenger* messenger, std::string name,
                             const StandardMethodCodec* codec)
    : messenger_(messenger),
      name_(std::move(name)),
      codec_(codec ? codec : &StandardMethodCodec::GetInstance()) {}

MethodChannel::~MethodChannel() = default;

void MethodChannel::SetMethodCallHandler(MethodCallHandler handler) const {
  if (!handler) {
    messenger_->SetMessageHandler(name_, nullptr);
    return;
  }
  // Copied into locals so that the handler does not refer to the channel, which may be destroyed
  // while its handler stays registered.
  const StandardMethodCodec* codec = codec_;
  std::string name = name_;
  messenger_->SetMessageHandler(name_, [handler = std::move(handler), codec, name](
                                           const uint8_t* message, size_t size, BinaryReply reply) {
    MethodCall call;
    try {
      call = codec->DecodeMethodCall(message, size);
    } catch (const CodecError& error) {
      qWarning("vexa: undecodable method call on channel %s: %s", name.c_str(), error.what());
      // The empty reply makes the caller see not implemented, so it is not left waiting.
      reply(nullptr, 0);
      return;
    }
    handler(call, std::make_unique<ReplyMethodResult>(std::move(reply), codec));
  });
}

void MethodChannel::InvokeMethod(const std::string& method,
                                 std::unique_ptr<EncodableValue> arguments,
                                 std::unique_ptr<MethodResult> result) const {
  std::vector<uint8_t> bytes =
      arguments ? codec_->EncodeMethodCall(method, *arguments)
                : codec_->EncodeMethodCall(method, EncodableValue());
  if (!result) {
    messenger_->Send(name_, bytes.data(), bytes.size(), nullptr);
    return;
  }
  // A std::function must be copyable, which a lambda holding a unique_ptr is not; hence the
  // shared_ptr.
  std::shared_ptr<MethodResult> shared(std::move(result));
  const StandardMethodCodec* codec = codec_;
  messenger_->Send(
      name_, bytes.data(), bytes.size(), [shared, codec](const uint8_t* reply, size_t size) {
        MethodReply decoded;
        try {
          decoded = codec->DecodeEnvelope(reply, size);
        } catch (const CodecError& error) {
          shared->Error("vexa_codec_error", error.what());
          return;
        }
        switch (decoded.kind) {
          case MethodReply::Kind::success:
            shared->Success(decoded.value);
            break;
          case MethodReply::Kind::error:
            // A null message arrives as an empty string, just as EncodeErrorEnvelope writes an
            // empty one as null.
            shared->Error(decoded.code, decoded.message.value_or(std::string()), decoded.details);
            break;
          case MethodReply::Kind::notImplemented:
            shared->NotImplemented();
            break;
        }
      });
}

}  // namespace vexa
