/*
 * Checks page and sticky paper as plain values that travel in two forms: the map for the engine
 * and the preference object, which adds a type tag. Writing is strict, so toMap throws
 * ArgumentError when the geometry is out of range, while reading reports bad input as an empty
 * optional. Tables of named rows probe the limits, and the name is printed when a row fails. The
 * exact-text tests go through writeJson, which pins key order and number format along with the
 * values.
 */
#include "model/page_paper.h"
#include "model/sticky_paper.h"
#include "utils/exceptions.h"
#include "utils/json.h"
#include "vexa/encodable_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillary_vexa {
namespace {

using talvo::parseJson;
using talvo::writeJson;
using vexa::EncodableList;
using vexa::EncodableMap;
using vexa::EncodableValue;

// The parameter type lets a braced list with designated initialisers be written straight into the
// call.
QuillaryPagePaper pagePaper(QuillaryPagePaper paper) { return paper; }

// Turns a thrown ArgumentError into its message, and a normal return into empty text, so a table
// can compare both cases with one EXPECT_EQ. An exception of another type passes through and fails
// the test.
std::string errorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const talvo::ArgumentError& error) {
    return error.message().toStdString();
  }
  return "";
}

TEST(PagePaper, ValidationOnTheWayToTheEngine) {
  // Ordered comparisons with NaN are false, so a check that only rejects values below or above the
  // limits would let it pass. The NaN row guards against that.
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  // The shorter side is 612, so a margin of 305.9 on both sides leaves 0.2 of width and is
  // accepted, while 306 leaves nothing and is refused.
  const QuillaryPaperSize letter{612, 792};
  struct Row {
    const char* name;
    QuillaryPagePaper paper;
    bool valid;
  };
  // Rows sit on both sides of each limit: spacing 2 to 720, margin 0 to 720, line width above 0
  // and up to the spacing, paper sides up to 4096. The rows with spacing 2 and 1.9 also set a line
  // width of 1, which keeps that rule satisfied so that only the spacing decides.
  const Row rows[] = {
      {"defaults", {}, true},
      {"line width equal to spacing", {.spacing = 24, .lineWidth = 24}, true},
      {"line width above spacing", {.spacing = 24, .lineWidth = 24.5}, false},
      {"line width 0", {.lineWidth = 0}, false},
      {"spacing 2", {.spacing = 2, .lineWidth = 1}, true},
      {"spacing 1.9", {.spacing = 1.9, .lineWidth = 1}, false},
      {"spacing 720", {.spacing = 720}, true},
      {"spacing 720.5", {.spacing = 720.5}, false},
      {"spacing NaN", {.spacing = nan}, false},
      {"margin 0", {.margin = 0}, true},
      {"margin -1", {.margin = -1}, false},
      {"margin 720.1", {.margin = 720.1}, false},
      {"Letter with margin 305.9", {.margin = 305.9, .size = letter}, true},
      {"Letter with margin 306", {.margin = 306, .size = letter}, false},
      {"4096 x 100, margin 49", {.margin = 49, .size = QuillaryPaperSize{4096, 100}}, true},
      {"4097 x 100", {.margin = 24, .size = QuillaryPaperSize{4097, 100}}, false},
      {"100 x 4097 landscape either way",
       {.margin = 24, .size = QuillaryPaperSize{100, 4097}},
       false},
      {"infinite height",
       {.size = QuillaryPaperSize{612, std::numeric_limits<double>::infinity()}},
       false},
  };
  for (const Row& row : rows) {
    // The map is thrown away; toMap is called for the check it makes before it returns.
    const std::string error = errorOf([&] { row.paper.toMap(); });
    // Every refusal carries the same text, so the row name is what tells which limit was broken.
    EXPECT_EQ(error, row.valid ? "" : "Invalid page paper") << row.name;
  }
}

