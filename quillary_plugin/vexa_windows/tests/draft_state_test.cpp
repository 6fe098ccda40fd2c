/*
 * Opens editors from a snapshot that holds an unfinished text box and checks what the state map
 * says about the draft. The selection goes in as an offset and length in rich-text bytes and has
 * to come out in UTF-16 units, together with the style at that place. Each row creates, opens,
 * saves, closes and destroys an editor of its own, so nothing carries over to the next row.
 */
#include <gtest/gtest.h>

#include "desktop/sha256.h"
#include "drawing/catalog/page_catalog.h"
#include "drawing/geometry/ink_path.h"
#include "drawing/geometry/session_limits.h"
#include "drawing/snapshot/annotation_snapshot_file.h"
#include "drawing/snapshot/revision_digest.h"
#include "text/rich_text.h"
#include "vexa_windows/tests/selection_test_support.h"

namespace quillary::vexa_windows {
namespace {

using namespace testing;

// A snapshot of the two-page PDF whose draft is a new text box on page 1 holding "é" in the
// default style and a bold "x", with the draft's selection in rich-text bytes.
std::vector<uint8_t> boxDraftSnapshot(uint64_t start, uint64_t length) {
  text::TextParagraph paragraph;
  // front() relies on a new paragraph already having one run. The character takes two bytes but
  // one UTF-16 unit, so the two ways of counting part right after it: byte 2 is unit 1 and byte 3
  // is unit 2.
  paragraph.runs.front().text = "\xC3\xA9";
  text::TextRun bold;
  bold.text = "x";
  bold.style.bold = true;
  paragraph.runs.push_back(bold);
  drawing::Mark box;
  box.kind = drawing::kTextBoxKind;
  box.pathKind = drawing::kStraightPath;
  box.style.red = box.style.green = box.style.blue = 0;
  box.style.width = 1;
  box.points = {{0.1, 0.1}, {0.5, 0.1}, {0.5, 0.3}, {0.1, 0.3}};
  // The bounds are derived from the points, so this has to come after the points are set.
  drawing::refreshMarkBounds(box);
  box.richText = std::make_shared<const text::RichText>(text::RichText::validate({paragraph}));

  drawing::TextDraft draft;
  // The box is moved into the draft, so it must be complete by now, rich text included.
  draft.target = drawing::TextBoxDraft{twoPageIdentity(0), std::move(box)};
  draft.selectionStart = start;
  draft.selectionLength = length;
  return twoPageSnapshotWith(std::move(draft));
}

class DraftState : public SelectionCommandsTest {};

TEST_F(DraftState, ABoxDraftShowsItsNativeSelectionAndItsStyle) {
  struct Row {
    const char* name;
    uint64_t start, length;   // rich-text bytes
    EncodableList selection;  // UTF-16 units
    // Empty when the selection covers both bold and plain text. The bold key must then be absent
    // from the style, not false or null.
    std::optional<bool> bold;
  };
  // The caret between the runs takes the style of the run before it, which is not bold. Selecting
  // both runs is a length of 3 in bytes and of 2 in units.
  const std::vector<Row> rows = {
      // Typing at the end continues the bold run; in UTF-16 units the caret is at 2.
      {"caret at the end", 3, 0, EncodableList{int64_t{2}, int64_t{0}}, true},
      {"caret between the runs", 2, 0, EncodableList{int64_t{1}, int64_t{0}}, false},
      {"both runs", 0, 3, EncodableList{int64_t{0}, int64_t{2}}, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int64_t editor = createEditor();
    EncodableValue arguments = openArguments(std::string("draft-") + row.name);
    // Refers into arguments, so the two entries set below land in the map that is sent.
    auto& entries = std::get<EncodableMap>(arguments);
    entries[EncodableValue("bytes")] = EncodableValue(twoPagePdf());
    entries[EncodableValue("initialSnapshot")] =
        EncodableValue(boxDraftSnapshot(row.start, row.length));
    const MethodReply opened = call(editor, "open", arguments);
    // An ASSERT, since the checks that follow look up keys in the opened state. The reply is
    // printed to show why an open failed.
    ASSERT_TRUE(opened.isSuccess()) << ::testing::PrintToString(opened);
    EXPECT_EQ(at(opened.value, "textMode"), EncodableValue("box"));
    EXPECT_EQ(at(opened.value, "desktopDraftSelection"), EncodableValue(row.selection));
    // The type is all that is checked here, as the test does not rely on a particular generation
    // number.
    EXPECT_TRUE(std::holds_alternative<int64_t>(at(opened.value, "desktopDraftGeneration")));
    const EncodableValue& style = at(opened.value, "textStyle");
    EXPECT_EQ(at(style, "fontFamily"), EncodableValue("Helvetica"));
    EXPECT_EQ(at(style, "fontSize"), EncodableValue(18.0));
    EXPECT_EQ(at(style, "color"), EncodableValue(EncodableList{0.0, 0.0, 0.0, 1.0}));
    EXPECT_EQ(at(style, "alignment"), EncodableValue("natural"));
    EXPECT_EQ(at(style, "list"), EncodableValue("none"));
    EXPECT_EQ(at(style, "italic"), EncodableValue(false));
    if (row.bold) {
      EXPECT_EQ(at(style, "bold"), EncodableValue(*row.bold));
    } else {
      EXPECT_EQ(keysOf(style).count("bold"), 0u);
    }
    // The pushed state of a later command shows the same.
    const MethodReply saved = call(editor, "save");
    ASSERT_TRUE(saved.isSuccess());
    // style refers into the reply of the open, which lives to the end of the row, so this compares
    // the state after the save with the one first shown.
    EXPECT_EQ(at(saved.value, "textStyle"), style);
    // Ends the session before the editor is destroyed, so that the next row starts without it.
    ASSERT_TRUE(call(editor, "close").isSuccess());
    ASSERT_TRUE(callFromApp(engine.appMessenger(), kWindowsChannel, "destroy",
                            EncodableValue(editor))
                    ->isSuccess());
  }
}

}  // namespace
}  // namespace quillary::vexa_windows
