/*
 * Checks list markers and the edits that change list membership, ticks and indentation. Most tests
 * build a small text of one-byte paragraphs, apply one edit and compare the markers or levels of
 * the whole text, so a change to a neighbouring paragraph shows up as well. Edits return a new
 * text, which lets one source serve several cases in turn.
 */
#include <gtest/gtest.h>

#include "text/rich_text_lists.h"
#include "text/tests/rich_text_fixtures.h"

namespace quillary::text {
namespace {

using testing::errorOf;
using testing::listItem;
using testing::paragraph;
using testing::richText;
using K = ListKind;
using Markers = std::vector<std::string>;

// Paragraph i starts at 2 * i when every paragraph holds one byte.
TextRange paragraphAt(uint64_t i) { return {2 * i, 0}; }

std::vector<uint32_t> levels(const RichText& text) {
  std::vector<uint32_t> out;
  for (const TextParagraph& p : text.paragraphs()) out.push_back(p.listLevel);
  return out;
}

TEST(RichTextListMarkers, FormatListNumber) {
  struct Case {
    uint32_t number, level;
    const char* marker;
  };
  // Level 1 counts in capitals and level 2 in small letters, while levels 0, 3 and 8 use digits,
  // so the styles do not repeat every three levels. Letters have no zero: 26 is Z, 27 is AA, 702
  // (26 * 26 + 26) is ZZ and 703 is AAA.
  const Case cases[] = {
      {1, 0, "1."},   {42, 0, "42."}, {1, 1, "A."},    {26, 1, "Z."},
      {27, 1, "AA."}, {28, 1, "AB."}, {702, 1, "ZZ."}, {703, 1, "AAA."},
      {1, 2, "a."},   {28, 2, "ab."}, {3, 3, "3."},    {999999, 8, "999999."},
  };
  for (const Case& c : cases) EXPECT_EQ(formatListNumber(c.number, c.level), c.marker);
  EXPECT_EQ(errorOf([] { formatListNumber(0, 0); }), "List marker number must be positive");
}

TEST(RichTextListMarkers, CountPerListIdentity) {
  for (uint32_t level : {0u, 1u, 2u, 3u}) {
    const RichText text =
        richText({listItem(K::numbered, level, "a"), listItem(K::numbered, level, "b"),
                  listItem(K::numbered, level, "c")});
    // Indexed by level, one row for each level the loop visits.
    const Markers expected[] = {
        {"1.", "2.", "3."}, {"A.", "B.", "C."}, {"a.", "b.", "c."}, {"1.", "2.", "3."}};
    EXPECT_EQ(paragraphListMarkers(text), expected[level]) << level;
  }
  TextParagraph ticked = listItem(K::checklist, 0, "t");
  ticked.checked = true;
  // Both numbered items start at 4 but form one list across the nested bullet, so the second shows
  // 5. A paragraph outside any list has an empty marker.
  const RichText mixed = richText({listItem(K::numbered, 0, "a", 4), listItem(K::bullet, 1, "b"),
                                   listItem(K::numbered, 0, "c", 4), paragraph("d"), ticked,
                                   listItem(K::checklist, 0, "u")});
  EXPECT_EQ(paragraphListMarkers(mixed), (Markers{"4.", "•", "5.", "", "☑", "☐"}));
}

// Kind 2 is numbered, and the optional last argument restarts the count. Without it, the paragraph
// joins the numbered list of the same level before it.
TEST(RichTextSetList, JoinsOrRestarts) {
  const RichText text = richText({listItem(K::numbered, 0, "a"), paragraph("b")});
  EXPECT_EQ(paragraphListMarkers(text.setList(paragraphAt(1), 2)), (Markers{"1.", "2."}));
  EXPECT_EQ(paragraphListMarkers(text.setList(paragraphAt(1), 2, 5)), (Markers{"1.", "5."}));

  // A restart opens a new list at the first paragraph; the rest of the range continues it.
  const RichText plain = richText({paragraph("a"), paragraph("b"), paragraph("c")});
  // Five bytes cover all of "a", "b" and "c" with their two breaks.
  EXPECT_EQ(paragraphListMarkers(plain.setList({0, 5}, 2, 5)), (Markers{"5.", "6.", "7."}));
  const RichText listed = plain.setList({0, 5}, 2);
  EXPECT_EQ(paragraphListMarkers(listed), (Markers{"1.", "2.", "3."}));
  // The range starts at "b", so "a" stays in the old list while "b" and "c" move to the new one.
  EXPECT_EQ(paragraphListMarkers(listed.setList({2, 3}, 2, 7)), (Markers{"1.", "7.", "8."}));
  // A different level does not join.
  const RichText nested = richText({listItem(K::numbered, 1, "a"), paragraph("b")});
  EXPECT_EQ(paragraphListMarkers(nested.setList(paragraphAt(1), 2)), (Markers{"A.", "1."}));
}

// Kinds 0 to 3 stand for none, bullet, numbered and checklist. Choosing the kind an item already
// has changes nothing, not even its level.
TEST(RichTextSetList, KindChanges) {
  const RichText bullets = richText({listItem(K::bullet, 0, "a"), listItem(K::bullet, 1, "b")});
  EXPECT_TRUE(sameRichText(bullets.setList({0, 3}, 1), bullets));

  const RichText numbered =
      richText({listItem(K::numbered, 0, "a", 3), listItem(K::numbered, 0, "b", 3)});
  const RichText checklist = numbered.setList({0, 3}, 3);
  for (const TextParagraph& p : checklist.paragraphs()) {
    EXPECT_EQ(p.listKind, K::checklist);
    // A checklist does not count, so the old start of 3 is reset along with the identity.
    EXPECT_EQ(p.listStart, 1u);
    EXPECT_EQ(p.listIdentity, 0u);
    EXPECT_FALSE(p.checked);
  }

  // Leaving the list also drops the level and the parents, here for the nested item alone.
  const RichText cleared = bullets.setList({2, 0}, 0);
  EXPECT_EQ(cleared.paragraphs()[1].listKind, K::none);
  EXPECT_EQ(cleared.paragraphs()[1].listLevel, 0u);
  EXPECT_TRUE(cleared.paragraphs()[1].parents.empty());

  EXPECT_EQ(errorOf([&] { bullets.setList({0, 0}, 4); }), "Invalid list kind");
  // A restart is refused for kinds other than numbered, and as a number it must lie between 1 and
  // 999999.
  EXPECT_EQ(errorOf([&] { bullets.setList({0, 0}, 1, 2); }), "Invalid list restart");
  EXPECT_EQ(errorOf([&] { bullets.setList({0, 0}, 2, 0); }), "Invalid list restart");
  EXPECT_EQ(errorOf([&] { bullets.setList({0, 0}, 2, 1000000); }), "Invalid list restart");
  // Range and kind are both wrong here; the message shows that the range is checked first.
  EXPECT_EQ(errorOf([&] {
              bullets.setList({9, 0}, 4);
            }),
            "Text formatting range is outside the document");
}

TEST(RichTextSetChecked, TicksOnlyChecklistItems) {
  const RichText text = richText({listItem(K::bullet, 0, "a"), listItem(K::checklist, 0, "b"),
                                  listItem(K::checklist, 0, "c")});
  // The range covers "a" and "b". The bullet is passed over without an error, and "c" at byte 4
  // lies outside.
  const RichText ticked = text.setChecked({0, 3}, true);
  EXPECT_FALSE(ticked.paragraphs()[0].checked);
  EXPECT_TRUE(ticked.paragraphs()[1].checked);
  EXPECT_FALSE(ticked.paragraphs()[2].checked);
  EXPECT_FALSE(ticked.setChecked({2, 0}, false).paragraphs()[1].checked);
}

// One indent step is 24: 10 and 40 become 34 and 64, or 0 and 16 going out, with each indent
// floored at 0.
TEST(RichTextIndent, NonListParagraphs) {
  TextParagraph p = paragraph("x");
  p.leadingIndent = 10;
  p.firstLineIndent = 40;
  const RichText text = richText({p});
  const TextParagraph in = text.indent({0, 0}, 1).paragraphs()[0];
  EXPECT_EQ(in.leadingIndent, 34);
  EXPECT_EQ(in.firstLineIndent, 64);
  const TextParagraph out = text.indent({0, 0}, -1).paragraphs()[0];
  EXPECT_EQ(out.leadingIndent, 0);
  EXPECT_EQ(out.firstLineIndent, 16);
  EXPECT_EQ(errorOf([&] { text.indent({0, 0}, 0); }), "Indent direction must be +1 or -1");
  // Direction and range are both invalid, and the range error wins.
  EXPECT_EQ(errorOf([&] {
              text.indent({3, 0}, 0);
            }),
            "Text formatting range is outside the document");
  // Going in has no clamp to match the floor: 2040 + 24 is expected to throw.
  p.leadingIndent = 2040;
  EXPECT_EQ(errorOf([&] {
              richText({p}).indent({0, 0}, 1);
            }),
            "Rich text numeric style is out of range");
}

// A block moves as a whole or not at all. Item "b" at level 7 could go one deeper, but its child
// "c" is already at 8, the deepest level, so both stay.
TEST(RichTextIndent, LimitsLeaveTheBlockUnchanged) {
  const RichText top = richText({listItem(K::numbered, 0, "a")});
  EXPECT_TRUE(sameRichText(top.indent({0, 0}, -1), top));
  const RichText deep = richText(
      {listItem(K::bullet, 0, "a"), listItem(K::bullet, 7, "b"), listItem(K::bullet, 8, "c")});
  const RichText same = deep.indent(paragraphAt(1), 1);
  EXPECT_TRUE(sameRichText(same, deep));
  EXPECT_EQ(levels(deep.indent(paragraphAt(1), -1)), (std::vector<uint32_t>{0, 6, 7}));
}

TEST(RichTextIndent, SecondItemNestsUnderTheFirst) {
  const RichText text = richText({listItem(K::numbered, 0, "a"), listItem(K::numbered, 0, "b")});
  const RichText nested = text.indent(paragraphAt(1), 1);
  EXPECT_EQ(paragraphListMarkers(nested), (Markers{"1.", "A."}));
  const TextParagraph& b = nested.paragraphs()[1];
  ASSERT_EQ(b.parents.size(), 1u);
  // Nesting records the first item's list as parent, which is how an outdent finds its way back to
  // it.
  EXPECT_EQ(b.parents[0].identity, nested.paragraphs()[0].listIdentity);
  // Outdent brings it back as the second item.
  EXPECT_EQ(paragraphListMarkers(nested.indent(paragraphAt(1), -1)), (Markers{"1.", "2."}));
}

TEST(RichTextIndent, MovesWholeSubtrees) {
  const RichText text = richText({listItem(K::numbered, 0, "a"), listItem(K::numbered, 0, "b"),
                                  listItem(K::numbered, 1, "c"), listItem(K::bullet, 2, "d"),
                                  listItem(K::numbered, 0, "e")});
  EXPECT_EQ(paragraphListMarkers(text), (Markers{"1.", "2.", "A.", "•", "3."}));
  // "b" takes the deeper items after it along, so "c" and "d" go down too. "e" then follows "a"
  // directly in the outer list and changes from 3 to 2.
  const RichText in = text.indent(paragraphAt(1), 1);
  EXPECT_EQ(levels(in), (std::vector<uint32_t>{0, 1, 2, 3, 0}));
  EXPECT_EQ(paragraphListMarkers(in), (Markers{"1.", "A.", "a.", "•", "2."}));
  const RichText out = in.indent(paragraphAt(1), -1);
  EXPECT_EQ(levels(out), levels(text));
  EXPECT_EQ(paragraphListMarkers(out), paragraphListMarkers(text));

  // The block may reach past the range; the paragraph after the block is not touched.
  const RichText both = text.indent({2, 5}, 1);  // b and c; c is in b's block
  // Items in the range that already moved with the block of "b" are not moved a second time.
  EXPECT_EQ(levels(both), (std::vector<uint32_t>{0, 1, 2, 3, 0}));
}

TEST(RichTextIndent, JoinsThePreviousSiblingsNestedList) {
  const RichText text = richText({listItem(K::numbered, 0, "a"), listItem(K::numbered, 1, "b"),
                                  listItem(K::numbered, 0, "c")});
  // "c" continues the nested list that "b" started, so it becomes B instead of opening a new list
  // at A.
  EXPECT_EQ(paragraphListMarkers(text.indent(paragraphAt(2), 1)), (Markers{"1.", "A.", "B."}));
}

// The tick belongs to the item: "b" keeps its own on the way out instead of taking the unticked
// state of its parent, and "a" is not ticked by it.
TEST(RichTextIndent, OutdentedChecklistCarriesItsTick) {
  TextParagraph child = listItem(K::checklist, 1, "b");
  child.checked = true;
  const RichText text = richText({listItem(K::checklist, 0, "a"), child});
  const RichText out = text.indent(paragraphAt(1), -1);
  EXPECT_EQ(out.paragraphs()[1].listLevel, 0u);
  EXPECT_TRUE(out.paragraphs()[1].checked);
  EXPECT_FALSE(out.paragraphs()[0].checked);
  EXPECT_EQ(paragraphListMarkers(out), (Markers{"☐", "☑"}));
}

}  // namespace
}  // namespace quillary::text
