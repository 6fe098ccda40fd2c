/*
 * Pins the vocabulary that tool styles are built from: enumeration order and names, per-tool
 * traits, defaults, valid ranges, favourite signatures and icon paths. Most tests walk a table of
 * rows and compare the library's answer with literals, so a changed value shows up as a named row.
 * The parts build on each other: patches are applied to default styles, the results go through
 * validation, and signatures are computed from patched favourites. Nothing is shared between
 * tests, and their order does not matter.
 */
#include "model/tool_types.h"
#include "model/annotation_kind.h"
#include "model/icons.h"
#include "utils/exceptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace quillary_vexa {
namespace {

// Checks an enumeration against its expected names in index order, going from value to index, name
// and text form and back again. For the first QuillaryTool entry that means 0, "pen" and
// "QuillaryTool.pen".
template <typename E>
void expectNames(const std::vector<std::string>& names) {
  const std::string type = QuillaryEnumTraits<E>::typeName;
  // Stops this helper on a wrong count, because the loop would otherwise index past the last
  // value. The calling test goes on to its next enumeration.
  ASSERT_EQ(quillaryEnumCount<E>(), names.size()) << type;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const E value = quillaryValues<E>()[i];
    EXPECT_EQ(quillaryIndex(value), static_cast<int>(i)) << type;
    EXPECT_EQ(quillaryName(value), names[i]) << type;
    EXPECT_EQ(quillaryText(value).toStdString(), type + "." + names[i]);
    EXPECT_EQ(quillaryFromName<E>(names[i]), value) << names[i];
    EXPECT_EQ(quillaryFromIndex<E>(static_cast<std::int64_t>(i)), value) << names[i];
  }
  // Lookup is exact: for QuillaryTool this is a real name in the wrong case, for the others simply
  // an unknown one. Both give an empty result, not a default value.
  EXPECT_FALSE(quillaryFromName<E>("Pen").has_value()) << type;
  // The indexes just outside the range, -1 and the count itself, give an empty result too.
  EXPECT_FALSE(quillaryFromIndex<E>(-1).has_value()) << type;
  EXPECT_FALSE(quillaryFromIndex<E>(static_cast<std::int64_t>(names.size()))) << type;
}

// The lists fix positions as well as spelling. Inserting a value in the middle shifts the indexes
// after it and fails here, even if every name is still right.
TEST(ToolVocabulary, EnumerationsInIndexOrderWithTheirNamesAndTextForms) {
  expectNames<QuillaryTool>(
      {"pen", "marker", "shapes", "eraser", "select", "hand", "textBox", "tape", "stickyNote"});
  expectNames<QuillaryShape>({"rectangle", "ellipse", "line", "arrow"});
  expectNames<QuillaryStrokePattern>({"solid", "dashed", "dotted"});
  expectNames<QuillaryTapePattern>(
      {"plain", "stripes", "grid", "dots", "stars", "flowers", "hearts", "waves", "checker"});
  expectNames<QuillarySelectionMode>({"box", "freeform"});
  expectNames<QuillaryEraserMode>({"wholeStroke", "partialInk"});
  expectNames<QuillaryDockPosition>({"top", "bottom"});
  expectNames<QuillaryTextInputMode>({"textBox", "page"});
  expectNames<QuillaryImageCropAction>({"cancel", "reset", "apply"});
  // The name "delete" is a C++ keyword, so the enumerator behind it has to be spelled differently;
  // the name table is what keeps the plain word.
  expectNames<QuillarySelectionAction>({"duplicate", "delete", "deselect", "editText",
                                        "flipHorizontal", "flipVertical", "crop", "lock", "unlock",
                                        "bringToFront", "sendToBack", "group", "ungroup",
                                        "moveForward", "moveBackward", "copy", "cut"});
  expectNames<QuillaryTextAction>(
      {"bold", "italic", "underline", "fontSize", "color", "fontFamily", "paragraph"});
  expectNames<QuillaryParagraphAction>({"alignNatural", "alignLeft", "alignCenter", "alignRight",
                                        "alignJustified", "listNone", "listBullet", "listNumbered",
                                        "listChecklist", "indent", "outdent"});
  expectNames<QuillarySelectionStyleProperty>({"color", "width", "opacity", "fill"});
  expectNames<QuillaryPaperKind>({"blank", "ruled", "grid", "dots"});
  expectNames<QuillaryAnnotationKind>(
      {"highlight", "comment", "sticky", "text", "bookmark", "ink", "image", "tape"});
  // The 73 symbols: a few pinned places plus the rules the whole table keeps.
  using Icon = QuillaryIconSymbol;
  // Must stop the test on a mismatch, since the pinned places below describe a table of exactly
  // this size.
  ASSERT_EQ(quillaryEnumCount<Icon>(), 73u);
  EXPECT_EQ(quillaryName(quillaryValues<Icon>().front()), "pen");
  EXPECT_EQ(quillaryName(quillaryValues<Icon>()[1]), "highlighter");
  EXPECT_EQ(quillaryName(quillaryValues<Icon>().back()), "outdent");
  std::set<std::string> seen;
  for (std::size_t i = 0; i < quillaryEnumCount<Icon>(); ++i) {
    const Icon value = quillaryValues<Icon>()[i];
    const std::string name = quillaryName(value);
    // insert reports false for a name already seen. Two symbols sharing a name could not both be
    // found again by quillaryFromName.
    EXPECT_TRUE(seen.insert(name).second) << name;
    EXPECT_EQ(quillaryIndex(value), static_cast<int>(i)) << name;
    EXPECT_EQ(quillaryFromName<Icon>(name), value) << name;
    EXPECT_EQ(quillaryText(value).toStdString(), "QuillaryIconSymbol." + name);
  }
}

