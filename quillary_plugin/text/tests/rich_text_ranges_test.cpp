/*
 * Checks how byte ranges over a rich text are validated, mapped to paragraphs and cut into runs,
 * and how style and paragraph format requests act on the part they select. Offsets count UTF-8
 * bytes, with one byte for each paragraph break. Edits return a new text and leave their input
 * alone, so one source text can serve several assertions. Refused input is compared by its exact
 * error message, where "" stands for no error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "text/rich_text_ranges.h"
#include "text/tests/rich_text_fixtures.h"

namespace quillary::text {
namespace {

using testing::boldStyle;
using testing::errorOf;
using testing::paragraph;
using testing::plainRichText;
using testing::richText;

// Reduces a run to its text and boldness so expected lists can be written inline; differences in
// other style fields go unseen here.
struct RunShape {
  std::string text;
  bool bold;
  bool operator==(const RunShape&) const = default;
};

std::vector<RunShape> shape(const TextParagraph& p) {
  std::vector<RunShape> out;
  for (const TextRun& r : p.runs) out.push_back({r.text, r.style.bold});
  return out;
}

TEST(RichTextRanges, CheckRange) {
  const RichText text = plainRichText({"abcd", "é", "xyz"});  // 4 + 1 + 2 + 1 + 3 = 11
  ASSERT_EQ(text.textBytes(), 11u);
  struct Case {
    TextRange range;
    const char* message;
  };
  // Offsets: "abcd" fills 0 to 3, its break is 4, "é" is 5 and 6, its break is 7, "xyz" fills 8 to
  // 10, and 11 is the end, still valid for a caret.
  const Case cases[] = {
      {{11, 0}, ""},
      {{0, 11}, ""},
      {{12, 0}, "Text formatting range is outside the document"},
      {{4, 8}, "Text formatting range is outside the document"},
      {{~0ull, 2}, "Text formatting range is outside the document"},
      {{5, 2}, ""},  // exactly "é"
      {{6, 0}, "Text formatting range splits a UTF-8 scalar"},
      {{2, 4}, "Text formatting range splits a UTF-8 scalar"},  // ends inside "é"
      {{4, 1}, ""},                                             // the paragraph break itself
      {{7, 0}, ""},
  };
  // For the range at ~0ull with length 2, start plus length wraps round to 1, so a bounds check on
  // the bare sum would let it through.
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { text.checkRange(c.range); }), c.message)
        << c.range.start << "+" << c.range.length;
  }
  const RichText ten = plainRichText({"0123456789"});
  EXPECT_EQ(errorOf([&] { ten.checkRange({10, 0}); }), "");
  EXPECT_EQ(errorOf([&] {
              ten.checkRange({11, 0});
            }),
            "Text formatting range is outside the document");
  // The start is inside, but 4 + 7 = 11 is one past the end.
  EXPECT_EQ(errorOf([&] {
              ten.checkRange({4, 7});
            }),
            "Text formatting range is outside the document");
}

TEST(RichTextRanges, LocateAndParagraphSpan) {
  const RichText text = plainRichText({"abc", "", "de"});  // breaks at 3 and 4
  struct Case {
    uint64_t position, paragraph, offset;
  };
  // Position 3 is still the end of paragraph 0, and the byte after the break, 4, is the empty
  // paragraph 1. Position 7 is the end of the text: 3 + 1 + 0 + 1 + 2.
  const Case cases[] = {{0, 0, 0}, {3, 0, 3}, {4, 1, 0}, {5, 2, 0}, {7, 2, 2}};
  for (const Case& c : cases) {
    const TextPosition p = text.locate(c.position);
    EXPECT_EQ(p.paragraph, c.paragraph) << c.position;
    EXPECT_EQ(p.offset, c.offset) << c.position;
  }
  EXPECT_EQ(errorOf([&] { text.locate(8); }), "Text position is outside the document");

  struct SpanCase {
    TextRange range;
    uint64_t first, last;
  };
  // first and last are both inclusive. A range ending at a paragraph's start leaves that paragraph
  // out, so {0, 5} stops at paragraph 1 although 5 is where "de" begins; the caret {4, 0} still
  // selects the paragraph it stands in.
  const SpanCase spans[] = {
      {{0, 0}, 0, 0}, {{0, 4}, 0, 0},  // ends exactly at the start of paragraph 1
      {{0, 5}, 0, 1}, {{3, 2}, 0, 1}, {{5, 2}, 2, 2}, {{4, 0}, 1, 1},
  };
  for (const SpanCase& c : spans) {
    const ParagraphSpan span = text.paragraphSpan(c.range);
    EXPECT_EQ(span.first, c.first) << c.range.start << "+" << c.range.length;
    EXPECT_EQ(span.last, c.last) << c.range.start << "+" << c.range.length;
  }
}

TEST(RichTextRanges, SliceRunsFallsBackToTheStyleAfterTheOffset) {
  const TextParagraph p = paragraph({{"ab", {}}, {"cd", boldStyle()}});
  EXPECT_EQ(shape(p), (std::vector<RunShape>{{"ab", false}, {"cd", true}}));
  // The two numbers are start and end offsets, not start and length: 1 to 3 takes "b" from the
  // first run and "c" from the second.
  EXPECT_EQ(shape(paragraph(sliceRuns(p, 1, 3))),
            (std::vector<RunShape>{{"b", false}, {"c", true}}));
  // An empty slice still yields one empty run, so a paragraph built from it has a run to hold the
  // style. Offset 2 lies on the border, and the bold run after it wins.
  EXPECT_EQ(shape(paragraph(sliceRuns(p, 2, 2))), (std::vector<RunShape>{{"", true}}));
  EXPECT_EQ(shape(paragraph(sliceRuns(p, 1, 1))), (std::vector<RunShape>{{"", false}}));
  // Nothing follows offset 4, so the last run gives the style.
  EXPECT_EQ(shape(paragraph(sliceRuns(p, 4, 4))), (std::vector<RunShape>{{"", true}}));
}

TEST(RichTextStyles, BoldSliceSplitsAndMerges) {
  const RichText text = plainRichText({"abcd"});
  TextStyleRequest bold;
  bold.bold = true;
  const RichText sliced = text.applyTextStyle({1, 2}, bold);
  EXPECT_EQ(shape(sliced.paragraphs()[0]),
            (std::vector<RunShape>{{"a", false}, {"bc", true}, {"d", false}}));
  // Once all three runs are bold they have equal styles and merge back into one.
  const RichText whole = sliced.applyTextStyle({0, 4}, bold);
  EXPECT_EQ(shape(whole.paragraphs()[0]), (std::vector<RunShape>{{"abcd", true}}));
  // The input stays as it was.
  EXPECT_EQ(shape(text.paragraphs()[0]), (std::vector<RunShape>{{"abcd", false}}));

  // An empty range returns the text unchanged without looking at the request.
  TextStyleRequest invalid;
  invalid.fontSize = 0;
  EXPECT_TRUE(sameRichText(text.applyTextStyle({2, 0}, invalid), text));
  EXPECT_EQ(errorOf([&] {
              text.applyTextStyle({2, 1}, invalid);
            }),
            "Rich text numeric style is out of range");
}

TEST(RichTextStyles, FamilyRequestResetsTheFace) {
  TextStyle boldItalic;
  boldItalic.fontFace = "Bold Italic";
  TextStyleRequest family;
  family.fontFamily = "Georgia";
  // Setting a family without a face drops the old face, so "Bold Italic" is not carried over to
  // Georgia.
  const TextStyle reset = applyStyleRequest(boldItalic, family);
  EXPECT_EQ(reset.fontFamily, "Georgia");
  EXPECT_EQ(reset.fontFace, "");
  // The request now holds both family and face, and a face given along with the family is kept.
  family.fontFace = "Italic";
  EXPECT_EQ(applyStyleRequest(boldItalic, family).fontFace, "Italic");

  // The same rule must hold when the request goes through a range edit instead of a direct call.
  const RichText text = richText({paragraph({{"abc", boldItalic}})});
  TextStyleRequest onlyFamily;
  onlyFamily.fontFamily = "Georgia";
  EXPECT_EQ(text.applyTextStyle({0, 3}, onlyFamily).paragraphs()[0].runs[0].style.fontFace, "");
}

TEST(RichTextStyles, MergeTextStyleValidates) {
  struct Case {
    std::function<void(TextStyleRequest&)> fill;
    const char* message;
  };
  // The first case changes nothing and passes, which shows the default style is itself valid; each
  // of the others sets one bad field on a fresh request.
  const Case cases[] = {
      {[](TextStyleRequest&) {}, ""},
      {[](TextStyleRequest& r) { r.fontFamily = " "; }, "Blank font family"},
      {[](TextStyleRequest& r) { r.fontSize = 600; }, "Rich text numeric style is out of range"},
      {[](TextStyleRequest& r) { r.link = "file:///etc/passwd"; },
       "Unsupported rich text link scheme"},
      {[](TextStyleRequest& r) {
         r.color = std::array<double, 4>{0, 0, 2, 1};
       },
       "Rich text numeric style is out of range"},
  };
  for (const Case& c : cases) {
    TextStyleRequest request;
    c.fill(request);
    EXPECT_EQ(errorOf([&] { mergeTextStyle(TextStyle{}, request); }), c.message);
  }
  TextStyleRequest underline;
  underline.underline = true;
  EXPECT_TRUE(mergeTextStyle(TextStyle{}, underline).underline);
}

TEST(RichTextStyles, EmptyParagraphsInsideTheRangeAreRestyled) {
  const RichText text = plainRichText({"ab", "", "cd", ""});  // empties at 3 and 6
  TextStyleRequest bold;
  bold.bold = true;
  const RichText styled = text.applyTextStyle({0, 3}, bold);  // up to the start of paragraph 1
  EXPECT_FALSE(styled.paragraphs()[1].runs[0].style.bold);
  // Bytes 1 to 4 include the break at 3 that follows the empty paragraph, so that paragraph lies
  // inside the range. "cd" starts at 4, where the range ends, and stays plain.
  const RichText covered = text.applyTextStyle({1, 3}, bold);
  EXPECT_TRUE(covered.paragraphs()[1].runs[0].style.bold);
  EXPECT_EQ(shape(covered.paragraphs()[0]), (std::vector<RunShape>{{"a", false}, {"b", true}}));
  EXPECT_FALSE(covered.paragraphs()[2].runs[0].style.bold);
  const RichText toEnd = text.applyTextStyle({5, 1}, bold);
  EXPECT_FALSE(toEnd.paragraphs()[3].runs[0].style.bold);  // starts exactly at the range's end
}

TEST(RichTextParagraphFormats, SelectsTheTouchedParagraphs) {
  const RichText text = plainRichText({"abc", "def", "ghi"});  // starts 0, 4, 8
  ParagraphFormatRequest center;
  center.alignment = 2;
  // Gives one flag per paragraph; the source text is not centred, so a true flag can only come
  // from the request.
  auto centered = [&](TextRange range) {
    const RichText out = text.applyParagraphFormat(range, center);
    std::vector<bool> flags;
    for (const TextParagraph& p : out.paragraphs()) {
      flags.push_back(p.alignment == TextAlignment::center);
    }
    return flags;
  };
  EXPECT_EQ(centered({3, 0}), (std::vector<bool>{true, false, false}));  // caret at the end
  EXPECT_EQ(centered({4, 0}), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(centered({0, 4}), (std::vector<bool>{true, false, false}));  // ends where 1 starts
  // The range runs from 3 to 5 and so ends inside "def", which pulls paragraph 1 in.
  EXPECT_EQ(centered({3, 2}), (std::vector<bool>{true, true, false}));   // starts on a break
  EXPECT_EQ(centered({3, 1}), (std::vector<bool>{true, false, false}));  // only the break
  // Bytes 5 to 10 reach from inside "def" into "ghi"; a paragraph is formatted whole even if only
  // part of it is selected.
  EXPECT_EQ(centered({5, 5}), (std::vector<bool>{false, true, true}));
  EXPECT_EQ(centered({11, 0}), (std::vector<bool>{false, false, true}));

  // Unlike a style request, a format request is checked even at a caret, since a caret still
  // selects one paragraph.
  ParagraphFormatRequest bad;
  bad.alignment = 5;
  EXPECT_EQ(errorOf([&] { text.applyParagraphFormat({0, 0}, bad); }), "Invalid text alignment");
  // Clears the previous bad field so the next assertion sees only one fault.
  bad = {};
  bad.direction = 3;
  EXPECT_EQ(errorOf([&] { text.applyParagraphFormat({0, 0}, bad); }), "Invalid text direction");
  bad = {};
  bad.lineHeightMultiple = 4.5;
  EXPECT_EQ(errorOf([&] {
              text.applyParagraphFormat({0, 0}, bad);
            }),
            "Rich text numeric style is out of range");
}

TEST(RichTextParagraphFormats, IndentationStep) {
  TextParagraph p = paragraph("x");
  p.leadingIndent = 10;
  p.firstLineIndent = 30;
  const RichText text = richText({p});
  ParagraphFormatRequest step;
  step.indentationStep = -24;
  // The step moves both indents, and each stops at zero by itself: 10 - 24 gives 0, while 30 - 24
  // gives 6.
  const TextParagraph out = text.applyParagraphFormat({0, 0}, step).paragraphs()[0];
  EXPECT_EQ(out.leadingIndent, 0);
  EXPECT_EQ(out.firstLineIndent, 6);

  // Present fields are copied before the step is added.
  ParagraphFormatRequest both;
  both.leadingIndent = 100;
  both.indentationStep = 12;
  // The request's 100 replaces the old indent first, then 12 is added; the other order would end
  // at 100.
  EXPECT_EQ(text.applyParagraphFormat({0, 1}, both).paragraphs()[0].leadingIndent, 112);

  struct Case {
    double step;
    const char* message;
  };
  // Both ends of the allowed step, -512 and 512, are included. NaN has its own case because
  // ordinary comparisons with it are false and a check written as "too small or too large" would
  // miss it.
  const Case cases[] = {
      {512, ""},
      {-512, ""},
      {513, "Invalid paragraph indentation step"},
      {std::nan(""), "Invalid paragraph indentation step"},
      {std::numeric_limits<double>::infinity(), "Invalid paragraph indentation step"},
  };
  for (const Case& c : cases) {
    ParagraphFormatRequest r;
    r.indentationStep = c.step;
    EXPECT_EQ(errorOf([&] { text.applyParagraphFormat({0, 0}, r); }), c.message) << c.step;
  }
  TextParagraph deep = paragraph("x");
  deep.leadingIndent = 2000;
  ParagraphFormatRequest up;
  up.indentationStep = 100;
  // 2000 + 100 = 2100 is past 2048 and raises an error; only the lower end is clamped.
  EXPECT_EQ(errorOf([&] {
              richText({deep}).applyParagraphFormat({0, 0}, up);
            }),
            "Rich text numeric style is out of range");
}

}  // namespace
}  // namespace quillary::text