TEST(PagePaper, WireAndPreferenceFormsAreExactTexts) {
  // The last member is the optional size. Left empty, it adds no "size" key to the map at all, not
  // a null.
  const QuillaryPagePaper sameSize{
      QuillaryPaperKind::dots, 0xFFFFFFFF, 0xFF000000, 24, 24, 1.5, std::nullopt};
  EXPECT_EQ(writeJson(sameSize.toMap()),
            R"({"kind":3,"spacing":24.0,"margin":24.0,"lineWidth":1.5,)"
            R"("background":[1.0,1.0,1.0],"line":[0.0,0.0,0.0]})");
  // 0x33, 0x66 and 0x99 are 51, 102 and 153, which divided by 255 give 0.2, 0.4 and 0.6. Three
  // different channels would reveal a swapped order.
  const QuillaryPagePaper a4 = pagePaper({.kind = QuillaryPaperKind::grid,
                                          .background = 0xFFFF0000,
                                          .line = 0xFF336699,
                                          .spacing = 12.5,
                                          .margin = 0,
                                          .lineWidth = 0.5,
                                          .size = QuillaryPaperSize{841.89, 595.28}});
  // The preference form puts the type tag first and stores the size as width, then height; a
  // landscape sheet shows that the two are not sorted.
  EXPECT_EQ(writeJson(a4.toPreference()),
            R"({"type":"page","kind":2,"spacing":12.5,"margin":0.0,"lineWidth":0.5,)"
            R"("background":[1.0,0.0,0.0],"line":[0.2,0.4,0.6],"size":[841.89,595.28]})");
  // The stored colours have three components and no alpha. The round trip is exact because both
  // papers use opaque colours, and reading gives back alpha 0xFF.
  EXPECT_EQ(QuillaryPagePaper::fromPreference(a4.toPreference()), a4);
  EXPECT_EQ(QuillaryPagePaper::fromPreference(sameSize.toPreference()), sameSize);
}

TEST(PagePaper, ReadingAPreferenceGivesNothingForAnythingElse) {
  // Valid members shared by the rows that vary only type, kind or size. Rows that spoil one of
  // these members spell out the whole object instead.
  const std::string base =
      R"("spacing":24,"margin":24,"lineWidth":0.5,"background":[1,1,1],"line":[0.75,0.8,0.9])";
  struct Row {
    const char* name;
    std::string json;
    bool reads;
    // Compared only for rows that read.
    std::optional<QuillaryPaperSize> size;
  };
  // Kind must be an integer, so 2.0 and "1" are refused, though whole numbers are accepted for
  // spacing and margin. A size of the wrong length is dropped and the paper still reads, but a
  // well-formed size that breaks the geometry rejects everything: margins of 24 on both sides need
  // more than 48, and the width is 40.
  const Row rows[] = {
      {"integers read as numbers", R"({"type":"page","kind":1,)" + base + "}", true, std::nullopt},
      {"sticky type", R"({"type":"sticky","kind":1,)" + base + "}", false, std::nullopt},
      {"no type", R"({"kind":1,)" + base + "}", false, std::nullopt},
      {"kind 4", R"({"type":"page","kind":4,)" + base + "}", false, std::nullopt},
      {"kind 2.0", R"({"type":"page","kind":2.0,)" + base + "}", false, std::nullopt},
      {"kind as text", R"({"type":"page","kind":"1",)" + base + "}", false, std::nullopt},
      {"three-number size gives no size",
       R"({"type":"page","kind":1,"size":[600,800,1],)" + base + "}", true, std::nullopt},
      {"two-number size", R"({"type":"page","kind":1,"size":[600,800],)" + base + "}", true,
       QuillaryPaperSize{600, 800}},
      {"size too small for the margin", R"({"type":"page","kind":1,"size":[40,800],)" + base + "}",
       false, std::nullopt},
      {"colour of two components",
       R"({"type":"page","kind":1,"spacing":24,"margin":24,"lineWidth":0.5,"background":[1,1],"line":[0,0,0]})",
       false, std::nullopt},
      {"colour component 1.01",
       R"({"type":"page","kind":1,"spacing":24,"margin":24,"lineWidth":0.5,"background":[1.01,1,1],"line":[0,0,0]})",
       false, std::nullopt},
      {"spacing as text",
       R"({"type":"page","kind":1,"spacing":"24","margin":24,"lineWidth":0.5,"background":[1,1,1],"line":[0,0,0]})",
       false, std::nullopt},
      {"line width above spacing",
       R"({"type":"page","kind":1,"spacing":4,"margin":24,"lineWidth":5,"background":[1,1,1],"line":[0,0,0]})",
       false, std::nullopt},
      {"not an object", R"([1,2,3])", false, std::nullopt},
  };
  for (const Row& row : rows) {
    const std::optional<QuillaryPagePaper> paper =
        QuillaryPagePaper::fromPreference(parseJson(row.json));
    // A mismatch ends the test here, before the optional is dereferenced below.
    ASSERT_EQ(paper.has_value(), row.reads) << row.name;
    if (!paper) continue;
    EXPECT_EQ(paper->kind, QuillaryPaperKind::ruled) << row.name;
    // The products with 255 are 191.25, 204 and 229.5, giving 0xBF, 0xCC and 0xE6. Cutting off the
    // fraction would make the last one 0xE5.
    EXPECT_EQ(paper->line, 0xFFBFCCE6u) << row.name;  // 0.75, 0.8, 0.9 to the nearest channel
    EXPECT_EQ(paper->size, row.size) << row.name;
  }
}