// Ink and drawing differ in one row: the sticky note counts as an ink tool but not as a drawing
// tool. Marker and tape stop at a width of 8, the other seven at 40.
TEST(ToolVocabulary, DrawingAndInkToolsAndWidthLimits) {
  struct Row {
    QuillaryTool tool;
    bool drawing;
    bool ink;
    double widthLimit;
  };
  const Row rows[] = {
      {QuillaryTool::pen, true, true, 40},         {QuillaryTool::marker, true, true, 8},
      {QuillaryTool::shapes, true, true, 40},      {QuillaryTool::eraser, false, false, 40},
      {QuillaryTool::select, false, false, 40},    {QuillaryTool::hand, false, false, 40},
      {QuillaryTool::textBox, false, false, 40},   {QuillaryTool::tape, true, true, 8},
      {QuillaryTool::stickyNote, false, true, 40},
  };
  for (const Row& row : rows) {
    // Exact comparison of the doubles is fine for the limits below, as 8 and 40 have exact
    // representations.
    EXPECT_EQ(isQuillaryDrawingTool(row.tool), row.drawing) << quillaryName(row.tool);
    EXPECT_EQ(isQuillaryInkTool(row.tool), row.ink) << quillaryName(row.tool);
    EXPECT_EQ(quillaryToolWidthLimit(row.tool), row.widthLimit) << quillaryName(row.tool);
  }
}

TEST(ToolStyle, NineDefaultStylesDifferOnlyInColourAndWidth) {
  struct Row {
    QuillaryTool tool;
    quint32 color;
    double width;
  };
  // Colours are written as alpha, red, green, blue with full alpha. Pen and shapes share a colour,
  // and so do eraser, select and hand; marker and tape are the two with a width other than 2.
  const Row rows[] = {
      {QuillaryTool::pen, 0xFF295CDB, 2},        {QuillaryTool::marker, 0xFFFFFF00, 3},
      {QuillaryTool::shapes, 0xFF295CDB, 2},     {QuillaryTool::eraser, 0xFF606878, 2},
      {QuillaryTool::select, 0xFF606878, 2},     {QuillaryTool::hand, 0xFF606878, 2},
      {QuillaryTool::textBox, 0xFF202634, 2},    {QuillaryTool::tape, 0xFF8CCBC3, 4},
      {QuillaryTool::stickyNote, 0xFFFFE59A, 2},
  };
  for (const Row& row : rows) {
    const QuillaryToolStyle style = quillaryDefaultToolStyle(row.tool);
    // Adds the tool's name to each failure in this round, because the assertions below do not
    // print it.
    SCOPED_TRACE(quillaryName(row.tool));
    EXPECT_EQ(style.color, row.color);
    EXPECT_EQ(style.width, row.width);
    // From here on the expected values are the same for the nine tools, including fields a tool
    // may have no use for, such as the eraser radius of the pen.
    EXPECT_EQ(style.markerOpacity, 0.45);
    EXPECT_EQ(style.tapePattern, QuillaryTapePattern::plain);
    EXPECT_EQ(style.shape, QuillaryShape::rectangle);
    EXPECT_EQ(style.selectionMode, QuillarySelectionMode::box);
    EXPECT_EQ(style.eraserMode, QuillaryEraserMode::wholeStroke);
    EXPECT_EQ(style.eraserRadius, 8);
    EXPECT_FALSE(style.constrainShape);
    EXPECT_EQ(style.strokePattern, QuillaryStrokePattern::solid);
  }
}

