/*
 * Sends the legacy ink commands through an editor and checks the replies the app gets. The
 * prepareLegacyInk command turns a PDF and its note records into an encoded annotation snapshot,
 * and open accepts those bytes as its initialSnapshot. The legacyPageGeometry command answers the
 * page boxes from the PDF bytes alone. Both are called on an editor that has no book open, and the
 * tests then open one on that same editor to show that no session was left in the way.
 */
#include <gtest/gtest.h>

#include "desktop/sha256.h"
#include "document/tests/test_pdf.h"
#include "drawing/formats/session_file.h"
#include "drawing/snapshot/annotation_snapshot_file.h"
#include "vexa_windows/tests/editor_commands_support.h"

namespace quillary::vexa_windows {
namespace {

using namespace testing;

class LegacyInkCommand : public EditorCommandsTest {};

TEST_F(LegacyInkCommand, PreparedNotesOpenAsTheDocumentsDrawings) {
  const std::vector<uint8_t> pdf = desktop::testing::makeTestPdf({{}});
  const int64_t editor = createEditor();
  const MethodReply prepared = call(editor, "prepareLegacyInk", legacyRequest(pdf, twoNotes()));
  ASSERT_TRUE(prepared.isSuccess()) << ::testing::PrintToString(prepared);
  const auto& bytes = std::get<std::vector<uint8_t>>(prepared.value);
  // Decoding is given the digest of the PDF that was sent and the size of its single page, so the
  // snapshot is read back against the same source it was prepared from.
  const drawing::AnnotationSnapshot snapshot = drawing::decodeAnnotationSnapshot(
      bytes, sha256Hex(pdf), {{612, 792}}, drawing::kExactGeometry);
  EXPECT_EQ(snapshot.receipts.size(), 2u);

  // The preparation left no session behind: the same editor opens the book with the notes.
  const MethodReply opened = call(editor, "open",
                                  EncodableMap{{"bytes", pdf},
                                               {"initialSnapshot", bytes},
                                               {"memberId", "member-1"},
                                               {"documentId", "book-1"}});
  ASSERT_TRUE(opened.isSuccess()) << ::testing::PrintToString(opened);
  // The scene must be asked for with the revision that open answered. Its twelve flags are two
  // runs of six: the first note sets butt caps, the second miter joins.
  const MethodReply scene =
      call(editor, "pageScene",
           EncodableMap{{"page", int64_t{1}}, {"expectedRevision", at(opened.value, "revision")}});
  ASSERT_TRUE(scene.isSuccess()) << ::testing::PrintToString(scene);
  // Per drawing: pattern, butt caps, miter joins, fill, multiply, outline union.
  EXPECT_EQ(std::get<std::vector<int32_t>>(at(scene.value, "flags")),
            (std::vector<int32_t>{0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
}

TEST_F(LegacyInkCommand, RefusalsReachTheAppAndPrepareNothing) {
  const std::vector<uint8_t> pdf = desktop::testing::makeTestPdf({{}});
  const int64_t editor = createEditor();
  EncodableList offPage = twoNotes();
  // Moves the first note's second point to x 613, one unit past the 612 wide page.
  std::get<EncodableList>(std::get<EncodableMap>(offPage[0])[EncodableValue("points")])[1] =
      EncodableList{613.0, 100.0};
  EncodableList badPage = twoNotes();
  // Pages count from 0 in these records, so 1 is already past the end of the one-page PDF.
  std::get<EncodableMap>(badPage[1])[EncodableValue("page")] = int64_t{1};
  EncodableList oneDigest = twoNotes();
  // The row relies on the first note from twoNotes carrying this same digest of sixty-four '1'
  // characters.
  std::get<EncodableMap>(oneDigest[1])[EncodableValue("applicationDigest")] = std::string(64, '1');
  struct Case {
    const char* name;
    EncodableValue request;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"a record the schema refuses",
       legacyRequest(pdf, {legacyRecord(1, "triangle", {EncodableList{1.0, 1.0}}, '1')}),
       "Unsupported legacy appearance; original notes retained"},
      {"a point off the page", legacyRequest(pdf, offPage),
       "Legacy ink extends outside the visible page"},
      {"a page the book does not have", legacyRequest(pdf, badPage), "Invalid legacy ink record"},
      {"two notes of one digest", legacyRequest(pdf, oneDigest), "Invalid reviewed note receipt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call(editor, "prepareLegacyInk", c.request), quillaryError(c.message));
  }
  // Opening still works after four refusals on this editor.
  EXPECT_TRUE(call(editor, "open", openArguments()).isSuccess());
}

TEST_F(LegacyInkCommand, PageGeometryIsTheBoxAndTurnTheNotesArePlacedBy) {
  const std::vector<uint8_t> pdf = desktop::testing::makeTestPdf({{}, {}});
  const int64_t editor = createEditor();
  const MethodReply pages = call(editor, "legacyPageGeometry", EncodableMap{{"bytes", pdf}});
  ASSERT_TRUE(pages.isSuccess()) << ::testing::PrintToString(pages);
  const auto& list = std::get<EncodableList>(pages.value);
  ASSERT_EQ(list.size(), 2u);
  for (const EncodableValue& page : list)
    EXPECT_EQ(std::get<std::vector<double>>(page), (std::vector<double>{0, 0, 612, 792, 0}));
  // The request may hold the bytes alone: a strokes key is refused even when its list is empty.
  EXPECT_EQ(call(editor, "legacyPageGeometry", EncodableMap{{"bytes", pdf}, {"strokes", EncodableList{}}}),
            quillaryError("Invalid legacy preparation request"));
  // Like the preparation, it leaves no session behind.
  EXPECT_TRUE(call(editor, "open", openArguments()).isSuccess());
}

}  // namespace
}  // namespace quillary::vexa_windows