TEST(PagePaper, NamedSizesInMenuOrder) {
  const auto sizes = quillaryPaperSizes();
  // Must stop the test on a mismatch, because the loop below indexes an array of eight names by
  // this size.
  ASSERT_EQ(sizes.size(), 8u);
  const char* names[] = {"Letter", "Legal", "Tabloid", "A3", "A4", "A5", "A6", "A7"};
  // The names are C strings, so STREQ is needed to compare characters instead of pointers.
  for (std::size_t i = 0; i < sizes.size(); ++i) EXPECT_STREQ(sizes[i].name, names[i]);
  // Sizes are upright, width first, in 1/72 inch: 8.5 inches times 72 is 612, and the 210 mm of A4
  // come to 595.28.
  EXPECT_EQ(sizes[0].size, (QuillaryPaperSize{612, 792}));
  EXPECT_EQ(sizes[4].size, (QuillaryPaperSize{595.28, 841.89}));
  EXPECT_EQ(sizes[7].size, (QuillaryPaperSize{209.76, 297.64}));
}

TEST(StickyPaper, ValidationOnTheWayToTheEngine) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Row {
    const char* name;
    QuillaryStickyPaper paper;
    bool valid;
  };
  // A width of 24 and a height of 4096 still pass, while 23.9 and 4096.5 do not. Each row leaves
  // the other members at their defaults, so a refusal comes from the member it sets.
  const Row rows[] = {
      {"24 x 4096", {.width = 24, .height = 4096}, true}, {"23.9 wide", {.width = 23.9}, false},
      {"4096.5 high", {.height = 4096.5}, false},         {"spacing 1.5", {.spacing = 1.5}, false},
      {"spacing 2 and 720", {.spacing = 720}, true},      {"infinite width", {.width = inf}, false},
  };
  for (const Row& row : rows) {
    const std::string error = errorOf([&] { row.paper.toMap(); });
    EXPECT_EQ(error, row.valid ? "" : "Invalid sticky paper geometry") << row.name;
  }
}

TEST(StickyPaper, WireAndPreferenceFormsAreExactTexts) {
  // The channels 0x80 and 0x88 are 128 and 136; over 255 they have no short decimal form, so the
  // texts below also pin that components are written with full double precision.
  const QuillaryStickyPaper paper{QuillaryPaperKind::ruled, 0xFFFF8088, 40, 300, 180};
  EXPECT_EQ(writeJson(paper.toMap()), R"({"kind":1,"spacing":40.0,"width":300.0,"height":180.0,)"
                                      R"("color":[1.0,0.5019607843137255,0.5333333333333333]})");
  EXPECT_EQ(writeJson(paper.toPreference()),
            R"({"type":"sticky","kind":1,"spacing":40.0,"width":300.0,"height":180.0,)"
            R"("color":[1.0,0.5019607843137255,0.5333333333333333]})");
  // Reading has to turn 0.5019607843137255 back into exactly 128 for the papers to be equal.
  EXPECT_EQ(QuillaryStickyPaper::fromPreference(paper.toPreference()), paper);
}

TEST(StickyPaper, EngineStateFormReadsOnlyWellFormedValues) {
  // Builds an engine map in which only kind and colour vary. Spacing, width and height arrive as a
  // double, an int32 and an int64, so each row that reads also shows that these number types can
  // be mixed.
  const auto map = [](EncodableValue kind, EncodableValue color) {
    return EncodableValue(EncodableMap{{EncodableValue("kind"), kind},
                                       {EncodableValue("spacing"), EncodableValue(32.0)},
                                       {EncodableValue("width"), EncodableValue(int32_t{200})},
                                       {EncodableValue("height"), EncodableValue(int64_t{200})},
                                       {EncodableValue("color"), color}});
  };
  // 245 and 139 are 0xF5 and 0x8B, hence the expected colour 0xFFFFF58B.
  const EncodableValue yellow =
      EncodableList{EncodableValue(1.0), EncodableValue(245.0 / 255), EncodableValue(139.0 / 255)};
  struct Row {
    const char* name;
    EncodableValue value;
    bool reads;
  };
  // Kind may be a 32-bit or 64-bit integer but not a double, even a whole one. The colour may be a
  // list of values or a typed double vector, but needs exactly three components, none above 1.
  const Row rows[] = {
      {"int32 kind", map(EncodableValue(int32_t{2}), yellow), true},
      {"int64 kind", map(EncodableValue(int64_t{2}), yellow), true},
      {"typed double list",
       map(EncodableValue(int32_t{2}),
           EncodableValue(std::vector<double>{1.0, 245.0 / 255, 139.0 / 255})),
       true},
      {"kind 2.0", map(EncodableValue(2.0), yellow), false},
      {"kind 4", map(EncodableValue(int32_t{4}), yellow), false},
      {"component 1.01",
       map(EncodableValue(int32_t{2}),
           EncodableList{EncodableValue(1.01), EncodableValue(0.5), EncodableValue(0.5)}),
       false},
      {"four components",
       map(EncodableValue(int32_t{2}), EncodableList{EncodableValue(1.0), EncodableValue(1.0),
                                                     EncodableValue(1.0), EncodableValue(1.0)}),
       false},
      {"not a map", EncodableValue(EncodableList{}), false},
      {"null", EncodableValue(), false},
  };
  for (const Row& row : rows) {
    const std::optional<QuillaryStickyPaper> paper = QuillaryStickyPaper::fromMap(row.value);
    ASSERT_EQ(paper.has_value(), row.reads) << row.name;
    if (paper) {
      EXPECT_EQ(*paper, (QuillaryStickyPaper{QuillaryPaperKind::grid, 0xFFFFF58B, 32, 200, 200}))
          << row.name;
    }
  }
  // Each member has a proper type and only the width of 23 is under the minimum of 24, so this
  // shows that fromMap applies the geometry limits too, and answers with nothing instead of
  // throwing.
  const EncodableValue outOfRange(EncodableMap{{EncodableValue("kind"), EncodableValue(int32_t{0})},
                                               {EncodableValue("spacing"), EncodableValue(32.0)},
                                               {EncodableValue("width"), EncodableValue(23.0)},
                                               {EncodableValue("height"), EncodableValue(100.0)},
                                               {EncodableValue("color"), yellow}});
  EXPECT_FALSE(QuillaryStickyPaper::fromMap(outOfRange));
}

