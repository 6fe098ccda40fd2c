/*
 * Checks how a text paragraph becomes RTF and is read back, and how its indents and alignment
 * become integers for a native paragraph. The RTF tests pass paragraphs through buildParagraphRtf
 * and compare the RTF, the UTF-16 text and the runs; readParagraphRtf is then fed that output and
 * a set of near misses. The indent tests run tables of accepted and refused values through
 * projectParagraphIndent.
 */
#include "windows/paragraph_rtf.h"

#include <gtest/gtest.h>

#include "desktop/error.h"
#include "windows/tests/paragraph_fixtures.h"

namespace quillary::windows {
namespace {

using testing::paragraphOf;

const std::string kHeader = "{\\rtf1\\ansi\\uc0\\pard\\plain ";

// The final space ends the \plain control word, so it is not part of the text that follows.
TEST(ParagraphRtf, HeaderIsTheTwentySevenBytesEndingInASpace) {
  EXPECT_EQ(kHeader.size(), 27u);
  EXPECT_EQ(std::string(kParagraphRtfHeader), kHeader);
}

// Without text there is still one run, at 0 with length 0, and the closing brace follows the
// header directly.
TEST(ParagraphRtf, AnEmptyParagraphIsTheHeaderAndOneEmptyRun) {
  const ParagraphRtf out = buildParagraphRtf(text::TextParagraph());
  EXPECT_EQ(out.rtf, kHeader + "}");
  EXPECT_TRUE(out.logicalText.empty());
  ASSERT_EQ(out.runs.size(), 1u);
  EXPECT_EQ(out.runs[0].start, 0u);
  EXPECT_EQ(out.runs[0].length, 0u);
}

struct RtfCase {
  std::string text;
  std::string body;
  std::u16string logical;
};

TEST(ParagraphRtf, EscapesEachCodeUnitByItsRule) {
  const std::vector<RtfCase> cases = {
      {"a{b}\\c", "a\\{b\\}\\\\c", u"a{b}\\c"},
      {"x\ty", "x\\tab y", u"x\ty"},
      {"x\u2028y", "x\\line y", u"x\u2028y"},
      {"\u00e9", "\\u233 ", u"\u00e9"},
      {"\U0001F600", "\\u-10179 \\u-8704 ", u"\U0001F600"},
      {"\u8000\u7fff", "\\u-32768 \\u32767 ", u"\u8000\u7fff"},
      {" ~\u00a0", " ~\\u160 ", u" ~\u00a0"},
  };
  for (const RtfCase& c : cases) {
    SCOPED_TRACE(c.body);
    const ParagraphRtf out = buildParagraphRtf(paragraphOf({c.text}));
    EXPECT_EQ(out.rtf, kHeader + c.body + "}");
    EXPECT_EQ(out.logicalText, c.logical);
    EXPECT_EQ(readParagraphRtf(out.rtf), c.logical);
  }
}

// Positions count UTF-16 units, not UTF-8 bytes: the emoji takes two units, so the third run
// starts at 2 + 2 = 4 and the total is 6.
TEST(ParagraphRtf, RunsRecordTheirUtf16PlaceAndStyle) {
  text::TextParagraph p = paragraphOf({"ab", "\U0001F600", "\u00e9z"});
  p.runs[2].style.color = {0.5, 0.25, 1, 0.5};
  const ParagraphRtf out = buildParagraphRtf(p);
  ASSERT_EQ(out.runs.size(), 3u);
  EXPECT_EQ(out.runs[0].start, 0u);
  EXPECT_EQ(out.runs[0].length, 2u);
  EXPECT_EQ(out.runs[1].start, 2u);
  EXPECT_EQ(out.runs[1].length, 2u);
  EXPECT_EQ(out.runs[2].start, 4u);
  EXPECT_EQ(out.runs[2].length, 2u);
  EXPECT_TRUE(out.runs[1].style.underline);
  EXPECT_EQ(out.runs[2].style.color[3], 0.5);
  EXPECT_EQ(out.logicalText.size(), 6u);
}

TEST(ParagraphRtf, RunsOfOneStyleAreMergedByValidation) {
  text::TextParagraph p = paragraphOf({"ab"});
  p.runs.push_back(p.runs[0]);
  const ParagraphRtf out = buildParagraphRtf(p);
  ASSERT_EQ(out.runs.size(), 1u);
  EXPECT_EQ(out.runs[0].length, 4u);
}

TEST(ParagraphRtf, InvalidRichTextFailsAsValidationDoes) {
  text::TextParagraph p = paragraphOf({"a"});
  p.runs[0].text = "\xff";
  EXPECT_THROW(buildParagraphRtf(p), Error);
}

TEST(ParagraphRtf, ReaderRefusesAnythingButTheWrittenForm) {
  for (const std::string& rtf : {std::string("{\\rtf1 a}"), kHeader + "a", kHeader + "{}",
                                kHeader + "\\par }", kHeader + "\\u12}", kHeader + "\\u40000 }",
                                kHeader + "\\u-32769 }", kHeader + "a\n}", kHeader + "\\}",
                                kHeader + "\\u1234567 }"}) {
    SCOPED_TRACE(rtf);
    EXPECT_FALSE(readParagraphRtf(rtf).has_value());
  }
  EXPECT_EQ(readParagraphRtf(kHeader + "}"), u"");
}

// Offset 2 splits the surrogate pair. The end, 4, counts as a boundary, but 5 lies past it.
TEST(ParagraphRtf, CodePointBoundaries) {
  const std::u16string text = u"a\U0001F600b";
  EXPECT_TRUE(isCodePointBoundary(text, 0));
  EXPECT_TRUE(isCodePointBoundary(text, 1));
  EXPECT_FALSE(isCodePointBoundary(text, 2));
  EXPECT_TRUE(isCodePointBoundary(text, 3));
  EXPECT_TRUE(isCodePointBoundary(text, 4));
  EXPECT_FALSE(isCodePointBoundary(text, 5));
}

struct IndentCase {
  double leading, firstLine, reserve;
  text::TextAlignment alignment;
  text::TextDirection direction;
  bool rightToLeft;
  int32_t start, offset;
  uint32_t expectedAlignment;
};

// The factor is 20 twips to a point. The start is the first-line indent plus the reserve, (0 + 18)
// * 20 = 360. The offset is the leading indent relative to the first line, (36 - 0) * 20 = 720,
// and turns negative when the first line is deeper, (10 - 30) * 20 = -400. Natural alignment gives
// 1 left to right and 3 right to left.
TEST(ParagraphIndent, ProjectsTwipsAndAlignment) {
  using A = text::TextAlignment;
  using D = text::TextDirection;
  const std::vector<IndentCase> cases = {
      {36, 0, 18, A::natural, D::natural, false, 360, 720, 1},
      {0, 0, 0, A::natural, D::natural, true, 0, 0, 3},
      {0, 0, 0, A::center, D::natural, true, 0, 0, 2},
      {0, 0, 0, A::justified, D::leftToRight, false, 0, 0, 4},
      {0, 0, 0, A::right, D::rightToLeft, true, 0, 0, 3},
      {10, 30, 0, A::left, D::natural, false, 600, -400, 1},
      // Halves of a twip round away from zero.
      {0.375, 0.125, 0, A::natural, D::natural, false, 3, 5, 1},
      {2048, 2048, 65536, A::natural, D::natural, false, 1351680, 0, 1},
  };
  for (const IndentCase& c : cases) {
    text::TextParagraph p;
    p.leadingIndent = c.leading;
    p.firstLineIndent = c.firstLine;
    p.alignment = c.alignment;
    p.direction = c.direction;
    const ParagraphIndentProjection out = projectParagraphIndent(p, c.reserve, c.rightToLeft);
    SCOPED_TRACE(c.start);
    EXPECT_EQ(out.startIndent, c.start);
    EXPECT_EQ(out.offset, c.offset);
    EXPECT_EQ(out.alignment, c.expectedAlignment);
    EXPECT_EQ(out.rightToLeft, c.rightToLeft ? 1 : 0);
  }
}

// Alignment and direction are plain numbers here so that the values 5 and 3, which must be
// refused, can be cast in. NaN has its own case because ordering comparisons with it are false, so
// a simple range test could let it through.
TEST(ParagraphIndent, RefusesOutOfRangeValuesAndDirectionMismatch) {
  const double nan = std::nan("");
  struct Bad {
    double leading, firstLine, reserve;
    uint32_t alignment, direction;
    bool rightToLeft;
    const char* message;
  };
  const char* invalid = "Invalid native paragraph indentation";
  const char* mismatch = "Native paragraph direction disagrees with document";
  const std::vector<Bad> cases = {
      {2048.5, 0, 0, 0, 0, false, invalid}, {0, -0.1, 0, 0, 0, false, invalid},
      {nan, 0, 0, 0, 0, false, invalid},    {0, 0, 65536.5, 0, 0, false, invalid},
      {0, 0, -1, 0, 0, false, invalid},     {0, 0, 0, 5, 0, false, invalid},
      {0, 0, 0, 0, 3, false, invalid},      {0, 0, 0, 0, 2, false, mismatch},
      {0, 0, 0, 0, 1, true, mismatch},
  };
  for (const Bad& c : cases) {
    text::TextParagraph p;
    p.leadingIndent = c.leading;
    p.firstLineIndent = c.firstLine;
    p.alignment = static_cast<text::TextAlignment>(c.alignment);
    p.direction = static_cast<text::TextDirection>(c.direction);
    try {
      projectParagraphIndent(p, c.reserve, c.rightToLeft);
      ADD_FAILURE() << "accepted " << c.leading << " " << c.alignment << " " << c.direction;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace quillary::windows