// The accepted ranges include both ends: width 0.5 to 40, eraser radius 2 to 64, opacity 0.05 to
// 1. Validation is given a style without its tool, so a marker width of 12 passes here although
// the marker's own limit is 8.
TEST(ToolStyle, ValidationChecksOpacityRadiusAndWidthInclusively) {
  // Comparisons with NaN are false, so a check written as "below the minimum or above the maximum"
  // would let it through. The NaN rows require a check that refuses it.
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Row {
    const char* name;
    QuillaryToolStylePatch change;
    bool valid;
  };
  const Row rows[] = {
      {"width 0.5", {.width = 0.5}, true},
      {"width 40", {.width = 40.0}, true},
      {"marker width 12 passes here", {.width = 12.0}, true},
      {"radius 2", {.eraserRadius = 2.0}, true},
      {"radius 64", {.eraserRadius = 64.0}, true},
      {"opacity 0.05", {.markerOpacity = 0.05}, true},
      {"opacity 1", {.markerOpacity = 1.0}, true},
      {"opacity 0.049", {.markerOpacity = 0.049}, false},
      {"opacity NaN", {.markerOpacity = nan}, false},
      {"radius 64.5", {.eraserRadius = 64.5}, false},
      {"radius 1.99", {.eraserRadius = 1.99}, false},
      {"radius infinity", {.eraserRadius = inf}, false},
      {"width 40.0001", {.width = 40.0001}, false},
      {"width 0.49", {.width = 0.49}, false},
      {"width NaN", {.width = nan}, false},
      {"width -infinity", {.width = -inf}, false},
      {"width infinity", {.width = inf}, false},
  };
  const QuillaryToolStyle marker = quillaryDefaultToolStyle(QuillaryTool::marker);
  for (const Row& row : rows) {
    // Each row changes one field of a style that is otherwise valid, so a refusal can be traced to
    // that field.
    const QuillaryToolStyle style = row.change.applyTo(marker);
    if (row.valid) {
      EXPECT_NO_THROW(validateToolStyle(style)) << row.name;
      continue;
    }
    // Written out instead of using EXPECT_THROW so that the message can be compared too.
    try {
      validateToolStyle(style);
      // Reached only when nothing was thrown; without it an invalid style that passes would go
      // unnoticed.
      ADD_FAILURE() << row.name << " passed";
    } catch (const talvo::ArgumentError& error) {
      EXPECT_EQ(error.message(), "Invalid tool style") << row.name;
    }
  }
}

TEST(ToolStyle, PatchReplacesOnlyTheFieldsItHolds) {
  const QuillaryToolStyle pen = quillaryDefaultToolStyle(QuillaryTool::pen);
  // An empty patch is the neutral case: no field is set, so the result equals its input.
  EXPECT_EQ(QuillaryToolStylePatch{}.applyTo(pen), pen);
  const QuillaryToolStyle arrow =
      QuillaryToolStylePatch{.shape = QuillaryShape::arrow}.applyTo(pen);
  QuillaryToolStyle expected = pen;
  expected.shape = QuillaryShape::arrow;
  EXPECT_EQ(arrow, expected);
  // All ten fields get a value different from the pen's default, so a field that copyWith forgets
  // shows up as a difference. Designated initializers have to follow the declaration order of the
  // patch.
  const QuillaryToolStyle changed = pen.copyWith({.color = 0xFF000000,
                                                  .markerOpacity = 0.5,
                                                  .width = 5.0,
                                                  .tapePattern = QuillaryTapePattern::waves,
                                                  .shape = QuillaryShape::line,
                                                  .selectionMode = QuillarySelectionMode::freeform,
                                                  .eraserMode = QuillaryEraserMode::partialInk,
                                                  .eraserRadius = 16.0,
                                                  .constrainShape = true,
                                                  .strokePattern = QuillaryStrokePattern::dotted});
  // The values are positional, so this line also depends on the field order of QuillaryToolStyle.
  // The extra parentheses are needed because the preprocessor would split the macro argument at
  // the commas inside the braces.
  EXPECT_EQ(changed,
            (QuillaryToolStyle{0xFF000000, 0.5, 5, QuillaryTapePattern::waves, QuillaryShape::line,
                               QuillarySelectionMode::freeform, QuillaryEraserMode::partialInk, 16,
                               true, QuillaryStrokePattern::dotted}));
}

