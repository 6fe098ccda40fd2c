#include <gtest/gtest.h>

#include "vexa/app_channel.h"
#include "vexa/method_codec.h"

namespace vexa {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(StandardMethodCodec, EncodesCallsAndEnvelopesToGoldenBytes) {
  const auto& codec = StandardMethodCodec::GetInstance();
  EXPECT_EQ(codec.EncodeMethodCall({"m", int32_t{1}}), (Bytes{7, 1, 'm', 3, 1, 0, 0, 0}));
  EXPECT_EQ(codec.EncodeMethodCall({"go", EncodableValue()}), (Bytes{7, 2, 'g', 'o', 0}));

  EXPECT_EQ(codec.EncodeSuccessEnvelope(), (Bytes{0, 0}));
  EncodableValue value("ok");
  EXPECT_EQ(codec.EncodeSuccessEnvelope(&value), (Bytes{0, 7, 2, 'o', 'k'}));

  EncodableValue details(int32_t{9});
  EXPECT_EQ(codec.EncodeErrorEnvelope("c", "msg", &details),
            (Bytes{1, 7, 1, 'c', 7, 3, 'm', 's', 'g', 3, 9, 0, 0, 0}));
  // An empty message travels as null, and missing details as null.
  EXPECT_EQ(codec.EncodeErrorEnvelope("c"), (Bytes{1, 7, 1, 'c', 0, 0}));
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

TEST(StandardMethodCodec, SharesOneCodecPerSerializer) {
  const auto& standard = StandardMethodCodec::GetInstance();
  EXPECT_EQ(&standard, &StandardMethodCodec::GetInstance(&StandardCodecSerializer::GetInstance()));
  EXPECT_EQ(&standard.serializer(), &StandardCodecSerializer::GetInstance());
  EXPECT_NE(&appMethodCodec(), &standard);
  EXPECT_EQ(&appMethodCodec().serializer(), &AppCodecSerializer::GetInstance());
}

}  // namespace
}  // namespace vexa
