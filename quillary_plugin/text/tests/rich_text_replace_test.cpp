/*
 * Exercises the two edits that change characters: replacing a byte range with new text, and the
 * paragraph break that Enter makes. For both, the tests pin down which neighbour gives the style,
 * list and alignment to the new pieces, and that limits and styles are checked before a result
 * comes back. The two differ on purpose in some cases: a break in an empty list item changes its
 * level instead of splitting, and a break across paragraphs does not pick formats the way a
 * replacement with a line feed does.
 */
#include <gtest/gtest.h>

#include "text/rich_text_replace.h"
#include "text/tests/rich_text_fixtures.h"

namespace quillary::text {
namespace {

using testing::boldStyle;
using testing::errorOf;
using testing::listItem;
using testing::paragraph;
using testing::plainRichText;
using testing::richText;
using K = ListKind;
using Markers = std::vector<std::string>;

TEST(RichTextReplace, InsertsDeletesAndJoins) {
  const RichText text = plainRichText({"abc", "def"});
  EXPECT_TRUE(sameRichText(text.replaceText({0, 0}, ""), text));
  struct Case {
    TextRange range;
    std::string replacement;
    std::string plain;
    size_t paragraphs;
  };
  // In "abc\ndef" the break is byte 3. {2, 3} removes "c\nd" and leaves "abef" in one paragraph;
  // {1, 5} removes "bc\nde" and puts the tab between "a" and "f". Each line feed in the
  // replacement adds a paragraph, and each break removed takes one away.
  const Case cases[] = {
      {{1, 1}, "", "ac\ndef", 2},          {{2, 3}, "", "abef", 1},  // across the break: joined
      {{3, 1}, "", "abcdef", 1},                                     // only the break
      {{1, 0}, "x\ny", "ax\nybc\ndef", 3}, {{0, 7}, "", "", 1},
      {{7, 0}, "\n", "abc\ndef\n", 3},     {{1, 5}, "\t", "a\tf", 1},
  };
  for (const Case& c : cases) {
    const RichText out = text.replaceText(c.range, c.replacement);
    EXPECT_EQ(out.plainText(), c.plain) << c.plain;
    EXPECT_EQ(out.paragraphs().size(), c.paragraphs) << c.plain;
  }
  EXPECT_EQ(errorOf([&] {
              text.replaceText({0, 1}, "a\rb");
            }),
            "Unsupported rich text control or paragraph separator");
  // These bytes are U+2029, the paragraph separator. Like the carriage return it is refused, which
  // leaves the line feed as the one way to split a paragraph.
  EXPECT_EQ(errorOf([&] {
              text.replaceText({0, 1}, "\xe2\x80\xa9");
            }),
            "Unsupported rich text control or paragraph separator");
  EXPECT_EQ(errorOf([&] {
              text.replaceText({8, 0}, "a");
            }),
            "Text formatting range is outside the document");
}

TEST(RichTextReplace, Budgets) {
  const RichText small = plainRichText({"abc"});
  EXPECT_EQ(errorOf([&] {
              small.replaceText({0, 3}, std::string(1048577, 'x'));
            }),
            "Text replacement exceeds budget");
  // A text already at the byte limit can still be edited: five bytes for five fit, because the
  // removed bytes are taken off before the check, while six for five is one too many.
  const RichText full = plainRichText({std::string(1048576, 'a')});
  EXPECT_EQ(full.replaceText({10, 5}, "bcdef").textBytes(), 1048576u);
  EXPECT_EQ(errorOf([&] {
              full.replaceText({10, 5}, "bcdefg");
            }),
            "Text replacement exceeds budget");

  // Two line feeds at a caret would make 2047 + 2 = 2049 paragraphs, one above the limit of 2048.
  const RichText many = richText(std::vector<TextParagraph>(2047));
  EXPECT_EQ(errorOf([&] {
              many.replaceText({0, 0}, "a\nb\nc");
            }),
            "Text replacement exceeds paragraph budget");
  // The two bytes removed are both breaks, so three paragraphs go and three come back.
  EXPECT_EQ(many.replaceText({0, 2}, "a\nb\nc").paragraphs().size(), 2047u);  // spans three
}

TEST(RichTextReplace, NewTextTakesTheStyleAfterTheCaret) {
  const RichText text = richText({paragraph({{"ab", {}}, {"cd", boldStyle()}})});
  // The caret sits on the border between the runs. The new "x" takes the bold style that follows
  // it and merges with "cd", so there are still two runs.
  const RichText typed = text.replaceText({2, 0}, "x");
  ASSERT_EQ(typed.paragraphs()[0].runs.size(), 2u);
  EXPECT_EQ(typed.paragraphs()[0].runs[1].text, "xcd");
  EXPECT_TRUE(typed.paragraphs()[0].runs[1].style.bold);
  // With nothing after the caret, the style of the last run is used instead.
  const RichText atEnd =
      richText({paragraph({{"ab", boldStyle()}, {"cd", {}}})}).replaceText({4, 0}, "x");
  EXPECT_EQ(atEnd.paragraphs()[0].runs[1].text, "cdx");

  TextStyle italic;
  italic.italic = true;
  // A style passed in takes the place of the inherited one, so "y" stays a run of its own before
  // "ab".
  const RichText styled = text.replaceText({0, 0}, "y", italic);
  EXPECT_TRUE(styled.paragraphs()[0].runs[0].style.italic);
  EXPECT_EQ(styled.paragraphs()[0].runs[0].text, "y");
  TextStyle invalid;
  invalid.fontFamily = " ";
  EXPECT_EQ(errorOf([&] { text.replaceText({0, 0}, "y", invalid); }), "Blank font family");

  // Deleting everything leaves one empty run in the style after the range start.
  const RichText empty = text.replaceText({0, 4}, "");
  ASSERT_EQ(empty.paragraphs()[0].runs.size(), 1u);
  EXPECT_FALSE(empty.paragraphs()[0].runs[0].style.bold);
}

TEST(RichTextReplace, LineFeedsContinueTheListUnchecked) {
  TextParagraph item = listItem(K::checklist, 0, "todo");
  item.checked = true;
  const RichText text = richText({item});
  // The first half keeps the tick; the piece after the line feed stays a checklist item but starts
  // unticked.
  const RichText split = text.replaceText({2, 0}, "\n");
  ASSERT_EQ(split.paragraphs().size(), 2u);
  EXPECT_EQ(split.plainText(), "to\ndo");
  EXPECT_TRUE(split.paragraphs()[0].checked);
  EXPECT_FALSE(split.paragraphs()[1].checked);
  EXPECT_EQ(split.paragraphs()[1].listKind, K::checklist);

  const RichText numbered = richText({listItem(K::numbered, 0, "ab")});
  // The line feeds turn "ab" into "a", an empty item and "b", all in one list, so the numbers run
  // on.
  EXPECT_EQ(paragraphListMarkers(numbered.replaceText({1, 0}, "\n\n")),
            (Markers{"1.", "2.", "3."}));
}

TEST(RichTextReplace, RangeAcrossParagraphs) {
  TextParagraph centered = listItem(K::numbered, 0, "numbered");
  centered.alignment = TextAlignment::center;
  const RichText text = richText({listItem(K::bullet, 0, "bullet"), centered});
  // Without a line feed the joined paragraph keeps the first paragraph's format.
  const RichText joined = text.replaceText({3, 7}, "");  // "bul" + "bered"
  ASSERT_EQ(joined.paragraphs().size(), 1u);
  EXPECT_EQ(joined.plainText(), "bulbered");
  EXPECT_EQ(joined.paragraphs()[0].listKind, K::bullet);
  EXPECT_EQ(joined.paragraphs()[0].alignment, TextAlignment::natural);
  // With one, the last piece takes the last paragraph's format.
  const RichText split = text.replaceText({3, 7}, "-\n-");
  ASSERT_EQ(split.paragraphs().size(), 2u);
  EXPECT_EQ(split.plainText(), "bul-\n-bered");
  EXPECT_EQ(split.paragraphs()[0].listKind, K::bullet);
  EXPECT_EQ(split.paragraphs()[1].listKind, K::numbered);
  EXPECT_EQ(split.paragraphs()[1].alignment, TextAlignment::center);
}

TEST(RichTextEnter, EmptyItemsLeaveOneLevel) {
  const RichText top = richText({listItem(K::numbered, 0, "a"), listItem(K::numbered, 0, "")});
  // "a" is byte 0 and its break byte 1, so 2 is the caret in the empty item. The item becomes a
  // plain paragraph, no line feed is added, and the caret stays where it was.
  const ParagraphBreakResult left = top.insertParagraphBreak({2, 0});
  EXPECT_EQ(left.text.paragraphs().size(), 2u);
  EXPECT_EQ(left.text.paragraphs()[1].listKind, K::none);
  EXPECT_EQ(left.selection.start, 2u);
  EXPECT_EQ(left.selection.length, 0u);

  const RichText nested = richText({listItem(K::numbered, 0, "a"), listItem(K::bullet, 1, "")});
  // At level 1 the item moves out by one level instead of leaving the list, and it joins the outer
  // numbered list, as its marker "2." shows.
  const ParagraphBreakResult up = nested.insertParagraphBreak({2, 0});
  ASSERT_EQ(up.text.paragraphs().size(), 2u);
  EXPECT_EQ(up.text.paragraphs()[1].listLevel, 0u);
  EXPECT_EQ(paragraphListMarkers(up.text), (Markers{"1.", "2."}));
}

TEST(RichTextEnter, SplitsAndContinuesTheList) {
  const RichText text = richText({listItem(K::numbered, 0, "abc")});
  const ParagraphBreakResult middle = text.insertParagraphBreak({1, 0});
  EXPECT_EQ(middle.text.plainText(), "a\nbc");
  EXPECT_EQ(paragraphListMarkers(middle.text), (Markers{"1.", "2."}));
  EXPECT_EQ(middle.selection.start, 2u);

  TextParagraph ticked = listItem(K::checklist, 0, "ab");
  ticked.checked = true;
  const RichText checklist = richText({ticked});
  const ParagraphBreakResult split = checklist.insertParagraphBreak({1, 0});
  EXPECT_EQ(paragraphListMarkers(split.text), (Markers{"☑", "☐"}));
}

TEST(RichTextEnter, EndOfParagraphAndSelections) {
  const RichText text = richText({paragraph({{"ab", {}}, {"cd", boldStyle()}})});
  // At the end of the text the new paragraph has no characters, so it gets one empty run in the
  // bold style of "cd" and typing can go on in that style.
  const ParagraphBreakResult end = text.insertParagraphBreak({4, 0});
  ASSERT_EQ(end.text.paragraphs().size(), 2u);
  EXPECT_TRUE(end.text.paragraphs()[1].runs[0].style.bold);
  EXPECT_EQ(end.text.paragraphs()[1].runs[0].text, "");
  EXPECT_EQ(end.selection.start, 5u);

  TextStyle italic;
  italic.italic = true;
  const ParagraphBreakResult styled = text.insertParagraphBreak({4, 0}, italic);
  EXPECT_TRUE(styled.text.paragraphs()[1].runs[0].style.italic);
  EXPECT_FALSE(styled.text.paragraphs()[0].runs[1].style.italic);  // the head is not empty
  // Here the half before the break is the empty one, so it takes the given style.
  const ParagraphBreakResult start = text.insertParagraphBreak({0, 0}, italic);
  EXPECT_TRUE(start.text.paragraphs()[0].runs[0].style.italic);

  TextParagraph second = paragraph("efgh");
  second.alignment = TextAlignment::right;
  TextParagraph first = paragraph("abcd");
  first.alignment = TextAlignment::center;
  const RichText two = richText({first, second});
  const ParagraphBreakResult across = two.insertParagraphBreak({2, 5});  // "cd\nef"
  EXPECT_EQ(across.text.plainText(), "ab\ngh");
  EXPECT_EQ(across.text.paragraphs()[0].alignment, TextAlignment::center);
  // Both halves keep the format of the first paragraph, although "gh" comes from the right-aligned
  // second one. A replacement containing a line feed would have given the last piece the last
  // paragraph's format.
  EXPECT_EQ(across.text.paragraphs()[1].alignment, TextAlignment::center);
  EXPECT_EQ(across.selection.start, 3u);

  TextStyle invalid;
  invalid.fontSize = 0;
  EXPECT_EQ(errorOf([&] {
              text.insertParagraphBreak({0, 0}, invalid);
            }),
            "Rich text numeric style is out of range");
  // The text already has 2048 paragraphs, so one more break must be refused.
  EXPECT_EQ(errorOf([&] {
              richText(std::vector<TextParagraph>(2048)).insertParagraphBreak({0, 0});
            }),
            "Rich text paragraph limit");
}

}  // namespace
}  // namespace quillary::text
