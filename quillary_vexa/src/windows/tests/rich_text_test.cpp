// The app's reading of rich-text archives: fields, limits and messages, over archives laid out
// byte by byte and archives written by the engine.

#include "text_test_support.h"

#include "windows/rich_text.h"

#include <functional>

namespace quillary_vexa::testing_support {
namespace {

// Feeds archives to WindowsRichText::decode and compares either the decoded fields or the exact
// failure text. Most faulty archives start from a valid default run or paragraph in which a small
// change is made, so the message can be traced to that change. Other tests cut valid archives at
// each length, count runs across paragraphs, and read back what the engine itself writes in both
// format versions.
std::string decodeOutcome(const QByteArray& bytes) {
  return outcome([&] { WindowsRichText::decode(bytes); });
}

// Replaces the paragraph's default runs, so the archive holds exactly the run given.
ArchiveParagraph withRun(ArchiveRun run) {
  ArchiveParagraph paragraph;
  paragraph.runs = {std::move(run)};
  return paragraph;
}

// The archive is a function, so its bytes are built only when the row is checked. The expected
// text is compared whole, which also fixes which check fires first when an archive has several
// faults.
struct Row {
  const char* name;
  std::function<QByteArray()> archive;
  const char* expected;  // "ok" or "FormatException: ..."
};

// Starts from a run that decodes and lets the row alter it, so the outcome depends on the altered
// field alone.
QByteArray runWith(std::function<void(ArchiveRun&)> change) {
  ArchiveRun run;
  change(run);
  return ArchiveWriter::write({withRun(run)});
}

// The same for paragraph fields: the default paragraph already has a run, and only what the row
// changes can fail.
QByteArray paragraphWith(std::function<void(ArchiveParagraph&)> change) {
  ArchiveParagraph paragraph;
  change(paragraph);
  return ArchiveWriter::write({paragraph});
}

// Stops after the three header integers. A bad version or count must therefore be refused as it is
// read; a reader that went on to the paragraphs would report a truncated archive instead.
QByteArray headerWith(uint32_t version, uint32_t paragraphs) {
  ArchiveWriter w;
  w.u32(0x54525853), w.u32(version), w.u32(paragraphs);
  return w.bytes;
}

TEST(RichTextTest, ArchiveFaultsAndLimits) {
  const std::string half(524287, 'a');  // two of them and one line feed: 1,048,575
  // Order matters in the first rows: 8,388,609 zero bytes also have a wrong magic, but the size is
  // reported. Text may hold a tab and a line separator, while a family name may hold neither.
  const std::vector<Row> rows = {
      {"too large before the magic", [] { return QByteArray(8388609, '\0'); },
       "FormatException: Desktop rich text archive exceeds limit"},
      {"wrong magic", [] { ArchiveWriter w; w.u32(0x54525854); w.u32(1); return w.bytes; },
       "FormatException: Unknown desktop rich text archive"},
      {"version 3", [] { return headerWith(3, 1); }, "FormatException: Invalid desktop rich text integer"},
      {"no paragraph", [] { return headerWith(2, 0); }, "FormatException: Invalid desktop rich text integer"},
      {"2049 paragraphs", [] { return headerWith(2, 2049); }, "FormatException: Invalid desktop rich text integer"},
      {"content at the limit", [&] {
         // The line feed between paragraphs counts as content: 524,287 + 524,288 + 1 is 1,048,576
         // bytes, exactly the limit.
         ArchiveParagraph a = withRun({}), b = withRun({});
         a.runs[0].text = half, b.runs[0].text = half + "b";
         return ArchiveWriter::write({a, b});
       }, "ok"},
      {"content over the limit", [&] {
         // One byte more in the first paragraph gives 524,288 + 524,288 + 1, or 1,048,577, which
         // is the smallest size refused.
         ArchiveParagraph a = withRun({}), b = withRun({});
         a.runs[0].text = half + "a", b.runs[0].text = half + "b";
         return ArchiveWriter::write({a, b});
       }, "FormatException: Desktop text content exceeds limit"},
      {"tab and line separator in text", [] { return runWith([](ArchiveRun& r) { r.text = "a\tb\xE2\x80\xA8" "c"; }); }, "ok"},
      {"line feed in text", [] { return runWith([](ArchiveRun& r) { r.text = "a\nb"; }); },
       "FormatException: Unsupported desktop text control"},
      {"paragraph separator in text", [] { return runWith([](ArchiveRun& r) { r.text = "a\xE2\x80\xA9"; }); },
       "FormatException: Unsupported desktop text control"},
      {"C1 control in text", [] { return runWith([](ArchiveRun& r) { r.text = "a\xC2\x85"; }); },
       "FormatException: Unsupported desktop text control"},
      {"line separator in family", [] { return runWith([](ArchiveRun& r) { r.family = "A\xE2\x80\xA8"; }); },
       "FormatException: Unsupported desktop text control"},
      {"tab in family", [] { return runWith([](ArchiveRun& r) { r.family = "A\tB"; }); },
       "FormatException: Unsupported desktop text control"},
      {"malformed UTF-8", [] { return runWith([](ArchiveRun& r) { r.text = "a\xC0\xAF"; }); },
       "FormatException: Invalid desktop rich text string"},
      {"encoded surrogate", [] { return runWith([](ArchiveRun& r) { r.text = "\xED\xA0\x80"; }); },
       "FormatException: Invalid desktop rich text string"},
      {"family of spaces", [] { return runWith([](ArchiveRun& r) { r.family = "   "; }); },
       "FormatException: Empty desktop font family"},
      {"family of 257 bytes", [] { return runWith([](ArchiveRun& r) { r.family = std::string(257, 'f'); }); },
       "FormatException: Invalid desktop rich text integer"},
      {"https with one character", [] { return runWith([](ArchiveRun& r) { r.link = "https://x"; }); }, "ok"},
      {"https with nothing after the slashes", [] { return runWith([](ArchiveRun& r) { r.link = "https://"; }); },
       "FormatException: Invalid desktop text link"},
      {"https without slashes", [] { return runWith([](ArchiveRun& r) { r.link = "https:example"; }); },
       "FormatException: Invalid desktop text link"},
      {"mailto with one character", [] { return runWith([](ArchiveRun& r) { r.link = "mailto:a"; }); }, "ok"},
      {"mailto with nothing", [] { return runWith([](ArchiveRun& r) { r.link = "mailto:"; }); },
       "FormatException: Invalid desktop text link"},
      {"ftp", [] { return runWith([](ArchiveRun& r) { r.link = "ftp://host"; }); },
       "FormatException: Invalid desktop text link"},
      {"link with a space", [] { return runWith([](ArchiveRun& r) { r.link = "https://a b"; }); },
       "FormatException: Invalid desktop text link"},
      {"upper-case scheme", [] { return runWith([](ArchiveRun& r) { r.link = "HTTP://a"; }); }, "ok"},
      {"size below 1", [] { return runWith([](ArchiveRun& r) { r.size = 0.5; }); },
       "FormatException: Invalid desktop rich text number"},
      {"colour not finite", [] { return runWith([](ArchiveRun& r) { r.color[1] = std::nan(""); }); },
       "FormatException: Invalid desktop rich text number"},
      {"flag 2", [] { return runWith([](ArchiveRun& r) { r.flags[2] = 2; }); },
       "FormatException: Invalid desktop rich text integer"},
      {"empty run beside another", [] {
         ArchiveParagraph p;
         // Two runs are needed here, because an empty run is refused for standing beside another
         // one.
         p.runs = {ArchiveRun{}, ArchiveRun{}};
         p.runs[1].text = "";
         return ArchiveWriter::write({p});
       }, "FormatException: Empty desktop run in nonempty paragraph"},
      {"bullet starting at 2", [] { return paragraphWith([](ArchiveParagraph& p) { p.list = {1, 2, 0, 0}; }); },
       "FormatException: Invalid desktop text list"},
      {"numbered starting at 2", [] { return paragraphWith([](ArchiveParagraph& p) { p.list = {2, 2, 7, 0}; }); }, "ok"},
      {"checked bullet", [] { return paragraphWith([](ArchiveParagraph& p) { p.list = {1, 1, 0, 1}; }); },
       "FormatException: Invalid desktop text list"},
      {"no list at level 1", [] { return paragraphWith([](ArchiveParagraph& p) { p.level = 1; }); },
       "FormatException: Invalid desktop list depth"},
      {"nested count other than the level", [] {
         // Level 2 needs two nested records, one for each outer level, and only one is given.
         return paragraphWith([](ArchiveParagraph& p) { p.list = {1}; p.level = 2; p.nested = {{1}}; });
       }, "FormatException: Invalid desktop list depth"},
      {"nested record of kind none", [] {
         // The count matches the level here, so the failure comes from the record itself: an outer
         // level must have a real list kind, and 0 means none.
         return paragraphWith([](ArchiveParagraph& p) { p.list = {1}; p.level = 1; p.nested = {{0}}; });
       }, "FormatException: Invalid desktop rich text integer"},
      {"start indent over 2048", [] { return paragraphWith([](ArchiveParagraph& p) { p.spacing[0] = 2049; }); },
       "FormatException: Invalid desktop rich text number"},
      {"line height multiple 5", [] { return paragraphWith([](ArchiveParagraph& p) { p.multiple = 5; }); },
       "FormatException: Invalid desktop rich text number"},
      {"one trailing byte", [] { return ArchiveWriter::write({ArchiveParagraph{}}) + QByteArray(1, '\0'); },
       "FormatException: Trailing desktop rich text archive"},
  };
  for (const Row& row : rows) {
    // Streams the row's name, since several rows expect the same message and the text alone would
    // not tell which one failed.
    EXPECT_EQ(decodeOutcome(row.archive()), row.expected) << row.name;
  }
}

// The limit is on the whole archive and not on one paragraph: 2 x 8192 = 16,384 runs pass, and the
// single run of a third paragraph makes 16,385. The excess is reported as an invalid integer and
// not as too much content.
TEST(RichTextTest, RunBudgetCountsAcrossParagraphs) {
  ArchiveParagraph many;
  many.runs.assign(8192, ArchiveRun{});
  EXPECT_EQ(decodeOutcome(ArchiveWriter::write({many, many})), "ok");
  ArchiveParagraph one;
  EXPECT_EQ(decodeOutcome(ArchiveWriter::write({many, many, one})),
            "FormatException: Invalid desktop rich text integer");
}

TEST(RichTextTest, EveryPrefixOfEitherVersionIsTruncated) {
  // Fills the optional parts, a nested list record, a link and a line height multiple, so that the
  // cuts also fall inside those fields.
  ArchiveParagraph list;
  list.list = {1};
  list.level = 1;
  list.nested = {{2, 3, 9, 0}};
  list.runs[0].link = "https://a";
  list.multiple = 1.5;
  for (uint32_t version : {1u, 2u}) {
    // The second paragraph adds cuts after one complete paragraph, where the header's count still
    // promises another.
    const QByteArray whole = ArchiveWriter::write({list, ArchiveParagraph{}}, version);
    // The whole archive has to decode first; otherwise the failures below would not prove that the
    // cut caused them.
    ASSERT_EQ(decodeOutcome(whole), "ok") << version;
    // Starts at size 0, so empty input is reported as truncated too, and stops one byte short of
    // the whole.
    for (qsizetype size = 0; size < whole.size(); ++size) {
      const QByteArray prefix(whole.constData(), size);  // a buffer of exactly that size
      ASSERT_EQ(decodeOutcome(prefix), "FormatException: Truncated desktop rich text archive")
          << "version " << version << ", " << size << " bytes";
    }
  }
}

// The same paragraph is written in both versions. Version 1 has no place for the multiple, so the
// 3 is lost and the reader supplies 1; version 2 carries it through. Without that default, older
// archives would get a wrong line height.
TEST(RichTextTest, VersionOneParagraphsHaveMultipleOne) {
  ArchiveParagraph paragraph;
  paragraph.multiple = 3;  // not written in version 1
  const WindowsRichText text = WindowsRichText::decode(ArchiveWriter::write({paragraph}, 1));
  EXPECT_EQ(text.paragraphs().at(0).lineHeightMultiple, 1);
  const WindowsRichText two = WindowsRichText::decode(ArchiveWriter::write({paragraph}, 2));
  EXPECT_EQ(two.paragraphs().at(0).lineHeightMultiple, 3);
}

TEST(RichTextTest, EngineArchivesReadBackField_by_field) {
  using namespace quillary::text;
  // The emoji takes four bytes in UTF-8 and two units in a QString, so a mix-up of lengths would
  // show in the plain text.
  TextParagraph heading = engineParagraph("Title \xF0\x9F\x98\x80", 24);
  heading.alignment = TextAlignment::center;
  heading.direction = TextDirection::rightToLeft;
  heading.spaceBefore = 4;
  heading.spaceAfter = 6;
  heading.runs[0].style.bold = true;
  heading.runs[0].style.color = {0.25, 0.5, 0.75, 1};
  TextParagraph item = engineParagraph("first");
  item.listKind = ListKind::checklist;
  item.checked = true;
  item.listLevel = 1;
  // One parent for list level 1, in keeping with the rule that the nested records match the level.
  item.parents = {ListEntry{ListKind::bullet, 1, 0, false}};
  item.leadingIndent = 10;
  item.firstLineIndent = 12;
  item.lineSpacing = 2;
  // Differs from the first run in family, face, size and three of the four style flags, so values
  // read in the wrong order or from the wrong run do not pass.
  TextRun second;
  second.text = " and\tmore";
  second.style.fontFamily = "DejaVu Serif";
  second.style.fontFace = "Italic";
  second.style.italic = true;
  second.style.underline = true;
  second.style.strikethrough = true;
  second.style.link = "https://example.org";
  second.style.fontSize = 9.5;
  item.runs.push_back(second);

  // Both passes expect the same fields apart from the multiple, so the reader must hide the
  // version from its callers.
  for (double multiple : {1.0, 1.25}) {  // the engine writes version 1, then version 2
    item.lineHeightMultiple = multiple;
    const WindowsRichText text = WindowsRichText::decode(toBytes(engineArchive({heading, item})));
    ASSERT_EQ(text.paragraphs().size(), 2u);
    // Paragraphs are joined by one line feed, runs by nothing, and the tab inside a run is kept.
    EXPECT_EQ(text.plainText(), QString::fromUtf8("Title \xF0\x9F\x98\x80\nfirst and\tmore"));
    const WindowsTextParagraph& h = text.paragraphs()[0];
    // The decoded paragraph keeps the archive's numbers and not the engine's enums: center reads
    // as 2, and so does right-to-left in its own field.
    EXPECT_EQ(h.alignment, 2);
    EXPECT_EQ(h.direction, 2);
    EXPECT_EQ(h.spaceBefore, 4);
    EXPECT_EQ(h.spaceAfter, 6);
    EXPECT_EQ(h.runs.at(0).size, 24);
    EXPECT_TRUE(h.runs[0].bold);
    EXPECT_EQ(h.runs[0].color, (std::array<double, 4>{0.25, 0.5, 0.75, 1}));
    const WindowsTextParagraph& i = text.paragraphs()[1];
    // Checklist is kind 3, after 1 for bullets and 2 for numbers, and is the kind shown here with
    // a checked mark.
    EXPECT_EQ(i.list.kind, 3);
    EXPECT_TRUE(i.list.checked);
    EXPECT_EQ(i.level, 1);
    EXPECT_EQ(i.startIndent, 10);
    EXPECT_EQ(i.firstLineIndent, 12);
    EXPECT_EQ(i.lineSpacing, 2);
    EXPECT_EQ(i.lineHeightMultiple, multiple);
    ASSERT_EQ(i.runs.size(), 2u);
    const WindowsTextRun& r = i.runs[1];
    EXPECT_EQ(r.text, QStringLiteral(" and\tmore"));
    EXPECT_EQ(r.fontFamily, QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(r.face, QStringLiteral("Italic"));
    EXPECT_EQ(r.size, 9.5);
    EXPECT_TRUE(r.italic && r.underline && r.strikethrough);
    // Bold is the one style flag left unset in this run, so a shift among the flags would be
    // caught here.
    EXPECT_FALSE(r.bold);
  }
}

}  // namespace
}  // namespace quillary_vexa::testing_support
