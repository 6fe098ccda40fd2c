/*
 * Checks how editSelectionStyle turns a selection and a set of flagged style values into a list of
 * replacement drawings. Each case builds marks from the fixtures, passes them with one edit, then
 * reads the returned targets and replacements, or the error text through errorOf. An empty list
 * means nothing would change, which is a different outcome from a refusal.
 */
#include "drawing/session/selection_style_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drawing/geometry/tests/error_matchers.h"
#include "drawing/session/tests/session_fixtures.h"

namespace quillary::drawing {
namespace {

using testing::errorOf;
using testing::identityOf;

// The seed becomes the first identity byte, so different seeds let a returned edit be matched to
// its drawing.
Mark identified(Mark mark, uint8_t seed) {
  mark.identity = identityOf(seed);
  return mark;
}

SelectionStyleEdit widthEdit(double width) {
  SelectionStyleEdit edit;
  edit.width = width;
  edit.setWidth = true;
  return edit;
}

SelectionStyleEdit opacityEdit(double opacity) {
  SelectionStyleEdit edit;
  edit.opacity = opacity;
  edit.setOpacity = true;
  return edit;
}

TEST(SelectionStyleEdit, EditsOnlyWhatChangesAndOnlyWhereAllowed) {
  const Mark pen = identified(testing::storedPen(), 1);
  const Mark image = identified(testing::storedImage(), 2);
  const std::vector<Mark> both{pen, image};

  // Pen and image both accept opacity. Edits come back in selection order, so index 0 is the pen
  // and index 1 the image.
  const std::vector<DrawingEdit> faded = editSelectionStyle(both, opacityEdit(0.5));
  ASSERT_EQ(faded.size(), 2u);
  EXPECT_EQ(faded[0].target, identityOf(1));
  EXPECT_EQ(faded[1].replacement->style.opacity, 0.5);
  EXPECT_EQ(faded[1].replacement->points, image.points);

  SelectionStyleEdit recolor;
  recolor.color = {0, 0, 1};
  recolor.setColor = true;
  // One drawing that cannot take the colour refuses the whole call, so the pen gets no edit
  // either.
  EXPECT_EQ(errorOf([&] { editSelectionStyle(both, recolor); }),
            "This style change is not supported by every selected drawing");
  // The same image took this opacity above, so the lock alone causes the refusal.
  Mark locked = image;
  locked.locked = true;
  EXPECT_EQ(errorOf([&] { editSelectionStyle(std::vector<Mark>{locked}, opacityEdit(0.5)); }),
            "This style change is not supported by every selected drawing");

  // Already at that opacity: no edit for it.
  EXPECT_TRUE(editSelectionStyle(std::vector<Mark>{pen}, opacityEdit(1)).empty());

  // Turning the fill off on an unfilled rectangle changes nothing.
  SelectionStyleEdit fillOff;
  // The colour is set although the fill stays off, to show that a fill colour nobody would see
  // does not count as a change.
  fillOff.fillColor = {0.2, 0.2, 0.2};
  fillOff.setFill = true;
  const Mark rectangle = identified(testing::storedRectangle(), 3);
  EXPECT_TRUE(editSelectionStyle(std::vector<Mark>{rectangle}, fillOff).empty());
  SelectionStyleEdit fillOn = fillOff;
  fillOn.fillOn = true;
  const std::vector<DrawingEdit> filled = editSelectionStyle(std::vector<Mark>{rectangle}, fillOn);
  ASSERT_EQ(filled.size(), 1u);
  EXPECT_TRUE(filled[0].replacement->hasFill);
  EXPECT_EQ(filled[0].replacement->fillColor, fillOn.fillColor);
}

TEST(SelectionStyleEdit, RangeChecks) {
  const std::vector<Mark> pen{identified(testing::storedPen(), 1)};
  SelectionStyleEdit badColor;
  badColor.color = {0, 1.5, 0};
  badColor.setColor = true;
  SelectionStyleEdit badPattern;
  badPattern.pattern = 3;
  badPattern.setPattern = true;
  SelectionStyleEdit badFill;
  badFill.fillColor = {0, 0, -0.1};
  badFill.fillOn = true;
  badFill.setFill = true;
  struct Row {
    SelectionStyleEdit edit;
    std::string message;
  };
  // Both ends of a range are accepted: width 40 and 0.25 pass while 40.01 and 0.2 fail, and
  // opacity 0.05 passes while 0.049 fails.
  const std::vector<Row> rows{
      {widthEdit(40), "<no error>"},
      {widthEdit(40.01), "Invalid selection stroke width"},
      {widthEdit(0.25), "<no error>"},
      {widthEdit(0.2), "Invalid selection stroke width"},
      {opacityEdit(0.05), "<no error>"},
      {opacityEdit(0.049), "Invalid selection opacity"},
      {badColor, "Invalid selection color"},
      {badPattern, "Invalid selection stroke pattern"},
      // Checked before the capabilities: a pen cannot be filled, but the colour is wrong first.
      {badFill, "Invalid shape fill"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(errorOf([&] { editSelectionStyle(pen, row.edit); }), row.message);
  }
}

TEST(SelectionStyleEdit, DashesKeepTheirPlace) {
  Mark dashed = identified(testing::storedPen(), 1);
  dashed.style.width = 2;
  dashed.style.patternKind = kDashedPattern;
  // Longer than one period, so the wrap matters: 13 mod 12 is 1, doubled to 2. Scaling without the
  // wrap would give 26.
  dashed.style.patternPhase = 13;
  const std::vector<Mark> drawings{dashed};

  // The period at width 2 is 12 points: (13 mod 12) × 4 / 2.
  const std::vector<DrawingEdit> wider = editSelectionStyle(drawings, widthEdit(4));
  ASSERT_EQ(wider.size(), 1u);
  EXPECT_DOUBLE_EQ(wider[0].replacement->style.patternPhase, 2);
  EXPECT_EQ(wider[0].replacement->style.width, 4);

  SelectionStyleEdit samePattern;
  samePattern.pattern = kDashedPattern;
  samePattern.setPattern = true;
  EXPECT_TRUE(editSelectionStyle(drawings, samePattern).empty());
  SelectionStyleEdit dotted = samePattern;
  dotted.pattern = kDottedPattern;
  const std::vector<DrawingEdit> dots = editSelectionStyle(drawings, dotted);
  ASSERT_EQ(dots.size(), 1u);
  EXPECT_EQ(dots[0].replacement->style.patternKind, kDottedPattern);
  // A new pattern kind starts at phase 0 and does not carry over the 13 measured along the dashes.
  EXPECT_EQ(dots[0].replacement->style.patternPhase, 0);
}

}  // namespace
}  // namespace quillary::drawing
