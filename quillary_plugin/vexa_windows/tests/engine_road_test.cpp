/*
 * Drives one book through the engine by app-side calls alone, each step using what an earlier
 * reply returned. Opening yields the revision that page calls must quote, beginning a stroke
 * yields the gesture id for extending and committing it, and committing yields a newer revision
 * for later reads. The geometry read after the commit is kept and compared with what the reopened
 * book returns. Save and close have to come before the second open, or that comparison would not
 * test stored data.
 */
#include <gtest/gtest.h>

#include "document/tests/test_pdf.h"
#include "vexa_windows/tests/editor_commands_support.h"

// The whole road of a reader view over the real engine: create an editor, open a book, show a
// page, write on it, save, close, open the book again and find the writing there.
namespace quillary::vexa_windows {
namespace {

using namespace testing;

// Adds nothing to the shared fixture; it only gives these tests their own suite name.
class EngineRoad : public EditorCommandsTest {};

// Both opens send the same bytes and the same two ids, so the second one asks for the very book
// that was saved.
EncodableValue bookOpen(const std::vector<uint8_t>& pdf) {
  return EncodableMap{{"bytes", pdf}, {"memberId", "member-1"}, {"documentId", "book-road"}};
}

// `ranges` is one flat list with four integers per item, so 8 values mean 2 items. std::get throws
// if the reply holds another type.
size_t sceneItems(const MethodReply& scene) {
  return std::get<std::vector<int32_t>>(at(scene.value, "ranges")).size() / 4;
}

TEST_F(EngineRoad, AStrokeIsDrawnSavedAndFoundAgainAfterReopening) {
  desktop::testing::TestPage page;
  // The same page is used three times, so a difference between pages can only come from what is
  // drawn on them.
  page.boxes = {{100, 100, 200, 200}};
  const std::vector<uint8_t> pdf = desktop::testing::makeTestPdf({page, page, page});
  const int64_t editor = createEditor();

  const MethodReply opened = call(editor, "open", bookOpen(pdf));
  ASSERT_TRUE(opened.isSuccess()) << ::testing::PrintToString(opened);
  EXPECT_EQ(at(opened.value, "pages"), EncodableValue(int64_t{3}));
  const int64_t revision = std::get<int64_t>(at(opened.value, "revision"));
  const EncodableValue target =
      EncodableMap{{"page", int64_t{2}}, {"expectedRevision", revision}};

  // Asks for half the page's 612 by 792 size. At four bytes per pixel the reply must hold 306 *
  // 396 * 4 = 484704 bytes.
  const MethodReply raster = call(editor, "renderPage",
                                  EncodableMap{{"page", int64_t{2}}, {"expectedRevision", revision},
                                               {"width", int64_t{306}}, {"height", int64_t{396}}});
  ASSERT_TRUE(raster.isSuccess()) << ::testing::PrintToString(raster);
  EXPECT_EQ(std::get<std::vector<uint8_t>>(at(raster.value, "bgra")).size(), 306u * 396 * 4);
  const MethodReply empty = call(editor, "pageScene", target);
  ASSERT_TRUE(empty.isSuccess()) << ::testing::PrintToString(empty);
  // The baseline: with no items before the stroke, the single item found later must be the stroke.
  EXPECT_EQ(sceneItems(empty), 0u);

  // The colour and width chosen here are looked for again in the preview's styles.
  const MethodReply pen =
      call(editor, "tool",
           EncodableMap{{"tool", "pen"}, {"color", EncodableList{0.9, 0.1, 0.1}},
                        {"width", 3.0}, {"strokePattern", int64_t{0}},
                        {"tapePattern", int64_t{0}}, {"selectionMode", "box"},
                        {"eraserMode", "wholeStroke"}, {"eraserRadius", 5.0}});
  ASSERT_TRUE(pen.isSuccess()) << ::testing::PrintToString(pen);
  const MethodReply begun =
      call(editor, "beginStroke",
           EncodableMap{{"page", int64_t{2}}, {"expectedRevision", revision},
                        {"point", EncodableList{0.2, 0.3}}, {"screenScale", 2.0}});
  ASSERT_TRUE(begun.isSuccess()) << ::testing::PrintToString(begun);
  const int64_t id = std::get<int64_t>(at(begun.value, "gestureId"));
  // The first gesture of a new editor gets id 1.
  EXPECT_EQ(id, 1);

  const MethodReply preview = call(
      editor, "extendStroke",
      EncodableMap{{"gestureId", id},
                   {"points", EncodableList{EncodableList{0.3, 0.35}, EncodableList{0.5, 0.3}}}});
  ASSERT_TRUE(preview.isSuccess()) << ::testing::PrintToString(preview);
  EXPECT_EQ(at(preview.value, "replaceAnnotations"), EncodableValue(false));
  EXPECT_EQ(at(preview.value, "size"), EncodableValue(EncodableList{612.0, 792.0}));
  ASSERT_EQ(sceneItems(preview), 1u) << "the live stroke alone";
  const auto& styles = std::get<std::vector<double>>(at(preview.value, "styles"));
  // The first five style values are the three colour parts, a 1 and the pen width of 3. The item
  // count asserted above guards this read, which needs at least five values.
  EXPECT_EQ(std::vector<double>(styles.begin(), styles.begin() + 5),
            (std::vector<double>{0.9, 0.1, 0.1, 1, 3}));

  const MethodReply committed = call(editor, "commitStroke", EncodableMap{{"gestureId", id}});
  ASSERT_TRUE(committed.isSuccess()) << ::testing::PrintToString(committed);
  EXPECT_EQ(at(committed.value, "strokes"), EncodableValue(int64_t{1}));
  // Committing changes the document, so the page reads that follow quote this revision instead of
  // the one from opening.
  const int64_t drawnRevision = std::get<int64_t>(at(committed.value, "revision"));
  const EncodableValue drawnTarget =
      EncodableMap{{"page", int64_t{2}}, {"expectedRevision", drawnRevision}};
  const MethodReply drawn = call(editor, "pageScene", drawnTarget);
  ASSERT_TRUE(drawn.isSuccess()) << ::testing::PrintToString(drawn);
  EXPECT_EQ(sceneItems(drawn), 1u);
  const EncodableValue geometry = at(drawn.value, "geometry");
  // The neighbouring page must stay empty, which shows that the stroke landed on the requested
  // page only.
  EXPECT_EQ(sceneItems(call(editor, "pageScene",
                            EncodableMap{{"page", int64_t{1}},
                                         {"expectedRevision", drawnRevision}})),
            0u);

  ASSERT_TRUE(call(editor, "save").isSuccess());
  ASSERT_TRUE(call(editor, "close").isSuccess());
  const MethodReply reopened = call(editor, "open", bookOpen(pdf));
  ASSERT_TRUE(reopened.isSuccess()) << ::testing::PrintToString(reopened);
  // Shows that the content came from the local save and not just from the PDF bytes, which never
  // contained the stroke.
  EXPECT_EQ(at(reopened.value, "restoredFrom"), EncodableValue("local"));
  // Taken from the new reply, because the revision of the closed session need not apply to this
  // one.
  const int64_t reopenedRevision = std::get<int64_t>(at(reopened.value, "revision"));
  const MethodReply again = call(
      editor, "pageScene",
      EncodableMap{{"page", int64_t{2}}, {"expectedRevision", reopenedRevision}});
  ASSERT_TRUE(again.isSuccess()) << ::testing::PrintToString(again);
  EXPECT_EQ(sceneItems(again), 1u);
  // Exact equality, without a tolerance: the stroke must survive saving and loading with its
  // geometry unchanged.
  EXPECT_EQ(at(again.value, "geometry"), geometry);

  ASSERT_TRUE(call(editor, "close").isSuccess());
  // Closing ends the document session, while destroying goes over the plugin's own channel and
  // removes the editor from its list.
  EXPECT_EQ(*callFromApp(engine.appMessenger(), kWindowsChannel, "destroy", EncodableValue(editor)),
            MethodReply::Success());
  EXPECT_TRUE(plugin->editorsForTesting().empty());
}

}  // namespace
}  // namespace quillary::vexa_windows