TEST(StickyPaper, PreferenceOfAnotherTypeOrShapeReadsAsNothing) {
  struct Row {
    const char* name;
    const char* json;
    bool reads;
  };
  // Each refused row departs from the first in a single member, so the cause of a refusal is
  // unambiguous.
  const Row rows[] = {
      {"sticky",
       R"({"type":"sticky","kind":0,"spacing":32,"width":200,"height":100,"color":[1,1,0]})", true},
      {"page type",
       R"({"type":"page","kind":0,"spacing":32,"width":200,"height":100,"color":[1,1,0]})", false},
      {"kind 2.0",
       R"({"type":"sticky","kind":2.0,"spacing":32,"width":200,"height":100,"color":[1,1,0]})",
       false},
      {"height too small",
       R"({"type":"sticky","kind":0,"spacing":32,"width":200,"height":20,"color":[1,1,0]})", false},
      {"no colour", R"({"type":"sticky","kind":0,"spacing":32,"width":200,"height":100})", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(QuillaryStickyPaper::fromPreference(parseJson(row.json)).has_value(), row.reads)
        << row.name;
  }
}

TEST(StickyPaper, WithColorKeepsEverythingElseAndDropsAlpha) {
  const QuillaryStickyPaper paper{QuillaryPaperKind::dots, 0xFFFFF58B, 52, 300, 180};
  // The argument has alpha 0x80 but the result has 0xFF: only the lower 24 bits of the new colour
  // are taken.
  EXPECT_EQ(paper.withColor(0x80FF8088),
            (QuillaryStickyPaper{QuillaryPaperKind::dots, 0xFFFF8088, 52, 300, 180}));
}

TEST(StickyPaper, ThirteenPresetsInYellow) {
  // Bound by reference, since the last check compares the address of the list.
  const auto& presets = quillaryStickyPresets();
  ASSERT_EQ(presets.size(), 13u);
  // The blank preset is the only one 100 high; the twelve patterned ones are 200 by 200.
  EXPECT_EQ(presets[0], (QuillaryStickyPaper{QuillaryPaperKind::blank, 0xFFFFF58B, 32, 200, 100}));
  const QuillaryPaperKind kinds[] = {QuillaryPaperKind::ruled, QuillaryPaperKind::grid,
                                     QuillaryPaperKind::dots};
  const double spacings[] = {32, 40, 52, 72};
  for (int k = 0; k < 3; ++k) {
    for (int s = 0; s < 4; ++s) {
      // After the blank preset come three groups of four, one per kind, with spacing rising inside
      // each. Grid at 32 is 1 + 1 * 4 + 0 = 5, and dots at 72 is 1 + 2 * 4 + 3 = 12, the last
      // index.
      EXPECT_EQ(presets[1 + k * 4 + s],
                (QuillaryStickyPaper{kinds[k], 0xFFFFF58B, spacings[s], 200, 200}));
    }
  }
  // The same address on a second call means the list is shared, not rebuilt.
  EXPECT_EQ(&quillaryStickyPresets(), &presets);
}

}  // namespace
}  // namespace quillary_vexa
