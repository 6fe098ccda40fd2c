/*
 * Drives an editor through its named calls and checks the replies for tools, strokes, selection,
 * erasing, input settings and saving. A test opens a book, may pick a tool, begins a stroke, and
 * passes the returned gesture id to the calls that extend, preview, straighten, commit or cancel
 * it. The fixture keeps the catalog revision that a begin has to quote, so a test that draws again
 * after a commit first copies the revision from the commit's reply. Saving runs behind the
 * replies, so tests that look at the disk wait for a pushed state of "saved".
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "document/tests/document_test_support.h"
#include "drawing/session/tests/session_fixtures.h"
#include "vexa_windows/tests/editor_commands_support.h"

namespace quillary::vexa_windows {
namespace {

using namespace testing;

// Builds a full argument map for "tool" from defaults that the editor accepts. Entries in extra
// replace a default with the same key, so {"eraserRadius", 10.0} wins over 5.0, and keys without a
// default are added.
EncodableMap toolArguments(const std::string& name, double width = 2, EncodableMap extra = {}) {
  EncodableMap map{{"tool", name},
                   {"color", EncodableList{0.1, 0.2, 0.3}},
                   {"width", width},
                   {"strokePattern", int64_t{0}},
                   {"tapePattern", int64_t{0}},
                   {"selectionMode", "box"},
                   {"eraserMode", "wholeStroke"},
                   {"eraserRadius", 5.0}};
  for (auto& [key, value] : extra) map[key] = value;
  return map;
}

EncodableValue point(double x, double y) { return EncodableList{x, y}; }

// Adds the gesture id to the other arguments of a stroke call; an id already in extra is
// overwritten.
EncodableValue gesture(int64_t id, EncodableMap extra = {}) {
  extra[EncodableValue("gestureId")] = id;
  return extra;
}

// Blank pages, the first with a pen stroke across its middle.
EncodableValue bookArguments(int pageCount = 1) {
  // The page count has to be at least 1, because the stroke goes into marks[0]. The sizes and
  // marks vectors hold one entry per page, and the snapshot is built from the same PDF bytes that
  // are sent beside it.
  const std::vector<uint8_t> pdf = desktop::testing::makeBlankPdf(pageCount, 612, 792);
  drawing::Mark pen = drawing::testing::storedPen({{0.2, 0.5}, {0.5, 0.5}, {0.8, 0.5}});
  pen.identity = drawing::testing::identityOf(1);
  const std::vector<PageSize> sizes(static_cast<size_t>(pageCount), PageSize{612, 792});
  std::vector<std::vector<drawing::Mark>> marks(static_cast<size_t>(pageCount));
  marks[0].push_back(pen);
  const std::vector<uint8_t> snapshot = desktop::testing::snapshotOf(
      pdf, desktop::testing::pagesFor(pdf, sizes, marks), sizes);
  return EncodableMap{{"bytes", pdf},
                      {"initialSnapshot", snapshot},
                      {"memberId", "member-1"},
                      {"documentId", "book-1"}};
}

// Wraps the editor calls the tests repeat. Its helpers share the revision field, so openBook has
// to run before begin or beginId.
class ToolCommands : public EditorCommandsTest {
 protected:
  int64_t openBook(int pageCount = 1) {
    const int64_t editor = createEditor();
    // A failure here is an EXPECT because googletest allows the ASSERT macros only in functions
    // that return void.
    const MethodReply opened = call(editor, "open", bookArguments(pageCount));
    EXPECT_TRUE(opened.isSuccess()) << ::testing::PrintToString(opened);
    revision = std::get<int64_t>(at(opened.value, "revision"));
    return editor;
  }

  MethodReply tool(int64_t editor, const std::string& name, double width = 2,
                   EncodableMap extra = {}) {
    return call(editor, "tool", toolArguments(name, width, std::move(extra)));
  }

  // Begins a stroke on page 1. Without an explicit revision it quotes the one the fixture holds; a
  // test passes its own to play a caller that is out of date.
  MethodReply begin(int64_t editor, double x, double y, std::optional<int64_t> expected = {}) {
    return call(editor, "beginStroke", EncodableMap{{"page", int64_t{1}},
                                                    {"expectedRevision", expected.value_or(revision)},
                                                    {"point", point(x, y)}});
  }

  int64_t beginId(int64_t editor, double x, double y) {
    const MethodReply reply = begin(editor, x, y);
    EXPECT_TRUE(reply.isSuccess()) << ::testing::PrintToString(reply);
    return std::get<int64_t>(at(reply.value, "gestureId"));
  }

  MethodReply extend(int64_t editor, int64_t id, EncodableList points) {
    return call(editor, "extendStroke", gesture(id, {{"points", std::move(points)}}));
  }

  // Gives the bytes of the one sealed file, or nothing when there is none or more than one. Tests
  // therefore assert that the first read is not empty before they compare later reads with it.
  std::vector<uint8_t> storedRecovery() {
    const auto files = filesEndingWith(".sealed");
    if (files.size() != 1) return {};
    std::ifstream in(files[0], std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // The save state of the newest state push.
  std::string pushedSaveState() const {
    // With no push yet, or a saveState that is not a string, the result is empty, so a wait for
    // "saved" simply goes on.
    if (pushes.empty()) return {};
    const auto* word = std::get_if<std::string>(&at(pushes.back(), "saveState"));
    return word ? *word : std::string();
  }

  // The catalog revision sent as expectedRevision. openBook sets it, and a commit makes it stale.
  int64_t revision = 0;
};

TEST_F(ToolCommands, ToolWidthsAndOpacityReachTheStroke) {
  const int64_t editor = openBook();
  struct Row {
    const char* name;
    double width;
    EncodableMap extra;
    double storedWidth;
    double storedOpacity;
  };
  // A marker is stored five times as wide as asked, 8 becoming 40 and 2 becoming 10, while a pen
  // keeps its width. Without markerOpacity the marker gets 0.45; a pen stays at 1 even when
  // markerOpacity is given.
  const std::vector<Row> rows = {
      {"marker", 8, {}, 40, 0.45},
      {"marker", 2, {{"markerOpacity", 0.3}}, 10, 0.3},
      {"pen", 40, {}, 40, 1},
      {"pen", 0.5, {{"markerOpacity", 0.3}}, 0.5, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " " + std::to_string(row.width));
    ASSERT_TRUE(tool(editor, row.name, row.width, row.extra).isSuccess());
    const int64_t id = beginId(editor, 0.3, 0.2);
    const MethodReply preview = extend(editor, id, {point(0.4, 0.25), point(0.5, 0.2)});
    ASSERT_TRUE(preview.isSuccess()) << ::testing::PrintToString(preview);
    const auto& styles = std::get<std::vector<double>>(at(preview.value, "styles"));
    // The checks below index up to 4: red at 0, opacity at 3 and width at 4.
    ASSERT_GE(styles.size(), 8u);
    EXPECT_DOUBLE_EQ(styles[0], 0.1);
    EXPECT_DOUBLE_EQ(styles[3], row.storedOpacity);
    EXPECT_DOUBLE_EQ(styles[4], row.storedWidth);
    // Cancelling instead of committing leaves the revision as it was, so the next row can begin
    // with the same one. True means that there was a gesture to cancel.
    EXPECT_EQ(call(editor, "cancelStroke", gesture(id)), MethodReply::Success(EncodableValue(true)));
  }

  struct Refusal {
    EncodableMap arguments;
    const char* message;
  };
  // The widths lie just past what the rows above show as accepted: marker 8 passes and 9 does not,
  // pen 40 passes and 41 does not. "shapes" has valid numbers and is refused for its name.
  const std::vector<Refusal> refusals = {
      {toolArguments("marker", 9), "Command number exceeds limits"},
      {toolArguments("tape", 8.5), "Command number exceeds limits"},
      {toolArguments("pen", 41), "Command number exceeds limits"},
      {toolArguments("shapes"), "Windows tool adapter not implemented yet"},
      {toolArguments("marker", 2, {{"markerOpacity", 0.01}}), "Command number exceeds limits"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(std::get<std::string>(refusal.arguments.at(EncodableValue("tool"))));
    EXPECT_EQ(call(editor, "tool", refusal.arguments), quillaryError(refusal.message));
  }
}

TEST_F(ToolCommands, TheHandToolCannotDrawButStillCancels) {
  const int64_t editor = openBook();
  const int64_t id = beginId(editor, 0.3, 0.2);
  ASSERT_TRUE(tool(editor, "hand").isSuccess());
  // The tool is checked before the gesture. The id has already ended here, yet the calls below
  // report the navigation tool and not an expired gesture.
  EXPECT_EQ(begin(editor, 0.3, 0.2), quillaryError("Navigation tool cannot draw"));
  EXPECT_EQ(extend(editor, id, {point(0.4, 0.4)}), quillaryError("Navigation tool cannot draw"));
  EXPECT_EQ(call(editor, "commitStroke", gesture(id)),
            quillaryError("Navigation tool cannot draw"));
  // "tool" ended the gesture, so there is nothing left to cancel.
  EXPECT_EQ(call(editor, "cancelStroke", gesture(id)), MethodReply::Success(EncodableValue(false)));
  ASSERT_TRUE(tool(editor, "pen").isSuccess());
  // The refused begin used up no id, so the next stroke gets the one directly after the first.
  EXPECT_EQ(beginId(editor, 0.3, 0.2), id + 1);
}

TEST_F(ToolCommands, OnlyTheSelectToolKeepsTheSelection) {
  const int64_t editor = openBook();
  ASSERT_TRUE(tool(editor, "select").isSuccess());
  // The box runs from (0.1, 0.4) to (0.9, 0.6) and so encloses the book's stroke, which lies at y
  // 0.5 from x 0.2 to 0.8. That gives the selection count of 1.
  const int64_t id = beginId(editor, 0.1, 0.4);
  const MethodReply preview = extend(editor, id, {point(0.9, 0.6)});
  ASSERT_TRUE(preview.isSuccess()) << ::testing::PrintToString(preview);
  EXPECT_EQ(at(preview.value, "replaceAnnotations"), EncodableValue(true));
  EXPECT_EQ(at(at(preview.value, "selection"), "active"), EncodableValue(true));
  const MethodReply committed = call(editor, "commitStroke", gesture(id));
  ASSERT_TRUE(committed.isSuccess()) << ::testing::PrintToString(committed);
  EXPECT_EQ(at(committed.value, "selectionCount"), EncodableValue(int64_t{1}));

  // Choosing select again keeps the selected stroke; changing to the pen drops it.
  EXPECT_EQ(at(tool(editor, "select").value, "selectionCount"), EncodableValue(int64_t{1}));
  EXPECT_EQ(at(tool(editor, "pen").value, "selectionCount"), EncodableValue(int64_t{0}));
}

TEST_F(ToolCommands, StrokeArgumentsAreCheckedAgainstTheDisplayedCatalog) {
  const int64_t editor = openBook();
  const int64_t drawn = beginId(editor, 0.3, 0.2);
  ASSERT_TRUE(extend(editor, drawn, {point(0.4, 0.25)}).isSuccess());
  const MethodReply committed = call(editor, "commitStroke", gesture(drawn));
  // The old revision is kept to prove that the commit raised it, which makes revision - 1 below a
  // stale value.
  const int64_t shown = revision;
  revision = std::get<int64_t>(at(committed.value, "revision"));
  ASSERT_GT(revision, shown);
  EXPECT_EQ(begin(editor, 0.3, 0.2, revision - 1), quillaryError("Gesture target changed"));
  // The book has one page, so page 2 is out of range even with the current revision.
  EXPECT_EQ(call(editor, "beginStroke", EncodableMap{{"page", int64_t{2}},
                                                     {"expectedRevision", revision},
                                                     {"point", point(0.3, 0.2)}}),
            quillaryError("Command integer exceeds limits"));
  EXPECT_EQ(begin(editor, 1.5, 0.2), quillaryError("Command number exceeds limits"));
  const int64_t id = beginId(editor, 0.3, 0.2);
  // A point needs exactly two numbers. The refusal does not end the gesture: the preview further
  // down still works with the same id.
  EXPECT_EQ(extend(editor, id, {EncodableList{0.4, 0.4, 0.4}}),
            quillaryError("Invalid drawing point"));
  // The id after the current one was never handed out, and it is answered just like one that has
  // ended.
  EXPECT_EQ(extend(editor, id + 1, {point(0.4, 0.4)}), quillaryError("Desktop gesture expired"));
  EXPECT_EQ(call(editor, "strokePreview", gesture(id + 1)),
            quillaryError("Desktop gesture expired"));
  const MethodReply preview = call(editor, "strokePreview", gesture(id));
  ASSERT_TRUE(preview.isSuccess()) << ::testing::PrintToString(preview);
  // A pen stroke is drawn over the existing annotations, unlike a selection or an eraser sweep,
  // which replace them in the preview. The revision stays the same until a commit.
  EXPECT_EQ(at(preview.value, "replaceAnnotations"), EncodableValue(false));
  EXPECT_EQ(at(preview.value, "revision"), EncodableValue(revision));
}

TEST_F(ToolCommands, InputSettingsWaitForTheInteractionToEnd) {
  const int64_t editor = openBook();
  const int64_t id = beginId(editor, 0.3, 0.2);
  // Both settings calls are refused while a gesture is open, and the same stylus setting is
  // accepted once it is cancelled.
  EXPECT_EQ(call(editor, "inputConfiguration", EncodableMap{{"stylusOnly", true}}),
            quillaryError("Finish the current interaction first"));
  EXPECT_EQ(call(editor, "writingConfiguration", EncodableMap{{"shapeHoldSeconds", 1.0}}),
            quillaryError("Finish the current interaction first"));
  ASSERT_TRUE(call(editor, "cancelStroke", gesture(id)).isSuccess());

  const MethodReply stylus = call(editor, "inputConfiguration", EncodableMap{{"stylusOnly", true}});
  ASSERT_TRUE(stylus.isSuccess()) << ::testing::PrintToString(stylus);
  EXPECT_EQ(at(stylus.value, "stylusOnly"), EncodableValue(true));
  // A configuration is not merged with the one before: a missing stylusOnly means false, even
  // though the previous call had set it to true.
  EXPECT_EQ(at(call(editor, "inputConfiguration", EncodableMap{}).value, "stylusOnly"),
            EncodableValue(false));
  // The longest hold tried that passes is 5.0 seconds, and 5.5 is already too long.
  EXPECT_TRUE(call(editor, "writingConfiguration", EncodableMap{{"shapeHoldSeconds", 5.0}})
                  .isSuccess());
  EXPECT_EQ(call(editor, "writingConfiguration", EncodableMap{{"shapeHoldSeconds", 5.5}}),
            quillaryError("Command number exceeds limits"));
}

TEST_F(ToolCommands, AHeldStrokeStraightensOnceAndOnlyTheCommitSaves) {
  const int64_t editor = openBook();
  // Saving first puts a file on disk, whose bytes are the baseline for the comparisons below.
  ASSERT_TRUE(call(editor, "save").isSuccess());
  const std::vector<uint8_t> stored = storedRecovery();
  ASSERT_FALSE(stored.empty());
  const int64_t id = beginId(editor, 0.1, 0.2);
  EncodableList wobble;
  // Twenty points run from x 0.13 to 0.7 while y alternates between 0.201 and 0.2, a line that is
  // almost straight but not quite.
  for (int i = 1; i <= 20; ++i) wobble.push_back(point(0.1 + 0.03 * i, 0.2 + (i % 2) * 0.001));
  ASSERT_TRUE(extend(editor, id, wobble).isSuccess());

  const MethodReply held = call(editor, "straightenStroke", gesture(id));
  ASSERT_TRUE(held.isSuccess()) << ::testing::PrintToString(held);
  EXPECT_EQ(at(held.value, "lineHeld"), EncodableValue(true));
  EXPECT_EQ(at(held.value, "formatVersion"), EncodableValue(int32_t{1}));
  // Straightening a second time is still answered, but lineHeld is false because the line is
  // already held.
  EXPECT_EQ(at(call(editor, "straightenStroke", gesture(id)).value, "lineHeld"),
            EncodableValue(false));
  EXPECT_EQ(storedRecovery(), stored) << "stroke steps never save";

  const MethodReply committed = call(editor, "commitStroke", gesture(id));
  ASSERT_TRUE(committed.isSuccess()) << ::testing::PrintToString(committed);
  // The stroke that came with the book plus the one just committed.
  EXPECT_EQ(at(committed.value, "strokes"), EncodableValue(int64_t{2}));
  // The commit's reply can come before the write is done, so the file is read only after the state
  // has been pushed as saved.
  ASSERT_TRUE(runEventsUntil([&] { return pushedSaveState() == "saved"; }, std::chrono::seconds(20)));
  EXPECT_NE(storedRecovery(), stored);
  EXPECT_EQ(call(editor, "commitStroke", gesture(id)), quillaryError("Desktop gesture expired"));
}

// Quick strokes keep up: a commit is answered while its snapshot is still on its way to the
// disk, and the state says "saved" once it is there.
TEST_F(ToolCommands, ACommitIsAnsweredWhileItsSnapshotIsWritten) {
  const int64_t editor = openBook();
  ASSERT_TRUE(call(editor, "save").isSuccess());
  const std::vector<uint8_t> stored = storedRecovery();
  ASSERT_FALSE(stored.empty());

  // Created after the first save, so that one reaches the disk as the baseline. From here on
  // writes wait until release().
  HeldSnapshotStores held;

  for (int64_t stroke = 1; stroke <= 3; ++stroke) {
    SCOPED_TRACE(stroke);
    const int64_t id = beginId(editor, 0.1, 0.1 + 0.1 * double(stroke));
    ASSERT_TRUE(extend(editor, id, {point(0.5, 0.2), point(0.8, 0.3)}).isSuccess());
    const MethodReply committed = call(editor, "commitStroke", gesture(id));
    ASSERT_TRUE(committed.isSuccess()) << ::testing::PrintToString(committed);
    // The book starts with one stroke, so the three commits report 2, 3 and 4.
    EXPECT_EQ(at(committed.value, "strokes"), EncodableValue(int64_t{1 + stroke}));
    EXPECT_EQ(at(committed.value, "saveState"), EncodableValue("saving"));
    // The next begin has to quote the revision this commit made, or it is refused as a changed
    // target.
    revision = std::get<int64_t>(at(committed.value, "revision"));
  }
  // Three commits have started a single store; the later snapshots wait behind the held one.
  EXPECT_EQ(held.stores(), 1);
  EXPECT_EQ(storedRecovery(), stored) << "the held write reached the disk";

  held.release();
  ASSERT_TRUE(runEventsUntil([&] { return pushedSaveState() == "saved"; }, std::chrono::seconds(20)));
  // The first snapshot and the newest; the one between folded into the newest.
  EXPECT_EQ(held.stores(), 2);
  EXPECT_EQ(at(tool(editor, "pen").value, "saveState"), EncodableValue("saved"));

  // What reached the disk is the newest: the close has nothing newer to store, and another
  // editor opens the book from it.
  const std::vector<uint8_t> written = storedRecovery();
  EXPECT_NE(written, stored);
  ASSERT_TRUE(call(editor, "close").isSuccess());
  EXPECT_EQ(storedRecovery(), written);
  const int64_t reopened = createEditor();
  // The arguments again carry the initial snapshot with its single stroke. Four strokes, the first
  // plus three commits, can therefore come only from the local file.
  const MethodReply opened = call(reopened, "open", bookArguments());
  ASSERT_TRUE(opened.isSuccess()) << ::testing::PrintToString(opened);
  EXPECT_EQ(at(opened.value, "restoredFrom"), EncodableValue("local"));
  EXPECT_EQ(at(opened.value, "strokes"), EncodableValue(int64_t{4}));
}

TEST_F(ToolCommands, TheEraserRemovesWholeStrokesOnCommit) {
  const int64_t editor = openBook();
  ASSERT_TRUE(tool(editor, "eraser", 2, {{"eraserRadius", 10.0}}).isSuccess());
  // The sweep goes from y 0.3 to y 0.7 at x 0.5. Neither point lies on the stroke at y 0.5, so the
  // path between them has to hit it.
  const int64_t id = beginId(editor, 0.5, 0.3);
  const MethodReply sweep = extend(editor, id, {point(0.5, 0.7)});
  ASSERT_TRUE(sweep.isSuccess()) << ::testing::PrintToString(sweep);
  EXPECT_EQ(at(sweep.value, "replaceAnnotations"), EncodableValue(true));
  // Erasing draws no stroke of its own. The preview replaces the annotations and has no styles to
  // send.
  EXPECT_TRUE(std::get<std::vector<double>>(at(sweep.value, "styles")).empty());
  const MethodReply committed = call(editor, "commitStroke", gesture(id));
  EXPECT_EQ(at(committed.value, "strokes"), EncodableValue(int64_t{0}));
}

TEST_F(ToolCommands, ASuspensionForgetsTheGesture) {
  const int64_t editor = openBook();
  const int64_t id = beginId(editor, 0.3, 0.2);
  ASSERT_TRUE(call(editor, "accessSuspended", EncodableValue(true)).isSuccess());
  // A job that runs while suspended applies the suspension on the worker.
  ASSERT_TRUE(call(editor, "save").isSuccess());
  ASSERT_TRUE(call(editor, "accessSuspended", EncodableValue(false)).isSuccess());
  // Lifting the suspension does not bring the gesture back: its id has expired, and cancelling it
  // finds nothing.
  EXPECT_EQ(extend(editor, id, {point(0.4, 0.4)}), quillaryError("Desktop gesture expired"));
  EXPECT_EQ(call(editor, "cancelStroke", gesture(id)), MethodReply::Success(EncodableValue(false)));

  const int64_t next = beginId(editor, 0.3, 0.2);
  // A forgotten gesture's id is not used again, so a late call with the old id cannot reach the
  // new stroke.
  EXPECT_EQ(next, id + 1);
  // cancelGesture takes no id and ends whatever gesture is open, which leaves cancelStroke with
  // nothing to cancel.
  ASSERT_TRUE(call(editor, "cancelGesture").isSuccess());
  EXPECT_EQ(call(editor, "cancelStroke", gesture(next)),
            MethodReply::Success(EncodableValue(false)));
}

TEST_F(ToolCommands, TurningThePageForgetsTheGesture) {
  // Two pages are needed so that there is another page to turn to.
  const int64_t editor = openBook(2);
  const int64_t id = beginId(editor, 0.3, 0.2);
  // The page already shown leaves the gesture alone.
  ASSERT_TRUE(call(editor, "page", EncodableValue(int64_t{1})).isSuccess());
  EXPECT_TRUE(extend(editor, id, {point(0.35, 0.25)}).isSuccess());
  ASSERT_TRUE(call(editor, "page", EncodableValue(int64_t{2})).isSuccess());
  // Turning to page 2 ended the gesture begun on page 1, so its id is refused like any expired
  // one.
  EXPECT_EQ(extend(editor, id, {point(0.4, 0.4)}), quillaryError("Desktop gesture expired"));
  EXPECT_EQ(call(editor, "cancelStroke", gesture(id)), MethodReply::Success(EncodableValue(false)));
}

}  // namespace
}  // namespace quillary::vexa_windows
