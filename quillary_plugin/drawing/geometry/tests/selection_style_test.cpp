/*
 * Checks how a set of selected drawings is reduced to one summary: which edits the selection
 * allows and which style values its drawings share. An edit that one drawing cannot take is
 * withheld from the whole selection. The tests change a few fields of the same marks and summarize
 * again, so later expectations build on the edits above them.
 */
#include "drawing/geometry/selection_style.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "drawing/geometry/tests/mark_fixtures.h"

namespace quillary::drawing {
namespace {

using testing::drawingOf;

Mark imageAt(double x) {
  Mark image = drawingOf(kImageKind, {{x, 0.2}, {x + 0.1, 0.2}, {x + 0.1, 0.3}, {x, 0.3}}, 1);
  return image;
}

TEST(SelectionStyle, CapabilitiesFollowTheKindsAndLocks) {
  const Mark pen = drawingOf(kPenKind, {{0.1, 0.1}, {0.2, 0.2}}, 2);
  const SelectionStyleSummary mixed = summarizeSelectionStyle(std::vector<Mark>{pen, imageAt(0.5)});
  EXPECT_EQ(mixed.count, 2u);
  EXPECT_TRUE(mixed.canOpacity);
  EXPECT_TRUE(mixed.canTransform);
  EXPECT_TRUE(mixed.canGroup);
  // The pen is paired with an image here, and that alone costs the selection colour and width,
  // while opacity stays.
  EXPECT_FALSE(mixed.canColor);
  EXPECT_FALSE(mixed.canWidth);
  EXPECT_FALSE(mixed.colorUniform);  // never uniform where it cannot be set

  // One locked drawing blocks styling and moving for the pen as well, but not grouping. The pen is
  // in no group and the image is in one, so grouping and ungrouping are both possible.
  Mark locked = imageAt(0.5);
  locked.locked = true;
  locked.group[0] = 7;
  Mark grouped = pen;
  grouped.group[0] = 7;
  const SelectionStyleSummary held = summarizeSelectionStyle(std::vector<Mark>{pen, locked});
  EXPECT_TRUE(held.anyLocked);
  EXPECT_TRUE(held.canGroup);
  EXPECT_TRUE(held.canUngroup);
  for (bool flag : {held.canColor, held.canWidth, held.canOpacity, held.canTransform,
                    held.canPattern, held.canFill}) {
    EXPECT_FALSE(flag);
  }
  // All in one group already: nothing left to group.
  EXPECT_FALSE(summarizeSelectionStyle(std::vector<Mark>{grouped, locked}).canGroup);

  Mark box = drawingOf(kTextBoxKind, {{0.1, 0.1}, {0.3, 0.1}, {0.3, 0.2}, {0.1, 0.2}}, 1);
  EXPECT_TRUE(summarizeSelectionStyle(std::vector<Mark>{pen, box}).canTransform);
  // The same box could be transformed a moment ago, so this field alone takes the ability away.
  box.textInputMode = 1;
  EXPECT_FALSE(summarizeSelectionStyle(std::vector<Mark>{pen, box}).canTransform);
  const Mark highlight = drawingOf(kTextHighlightKind, {{0.1, 0.1}, {0.3, 0.12}}, 1);
  EXPECT_FALSE(summarizeSelectionStyle(std::vector<Mark>{pen, highlight}).canTransform);

  Mark tape = drawingOf(kTapeKind, {{0.1, 0.1}, {0.2, 0.2}}, 8);
  const SelectionStyleSummary tapes = summarizeSelectionStyle(std::vector<Mark>{tape, pen});
  // Tape shares width with the pen but not opacity or pattern.
  EXPECT_TRUE(tapes.canWidth);
  EXPECT_FALSE(tapes.canOpacity);
  EXPECT_FALSE(tapes.canPattern);

  // An empty selection gives a summary with nothing enabled, not an error as selectionBounds does.
  const SelectionStyleSummary none = summarizeSelectionStyle({});
  EXPECT_EQ(none.count, 0u);
  EXPECT_FALSE(none.canGroup || none.canTransform || none.anyLocked || none.hasFill);
}

TEST(SelectionStyle, SharedValuesAndFills) {
  Mark a = drawingOf(kRectangleKind, {{0.1, 0.1}, {0.2, 0.2}}, 2);
  Mark b = drawingOf(kEllipseKind, {{0.3, 0.1}, {0.4, 0.2}}, 2);
  a.hasFill = b.hasFill = true;
  a.fillColor = b.fillColor = {0.1, 0.2, 0.3};
  SelectionStyleSummary shared = summarizeSelectionStyle(std::vector<Mark>{a, b});
  EXPECT_TRUE(shared.canFill);
  EXPECT_TRUE(shared.hasFill);
  EXPECT_FALSE(shared.fillMixed);
  EXPECT_TRUE(shared.colorUniform && shared.widthUniform && shared.patternUniform);

  // Each edit is aimed at a different flag: fill 0.3 against 0.4, width 2 against 3, and a NaN
  // colour component.
  b.fillColor[2] = 0.4;
  b.style.width = 3;
  a.style.red = std::nan("");
  shared = summarizeSelectionStyle(std::vector<Mark>{a, b});
  EXPECT_TRUE(shared.fillMixed);
  // Both shapes are filled, yet hasFill is false because they do not agree on the fill.
  EXPECT_FALSE(shared.hasFill);
  EXPECT_FALSE(shared.widthUniform);
  EXPECT_FALSE(shared.colorUniform);  // NaN never matches, not even itself
  // With differing widths the summary still carries a value: a's 2, not b's 3.
  EXPECT_EQ(shared.width, 2);

  // One filled and one unfilled shape also count as mixed.
  b.hasFill = false;
  EXPECT_TRUE(summarizeSelectionStyle(std::vector<Mark>{a, b}).fillMixed);
  a.hasFill = false;
  b.fillColor = {0.9, 0.9, 0.9};  // colours of unfilled shapes do not count
  EXPECT_FALSE(summarizeSelectionStyle(std::vector<Mark>{a, b}).fillMixed);
}

}  // namespace
}  // namespace quillary::drawing
