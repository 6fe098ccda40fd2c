/*
 * Turns method calls and their replies into bytes and back, leaving the values themselves to a
 * StandardCodecSerializer. A call is the method name followed by its arguments; a reply is a flag
 * byte followed by one value for success or by code, message and details for an error, and an
 * empty reply means not implemented. Calls and success replies are written twice, first to count
 * and then to fill a buffer of the right size. A spliced success reply keeps long byte lists
 * outside that buffer and notes their offsets, and DecodeEnvelope accepts both forms.
 */
#include "vexa/method_codec.h"

#include <map>
#include <memory>
#include <mutex>

namespace vexa {
namespace {

constexpr uint8_t kSuccessEnvelope = 0;
constexpr uint8_t kErrorEnvelope = 1;

const EncodableValue& NullValue() {
  static const EncodableValue value;
  return value;
}

// Counts the message first so that it is written into one buffer of its exact size: a large
// byte list is then copied once, never again by the buffer growing behind it.
template <typename Write>
std::vector<uint8_t> WriteSized(const Write& write) {
  // A writer without a buffer just advances its position. `write` runs twice, so it must produce
  // the same bytes both times.
  ByteStreamWriter counter(nullptr);
  write(counter);
  std::vector<uint8_t> bytes;
  bytes.reserve(counter.position());
  ByteStreamWriter writer(&bytes);
  write(writer);
  return bytes;
}

// The byte lists of `value` long enough to be spliced, in no particular order.
void CollectSpliceable(EncodableValue& value, std::vector<std::vector<uint8_t>*>* lists) {
  // The pointers refer into `value`, so it must not be changed or moved while they are in use. A
  // list of exactly kSplicedListMinBytes counts as long enough.
  if (auto* bytes = std::get_if<std::vector<uint8_t>>(&value)) {
    if (bytes->size() >= kSplicedListMinBytes) lists->push_back(bytes);
  } else if (auto* list = std::get_if<EncodableList>(&value)) {
    for (EncodableValue& element : *list) CollectSpliceable(element, lists);
  } else if (auto* map = std::get_if<EncodableMap>(&value)) {
    // Keys are const in a map; a key is never spliced.
    for (auto& entry : *map) CollectSpliceable(entry.second, lists);
  }
}

// Bytes left after a complete message mean the two sides disagree on the format, so the message is
// refused.
void RequireEnd(const ByteStreamReader& reader, const char* what) {
  if (reader.remaining() != 0)
    throw CodecError(std::string("vexa codec: trailing bytes after ") + what);
}

}  // namespace

StandardMethodCodec::StandardMethodCodec(const StandardCodecSerializer* serializer)
    : serializer_(serializer ? serializer : &StandardCodecSerializer::GetInstance()) {}

const StandardMethodCodec& StandardMethodCodec::GetInstance(
    const StandardCodecSerializer* serializer) {
  // Null is replaced before the lookup, so a null argument and the default serializer share one
  // codec.
  if (!serializer) serializer = &StandardCodecSerializer::GetInstance();
  static std::mutex mutex;
  // Entries are keyed by address and not removed, so a serializer passed in must stay alive as
  // long as its codec is used.
  static std::map<const StandardCodecSerializer*, std::unique_ptr<StandardMethodCodec>> codecs;
  std::lock_guard lock(mutex);
  auto& codec = codecs[serializer];
  if (!codec) codec = std::make_unique<StandardMethodCodec>(serializer);
  return *codec;
}

std::vector<uint8_t> StandardMethodCodec::EncodeMethodCall(const MethodCall& call) const {
  return EncodeMethodCall(call.method_name, call.arguments);
}

std::vector<uint8_t> StandardMethodCodec::EncodeMethodCall(const std::string& method,
                                                           const EncodableValue& arguments) const {
  // Built once outside the lambda, because the lambda runs twice.
  const EncodableValue name(method);
  return WriteSized([&](ByteStreamWriter& writer) {
    serializer_->WriteValue(name, &writer);
    serializer_->WriteValue(arguments, &writer);
  });
}

MethodCall StandardMethodCodec::DecodeMethodCall(const uint8_t* data, size_t size) const {
  ByteStreamReader reader(data, size);
  EncodableValue name = serializer_->ReadValue(&reader);
  auto* text = std::get_if<std::string>(&name);
  if (!text) throw CodecError("vexa codec: method name is not a string");
  // The arguments are always written, null included; a bare name is still accepted.
  EncodableValue arguments =
      reader.remaining() ? serializer_->ReadValue(&reader) : EncodableValue();
  RequireEnd(reader, "a method call");
  return MethodCall{std::move(*text), std::move(arguments)};
}

std::vector<uint8_t> StandardMethodCodec::EncodeSuccessEnvelope(
    const EncodableValue* result) const {
  // Both branches are references: a conditional with a temporary would copy the whole value.
  const EncodableValue& value = result ? *result : NullValue();
  return WriteSized([&](ByteStreamWriter& writer) {
    writer.WriteByte(kSuccessEnvelope);
    serializer_->WriteValue(value, &writer);
  });
}

std::vector<uint8_t> StandardMethodCodec::EncodeErrorEnvelope(const std::string& code,
                                                              const std::string& message,
                                                              const EncodableValue* details) const {
  // An empty message is stored as null; missing details become null as well.
  return EncodeReply(MethodReply::Error(code,
                                        message.empty() ? std::nullopt : std::optional(message),
                                        details ? *details : EncodableValue()));
}

std::vector<uint8_t> StandardMethodCodec::EncodeReply(const MethodReply& reply) const {
  std::vector<uint8_t> bytes;
  if (reply.kind == MethodReply::Kind::notImplemented) return bytes;
  if (reply.kind == MethodReply::Kind::success) return EncodeSuccessEnvelope(&reply.value);
  // Errors skip the counting pass; the buffer grows as needed.
  ByteStreamWriter writer(&bytes);
  writer.WriteByte(kErrorEnvelope);
  serializer_->WriteValue(EncodableValue(reply.code), &writer);
  serializer_->WriteValue(reply.message ? EncodableValue(*reply.message) : EncodableValue(),
                          &writer);
  serializer_->WriteValue(reply.details, &writer);
  return bytes;
}

SplicedMessage StandardMethodCodec::EncodeSplicedSuccessEnvelope(EncodableValue&& result) const {
  std::vector<std::vector<uint8_t>*> lists;
  CollectSpliceable(result, &lists);
  const auto write = [&](ByteStreamWriter& writer) {
    writer.WriteByte(kSuccessEnvelope);
    serializer_->WriteValue(result, &writer);
  };
  std::vector<ByteStreamWriter::Splice> counted;
  ByteStreamWriter counter(nullptr, lists, &counted);
  write(counter);
  SplicedMessage message;
  // Covers just the bytes that stay in the buffer; the spliced lists are left out.
  message.bytes.reserve(counter.copied());
  std::vector<ByteStreamWriter::Splice> splices;
  ByteStreamWriter writer(&message.bytes, lists, &splices);
  write(writer);
  message.lists.reserve(splices.size());
  // The lists are moved out after both passes, because the writers still read `result` until then.
  // The offset stays with its list, so a reader can tell where the list belongs.
  for (const ByteStreamWriter::Splice& splice : splices) {
    message.lists.push_back({splice.offset, std::move(*splice.list)});
  }
  return message;
}

MethodReply StandardMethodCodec::DecodeEnvelope(SplicedMessage&& message) const {
  if (message.lists.empty()) return DecodeEnvelope(message.bytes);
  ByteStreamReader reader(&message);
  return DecodeEnvelope(reader);
}

MethodReply StandardMethodCodec::DecodeEnvelope(const uint8_t* data, size_t size) const {
  if (size == 0) return MethodReply::NotImplemented();
  ByteStreamReader reader(data, size);
  return DecodeEnvelope(reader);
}

MethodReply StandardMethodCodec::DecodeEnvelope(ByteStreamReader& reader) const {
  // Needed besides the size check above, since the spliced path comes here directly.
  if (reader.remaining() == 0) return MethodReply::NotImplemented();
  // A first byte of 0 leads to one value, 1 to three values, and 2, say, throws a CodecError.
  uint8_t flag = reader.ReadByte();
  if (flag == kSuccessEnvelope) {
    EncodableValue value = serializer_->ReadValue(&reader);
    RequireEnd(reader, "a success envelope");
    return MethodReply::Success(std::move(value));
  }
  if (flag != kErrorEnvelope) throw CodecError("vexa codec: unknown reply envelope");
  EncodableValue code = serializer_->ReadValue(&reader);
  EncodableValue message = serializer_->ReadValue(&reader);
  EncodableValue details = serializer_->ReadValue(&reader);
  // The length is checked before the types, so an error envelope with extra bytes is reported as
  // such even if its code is not a string.
  RequireEnd(reader, "an error envelope");
  auto* code_text = std::get_if<std::string>(&code);
  if (!code_text) throw CodecError("vexa codec: error code is not a string");
  std::optional<std::string> message_text;
  // Null leaves message_text unset, which keeps a missing message apart from an empty string.
  if (auto* text = std::get_if<std::string>(&message)) {
    message_text = std::move(*text);
  } else if (!message.IsNull()) {
    throw CodecError("vexa codec: error message is neither a string nor null");
  }
  return MethodReply::Error(std::move(*code_text), std::move(message_text), std::move(details));
}

}  // namespace vexa
