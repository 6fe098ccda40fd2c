/*
 * Checks the method codec at byte level: calls and reply envelopes against literal byte vectors,
 * round trips through encode and decode, and malformed input that must throw CodecError. The later
 * tests cover spliced replies, where large byte lists travel beside the message bytes with the
 * offset at which they belong. SplicedReply builds the shared value for those tests and reports
 * its buffers' addresses, so pointer comparisons can tell a moved list from a copied one. The last
 * test compares codec and serializer instances by address.
 */
#include <gtest/gtest.h>

#include <functional>

#include "vexa/app_channel.h"
#include "vexa/method_codec.h"

namespace vexa {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(StandardMethodCodec, EncodesCallsAndEnvelopesToGoldenBytes) {
  const auto& codec = StandardMethodCodec::GetInstance();
  // The name comes first as tag 7, length 1 and 'm'; the argument follows as tag 3 and the int32
  // value 1 in four bytes, lowest byte first.
  EXPECT_EQ(codec.EncodeMethodCall({"m", int32_t{1}}), (Bytes{7, 1, 'm', 3, 1, 0, 0, 0}));
  EXPECT_EQ(codec.EncodeMethodCall({"go", EncodableValue()}), (Bytes{7, 2, 'g', 'o', 0}));

  EXPECT_EQ(codec.EncodeSuccessEnvelope(), (Bytes{0, 0}));
  EncodableValue value("ok");
  EXPECT_EQ(codec.EncodeSuccessEnvelope(&value), (Bytes{0, 7, 2, 'o', 'k'}));

