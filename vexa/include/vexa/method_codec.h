#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vexa/encodable_value.h"
#include "vexa/export.h"
#include "vexa/standard_codec.h"

namespace vexa {

struct MethodCall {
  std::string method_name;
  EncodableValue arguments;
};

// A decoded reply: a success value, an error (code, message, details), or "not implemented"
// (the empty reply).
struct MethodReply {
  enum class Kind { success, error, notImplemented };

  Kind kind = Kind::success;
  EncodableValue value;
  std::string code;
  std::optional<std::string> message;
  EncodableValue details;

  static MethodReply Success(EncodableValue value = EncodableValue()) {
    return MethodReply{Kind::success, std::move(value), {}, std::nullopt, {}};
  }
  static MethodReply Error(std::string code, std::optional<std::string> message = std::nullopt,
                           EncodableValue details = EncodableValue()) {
    return MethodReply{Kind::error, {}, std::move(code), std::move(message), std::move(details)};
  }
  static MethodReply NotImplemented() { return MethodReply{Kind::notImplemented, {}, {}, {}, {}}; }

  bool isSuccess() const { return kind == Kind::success; }
  bool isError() const { return kind == Kind::error; }
  bool isNotImplemented() const { return kind == Kind::notImplemented; }

  friend bool operator==(const MethodReply&, const MethodReply&) = default;
};

// Method calls: the name as a string value, then the arguments. Replies: byte 0 and the value,
// or byte 1, code, message (string or null) and details; an empty reply is "not implemented".
// Decoding throws CodecError for malformed input, trailing bytes included.
class VEXA_EXPORT StandardMethodCodec {
 public:
  explicit StandardMethodCodec(const StandardCodecSerializer* serializer);
  StandardMethodCodec(const StandardMethodCodec&) = delete;
  StandardMethodCodec& operator=(const StandardMethodCodec&) = delete;

  // One shared codec per serializer; nullptr means the standard serializer.
  static const StandardMethodCodec& GetInstance(
      const StandardCodecSerializer* serializer = nullptr);

  const StandardCodecSerializer& serializer() const { return *serializer_; }

  std::vector<uint8_t> EncodeMethodCall(const MethodCall& call) const;
  // The same without building a MethodCall, which would copy the arguments.
  std::vector<uint8_t> EncodeMethodCall(const std::string& method,
                                        const EncodableValue& arguments) const;
  MethodCall DecodeMethodCall(const uint8_t* data, size_t size) const;
  MethodCall DecodeMethodCall(const std::vector<uint8_t>& bytes) const {
    return DecodeMethodCall(bytes.data(), bytes.size());
  }

  std::vector<uint8_t> EncodeSuccessEnvelope(const EncodableValue* result = nullptr) const;
  // The same envelope for a value the caller gives up: its byte lists of kSplicedListMinBytes
  // or more are moved into the message's spliced lists instead of being copied.
  SplicedMessage EncodeSplicedSuccessEnvelope(EncodableValue&& result) const;
  // An empty message is sent as null, as the native toolkit does.
  std::vector<uint8_t> EncodeErrorEnvelope(const std::string& code,
                                           const std::string& message = std::string(),
                                           const EncodableValue* details = nullptr) const;
  std::vector<uint8_t> EncodeErrorEnvelope(const std::string& code, const std::string& message,
                                           const EncodableValue& details) const {
    return EncodeErrorEnvelope(code, message, &details);
  }
  // The reply exactly as given (not implemented is the empty message).
  std::vector<uint8_t> EncodeReply(const MethodReply& reply) const;

  MethodReply DecodeEnvelope(const uint8_t* data, size_t size) const;
  MethodReply DecodeEnvelope(const std::vector<uint8_t>& bytes) const {
    return DecodeEnvelope(bytes.data(), bytes.size());
  }
  // Spliced lists read as byte lists become those lists, uncopied.
  MethodReply DecodeEnvelope(SplicedMessage&& message) const;

 private:
  MethodReply DecodeEnvelope(ByteStreamReader& reader) const;

  const StandardCodecSerializer* serializer_;
};

}  // namespace vexa