TEST(ToolFavorite, SignatureNamesEveryFieldInOrder) {
  const QuillaryToolFavorite pen{QuillaryTool::pen, quillaryDefaultToolStyle(QuillaryTool::pen)};
  // Eleven parts, the tool and the ten style fields, in an order of their own that differs from
  // the struct's. The colour is decimal, 0xFF295CDB becoming 4280900827, and whole doubles keep
  // one decimal, as in 2.0 and 8.0.
  EXPECT_EQ(pen.signature(),
            "pen:4280900827:2.0:rectangle:plain:wholeStroke:8.0:box:false:solid:0.45");
  EXPECT_EQ(pen.signature().split(':').size(), 11);

  struct Row {
    const char* name;
    QuillaryToolFavorite favorite;
  };
  const QuillaryToolStyle style = pen.style;
  // One row for each of the eleven parts, each differing from the pen favourite in that part
  // alone. A part missing from the signature would make two different favourites look the same.
  const Row rows[] = {
      {"tool", {QuillaryTool::marker, style}},
      {"colour", {QuillaryTool::pen, style.copyWith({.color = 0xFF295CDC})}},
      {"width", {QuillaryTool::pen, style.copyWith({.width = 2.5})}},
      {"shape", {QuillaryTool::pen, style.copyWith({.shape = QuillaryShape::ellipse})}},
      {"tape pattern",
       {QuillaryTool::pen, style.copyWith({.tapePattern = QuillaryTapePattern::dots})}},
      {"eraser mode",
       {QuillaryTool::pen, style.copyWith({.eraserMode = QuillaryEraserMode::partialInk})}},
      {"eraser radius", {QuillaryTool::pen, style.copyWith({.eraserRadius = 24.0})}},
      {"selection mode",
       {QuillaryTool::pen, style.copyWith({.selectionMode = QuillarySelectionMode::freeform})}},
      {"constrain shape", {QuillaryTool::pen, style.copyWith({.constrainShape = true})}},
      {"stroke pattern",
       {QuillaryTool::pen, style.copyWith({.strokePattern = QuillaryStrokePattern::dashed})}},
      {"marker opacity", {QuillaryTool::pen, style.copyWith({.markerOpacity = 0.46})}},
  };
  for (const Row& row : rows) {
    EXPECT_NE(row.favorite.signature(), pen.signature()) << row.name;
  }
  // Rows 0 and 2 are the changed tool and the changed width, so these checks depend on the order
  // of the table. Each text differs from the pen's in a single part.
  EXPECT_EQ(rows[0].favorite.signature(),
            "marker:4280900827:2.0:rectangle:plain:wholeStroke:8.0:box:false:solid:0.45");
  EXPECT_EQ(rows[2].favorite.signature(),
            "pen:4280900827:2.5:rectangle:plain:wholeStroke:8.0:box:false:solid:0.45");
}

// The phosphor folder adds "-duotone" to the asset name and the study folder does not. The asset
// need not match the symbol: favorite uses star, and paste uses the copy picture.
TEST(IconSymbols, AssetPathsOfTheTwoFolders) {
  struct Row {
    QuillaryIconSymbol symbol;
    const char* asset;
    const char* path;
  };
  const Row rows[] = {
      {QuillaryIconSymbol::add, "plus", "assets/icons/phosphor/plus-duotone.svg"},
      {QuillaryIconSymbol::tape, "study-tape", "assets/icons/study/study-tape.svg"},
      {QuillaryIconSymbol::favorite, "star", "assets/icons/study/star.svg"},
      {QuillaryIconSymbol::delete_, "trash", "assets/icons/phosphor/trash-duotone.svg"},
      {QuillaryIconSymbol::paste, "copy", "assets/icons/phosphor/copy-duotone.svg"},
      {QuillaryIconSymbol::refresh, "arrow-clockwise",
       "assets/icons/phosphor/arrow-clockwise-duotone.svg"},
      {QuillaryIconSymbol::ungroup, "selection", "assets/icons/phosphor/selection-duotone.svg"},
      {QuillaryIconSymbol::bookmarkOutline, "bookmark-simple",
       "assets/icons/phosphor/bookmark-simple-duotone.svg"},
      {QuillaryIconSymbol::outdent, "text-outdent",
       "assets/icons/phosphor/text-outdent-duotone.svg"},
  };
  for (const Row& row : rows) {
    // EXPECT_STREQ compares the characters; EXPECT_EQ on two const char pointers would compare
    // addresses.
    EXPECT_STREQ(asset(row.symbol), row.asset) << quillaryName(row.symbol);
    EXPECT_STREQ(assetPath(row.symbol), row.path) << quillaryName(row.symbol);
  }
}

}  // namespace
}  // namespace quillary_vexa
