/*
 * Checks the standard codec and its byte streams by comparing encoded values with bytes written
 * out by hand and then decoding them again. Encode and Decode wrap a serializer in a writer or a
 * reader, and Decode also demands that the whole message is consumed. Padding is counted from the
 * start of the buffer, so the bytes of a value depend on where it is written, and both sides must
 * agree on that position. The tests set the standard serializer, the app serializer and a local
 * padding one against each other, since they differ on empty typed lists. Later tests feed
 * truncated, malformed and deeply nested input and expect CodecError.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vexa/standard_codec.h"

namespace vexa {
namespace {

using Bytes = std::vector<uint8_t>;

// The writer appends after the prefix filler, so the value starts at that offset and its padding
// is computed from there. The filler stays in the result, and Decode must be given the same
// prefix.
Bytes Encode(const EncodableValue& value,
             const StandardCodecSerializer& serializer = StandardCodecSerializer::GetInstance(),
             size_t prefix = 0) {
  Bytes bytes(prefix, 0xEE);
  ByteStreamWriter writer(&bytes);
  serializer.WriteValue(value, &writer);
  return bytes;
}

EncodableValue Decode(
    const Bytes& bytes,
    const StandardCodecSerializer& serializer = StandardCodecSerializer::GetInstance(),
    size_t prefix = 0) {
  ByteStreamReader reader(bytes);
  // Stepping over the filler byte by byte moves the reader's position to where the value began, so
  // it skips the same padding that was written.
  for (size_t i = 0; i < prefix; ++i) reader.ReadByte();
  EncodableValue value = serializer.ReadValue(&reader);
  // Unread bytes mean that reader and writer disagree on the format. EXPECT only records the
  // failure, so the value is still returned for the caller's comparison.
  EXPECT_EQ(reader.remaining(), 0u);
  return value;
}

// Writes like the engine plug-in's serializer: empty typed lists get the padding that the app
// side's reader skips.
class PaddingSerializer : public StandardCodecSerializer {
 public:
  void WriteValue(const EncodableValue& value, ByteStreamWriter* stream) const override {
    // The padding depends on the position after the size byte. An empty float64 list at position 0
    // has its type at 0 and its size at 1, so six zero bytes follow to reach 8.
    auto pad = [&](uint8_t type, uint8_t alignment) {
      stream->WriteByte(type);
      WriteSize(0, stream);
      stream->WriteAlignment(alignment);
    };
    if (auto* list = std::get_if<std::vector<int32_t>>(&value); list && list->empty())
      return pad(9, 4);
    if (auto* list = std::get_if<std::vector<int64_t>>(&value); list && list->empty())
      return pad(10, 8);
    if (auto* list = std::get_if<std::vector<double>>(&value); list && list->empty())
      return pad(11, 8);
    if (auto* list = std::get_if<std::vector<float>>(&value); list && list->empty())
      return pad(14, 4);
    // Everything else uses the base format. The base calls this virtual method again for nested
    // elements, so an empty typed list deep inside a list or map is padded as well.
    StandardCodecSerializer::WriteValue(value, stream);
  }
};

struct GoldenCase {
  const char* name;
  EncodableValue value;
  Bytes bytes;
};

TEST(StandardCodec, WritesGoldenBytesForEveryKindAndReadsThemBack) {
  // Multi-byte numbers are little-endian, and a string's size counts bytes, so the two-byte letter
  // after 'h' gives size 3. For the float64, seven zero bytes follow the type byte to reach
  // position 8, and then come the eight bytes of 1.0, ending in 0xF0, 0x3F.
  const std::vector<GoldenCase> cases = {
      {"null", EncodableValue(), {0}},
      {"true", EncodableValue(true), {1}},
      {"false", EncodableValue(false), {2}},
      {"int32", EncodableValue(int32_t{0x01020304}), {3, 4, 3, 2, 1}},
      {"negative int32", EncodableValue(int32_t{-2}), {3, 0xFE, 0xFF, 0xFF, 0xFF}},
      {"int64", EncodableValue(int64_t{0x0102030405060708}), {4, 8, 7, 6, 5, 4, 3, 2, 1}},
      {"float64", EncodableValue(1.0), {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {"string", EncodableValue("h\xC3\xA9"), {7, 3, 'h', 0xC3, 0xA9}},
      {"empty string", EncodableValue(""), {7, 0}},
      {"bytes", EncodableValue(Bytes{1, 2, 255}), {8, 3, 1, 2, 255}},
      {"int32 list",
       EncodableValue(std::vector<int32_t>{1, -1}),
       {9, 2, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"int64 list",
       EncodableValue(std::vector<int64_t>{2}),
       {10, 1, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}},
      {"float64 list",
       EncodableValue(std::vector<double>{0.5}),
       {11, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE0, 0x3F}},
      {"float32 list", EncodableValue(std::vector<float>{1.5f}), {14, 1, 0, 0, 0, 0, 0xC0, 0x3F}},
      {"list", EncodableValue(EncodableList{int32_t{1}, "a"}), {12, 2, 3, 1, 0, 0, 0, 7, 1, 'a'}},
      {"map", EncodableValue(EncodableMap{{"a", EncodableValue()}}), {13, 1, 7, 1, 'a', 0}},
      {"empty int32 list", EncodableValue(std::vector<int32_t>{}), {9, 0}},
      {"empty int64 list", EncodableValue(std::vector<int64_t>{}), {10, 0}},
      {"empty float64 list", EncodableValue(std::vector<double>{}), {11, 0}},
      {"empty float32 list", EncodableValue(std::vector<float>{}), {14, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Encode(c.value), c.bytes);
    // A lone empty typed list cannot be read back: the reader aligns past the message's end.
    bool lone_empty_typed_list = c.bytes.size() == 2 && c.bytes[0] >= 9;
    // The test for two bytes with a type of 9 or more would also match an empty plain list or map,
    // so such a case would skip the read-back if it were added here.
    if (!lone_empty_typed_list) {
      EXPECT_EQ(Decode(c.bytes), c.value);
    }
  }
}

TEST(StandardCodec, AppSerializerPadsEmptyTypedListsAndIsOtherwiseIdentical) {
  const auto& app = AppCodecSerializer::GetInstance();
  // The type is at 0 and the size at 1, so two zeros bring the position from 2 to 4. The 8-byte
  // kinds below need six zeros for the same reason.
  EXPECT_EQ(Encode(std::vector<int32_t>{}, app), (Bytes{9, 0, 0, 0}));
  EXPECT_EQ(Encode(std::vector<int64_t>{}, app), (Bytes{10, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Encode(std::vector<double>{}, app), (Bytes{11, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Encode(std::vector<float>{}, app), (Bytes{14, 0, 0, 0}));
  // Already aligned: nothing to add (type byte at 1, size at 2, elements would start at 3 -> 4).
  EXPECT_EQ(Encode(std::vector<int32_t>{}, app, 2), (Bytes{0xEE, 0xEE, 9, 0}));
  const EncodableValue mixed =
      EncodableList{std::vector<int32_t>{7}, 2.5, "x", std::vector<float>{1.f}};
  // Typed lists with elements are padded by both writers, so the outputs may differ only where a
  // typed list is empty.
  EXPECT_EQ(Encode(mixed, app), Encode(mixed));
}

// A size below 254 is a single byte. The first bytes 254 and 255 are markers for a 2-byte and a
// 4-byte little-endian size, which is why 254 itself already needs the longer form. For example,
// 70000 is 0x11170 and is written as 255, 0x70, 0x11, 0x01, 0.
TEST(StandardCodec, SizeEncodingAtItsBoundaries) {
  struct Case {
    size_t size;
    Bytes prefix;
  };
  const std::vector<Case> cases = {
      {0, {0}},
      {253, {253}},
      {254, {254, 254, 0}},
      {65535, {254, 0xFF, 0xFF}},
      {65536, {255, 0, 0, 1, 0}},
      {70000, {255, 0x70, 0x11, 0x01, 0}},
  };
  const auto& serializer = StandardCodecSerializer::GetInstance();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    Bytes written;
    ByteStreamWriter writer(&written);
    serializer.WriteSize(c.size, &writer);
    EXPECT_EQ(written, c.prefix);
    ByteStreamReader reader(written);
    EXPECT_EQ(serializer.ReadSize(&reader), c.size);

    // The same size as a string's length: header then exactly that many bytes.
    EncodableValue text(std::string(c.size, 'q'));
    Bytes encoded = Encode(text);
    // This has to stop the test on a mismatch, because the next line builds iterators into the
    // buffer from the expected prefix length.
    ASSERT_EQ(encoded.size(), 1 + c.prefix.size() + c.size);
    EXPECT_EQ(Bytes(encoded.begin() + 1, encoded.begin() + 1 + c.prefix.size()), c.prefix);
    EXPECT_EQ(Decode(encoded), text);
  }
}

TEST(StandardCodec, AlignsToTheMessagePositionAtEveryOffset) {
  // Offsets 0 to 8 cover each remainder modulo 8 and one full wrap.
  for (size_t prefix = 0; prefix < 9; ++prefix) {
    SCOPED_TRACE(prefix);
    // float64: pad after the type byte to a multiple of 8 of the absolute position.
    Bytes bytes = Encode(EncodableValue(-3.25), StandardCodecSerializer::GetInstance(), prefix);
    // Rounds the position after the type byte up to a multiple of 8. With prefix 2 that is (2 + 1
    // + 7) / 8 * 8 = 8, leaving five padding bytes at 3 to 7; with prefix 7 the value follows its
    // type byte directly.
    size_t value_at = (prefix + 1 + 7) / 8 * 8;
    ASSERT_EQ(bytes.size(), value_at + 8);
    for (size_t i = prefix + 1; i < value_at; ++i) EXPECT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(Decode(bytes, StandardCodecSerializer::GetInstance(), prefix), EncodableValue(-3.25));

    // int32 list: the size, then pad to a multiple of 4.
    EncodableValue ints(std::vector<int32_t>{5, 6});
    bytes = Encode(ints, StandardCodecSerializer::GetInstance(), prefix);
    // Here a type byte and a one-byte size come first. With prefix 3 the next free position is 5,
    // and (3 + 5) / 4 * 4 = 8.
    size_t elements_at = (prefix + 2 + 3) / 4 * 4;
    ASSERT_EQ(bytes.size(), elements_at + 8);
    EXPECT_EQ(bytes[elements_at], 5);
    EXPECT_EQ(Decode(bytes, StandardCodecSerializer::GetInstance(), prefix), ints);

    // float32 list (pad to 4) and int64 list (pad to 8) round trip at the same offset.
    EncodableValue floats(std::vector<float>{0.25f, -1.f});
    EXPECT_EQ(Decode(Encode(floats, AppCodecSerializer::GetInstance(), prefix),
                     AppCodecSerializer::GetInstance(), prefix),
              floats);
    EncodableValue longs(std::vector<int64_t>{std::numeric_limits<int64_t>::min()});
    bytes = Encode(longs, StandardCodecSerializer::GetInstance(), prefix);
    // With prefix 6 the position after the size is already 8, so no padding is added and the
    // message is 16 bytes long.
    EXPECT_EQ(bytes.size(), (prefix + 2 + 7) / 8 * 8 + 8);
    EXPECT_EQ(Decode(bytes, StandardCodecSerializer::GetInstance(), prefix), longs);
  }
}

TEST(StandardCodec, EmptyTypedListFromNativeStandardWriterDesynchronisesTheAppReader) {
  const auto& app = AppCodecSerializer::GetInstance();
  const EncodableValue value = EncodableList{std::vector<double>{}, int32_t{7}};

  // Native standard writer: no padding after the empty float64 list.
  Bytes native = Encode(value);
  EXPECT_EQ(native, (Bytes{12, 2, 11, 0, 3, 7, 0, 0, 0}));
  // The app reader aligns before the (absent) elements and swallows the next value's bytes.
  ByteStreamReader reader(native);
  EncodableValue misread;
  // Either a CodecError or a wrong value is acceptable here. For these bytes the reader aligns
  // from 4 to 8, skips 3, 7, 0, 0 and takes the last 0 as the type of the second element, which is
  // null.
  try {
    misread = app.ReadValue(&reader);
  } catch (const CodecError&) {
  }
  EXPECT_NE(misread, value);

  // A padding serializer keeps the two sides in step.
  PaddingSerializer padding;
  Bytes padded = Encode(value, padding);
  // The four zeros at 4 to 7 are what the app reader skips, so the int32 starts at 8 with its type
  // byte.
  EXPECT_EQ(padded, (Bytes{12, 2, 11, 0, 0, 0, 0, 0, 3, 7, 0, 0, 0}));
  EXPECT_EQ(Decode(padded, app), value);

  // Nested inside a map, with entries after it (the writer calls back for every element).
  const EncodableValue map = EncodableMap{{"a", std::vector<int32_t>{}},
                                          {"b", std::vector<double>{}},
                                          {"c", "after"},
                                          {"d", std::vector<float>{}}};
  EXPECT_EQ(Decode(Encode(map, padding), app), map);
}

TEST(StandardCodec, EmptyTypedListFromTheAppWriterReadsBackOnTheNativeSide) {
  const auto& app = AppCodecSerializer::GetInstance();
  const EncodableValue value = EncodableList{"k", std::vector<int64_t>{}, std::vector<float>{},
                                             std::vector<int32_t>{}, true};
  Bytes bytes = Encode(value, app);
  // The padding varies with the position: the int64 list's size ends at 7 and needs one zero,
  // while the float32 and int32 lists end at 10 and 14 and need two each.
  EXPECT_EQ(bytes, (Bytes{12, 5, 7, 1, 'k', 10, 0, 0, 14, 0, 0, 0, 9, 0, 0, 0, 1}));
  EXPECT_EQ(Decode(bytes), value);
}

// Builds a value with keys of several kinds, including a list. The int32 1 and the int64 1 are
// separate keys, so the round trip only matches if the integer width survives. Empty typed lists
// are optional because the plain standard writer and reader cannot exchange them.
EncodableValue NestedSample(bool withEmptyTypedLists) {
  EncodableMap inner{{int32_t{1}, "one"},       {int64_t{1}, "one as int64"},
                     {2.5, EncodableList{}},    {EncodableValue(), false},
                     {"bytes", Bytes{0, 1, 2}}, {EncodableList{"key", "list"}, EncodableMap{}}};
  EncodableList list{
      inner,
      EncodableList{EncodableList{int32_t{-1}}, std::numeric_limits<double>::infinity()},
      std::vector<int32_t>{1, 2, 3},
      std::vector<int64_t>{-5},
      std::vector<double>{1e300, -0.0},
      std::vector<float>{3.5f},
      std::string("\0nul", 4)};
  if (withEmptyTypedLists) {
    list.push_back(std::vector<double>{});
    list.push_back(EncodableMap{{"e", std::vector<int32_t>{}}, {"f", "next"}});
  }
  return EncodableMap{{"list", list}, {"inner", inner}, {"n", int32_t{3}}};
}

TEST(StandardCodec, RoundTripsNestedMapsAndLists) {
  EncodableValue plain = NestedSample(false);
  EXPECT_EQ(Decode(Encode(plain)), plain);
  EncodableValue withEmpty = NestedSample(true);
  EXPECT_EQ(Decode(Encode(withEmpty, AppCodecSerializer::GetInstance())), withEmpty);
  PaddingSerializer padding;
  EXPECT_EQ(Decode(Encode(withEmpty, padding), AppCodecSerializer::GetInstance()), withEmpty);
  // A NaN survives bit for bit.
  Bytes nan = Encode(std::numeric_limits<double>::quiet_NaN());
  // NaN is not equal to itself, so comparing it as the other values are compared would fail even
  // after a correct round trip.
  EXPECT_TRUE(std::isnan(std::get<double>(Decode(nan))));
}

TEST(StandardCodec, MapKeysAreOrderedByKindThenValue) {
  EncodableMap map{{"b", 1}, {int32_t{5}, 2}, {"a", 3}, {EncodableValue(), 4}, {true, 5}};
  std::vector<EncodableValue> keys;
  for (const auto& entry : map) keys.push_back(entry.first);
  // Kind decides first: null, bool, int32, then string. Values only order keys of the same kind,
  // so "a" comes before "b" although it was inserted later.
  EXPECT_EQ(keys, (std::vector<EncodableValue>{EncodableValue(), true, int32_t{5}, "a", "b"}));
  // LongValue accepts both integer widths and widens int32; a string of digits is not converted
  // but throws.
  EXPECT_EQ(EncodableValue(int32_t{4}).LongValue(), 4);
  EXPECT_EQ(EncodableValue(int64_t{1} << 40).LongValue(), int64_t{1} << 40);
  EXPECT_THROW(EncodableValue("4").LongValue(), std::bad_variant_access);
}

TEST(StandardCodec, EveryTruncationIsACodecError) {
  Bytes full = Encode(NestedSample(false));
  // Starts at length 0, where even the type byte is absent. A shorter message must fail too when
  // the cut falls between two complete values, because the outer counts still promise more.
  for (size_t length = 0; length < full.size(); ++length) {
    Bytes cut(full.begin(), full.begin() + length);
    ByteStreamReader reader(cut);
    EXPECT_THROW(StandardCodecSerializer::GetInstance().ReadValue(&reader), CodecError) << length;
  }
}

TEST(StandardCodec, RefusesMalformedInput) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // The sizes here promise more than the input holds. The int64 list claims 4294967295 elements,
  // about 32 GiB, and must end in CodecError, not in an allocation failure. The float64 list
  // claims 0x20000000 elements; times 8 that is 2^32, which would wrap to 0 in 32-bit arithmetic.
  const std::vector<Case> cases = {
      {"unknown type 5", {5}},
      {"unknown type 15", {15}},
      {"custom type 128", {128, 0}},
      {"unknown type 255", {255}},
      {"string size past end", {7, 10, 'a'}},
      {"bytes size past end (2-byte size)", {8, 254, 0xFF, 0xFF, 1}},
      {"list size past end", {12, 200, 0}},
      {"map size past end", {13, 5, 0, 0}},
      {"huge int64 list", {10, 255, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}},
      {"huge float64 list", {11, 255, 0, 0, 0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"int32 list short by one byte", {9, 1, 0, 0, 1, 0, 0}},
      {"float64 missing padding", {6, 0, 0}},
      {"truncated 4-byte size", {7, 255, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ByteStreamReader reader(c.bytes);
    EXPECT_THROW(AppCodecSerializer::GetInstance().ReadValue(&reader), CodecError);
    // Even after a refusal the reader must not stand beyond the input.
    EXPECT_LE(reader.position(), c.bytes.size());
  }
}

TEST(StandardCodec, RefusesNestingDeeperThanTheLimitWithoutOverflowingTheStack) {
  // Each level is a list holding one element, two bytes long, with a null in the middle. A depth
  // of 10 gives 21 bytes.
  auto nested = [](int depth) {
    Bytes bytes;
    for (int i = 0; i < depth; ++i) {
      bytes.push_back(12);
      bytes.push_back(1);
    }
    bytes.push_back(0);
    return bytes;
  };
  // The innermost null is a value as well, so this makes kMaxCodecNesting values inside one
  // another, which must still be accepted.
  Bytes allowed = nested(kMaxCodecNesting - 1);
  ByteStreamReader ok(allowed);
  EXPECT_NO_THROW(StandardCodecSerializer::GetInstance().ReadValue(&ok));
  Bytes deep = nested(200000);
  ByteStreamReader reader(deep);
  EXPECT_THROW(StandardCodecSerializer::GetInstance().ReadValue(&reader), CodecError);
  // The depth count recovers after the failure.
  Bytes shallow = nested(10);
  ByteStreamReader again(shallow);
  EXPECT_NO_THROW(StandardCodecSerializer::GetInstance().ReadValue(&again));
}

TEST(ByteStreams, ReadsLittleEndianAndNeverPastTheEnd) {
  Bytes bytes;
  ByteStreamWriter writer(&bytes);
  writer.WriteByte(0xAB);
  writer.WriteAlignment(4);
  writer.WriteInt32(-7);
  writer.WriteInt64(0x1122334455667788);
  writer.WriteFloat64(2.0);
  // One byte, three bytes of padding, then 4 + 8 + 8 bytes give 24. Since the int64 starts at 8
  // and the float64 at 16, neither needs padding.
  EXPECT_EQ(writer.position(), 24u);
  EXPECT_EQ(Bytes(bytes.begin() + 4, bytes.begin() + 8), (Bytes{0xF9, 0xFF, 0xFF, 0xFF}));

  ByteStreamReader reader(bytes);
  EXPECT_EQ(reader.ReadByte(), 0xAB);
  reader.ReadAlignment(4);
  EXPECT_EQ(reader.ReadInt32(), -7);
  EXPECT_EQ(reader.ReadInt64(), 0x1122334455667788);
  EXPECT_EQ(reader.ReadFloat64(), 2.0);
  EXPECT_EQ(reader.remaining(), 0u);
  EXPECT_THROW(reader.ReadByte(), CodecError);
  uint8_t out[4];
  EXPECT_THROW(reader.ReadBytes(out, 4), CodecError);
  // The failed reads must leave the position alone, so a caller can rely on it after catching the
  // error.
  EXPECT_EQ(reader.position(), 24u);

  Bytes three{1, 2, 3};
  ByteStreamReader shortReader(three);
  shortReader.ReadByte();
  // From position 1, aligning to 8 would pass the end at 3, and an int32 needs four bytes where
  // two are left. Neither failure may consume the remaining bytes.
  EXPECT_THROW(shortReader.ReadAlignment(8), CodecError);
  EXPECT_THROW(shortReader.ReadInt32(), CodecError);
  EXPECT_EQ(shortReader.position(), 1u);
}

}  // namespace
}  // namespace vexa
