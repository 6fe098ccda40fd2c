/*
 * Drives the selection commands of a real editor and checks each reply against the state map or
 * the exact error text. Each test opens its own editor on the two-page document. `run` and the
 * helpers built on it overwrite `state` on success, and the next command takes its revision or
 * selection token from there. `call` leaves `state` as it was, so a test can refuse a command and
 * carry on from the last good reply. Frames are in fractions of the page, and a command that
 * changes the document makes the old revision stale for the next one.
 */
#include <gtest/gtest.h>

#include "vexa_windows/tests/selection_test_support.h"

namespace quillary::vexa_windows {
namespace {

using namespace testing;

class SelectionCommands : public SelectionCommandsTest {};

// A value that is not a list gives no points, so expectPoints reports it as a size mismatch.
// Inside the list the shape is taken for granted: std::get throws when an entry is not a list or a
// coordinate is not a double, an integer included.
std::vector<std::array<double, 2>> pointsOf(const EncodableValue& list) {
  std::vector<std::array<double, 2>> points;
  if (const auto* entries = std::get_if<EncodableList>(&list)) {
    for (const EncodableValue& entry : *entries) {
      const auto& pair = std::get<EncodableList>(entry);
      points.push_back({std::get<double>(pair[0]), std::get<double>(pair[1])});
    }
  }
  return points;
}

// The size check must come first because the loop indexes `expected` by the length of `points`. A
// failed ASSERT leaves just this helper, so the calling test still runs its remaining lines.
void expectPoints(const EncodableValue& list, const std::vector<std::array<double, 2>>& expected) {
  const auto points = pointsOf(list);
  ASSERT_EQ(points.size(), expected.size());
  for (size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(points[i][0], expected[i][0], 1e-9);
    EXPECT_NEAR(points[i][1], expected[i][1], 1e-9);
  }
}

// One `side` serves as width and height. The value types matter when the result is compared with a
// reply: `kind` is an int32_t and the measures are doubles, so a 24 passed as spacing is stored as
// 24.0.
EncodableValue paperMap(int32_t kind, double spacing, double side, EncodableList color) {
  return fields({{"kind", kind}, {"spacing", spacing}, {"width", side}, {"height", side},
                 {"color", std::move(color)}});
}

// The student's tool stays the page's tool after a note: the hand still refuses to draw, and
// the pen writes on the note at once.
TEST_F(SelectionCommands, APlacedNoteLeavesTheChosenTool) {
  const int64_t editor = openEditor();
  for (const char* chosen : {"hand", "pen"}) {
    SCOPED_TRACE(chosen);
    const MethodReply picked = call(editor, "tool",
                                    fields({{"tool", chosen},
                                            {"color", EncodableList{0.1, 0.2, 0.3}},
                                            {"width", 2.0},
                                            {"strokePattern", int64_t{0}},
                                            {"tapePattern", int64_t{0}},
                                            {"selectionMode", "box"},
                                            {"eraserMode", "wholeStroke"},
                                            {"eraserRadius", 5.0}}));
    ASSERT_TRUE(picked.isSuccess()) << ::testing::PrintToString(picked);
    placeNote(editor, 1);
    // The refused hand stroke of the first round adds no revision, so `state` is still current
    // when the second round places its note.
    const int64_t placed = integerAt(state, "revision");
    const MethodReply begun = call(editor, "beginStroke",
                                   fields({{"page", int64_t{1}},
                                           {"expectedRevision", placed},
                                           {"point", EncodableList{0.45, 0.5}}}));
    // The hand sends the current revision and a valid point, so the tool is the one thing left to
    // refuse.
    if (std::string(chosen) == "hand") {
      EXPECT_EQ(begun, quillaryError("Navigation tool cannot draw"));
      continue;
    }
    ASSERT_TRUE(begun.isSuccess()) << ::testing::PrintToString(begun);
    const EncodableValue id = at(begun.value, "gestureId");
    ASSERT_TRUE(call(editor, "extendStroke",
                     fields({{"gestureId", id},
                             {"points",
                              EncodableList{EncodableList{0.5, 0.52}, EncodableList{0.55, 0.5}}}}))
                    .isSuccess());
    const MethodReply committed = call(editor, "commitStroke", fields({{"gestureId", id}}));
    ASSERT_TRUE(committed.isSuccess()) << ::testing::PrintToString(committed);
    // The commit goes through `call`, so `state` keeps the note's revision. That does no harm,
    // since the pen is the last round.
    EXPECT_GT(std::get<int64_t>(at(committed.value, "revision")), placed);
  }
}

TEST_F(SelectionCommands, StickyNotesLandSelectedOnTheirPage) {
  // The document starts at revision 0. The first command expects 5 and is refused, although its
  // page and colour are the ones that succeed below.
  const int64_t editor = openEditor();
  // A failed placement leaves the current page alone.
  EXPECT_EQ(run(editor, "stickyNote",
                fields({{"page", int64_t{2}}, {"expectedRevision", int64_t{5}},
                        {"color", EncodableList{1.0, 0.9, 0.4}}})),
            quillaryError("Sticky insertion target changed"));
  EXPECT_EQ(integerAt(pushes.back(), "page"), 1);
  EXPECT_EQ(integerAt(pushes.back(), "strokes"), 0);

  // Neither paper nor point: the default paper in the given colour, at the page centre. The
  // 200 × 200 note takes 0.6 of the 200 × 300 page's width.
  placeNote(editor, 2);
  // The note was placed on page 2 while page 1 was current, so a successful placement also turns
  // to its page.
  EXPECT_EQ(integerAt(state, "page"), 2);
  EXPECT_EQ(integerAt(state, "revision"), 1);
  EXPECT_EQ(integerAt(state, "selectionCount"), 1);
  EXPECT_EQ(at(state, "saveState"), EncodableValue("saved"));
  EXPECT_EQ(at(state, "selectedStickyPaper"),
            paperMap(0, 24, 200, EncodableList{1.0, 0.9, 0.4}));
  EXPECT_EQ(integerAt(at(state, "desktopSelection"), "page"), 2);
  // 0.6 of 200 is 120 points, and the note is square, so it takes 120 / 300 = 0.4 of the height.
  // Centred on 0.5, that gives 0.2 to 0.8 across and 0.3 to 0.7 down.
  expectPoints(at(at(state, "desktopSelection"), "frame"),
               {{0.2, 0.3}, {0.8, 0.3}, {0.8, 0.7}, {0.2, 0.7}});

  // A paper and a point of its own; kept whole on the page near the corner.
  const MethodReply placed =
      run(editor, "stickyNote",
          fields({{"page", int64_t{1}}, {"expectedRevision", int64_t{1}},
                  {"point", EncodableList{0.1, 0.1}},
                  {"paper", paperMap(2, 30, 100, EncodableList{0.7, 0.8, 1.0})}}));
  ASSERT_TRUE(placed.isSuccess()) << ::testing::PrintToString(placed);
  EXPECT_EQ(integerAt(state, "page"), 1);
  // Revision and stroke count belong to the whole document: the note on page 2 is counted here,
  // and its revision 1 was the one expected for page 1.
  EXPECT_EQ(integerAt(state, "strokes"), 2);
  EXPECT_EQ(at(at(state, "selectedStickyPaper"), "kind"), EncodableValue(int32_t{2}));
  // The 100-point side is 100 / 200 = 0.5 of the width and 100 / 300 = 1/3 of the height. Centred
  // on (0.1, 0.1) the note would begin at -0.15 and about -0.07, so it is moved until both edges
  // are at 0.
  expectPoints(at(at(state, "desktopSelection"), "frame"),
               {{0, 0}, {0.5, 0}, {0.5, 1.0 / 3}, {0, 1.0 / 3}});

  // A new note's paper has the narrower bounds.
  EXPECT_EQ(call(editor, "stickyNote",
                 fields({{"page", int64_t{1}}, {"expectedRevision", int64_t{2}},
                         {"paper", paperMap(0, 24, 721, EncodableList{1.0, 1.0, 1.0})}})),
            quillaryError("Command number exceeds limits"));
}

TEST_F(SelectionCommands, InsertedImagesAreSelectedOnTheirPageAndFailuresChangeNothing) {
  const int64_t editor = openEditor();
  // The revision is right here and the bytes are not an image; the next command has a good image
  // and a wrong revision. Each refusal thus has a single cause.
  EXPECT_EQ(run(editor, "insertImage",
                fields({{"bytes", std::vector<uint8_t>{1, 2, 3}}, {"page", int64_t{2}},
                        {"expectedRevision", int64_t{0}}})),
            quillaryError("Unsupported image format"));
  EXPECT_EQ(run(editor, "insertImage",
                fields({{"bytes", pngBytes(30, 20)}, {"page", int64_t{2}},
                        {"expectedRevision", int64_t{3}}})),
            quillaryError("Image target changed"));
  // A refused command does not update `state`, so the last pushed state is read to show that the
  // page and the drawings are untouched.
  EXPECT_EQ(integerAt(pushes.back(), "page"), 1);
  EXPECT_EQ(integerAt(pushes.back(), "strokes"), 0);

  placeImage(editor, 2);
  EXPECT_EQ(integerAt(state, "page"), 2);
  EXPECT_EQ(integerAt(state, "strokes"), 1);
  EXPECT_EQ(integerAt(state, "selectionCount"), 1);
  EXPECT_EQ(at(state, "canFlipSelectedImage"), EncodableValue(true));
  EXPECT_EQ(at(state, "saveState"), EncodableValue("saved"));
  // 120 × 80 points, centred.
  expectPoints(at(at(state, "desktopSelection"), "frame"),
               {{0.2, 0.5 - 40.0 / 300}, {0.8, 0.5 - 40.0 / 300}, {0.8, 0.5 + 40.0 / 300},
                {0.2, 0.5 + 40.0 / 300}});

  // The schema's limit comes before the command's own reader.
  EXPECT_EQ(call(editor, "insertImage",
                 fields({{"bytes", std::vector<uint8_t>(25165825, 0)}, {"page", int64_t{1}},
                         {"expectedRevision", int64_t{1}}})),
            quillaryError("Quillary command byte payload exceeds limits"));
  EXPECT_EQ(integerAt(lastStateOf(editor), "page"), 2);
}

TEST_F(SelectionCommands, CropEditorDataAndTheCropItself) {
  const int64_t editor = openEditor();
  placeImage(editor, 1);
  const std::string token = selectionToken(state);
  const MethodReply crop = call(editor, "desktopImageCrop", fields({{"token", token}}));
  ASSERT_TRUE(crop.isSuccess()) << ::testing::PrintToString(crop);
  EXPECT_EQ(keysOf(crop.value),
            (std::set<std::string>{"token", "page", "pageId", "targetId", "corners"}));
  EXPECT_EQ(at(crop.value, "token"), EncodableValue(token));
  EXPECT_EQ(at(crop.value, "page"), EncodableValue(int64_t{1}));
  EXPECT_EQ(at(crop.value, "pageId"), at(at(state, "desktopSelection"), "pageId"));
  EXPECT_EQ(std::get<std::string>(at(crop.value, "targetId")).size(), 32u);
  // The crop editor's corners must be the selection's frame, in the same order.
  expectPoints(at(crop.value, "corners"), pointsOf(at(at(state, "desktopSelection"), "frame")));

  // Three numbers do not describe a crop. The refusal leaves the token valid, since the next
  // command uses it again.
  EXPECT_EQ(call(editor, "cropSelectedImage",
                 fields({{"token", token}, {"crop", EncodableList{0.0, 0.0, 0.5}}})),
            quillaryError("Invalid image crop"));
  const MethodReply cropped = run(editor, "cropSelectedImage",
                                  fields({{"token", token}, {"crop", EncodableList{0.0, 0.0, 0.5, 1.0}}}));
  ASSERT_TRUE(cropped.isSuccess()) << ::testing::PrintToString(cropped);
  EXPECT_EQ(integerAt(state, "revision"), 2);
  // The left half stays where it was.
  const auto frame = pointsOf(at(at(state, "desktopSelection"), "frame"));
  // The size must be certain before the corners are indexed.
  ASSERT_EQ(frame.size(), 4u);
  // The frame ran from 0.2 to 0.8. Keeping the first half of that 0.6 leaves the left edge at 0.2
  // and puts the right edge at 0.2 + 0.3 = 0.5.
  EXPECT_NEAR(frame[0][0], 0.2, 1e-9);
  EXPECT_NEAR(frame[1][0], 0.5, 1e-9);
  // The crop changed the selection's token, so the one taken before it is refused even though the
  // same image is still selected.
  EXPECT_EQ(call(editor, "desktopImageCrop", fields({{"token", token}})),
            quillaryError("Selection changed"));
}

TEST_F(SelectionCommands, SelectionActionsRunThroughTheTable) {
  const int64_t editor = openEditor();
  placeNote(editor, 1);
  const std::string placed = selectionToken(state);
  // `action` sends the token of `state` unless it is given one, so each success below supplies the
  // token for the next action.
  EXPECT_EQ(action(editor, "rotate"), quillaryError("Windows selection action unavailable"));
  EXPECT_EQ(action(editor, "deselect", std::string(64, '0')), quillaryError("Selection changed"));
  EXPECT_EQ(integerAt(pushes.back(), "selectionCount"), 1);

  ASSERT_TRUE(action(editor, "duplicate").isSuccess());
  // Two drawings but one selected: duplicating does not add the copy to the selection.
  EXPECT_EQ(integerAt(state, "strokes"), 2);
  EXPECT_EQ(integerAt(state, "selectionCount"), 1);
  EXPECT_EQ(integerAt(state, "revision"), 2);

  ASSERT_TRUE(action(editor, "lock").isSuccess());
  EXPECT_EQ(at(state, "selectionLocked"), EncodableValue(true));
  EXPECT_EQ(at(state, "canCutSelection"), EncodableValue(false));
  // The refusal leaves `state` with the locked selection's token, which the unlock then sends.
  EXPECT_EQ(action(editor, "delete"), quillaryError("Unlock the selection before editing it"));
  ASSERT_TRUE(action(editor, "unlock").isSuccess());
  ASSERT_TRUE(action(editor, "delete").isSuccess());
  EXPECT_EQ(integerAt(state, "strokes"), 1);
  EXPECT_EQ(integerAt(state, "selectionCount"), 0);
  EXPECT_EQ(at(state, "saveState"), EncodableValue("saved"));
  // An older token stays refused.
  EXPECT_EQ(action(editor, "bringToFront", placed), quillaryError("Selection changed"));

  // The delete left nothing selected, so a new note is needed before deselect can be tried.
  placeNote(editor, 1);
  const int64_t revision = integerAt(state, "revision");
  ASSERT_TRUE(action(editor, "deselect").isSuccess());
  EXPECT_EQ(integerAt(state, "selectionCount"), 0);
  EXPECT_EQ(keysOf(state).count("selectionStyle"), 0u);
  // Deselecting is not an edit: the revision stays and the style entry leaves the state map.
  EXPECT_EQ(integerAt(state, "revision"), revision);
}

TEST_F(SelectionCommands, StickyPaperAndSelectionStyleShowInTheState) {
  const int64_t editor = openEditor();
  placeNote(editor, 1);
  ASSERT_TRUE(run(editor, "stickyPaper",
                  fields({{"token", selectionToken(state)},
                          {"paper", paperMap(1, 18, 300, EncodableList{0.8, 0.9, 1.0})}}))
                  .isSuccess());
  // The note keeps its own size.
  EXPECT_EQ(at(state, "selectedStickyPaper"), paperMap(1, 18, 200, EncodableList{0.8, 0.9, 1.0}));
  EXPECT_EQ(integerAt(state, "revision"), 2);
  // Setting the paper the note already has succeeds without a new revision, so the count stays at
  // 2.
  ASSERT_TRUE(run(editor, "stickyPaper",
                  fields({{"token", selectionToken(state)},
                          {"paper", paperMap(1, 18, 300, EncodableList{0.8, 0.9, 1.0})}}))
                  .isSuccess());
  EXPECT_EQ(integerAt(state, "revision"), 2);

  placeImage(editor, 1);
  ASSERT_TRUE(run(editor, "selectionStyle",
                  fields({{"token", selectionToken(state)}, {"opacity", 0.5}}))
                  .isSuccess());
  EXPECT_EQ(at(at(state, "selectionStyle"), "opacity"), EncodableValue(0.5));
  // Note 1, paper 2, image 3, opacity 4; the repeated paper added nothing.
  EXPECT_EQ(integerAt(state, "revision"), 4);
  EXPECT_EQ(call(editor, "selectionStyle", fields({{"token", std::string(64, 'a')}, {"opacity", 0.7}})),
            quillaryError("Selection changed"));
}

}  // namespace
}  // namespace quillary::vexa_windows
