/*
 * Pins down the rules a rich text must meet before it exists, and the canonical form that
 * validation gives it. Paragraphs built by hand go in; what comes out has equal neighbouring runs
 * merged, missing list parents filled in and numbered lists given identities in order of
 * appearance, or else an error with a fixed message. Most tests are tables in which a case changes
 * a valid default in one place and names the expected message, "" meaning none. The last tests
 * cover field-by-field equality and the byte costs computed from a finished text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "text/rich_text.h"
#include "text/tests/rich_text_fixtures.h"

namespace quillary::text {
namespace {

using testing::errorOf;
using testing::listItem;
using testing::paragraph;
using testing::richText;

TEST(RichTextModel, DefaultParagraphAndEmptyRuns) {
  // Even a text with no content holds one paragraph with one empty run, so there is always a style
  // to read.
  const RichText empty;
  ASSERT_EQ(empty.paragraphs().size(), 1u);
  const TextParagraph& p = empty.paragraphs()[0];
  ASSERT_EQ(p.runs.size(), 1u);
  EXPECT_EQ(p.runs[0].style.fontFamily, "Helvetica");
  EXPECT_EQ(p.runs[0].style.fontSize, 18);
  EXPECT_EQ(p.runs[0].style.color[3], 1);
  EXPECT_EQ(p.lineHeightMultiple, 1);
  EXPECT_EQ(empty.textBytes(), 0u);
  // The nine bytes are the letters of "Helvetica"; numbers such as size and colour add nothing to
  // this count.
  EXPECT_EQ(empty.metadataBytes(), 9u);
  EXPECT_EQ(empty.plainText(), "");

  // Both runs have the same style, yet they are refused rather than merged: an empty paragraph
  // holds exactly one empty run.
  EXPECT_EQ(errorOf([] {
              richText({paragraph({{"", {}}, {"", {}}})});
            }),
            "Empty runs are only valid in empty paragraphs");
  // An empty run beside a run with text would be a style without characters, so it is refused too.
  EXPECT_EQ(errorOf([] {
              richText({paragraph({{"a", {}}, {"", testing::boldStyle()}})});
            }),
            "Empty runs are only valid in empty paragraphs");
}

TEST(RichTextModel, PlainTextJoinsParagraphsWithLineFeeds) {
  const RichText text = richText(
      {paragraph({{"ab", {}}, {"c", testing::boldStyle()}}), paragraph(""), paragraph("d")});
  EXPECT_EQ(text.plainText(), "abc\n\nd");
  // Three bytes for "abc", one for "d" and two for the breaks make 6; the empty paragraph adds
  // only its break.
  EXPECT_EQ(text.textBytes(), 6u);
}

TEST(RichTextValidate, ParagraphAndRunCountLimits) {
  EXPECT_EQ(errorOf([] { richText({}); }), "Rich text paragraph limit");
  EXPECT_EQ(errorOf([] { richText(std::vector<TextParagraph>(2049)); }),
            "Rich text paragraph limit");
  // 2048 empty paragraphs are joined by 2047 breaks, and those are the only bytes.
  EXPECT_EQ(richText(std::vector<TextParagraph>(2048)).textBytes(), 2047u);

  // Runs are counted before merging; the survivors merge into one.
  std::vector<TextRun> runs(16384, TextRun{"a", {}});
  const RichText merged = richText({paragraph(runs)});
  ASSERT_EQ(merged.paragraphs()[0].runs.size(), 1u);
  EXPECT_EQ(merged.paragraphs()[0].runs[0].text.size(), 16384u);
  // The limit of 16384 runs covers the whole text, not one paragraph. The first paragraph uses it
  // up, so one run more in the second fails, although merging would have left just two.
  EXPECT_EQ(errorOf([&] { richText({paragraph(runs), paragraph("b")}); }), "Rich text run limit");
  // A paragraph with no run at all is reported with the same message as one with too many.
  EXPECT_EQ(errorOf([] { richText({paragraph(std::vector<TextRun>{})}); }), "Rich text run limit");
}

TEST(RichTextValidate, ByteLimitCountsParagraphBreaks) {
  const std::string half(524288, 'x');
  // The halves add up to exactly 1048576 bytes, and the break between them is the byte too many.
  EXPECT_EQ(errorOf([&] { richText({paragraph(half), paragraph(half)}); }), "Rich text byte limit");
  // With one character less, 524288 + 1 + 524287 lands exactly on the limit.
  const RichText full = richText({paragraph(half), paragraph(half.substr(1))});
  EXPECT_EQ(full.textBytes(), 1048576u);
  EXPECT_EQ(richText({paragraph(std::string(1048576, 'y'))}).textBytes(), 1048576u);
  EXPECT_EQ(errorOf([] { richText({paragraph(std::string(1048577, 'y'))}); }),
            "Rich text byte limit");
}

TEST(RichTextValidate, MetadataLimitBeforeMergingAndTotalAfter) {
  TextStyle heavy;
  heavy.fontFamily = std::string(256, 'f');
  heavy.fontFace = std::string(256, 'g');
  // The link is 8 + 2040 = 2048 bytes, its longest allowed length, and family and face are at
  // their maximum of 256 each.
  heavy.link = "https://" + std::string(2040, 'h');  // 2560 metadata bytes per run
  // 1638 runs add up to 4193280 metadata bytes and pass, while one more makes 4195840 and fails.
  // The equal runs then merge into one, so the finished text reports only 2560.
  std::vector<TextRun> runs(1638, TextRun{"x", heavy});
  const RichText text = richText({paragraph(runs)});
  EXPECT_EQ(text.metadataBytes(), 2560u);
  runs.push_back(TextRun{"x", heavy});
  EXPECT_EQ(errorOf([&] { richText({paragraph(runs)}); }), "Rich text metadata limit");
}

// A case starts from a valid plain paragraph, so the message belongs to the change made in it. The
// casts put numbers into the enums that no enumerator has, as a value read from outside might.
TEST(RichTextValidate, ParagraphFormatRules) {
  struct Case {
    const char* name;
    std::function<void(TextParagraph&)> mutate;
    const char* message;
  };
  const Case cases[] = {
      {"alignment", [](TextParagraph& p) { p.alignment = TextAlignment(5); },
       "Invalid text alignment"},
      {"direction", [](TextParagraph& p) { p.direction = TextDirection(3); },
       "Invalid text direction"},
      {"kind", [](TextParagraph& p) { p.listKind = ListKind(4); }, "Invalid list kind"},
      {"level",
       [](TextParagraph& p) {
         p.listKind = ListKind::bullet;
         // The kind is set along with the level because a level on a plain paragraph is refused
         // under another message.
         p.listLevel = 9;
       },
       "Invalid list level/start"},
      {"start 0",
       [](TextParagraph& p) {
         p.listKind = ListKind::numbered;
         p.listStart = 0;
       },
       "Invalid list level/start"},
      {"start 1000000",
       [](TextParagraph& p) {
         p.listKind = ListKind::numbered;
         p.listStart = 1000000;
       },
       "Invalid list level/start"},
      {"nesting", [](TextParagraph& p) { p.listLevel = 1; }, "Non-list paragraph has list nesting"},
      {"bullet start",
       [](TextParagraph& p) {
         p.listKind = ListKind::bullet;
         // Only numbered items may start anywhere but 1, so a start of 2 on a bullet is an error
         // and is not quietly ignored.
         p.listStart = 2;
       },
       "Non-numbered paragraph has list start"},
      {"checked bullet",
       [](TextParagraph& p) {
         p.listKind = ListKind::bullet;
         p.checked = true;
       },
       "Non-checklist paragraph is checked"},
      {"bullet identity",
       [](TextParagraph& p) {
         p.listKind = ListKind::bullet;
         // Identities tie numbered items to one list; on other kinds the field must stay 0.
         p.listIdentity = 3;
       },
       "Non-numbered list identity"},
      {"parent depth",
       [](TextParagraph& p) {
         p.listKind = ListKind::bullet;
         // A level 2 item needs two parents, one for each outer level, and only one is given. A
         // ListEntry holds kind, start, identity and checked, in that order.
         p.listLevel = 2;
         p.parents = {ListEntry{ListKind::bullet, 1, 0, false}};
       },
       "List parent depth mismatch"},
      {"parent kind",
       [](TextParagraph& p) {
         p.listKind = ListKind::bullet;
         p.listLevel = 1;
         // An entry for an outer level has to name a real list kind; none would leave a hole in
         // the path.
         p.parents = {ListEntry{ListKind::none, 1, 0, false}};
       },
       "Invalid parent list kind"},
      {"parent start",
       [](TextParagraph& p) {
         p.listKind = ListKind::bullet;
         p.listLevel = 1;
         p.parents = {ListEntry{ListKind::numbered, 0, 1, false}};
       },
       "Invalid parent list start"},
      {"parent definition",
       [](TextParagraph& p) {
         p.listKind = ListKind::bullet;
         p.listLevel = 1;
         p.parents = {ListEntry{ListKind::bullet, 1, 4, false}};
       },
       "Non-numbered parent definition"},
      {"parent checked",
       [](TextParagraph& p) {
         p.listKind = ListKind::bullet;
         // The second parent is also wrong, being a bullet that starts at 2, so the case shows
         // which of the two faults comes first.
         p.listLevel = 2;
         // Entries are checked one after another: the first entry's fault is reported.
         p.parents = {ListEntry{ListKind::numbered, 1, 1, true},
                      ListEntry{ListKind::bullet, 2, 0, false}};
       },
       "Non-checklist parent is checked"},
      {"leading indent", [](TextParagraph& p) { p.leadingIndent = 2048.5; },
       "Rich text numeric style is out of range"},
      {"first line NaN", [](TextParagraph& p) { p.firstLineIndent = std::nan(""); },
       "Rich text numeric style is out of range"},
      {"line height 0.5", [](TextParagraph& p) { p.lineHeightMultiple = 0.5; },
       "Rich text numeric style is out of range"},
      {"line spacing", [](TextParagraph& p) { p.lineSpacing = 256.01; },
       "Rich text numeric style is out of range"},
      {"space before", [](TextParagraph& p) { p.spaceBefore = -1; },
       "Rich text numeric style is out of range"},
      {"space after infinite",
       [](TextParagraph& p) { p.spaceAfter = std::numeric_limits<double>::infinity(); },
       "Rich text numeric style is out of range"},
  };
  for (const Case& c : cases) {
    TextParagraph p = paragraph("x");
    c.mutate(p);
    // A fresh paragraph per case keeps one change from leaking into the next, and the name tells
    // apart cases that share a message.
    EXPECT_EQ(errorOf([&] { richText({p}); }), c.message) << c.name;
  }

  // All four values are the highest allowed, which shows that the upper limits are inclusive.
  TextParagraph edges = paragraph("x");
  edges.leadingIndent = 2048;
  edges.lineHeightMultiple = 4;
  edges.lineSpacing = 256;
  edges.spaceAfter = 512;
  EXPECT_NO_THROW(validateParagraphFormat(edges));
}

TEST(RichTextValidate, TextStyleRules) {
  struct Case {
    const char* name;
    std::function<void(TextStyle&)> mutate;
    const char* message;  // "" when valid
  };
  // Schemes are matched without regard to case, so "HTTPS" and "MailTo" pass. An http or https
  // link also needs a host after the two slashes, and a link without a scheme counts as relative.
  // The long link is 8 + 2041 = 2049 bytes, one over the limit, as the 257-byte family and face
  // are over theirs.
  const Case cases[] = {
      {"empty family", [](TextStyle& s) { s.fontFamily.clear(); },
       "Rich text font family must contain 1–256 UTF-8 bytes"},
      {"long family", [](TextStyle& s) { s.fontFamily = std::string(257, 'a'); },
       "Rich text font family must contain 1–256 UTF-8 bytes"},
      {"blank family", [](TextStyle& s) { s.fontFamily = "   "; }, "Blank font family"},
      {"family with U+2028", [](TextStyle& s) { s.fontFamily = "A\u2028B"; },
       "Line break in rich text metadata"},
      {"family with tab", [](TextStyle& s) { s.fontFamily = "A\tB"; },
       "Unsupported rich text control or paragraph separator"},
      {"long face", [](TextStyle& s) { s.fontFace = std::string(257, 'a'); },
       "Rich text font face exceeds 256 bytes"},
      {"size 0", [](TextStyle& s) { s.fontSize = 0.5; }, "Rich text numeric style is out of range"},
      {"size NaN", [](TextStyle& s) { s.fontSize = std::nan(""); },
       "Rich text numeric style is out of range"},
      {"alpha", [](TextStyle& s) { s.color[3] = 1.01; }, "Rich text numeric style is out of range"},
      {"red", [](TextStyle& s) { s.color[0] = -0.1; }, "Rich text numeric style is out of range"},
      {"long link", [](TextStyle& s) { s.link = "https://" + std::string(2041, 'a'); },
       "Rich text link exceeds 2048 bytes"},
      {"upper-case scheme", [](TextStyle& s) { s.link = "HTTPS://x"; }, ""},
      {"http", [](TextStyle& s) { s.link = "http://x"; }, ""},
      {"mailto", [](TextStyle& s) { s.link = "MailTo:a@b"; }, ""},
      {"no host", [](TextStyle& s) { s.link = "https:x"; }, "HTTP link requires a host"},
      {"empty host", [](TextStyle& s) { s.link = "https://"; }, "HTTP link requires a host"},
      {"empty mailto", [](TextStyle& s) { s.link = "mailto:"; }, "Invalid rich text link"},
      {"space", [](TextStyle& s) { s.link = "https://a b"; }, "Invalid rich text link"},
      {"ftp", [](TextStyle& s) { s.link = "ftp://x"; }, "Unsupported rich text link scheme"},
      {"javascript", [](TextStyle& s) { s.link = "javascript:alert(1)"; },
       "Unsupported rich text link scheme"},
      {"relative", [](TextStyle& s) { s.link = "example.com"; }, "Rich text link must be absolute"},
      {"link with line break", [](TextStyle& s) { s.link = "https://a\u2028"; },
       "Line break in rich text metadata"},
  };
  for (const Case& c : cases) {
    TextStyle style;
    c.mutate(style);
    EXPECT_EQ(errorOf([&] { validateTextStyle(style); }), c.message) << c.name;
  }

  TextStyle linked;
  linked.link = "HTTPS://x";
  // Matching the scheme in any case does not rewrite the link; it is kept as it was typed.
  EXPECT_EQ(richText({paragraph({{"a", linked}})}).paragraphs()[0].runs[0].style.link, "HTTPS://x");
}

TEST(RichTextValidate, Utf8Rules) {
  struct Case {
    std::string bytes;
    RichTextUtf8Mode mode;
    const char* message;
  };
  const auto text = RichTextUtf8Mode::text;
  const auto meta = RichTextUtf8Mode::metadata;
  // Tab and U+2028 are allowed in text but refused in metadata. A line feed is refused inside text
  // because paragraphs, not characters, hold the line breaks. The byte cases keep the errors
  // apart: a byte that cannot start a scalar is invalid, a sequence that ends early is truncated,
  // a wrong later byte is a bad continuation, and a well-shaped sequence with a forbidden value is
  // a bad scalar.
  const Case cases[] = {
      {"a\tb", text, ""},
      {"a\tb", meta, "Unsupported rich text control or paragraph separator"},
      {"a\nb", text, "Unsupported rich text control or paragraph separator"},
      {"a\rb", text, "Unsupported rich text control or paragraph separator"},
      {"\x7f", text, "Unsupported rich text control or paragraph separator"},
      {"\xc2\x85", text, "Unsupported rich text control or paragraph separator"},
      {"\u2029", text, "Unsupported rich text control or paragraph separator"},
      {"\u2028", text, ""},
      {"\u2028", meta, "Line break in rich text metadata"},
      {"\xc2\xa0\xe2\x80\xae\xf0\x9f\x98\x80", meta, ""},  // NBSP, bidi override, emoji
      {"\x80", text, "Invalid rich text UTF-8"},
      {"\xc1\xbf", text, "Invalid rich text UTF-8"},
      {"\xf5\x80\x80\x80", text, "Invalid rich text UTF-8"},
      {"\xe2\x82", text, "Truncated rich text UTF-8"},
      {"\xf0\x9f\x98", text, "Truncated rich text UTF-8"},
      {"\xe2\x28\xa1", text, "Invalid rich text continuation"},
      {"\xe0\x80\xaf", text, "Invalid rich text Unicode scalar"},      // overlong
      {"\xf0\x80\x80\xaf", text, "Invalid rich text Unicode scalar"},  // overlong
      {"\xed\xa0\x80", text, "Invalid rich text Unicode scalar"},      // surrogate
      {"\xf4\x90\x80\x80", text, "Invalid rich text Unicode scalar"},  // above U+10FFFF
      {std::string("a\0b", 3), text, "Unsupported rich text control or paragraph separator"},
  };
  for (const Case& c : cases) {
    // Some of these strings are not valid UTF-8, so they are printed through PrintToString, which
    // escapes bytes that cannot be shown.
    EXPECT_EQ(errorOf([&] { validateRichTextUtf8(c.bytes, c.mode); }), c.message)
        << ::testing::PrintToString(c.bytes);
  }
  // The same check must run on run text during validation; a line feed let in there would look
  // like a paragraph break in the plain text.
  EXPECT_EQ(errorOf([] { richText({paragraph("line\nfeed")}); }),
            "Unsupported rich text control or paragraph separator");
}

TEST(RichTextValidate, MergesRunsOfEqualStyle) {
  const RichText merged = richText({paragraph({{"ab", {}}, {"cd", {}}})});
  ASSERT_EQ(merged.paragraphs()[0].runs.size(), 1u);
  EXPECT_EQ(merged.paragraphs()[0].runs[0].text, "abcd");

  TextStyle linked;
  linked.link = "https://a";
  // Only neighbours with equal styles merge: the link keeps "cd" apart from "ab", while "ef" has
  // the same link and joins "cd".
  const RichText kept = richText({paragraph({{"ab", {}}, {"cd", linked}, {"ef", linked}})});
  ASSERT_EQ(kept.paragraphs()[0].runs.size(), 2u);
  EXPECT_EQ(kept.paragraphs()[0].runs[1].text, "cdef");
  // Counted after merging: 9 for the family of the first run, then 9 for the family and 9 for the
  // link of the second.
  EXPECT_EQ(kept.metadataBytes(), 9u + 9u + 9u);

  TextStyle negativeZero;
  negativeZero.color[0] = -0.0;  // == 0.0, so the runs merge
  EXPECT_EQ(richText({paragraph({{"a", {}}, {"b", negativeZero}})}).paragraphs()[0].runs.size(),
            1u);
}

// The own list identity of each paragraph.
std::vector<uint32_t> identities(const RichText& text) {
  std::vector<uint32_t> ids;
  for (const TextParagraph& p : text.paragraphs()) ids.push_back(p.listIdentity);
  return ids;
}

// A list item with explicit parents.
TextParagraph under(std::vector<ListEntry> parents, TextParagraph item) {
  item.parents = std::move(parents);
  return item;
}

TEST(RichTextValidate, NumberedListIdentities) {
  using K = ListKind;
  // Start 1 and identity 0 are what a bullet entry must carry to be valid as a parent.
  const ListEntry bullet{K::bullet, 1, 0, false};
  struct Case {
    const char* name;
    std::vector<TextParagraph> paragraphs;
    std::vector<uint32_t> expected;
  };
  // Numbers are handed out in order of first appearance, parents before the item itself, so given
  // identities 7, 9, 7 become 1, 2, 1. In the case with a new outer list the first outer list gets
  // 1 and its inner list 2, then the second gets 3 and its inner list 4, hence 2 and 4. A deeper
  // item does not end the outer list, but a bullet or plain paragraph at the same level does.
  const Case cases[] = {
      {"one list", {listItem(K::numbered, 0, "a"), listItem(K::numbered, 0, "b")}, {1, 1}},
      {"nested numbered keeps the outer list",
       {listItem(K::numbered, 0, "a"), listItem(K::numbered, 1, "b"),
        listItem(K::numbered, 0, "c")},
       {1, 2, 1}},
      {"bullet breaks it",
       {listItem(K::numbered, 0, "a"), listItem(K::bullet, 0, "b"), listItem(K::numbered, 0, "c")},
       {1, 0, 2}},
      {"plain paragraph breaks it",
       {listItem(K::numbered, 0, "a"), paragraph("b"), listItem(K::numbered, 0, "c")},
       {1, 0, 2}},
      {"another start opens a list",
       {listItem(K::numbered, 0, "a"), listItem(K::numbered, 0, "b", 4)},
       {1, 2}},
      {"given identities in order",
       {listItem(K::numbered, 0, "a", 1, 7), listItem(K::numbered, 0, "b", 1, 9),
        listItem(K::numbered, 0, "c", 1, 7)},
       {1, 2, 1}},
      {"a new outer list restarts the inner one",
       {under({{K::numbered, 1, 0, false}, bullet}, listItem(K::numbered, 2, "a")),
        under({{K::numbered, 5, 0, false}, bullet}, listItem(K::numbered, 2, "b"))},
       {2, 4}},
      {"the same outer list continues the inner one",
       {under({{K::numbered, 1, 0, false}, bullet}, listItem(K::numbered, 2, "a")),
        under({{K::numbered, 1, 0, false}, bullet}, listItem(K::numbered, 2, "b"))},
       {2, 2}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(identities(richText(c.paragraphs)), c.expected) << c.name;
  }

  // Identity 7 claims both items for one list, but a list can have only one start, and here 1 and
  // 3 disagree.
  EXPECT_EQ(errorOf([] {
              richText({listItem(K::numbered, 0, "a", 1, 7), listItem(K::numbered, 0, "b", 3, 7)});
            }),
            "Inconsistent numbered list start");
}

TEST(RichTextValidate, FillsParentsFromThePreviousPath) {
  using K = ListKind;
  // The second item jumps from level 0 to level 2, so validation has to supply the missing entry
  // at depth 1.
  const RichText text = richText(
      {listItem(K::numbered, 0, "a"), listItem(K::numbered, 2, "b"), listItem(K::bullet, 1, "c")});
  const TextParagraph& deep = text.paragraphs()[1];
  ASSERT_EQ(deep.parents.size(), 2u);
  EXPECT_EQ(deep.parents[0].kind, K::numbered);
  EXPECT_EQ(deep.parents[0].identity, 1u);  // inherited from the level-0 item
  EXPECT_EQ(deep.parents[1].kind, K::numbered);
  EXPECT_EQ(deep.parents[1].start, 1u);
  EXPECT_EQ(deep.parents[1].identity, 2u);  // a fresh entry at depth 1
  // The item's own list comes after both parents in the numbering: 1 for the outer list, 2 for the
  // filled-in entry and 3 here.
  EXPECT_EQ(deep.listIdentity, 3u);
  // The bullet inherits depth 0 from the path before it.
  const TextParagraph& bullet = text.paragraphs()[2];
  ASSERT_EQ(bullet.parents.size(), 1u);
  EXPECT_EQ(bullet.parents[0].identity, 1u);

  // A bullet at level 1 with no list before it gets a bullet parent.
  const RichText lone = richText({listItem(K::bullet, 1, "x")});
  ASSERT_EQ(lone.paragraphs()[0].parents.size(), 1u);
  // With no earlier path to copy, the filled-in parent takes the kind of the item itself.
  EXPECT_EQ(lone.paragraphs()[0].parents[0].kind, K::bullet);

  // Canonical output validates to itself.
  EXPECT_TRUE(sameRichText(RichText::validate(text.paragraphs()), text));
}

TEST(RichTextEquality, EveryFieldCounts) {
  const RichText base = richText({paragraph("abc")});
  EXPECT_TRUE(sameRichText(base, richText({paragraph("abc")})));
  // Each change touches a different field and leaves the paragraph valid, since the result is also
  // passed through validation below. The last one has to set the kind as well, because a tick is
  // refused outside checklists.
  const std::function<void(TextParagraph&)> mutations[] = {
      [](TextParagraph& p) { p.alignment = TextAlignment::center; },
      [](TextParagraph& p) { p.direction = TextDirection::rightToLeft; },
      [](TextParagraph& p) { p.spaceAfter = 1; },
      [](TextParagraph& p) { p.lineHeightMultiple = 2; },
      [](TextParagraph& p) { p.runs[0].text = "abd"; },
      [](TextParagraph& p) { p.runs[0].style.fontFace = "Bold"; },
      [](TextParagraph& p) { p.runs[0].style.color[2] = 0.5; },
      [](TextParagraph& p) { p.runs[0].style.strikethrough = true; },
      [](TextParagraph& p) { p.runs[0].style.link = "https://x"; },
      [](TextParagraph& p) {
        p.listKind = ListKind::checklist;
        p.checked = true;
      },
  };
  for (const auto& mutate : mutations) {
    // Starts from a validated paragraph, so only the change can make the two differ.
    TextParagraph p = base.paragraphs()[0];
    mutate(p);
    EXPECT_FALSE(sameParagraph(p, base.paragraphs()[0]));
    EXPECT_FALSE(sameRichText(richText({p}), base));
  }
  TextParagraph nan = paragraph("x");
  nan.lineSpacing = std::nan("");
  // NaN is not equal to itself, and numbers are compared by value, so even a paragraph compared
  // with itself is unequal. Validation refuses NaN, so this cannot arise in a finished text.
  EXPECT_FALSE(sameParagraph(nan, nan));
}

TEST(RichTextCosts, BudgetAndHistory) {
  // 128 + 2 * (128 + 3 + 9) + 64 * (0 + 6 * 1)
  EXPECT_EQ(richTextBudgetBytes(richText({paragraph("abc")})), 792u);
  // Two paragraphs, the second nested with one parent: + 128*2 more, +64 for the parent.
  const RichText nested =
      richText({listItem(ListKind::bullet, 0, "a"), listItem(ListKind::bullet, 1, "b")});
  // The text is 3 bytes with its break and the metadata 18 for two runs. The first paragraph adds
  // 64 * 6 for its run, the second 64 * (1 + 6) for its parent and its run, 1514 in all.
  EXPECT_EQ(richTextBudgetBytes(nested), 128 + 2 * (256 + 3 + 18) + 64 * 6 + 64 * (1 + 6));

  // The history cost counts reserved capacity: equal texts may cost differently.
  std::vector<TextParagraph> roomy;
  // Reserving room for ten and moving the vector in gives a text equal to the other one but with
  // spare capacity behind it.
  roomy.reserve(10);
  roomy.push_back(paragraph("abc"));
  const RichText a = richText(std::move(roomy));
  const RichText b = richText({paragraph("abc")});
  EXPECT_TRUE(sameRichText(a, b));
  // Spare room is charged at 128 bytes per paragraph. The capacities are read from both texts
  // instead of being taken as 10 and 1, because the library may reserve more than asked.
  EXPECT_EQ(richTextHistoryBytes(a), richTextHistoryBytes(b) + 128 * (a.paragraphs().capacity() -
                                                                      b.paragraphs().capacity()));
  // Only a lower bound of 360 bytes is tested, since strings and vectors may hold more capacity
  // than their contents need.
  EXPECT_GE(richTextHistoryBytes(b), 40u + 128 + 176 + 4 + 3 + 9);
}

}  // namespace
}  // namespace quillary::text
