/*
 * Checks which codec values become a failure context and which single tag values are let through,
 * using one accepted pair and a list of refused inputs.
 */
#include "native_failure/native_failure_context.h"

#include "vexa/encodable_value.h"

#include <gtest/gtest.h>

namespace quillary_vexa {
namespace {

using V = vexa::EncodableValue;

V pair(V operation, V stage) {
  return V(vexa::EncodableMap{{V("operation"), std::move(operation)}, {V("stage"), std::move(stage)}});
}

TEST(QuillaryNativeFailureContextTest, ChannelValuesParseOnlyWhitelistedPairs) {
  const auto context = QuillaryNativeFailureContext::tryParse(pair(V("document_open"), V("native_present")));
  ASSERT_TRUE(context);
  EXPECT_EQ(context->details(), (std::vector<std::pair<QString, QString>>{
                                    {"operation", "document_open"}, {"stage", "native_present"}}));
  // The other entries fail for a number as stage, a capital letter, a missing stage, a list
  // instead of a map, and a default-constructed value.
  const std::vector<V> refused = {
      pair(V("render"), V("pdf_open")),  // a stage of another operation
      pair(V("render"), V(3)),
      pair(V("Render"), V("ink_render")),
      V(vexa::EncodableMap{{V("operation"), V("render")}}),
      V(vexa::EncodableList{V("render"), V("ink_render")}),
      V(),
  };
  for (const V& value : refused) EXPECT_FALSE(QuillaryNativeFailureContext::tryParse(value));
  EXPECT_TRUE(QuillaryNativeFailureContext::allowsTag("reader.native_stage", "draft_overlay"));
  // A stage name is no operation, though the line above accepts it as a stage.
  EXPECT_FALSE(QuillaryNativeFailureContext::allowsTag("reader.native_operation", "draft_overlay"));
}

}  // namespace
}  // namespace quillary_vexa
