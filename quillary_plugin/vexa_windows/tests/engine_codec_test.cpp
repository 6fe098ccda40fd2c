/*
 * Pins down the bytes the engine's codec writes and the values it accepts or builds for the
 * channel. Its serializer is compared with the standard one at several stream positions, since
 * alignment depends on where a value starts. A round trip through the app's codec then shows why
 * the one difference, padding after empty typed lists, matters. The remaining tests cover the
 * shared codec instance, integer reading and object references.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "vexa/byte_streams.h"
#include "vexa/method_codec.h"
#include "vexa/standard_codec.h"
#include "vexa_windows/engine_codec.h"

namespace quillary::vexa_windows {
namespace {

using vexa::EncodableList;
using vexa::EncodableMap;
using vexa::EncodableValue;
using Bytes = std::vector<uint8_t>;

// Writes the value after `prefix` filler bytes and returns only what was added. The filler shifts
// the value's place in the stream, which changes how much alignment padding it needs.
Bytes written(const vexa::StandardCodecSerializer& serializer, const EncodableValue& value,
              size_t prefix = 0) {
  Bytes bytes(prefix, 0xEE);
  vexa::ByteStreamWriter stream(&bytes);
  serializer.WriteValue(value, &stream);
  return Bytes(bytes.begin() + static_cast<long>(prefix), bytes.end());
}

const vexa::StandardCodecSerializer& engineSerializer() { return engineMethodCodec().serializer(); }

TEST(EngineCodec, EmptyTypedListsArePaddedForTheAppReader) {
  // `position` is the number of bytes already in the stream. An empty list takes two bytes, then
  // zeros up to the next multiple of its element size. For doubles at 0 the header ends at 2, so
  // six zeros reach 8; at 6 it ends at 8 and none are needed.
  struct Case {
    EncodableValue value;
    size_t position;
    Bytes bytes;
  } cases[] = {
      {std::vector<double>{}, 0, {11, 0, 0, 0, 0, 0, 0, 0}},
      {std::vector<int32_t>{}, 3, {9, 0, 0, 0, 0}},
      {std::vector<int32_t>{}, 2, {9, 0}},
      {std::vector<int64_t>{}, 1, {10, 0, 0, 0, 0, 0, 0}},
      {std::vector<float>{}, 0, {14, 0, 0, 0}},
      {std::vector<double>{}, 6, {11, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    EXPECT_EQ(written(engineSerializer(), c.value, c.position), c.bytes);
  }
}

TEST(EngineCodec, EverythingElseIsTheStandardEncoding) {
  // The empty byte list belongs here because single-byte elements need no alignment; the other
  // typed lists are non-empty and must match the standard bytes exactly.
  const EncodableValue values[] = {
      EncodableValue(),
      EncodableValue(true),
      EncodableValue(int32_t{-3}),
      EncodableValue(int64_t{1} << 40),
      EncodableValue(0.5),
      EncodableValue("text"),
      EncodableValue(std::vector<uint8_t>{}),
      EncodableValue(std::vector<uint8_t>{1, 2, 3}),
      EncodableValue(std::vector<int32_t>{1, -2}),
      EncodableValue(std::vector<int64_t>{7}),
      EncodableValue(std::vector<double>{1.5, 2.5}),
      EncodableValue(std::vector<float>{0.25f}),
      EncodableValue(EncodableList{EncodableValue(1), EncodableValue("a")}),
      EncodableValue(EncodableMap{{EncodableValue("k"), EncodableValue(2.0)}}),
  };
  for (const EncodableValue& value : values) {
    for (size_t position : {0u, 1u, 5u}) {
      // Folds both loop variables into one number: index 3 at position 5 shows as 35.
      SCOPED_TRACE(value.index() * 10 + position);
      EXPECT_EQ(written(engineSerializer(), value, position),
                written(vexa::StandardCodecSerializer::GetInstance(), value, position));
    }
  }
}

TEST(EngineCodec, AppReadsNestedEmptyListsAndTheEntriesAfterThem) {
  // Each empty list has something after it, nested or at the top level, so a reader that loses its
  // place cannot go unnoticed.
  const EncodableValue reply = EncodableMap{
      {EncodableValue("a"), EncodableValue(std::vector<double>{})},
      {EncodableValue("b"), EncodableValue(EncodableList{EncodableValue(std::vector<int32_t>{}),
                                                         EncodableValue(std::vector<float>{}),
                                                         EncodableValue(int32_t{9})})},
      {EncodableValue("c"), EncodableValue(std::vector<int64_t>{})},
      {EncodableValue("d"), EncodableValue(std::vector<double>{3.0})},
      {EncodableValue("e"), EncodableValue("after")},
  };
  const auto& appCodec =
      vexa::StandardMethodCodec::GetInstance(&vexa::AppCodecSerializer::GetInstance());
  const Bytes envelope = engineMethodCodec().EncodeSuccessEnvelope(&reply);
  const vexa::MethodReply decoded = appCodec.DecodeEnvelope(envelope);
  ASSERT_TRUE(decoded.isSuccess());
  EXPECT_EQ(decoded.value, reply);

  // Without the padding the app side reads the following entries out of step.
  const Bytes unpadded = vexa::StandardMethodCodec::GetInstance().EncodeSuccessEnvelope(&reply);
  // Makes sure this value really triggers padding; otherwise the check below would prove nothing.
  ASSERT_NE(unpadded, envelope);
  bool readBack = false;
  try {
    // Reading out of step may throw or may yield a wrong value, depending on the bytes met, so
    // both outcomes count as not read back.
    readBack = appCodec.DecodeEnvelope(unpadded).value == reply;
  } catch (const vexa::CodecError&) {
  }
  EXPECT_FALSE(readBack);
}

TEST(EngineCodec, OneSharedCodecWithTheEngineSerializer) {
  EXPECT_EQ(&engineMethodCodec(), &engineMethodCodec());
  // The pointer form of dynamic_cast gives null on a mismatch, so a wrong serializer fails the
  // check instead of throwing.
  EXPECT_NE(dynamic_cast<const QuillaryCodecSerializer*>(&engineMethodCodec().serializer()),
            nullptr);
  EXPECT_NE(&engineMethodCodec(), &vexa::StandardMethodCodec::GetInstance());
}

// Both widths come back as int64_t, so -5 sent as 32 bits equals -5 and the 64-bit maximum is not
// narrowed. Doubles, booleans and strings give nullopt rather than being converted, as do null and
// lists.
TEST(EngineCodec, ChannelIntegerAcceptsEitherWidthOnly) {
  struct Case {
    EncodableValue value;
    std::optional<int64_t> integer;
  } cases[] = {
      {EncodableValue(int32_t{-5}), -5},
      {EncodableValue(std::numeric_limits<int32_t>::min()), std::numeric_limits<int32_t>::min()},
      {EncodableValue(std::numeric_limits<int64_t>::max()), std::numeric_limits<int64_t>::max()},
      {EncodableValue(int64_t{0}), 0},
      {EncodableValue(), std::nullopt},
      {EncodableValue(1.0), std::nullopt},
      {EncodableValue(true), std::nullopt},
      {EncodableValue("1"), std::nullopt},
      {EncodableValue(std::vector<int32_t>{1}), std::nullopt},
      {EncodableValue(EncodableList{EncodableValue(1)}), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.index());
    EXPECT_EQ(channelInteger(c.value), c.integer);
  }
}

TEST(EngineCodec, ObjectReferencesAreThreeKeyMaps) {
  const std::string digest(64, 'a');
  struct Case {
    drawing::AnnotationObjectRef reference;
  } cases[] = {
      {{1, 277, digest}},
      {{3, 262144, "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"}},
  };
  for (const Case& c : cases) {
    const EncodableValue encoded = encodeObjectRef(c.reference);
    const auto* map = std::get_if<EncodableMap>(&encoded);
    ASSERT_NE(map, nullptr);
    // Variant equality also compares the held type, so a byte count of 277 sent as int64_t would
    // not match. The two checks after it name that type rule outright.
    EXPECT_EQ(
        *map,
        (EncodableMap{
            {EncodableValue("kind"), EncodableValue(int32_t{c.reference.kind})},
            {EncodableValue("bytes"), EncodableValue(static_cast<int32_t>(c.reference.bytes))},
            {EncodableValue("sha256"), EncodableValue(c.reference.sha256)},
        }));
    EXPECT_TRUE(std::holds_alternative<int32_t>(map->at(EncodableValue("kind"))));
    EXPECT_TRUE(std::holds_alternative<int32_t>(map->at(EncodableValue("bytes"))));
  }
}

}  // namespace
}  // namespace quillary::vexa_windows