  EncodableValue details(int32_t{9});
  // After the leading 1 come code, message and details in fixed order: "c", "msg", then int32 9 as
  // 3, 9, 0, 0, 0.
  EXPECT_EQ(codec.EncodeErrorEnvelope("c", "msg", &details),
            (Bytes{1, 7, 1, 'c', 7, 3, 'm', 's', 'g', 3, 9, 0, 0, 0}));
  // An empty message travels as null, and missing details as null.
  EXPECT_EQ(codec.EncodeErrorEnvelope("c"), (Bytes{1, 7, 1, 'c', 0, 0}));
  // Not implemented has no envelope byte at all: the reply is empty, and an empty reply decodes
  // back to it.
  EXPECT_TRUE(codec.EncodeReply(MethodReply::NotImplemented()).empty());
}

TEST(StandardMethodCodec, DecodesWhatItEncodes) {
  const auto& codec = appMethodCodec();
  MethodCall call{"open", EncodableMap{{"path", "/tmp/x"}, {"ids", std::vector<int64_t>{}}}};
  MethodCall decoded = codec.DecodeMethodCall(codec.EncodeMethodCall(call));
  EXPECT_EQ(decoded.method_name, call.method_name);
  EXPECT_EQ(decoded.arguments, call.arguments);

  const std::vector<MethodReply> replies = {
      MethodReply::Success(),
      MethodReply::Success(EncodableList{1, "two", 3.0}),
      MethodReply::Error("quillary_error", std::string("Cannot open"),
                         EncodableMap{{"operation", "document_open"}, {"stage", "pdf_open"}}),
      MethodReply::Error("bare"),
      MethodReply::NotImplemented(),
  };
  // Equality covers the whole reply, so the bare error must come back with a null message rather
  // than an empty string.
  for (const auto& reply : replies) {
    EXPECT_EQ(codec.DecodeEnvelope(codec.EncodeReply(reply)), reply);
  }
}

TEST(StandardMethodCodec, RefusesMalformedCallsAndEnvelopes) {
  const auto& codec = StandardMethodCodec::GetInstance();
  const std::vector<Bytes> calls = {
      {},                  // nothing
      {3, 1, 0, 0, 0, 0},  // name is not a string
      {7, 5, 'a'},         // name runs past the end
      {7, 1, 'm', 0, 0},   // trailing byte after the arguments
      {7, 1, 'm', 99},     // unknown argument type
  };
  for (const auto& bytes : calls) EXPECT_THROW(codec.DecodeMethodCall(bytes), CodecError);
  // A bare name (no argument value) is a call with null arguments.
  EXPECT_TRUE(codec.DecodeMethodCall(Bytes{7, 1, 'm'}).arguments.IsNull());

  const std::vector<Bytes> envelopes = {
      {0},                               // success without a value
      {2, 0},                            // unknown envelope byte
      {0, 0, 0},                         // trailing byte
      {1, 3, 1, 0, 0, 0, 0, 0},          // code is not a string
      {1, 7, 1, 'c', 3, 1, 0, 0, 0, 0},  // message is neither string nor null
      {1, 7, 1, 'c', 0},                 // details missing
  };
  for (const auto& bytes : envelopes) EXPECT_THROW(codec.DecodeEnvelope(bytes), CodecError);
  EXPECT_EQ(codec.DecodeEnvelope(Bytes{}), MethodReply::NotImplemented());
}

// A reply holding two large byte lists around values that align to their message position.
EncodableValue SplicedReply(const uint8_t** first, const uint8_t** second) {
  // The three extra bytes shift the message position of what follows, so padding for later aligned
  // values must count the spliced bytes too. Moving a vector hands over its heap buffer, which
  // keeps both reported addresses valid inside the returned value.
  Bytes big(kSplicedListMinBytes + 3, 0x5A);
  big.back() = 1;
  // Exactly the minimum size, so the threshold itself must already splice.
  Bytes other(kSplicedListMinBytes, 0x33);
  *first = big.data();
  *second = other.data();
  EncodableList nested;
  nested.emplace_back(std::vector<int64_t>{-1, 2});
  nested.emplace_back(std::move(other));
  nested.emplace_back(std::vector<double>{0.5});
  EncodableMap map;
  map.emplace("bgra", std::move(big));
  map.emplace("nested", std::move(nested));
  // One byte under the threshold: this list stays inline, which is why the tests expect two
  // spliced lists and not three.
  map.emplace("small", Bytes(kSplicedListMinBytes - 1, 7));
  map.emplace("width", 1.25);
  return EncodableValue(std::move(map));
}

TEST(StandardMethodCodec, SplicesLargeByteListsWithoutChangingTheMessage) {
  const auto& codec = appMethodCodec();
  const uint8_t* first = nullptr;
  const uint8_t* second = nullptr;
  EncodableValue value = SplicedReply(&first, &second);
  // Taken before the value is moved away. The copy owns separate buffers, so the two pointers
  // still identify the lists in the original.
  const EncodableValue copy = value;
  const Bytes whole = codec.EncodeSuccessEnvelope(&copy);

  SplicedMessage spliced = codec.EncodeSplicedSuccessEnvelope(std::move(value));
  ASSERT_EQ(spliced.lists.size(), 2u);
  // Map keys are ordered, so "bgra" is spliced before the list inside "nested". Equal addresses
  // prove that encoding moved the buffers.
  EXPECT_EQ(spliced.lists[0].bytes.data(), first);
  EXPECT_EQ(spliced.lists[1].bytes.data(), second);
  EXPECT_EQ(spliced.size(), whole.size());
  // The lists hold kSplicedListMinBytes + 3 and kSplicedListMinBytes bytes. Only those contents
  // leave the main bytes; tags, lengths and padding stay there.
  EXPECT_EQ(spliced.bytes.size(), whole.size() - 2 * kSplicedListMinBytes - 3);
  // Flattens a copy, because flatten() is called on an rvalue and the original is still needed for
  // decoding below.
  EXPECT_EQ(SplicedMessage(spliced).flatten(), whole);

  MethodReply decoded = codec.DecodeEnvelope(std::move(spliced));
  EXPECT_EQ(decoded, MethodReply::Success(copy));
  const auto& map = std::get<EncodableMap>(decoded.value);
  EXPECT_EQ(std::get<Bytes>(map.at(EncodableValue("bgra"))).data(), first);
  const auto& nested = std::get<EncodableList>(map.at(EncodableValue("nested")));
  EXPECT_EQ(std::get<Bytes>(nested[1]).data(), second);

  // Without a large list nothing is spliced, and the plain reader reads it.
  SplicedMessage plain = codec.EncodeSplicedSuccessEnvelope(EncodableValue("ok"));
  EXPECT_TRUE(plain.lists.empty());
  EXPECT_EQ(std::move(plain).flatten(), (Bytes{0, 7, 2, 'o', 'k'}));
}

TEST(StandardMethodCodec, RefusesSplicedListsThatAreNotWhereTheMessageReadsThem) {
  const auto& codec = appMethodCodec();
  const uint8_t* first = nullptr;
  const uint8_t* second = nullptr;
  const SplicedMessage good = codec.EncodeSplicedSuccessEnvelope(SplicedReply(&first, &second));
  // The cases shift an offset by one, put the lists out of order, point beyond the main bytes, or
  // make a list's length disagree with the length written in the message.
  const struct {
    const char* name;
    std::function<void(SplicedMessage&)> change;
  } cases[] = {
      {"earlier", [](SplicedMessage& m) { --m.lists[0].offset; }},
      {"later", [](SplicedMessage& m) { ++m.lists[0].offset; }},
      {"swapped", [](SplicedMessage& m) { std::swap(m.lists[0], m.lists[1]); }},
      {"past the end", [](SplicedMessage& m) { m.lists[1].offset = m.bytes.size() + 1; }},
      {"one byte short", [](SplicedMessage& m) { m.lists[0].bytes.pop_back(); }},
      {"one byte long", [](SplicedMessage& m) { m.lists[1].bytes.push_back(0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SplicedMessage changed = good;
    c.change(changed);
    EXPECT_THROW(codec.DecodeEnvelope(std::move(changed)), CodecError);
  }
  // The unchanged message still decodes, so the exceptions above come from the changes and not
  // from the message itself.
  EXPECT_TRUE(codec.DecodeEnvelope(SplicedMessage(good)).isSuccess());
}

TEST(StandardMethodCodec, SharesOneCodecPerSerializer) {
  const auto& standard = StandardMethodCodec::GetInstance();
  // Passing the standard serializer explicitly must give the same object as passing nothing, while
  // the app serializer has a codec of its own.
  EXPECT_EQ(&standard, &StandardMethodCodec::GetInstance(&StandardCodecSerializer::GetInstance()));
  EXPECT_EQ(&standard.serializer(), &StandardCodecSerializer::GetInstance());
  EXPECT_NE(&appMethodCodec(), &standard);
  EXPECT_EQ(&appMethodCodec().serializer(), &AppCodecSerializer::GetInstance());
}

}  // namespace
}  // namespace vexa
