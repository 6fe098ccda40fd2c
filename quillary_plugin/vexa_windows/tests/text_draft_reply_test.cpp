/*
 * Checks the map that encodeTextDraftReply builds from a native text snapshot and a style map. One
 * test opens a text box on the second page of a blank document, takes the snapshot, encodes it and
 * compares the reply with the snapshot, the catalog and the style map passed in. A snapshot with
 * no draft behind it has to throw instead of giving a map.
 */
#include <gtest/gtest.h>

#include "desktop/uuid.h"
#include "document/tests/editing_test_support.h"
#include "text/rich_text_archive.h"
#include "vexa_windows/text_draft_reply.h"

namespace quillary::vexa_windows {
namespace {

using desktop::testing::DocumentTest;
using vexa::EncodableList;
using vexa::EncodableMap;
using vexa::EncodableValue;

class TextDraftReply : public DocumentTest {};

// std::get and the map's at() both throw, so a value that is no map or a missing key fails the
// test instead of adding an entry. The reference points into the argument, which has to outlive
// it.
const EncodableValue& at(const EncodableValue& map, const char* key) {
  return std::get<EncodableMap>(map).at(EncodableValue(key));
}

TEST_F(TextDraftReply, AnOpenBoxDraftIsAnsweredWithItsPageFrameAndSelection) {
  desktop::DesktopDocument document =
      desktop::testing::documentWith({}, 2, {612, 792});
  text::TextStyle style;
  style.color = {0.1, 0.2, 0.8, 1};
  // The page argument counts from zero, so 1 is the second page and the reply below reports it as
  // page 2.
  document.insertTextBox(1, {0.3, 0.4}, style, document.catalog().revision());
  const desktop::NativeTextSnapshot snapshot = desktop::nativeTextSnapshot(document);
  const EncodableValue styleMap = EncodableMap{{"bold", false}};
  const EncodableValue reply = encodeTextDraftReply(snapshot, styleMap);

  std::set<std::string> keys;
  for (const auto& [key, value] : std::get<EncodableMap>(reply)) keys.insert(std::get<std::string>(key));
  // Comparing the whole key set catches an added key as well as a missing one.
  EXPECT_EQ(keys, (std::set<std::string>{"archive", "generation", "page", "pageId", "targetId",
                                         "opacity", "markers", "selection", "corners",
                                         "pageSize", "textStyle"}));
  EXPECT_EQ(at(reply, "page"), EncodableValue(int64_t{2}));
  EXPECT_EQ(at(reply, "pageId"), EncodableValue(uuidHex(document.catalog().pages()[1]->identity)));
  // A box not yet in the catalog has the nil identity.
  EXPECT_EQ(at(reply, "targetId"), EncodableValue(std::string(32, '0')));
  EXPECT_EQ(at(reply, "generation"), EncodableValue(static_cast<int64_t>(snapshot.generation)));
  EXPECT_EQ(at(reply, "selection"), EncodableValue(EncodableList{int64_t{0}, int64_t{0}}));
  EXPECT_EQ(at(reply, "markers"), EncodableValue(EncodableList{""}));
  EXPECT_EQ(at(reply, "pageSize"), EncodableValue(EncodableList{612.0, 792.0}));
  EXPECT_EQ(at(reply, "textStyle"), styleMap);
  const auto& corners = std::get<EncodableList>(at(reply, "corners"));
  ASSERT_EQ(corners.size(), 4u);
  EXPECT_EQ(corners[0], EncodableValue(EncodableList{snapshot.frame[0].x, snapshot.frame[0].y}));
  EXPECT_EQ(std::get<std::vector<uint8_t>>(at(reply, "archive")),
            text::encodeRichTextArchive(*snapshot.richText));

  desktop::NativeTextSnapshot none;
  EXPECT_THROW(encodeTextDraftReply(none, EncodableMap{}), Error);
}

}  // namespace
}  // namespace quillary::vexa_windows
