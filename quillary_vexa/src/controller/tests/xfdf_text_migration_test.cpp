// Free text and notes of older XFDF: the text style read from the default appearance, the
// default style and the attributes, rich text read into spans, and the records a free text
// or a note becomes.

#include "controller/xfdf_expanded_migration.h"
#include "xfdf_test_documents.h"
#include "xfdf/xfdf_vector_appearance.h"

#include <gtest/gtest.h>

#include <set>

namespace quillary_vexa {
namespace {

using namespace testing_support;
using V = vexa::EncodableValue;

// The components are doubles, as in the payload; values compare equal only when their types match
// too.
V rgb(double r, double g, double b) { return V(vexa::EncodableList{r, g, b}); }

// An absent key yields an empty value, so a comparison fails instead of throwing. Absent and empty
// look alike here, which is why tests of mere presence call payloadEntry.
V entry(const QuillaryLegacyMap& map, const char* key) { return payloadEntry(map, key).value_or(V()); }
V entry(const vexa::EncodableMap& map, const char* key) {
  const auto it = map.find(V(key));
  return it == map.end() ? V() : it->second;
}

// A free text drawn as a text box (no colour, no border) unless its attributes say otherwise.
QString freeText(const QString& attributes, const QString& children = QString(),
                 const QString& contents = QStringLiteral("Hello")) {
  // A null contents string leaves the contents element out altogether, while an empty but non-null
  // one would still write an empty element.
  return QStringLiteral("<freetext page=\"0\" rect=\"10,10,210,110\" ") + attributes + QStringLiteral(">") +
         children + (contents.isNull() ? QString() : QStringLiteral("<contents>") + contents + QStringLiteral("</contents>")) +
         QStringLiteral("</freetext>");
}

QString appearance(const QString& operators) {
  return QStringLiteral("<defaultappearance>") + operators + QStringLiteral("</defaultappearance>");
}
QString style(const QString& css) { return QStringLiteral("<defaultstyle>") + css + QStringLiteral("</defaultstyle>"); }
// The body start tag is left open: the caller's text supplies any attributes and the closing
// bracket, as in "><p>a</p>" or " dir=\"rtl\"><p>a</p>".
QString rich(const QString& body) {
  return QStringLiteral("<contents-richtext><body xmlns=\"http://www.w3.org/1999/xhtml\"") + body +
         QStringLiteral("</body></contents-richtext>");
}

// Takes the last record, since a free text with background and border puts its text after them.
// There must be a record and it must carry a text payload. The reference points into the
// migration, so the migration has to outlive it.
const QuillaryLegacyMap& payloadOf(const QuillaryXfdfInkMigration& migration) {
  return *migration.strokes().back().textPayload();
}

TEST(XfdfTextMigration, TextStyleFromAttributesDefaultAppearanceAndStyle) {
  struct Row {
    const char* name;
    QString annotation;
    // An empty family marks a row that must be refused; the fields after it are then not read.
    // Their defaults are the look of a free text that sets no style at all: 12 point, black,
    // upright and with alignment 0.
    std::optional<QString> family;  // none: refused
    double size = 12;
    bool bold = false, italic = false;
    int64_t alignment = 0;
    V colour = rgb(0, 0, 0);
    bool underline = false, strike = false;
  };
  // Alignment 2 stands for centred text and 3 for right-aligned text. Where sources compete, the
  // attribute wins: TextColor #00FF00 replaces the grey of "0.5 g", and a right justification
  // replaces a centred style. Property names match in either case, a size may lack its unit, and
  // weight 700 reads as bold while 900 is refused. A style that cannot be read in full refuses the
  // annotation instead of falling back to the defaults.
  const std::vector<Row> rows = {
      {"the defaults", freeText(QString()), "Helvetica"},
      {"size and colour from attributes", freeText("FontSize=\"20\" TextColor=\"#FF0000\""), "Helvetica", 20, false,
       false, 0, rgb(1, 0, 0)},
      {"a font and colour from the default appearance", freeText(QString(), appearance("/Arial 14 Tf 0 0 1 rg")),
       "Arial", 14, false, false, 0, rgb(0, 0, 1)},
      {"the text colour attribute after the appearance",
       freeText("TextColor=\"#00FF00\"", appearance("/Arial 14 Tf 0.5 g")), "Arial", 14, false, false, 0,
       rgb(0, 1, 0)},
      {"an operand left over", freeText(QString(), appearance("/Arial 14 Tf 0 0 1 rg 1")), std::nullopt},
      {"five operands", freeText(QString(), appearance("1 2 3 4 /Arial 14 Tf")), std::nullopt},
      {"an unknown operator", freeText(QString(), appearance("/Arial 14 Tf BT")), std::nullopt},
      {"a size of 0 in the appearance", freeText(QString(), appearance("/Arial 0 Tf")), std::nullopt},
      {"a font with bold, italic, size and quoted family",
       freeText(QString(), style("font: bold italic 16pt \"Times New\"")), "Times New", 16, true, true},
      {"a font with the family first", freeText(QString(), style("font: 'Gill' 9.5pt")), "Gill", 9.5},
      {"a font with no family", freeText(QString(), style("font: bold 16pt")), std::nullopt},
      {"a font size of 600", freeText(QString(), style("font-size: 600pt")), std::nullopt},
      {"a property outside the table", freeText(QString(), style("letter-spacing: 2px")), std::nullopt},
      {"a declaration without a name", freeText(QString(), style(":bold")), std::nullopt},
      {"weight, style, family and colour declarations",
       freeText(QString(), style("FONT-WEIGHT: 700; font-style: oblique; font-family: \"Serif\" ; color: #0000ff; "
                                 "font-size: 10")),
       "Serif", 10, true, true, 0, rgb(0, 0, 1)},
      {"a weight outside the list", freeText(QString(), style("font-weight: 900")), std::nullopt},
      {"both decorations", freeText(QString(), style("text-decoration: underline line-through")), "Helvetica", 12,
       false, false, 0, rgb(0, 0, 0), true, true},
      {"decorations cleared by a later none",
       freeText(QString(), style("text-decoration: underline line-through; text-decoration: none")), "Helvetica"},
      {"justification over a centred style", freeText("justification=\"right\"", style("text-align: center")),
       "Helvetica", 12, false, false, 3},
      {"a centred style", freeText(QString(), style("text-align:center")), "Helvetica", 12, false, false, 2},
      {"a justification outside the list", freeText("justification=\"justify\""), std::nullopt},
      {"an empty family", freeText(QString(), style("font-family: ''")), std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (!row.family) {
      EXPECT_EQ(expandedRefusal(row.annotation), QStringLiteral("unsupported_legacy_annotation"));
      continue;
    }
    const QuillaryXfdfInkMigration migration = expandedOf(row.annotation);
    // The lenient run leaves a refused annotation out and reports a partial result. Stopping here
    // keeps payloadOf from taking the last record of an empty list.
    ASSERT_FALSE(migration.partial());
    const QuillaryLegacyMap& payload = payloadOf(migration);
    EXPECT_EQ(entry(payload, "text"), V("Hello"));
    EXPECT_EQ(entry(payload, "fontFamily"), V(row.family->toStdString()));
    // The size must be stored as a double even when it is whole; an integer 12 would not equal
    // 12.0. The alignment below must likewise be a 64-bit integer.
    EXPECT_EQ(entry(payload, "fontSize"), V(row.size));
    EXPECT_EQ(entry(payload, "bold"), V(row.bold));
    EXPECT_EQ(entry(payload, "italic"), V(row.italic));
    EXPECT_EQ(entry(payload, "alignment"), V(row.alignment));
    EXPECT_EQ(entry(payload, "color"), row.colour);
    // Unlike bold and italic, the decorations have no entry at all when they are off, so presence
    // is what gets compared.
    EXPECT_EQ(payloadEntry(payload, "underline").has_value(), row.underline);
    EXPECT_EQ(payloadEntry(payload, "strike").has_value(), row.strike);
  }
}

// The texts of the spans of a rich free text, and the payload.
struct Spans {
  // Runs in step with maps: texts[i] is the text entry of maps[i].
  std::vector<std::string> texts;
  std::vector<vexa::EncodableMap> maps;
  // A copy, because spansOf is called on temporary migrations that are gone by the time the test
  // reads the payload.
  QuillaryLegacyMap payload;
};

Spans spansOf(const QuillaryXfdfInkMigration& migration) {
  Spans out;
  out.payload = payloadOf(migration);
  // entry returns by value, so the list is held in a local while the loop walks it. A payload
  // without spans makes std::get throw, which fails the test.
  const V spans = entry(out.payload, "spans");
  for (const V& span : std::get<vexa::EncodableList>(spans)) {
    out.maps.push_back(std::get<vexa::EncodableMap>(span));
    out.texts.push_back(std::get<std::string>(entry(out.maps.back(), "text")));
  }
  return out;
}

TEST(XfdfTextMigration, RichTextBecomesStyledSpans) {
  // Paragraphs are joined by a line feed styled as the first one's last span.
  const Spans paragraphs = spansOf(expandedOf(freeText(
      QString(), rich(QStringLiteral("><p><span style=\"font-weight:bold\">One</span></p><p>Two</p>")), QString())));
  // The paragraph break is a span of its own, not a character added to "One" or "Two". It is bold
  // because "One" is, while "Two" starts again from the plain style.
  EXPECT_EQ(paragraphs.texts, (std::vector<std::string>{"One", "\n", "Two"}));
  EXPECT_EQ(entry(paragraphs.maps[1], "bold"), V(true));
  EXPECT_EQ(entry(paragraphs.maps[2], "bold"), V(false));
  EXPECT_EQ(entry(paragraphs.payload, "text"), V("One\nTwo"));
  // No direction was given anywhere, so the payload must not state one.
  EXPECT_FALSE(payloadEntry(paragraphs.payload, "direction"));

  // A line break inside a bold element is a bold line feed; spans carry no vertical alignment
  // of their own, the whole payload does.
  const Spans broken = spansOf(expandedOf(freeText(
      QString(), style("text-vertical-align: middle") + rich(QStringLiteral("><p>a<b><br/></b><i>c</i></p>")), "a\nc")));
  // The contents passed along are "a\nc", so the br element has to read as exactly one line feed
  // for the two texts to agree.
  EXPECT_EQ(broken.texts, (std::vector<std::string>{"a", "\n", "c"}));
  EXPECT_EQ(entry(broken.maps[1], "bold"), V(true));
  EXPECT_EQ(entry(broken.maps[2], "italic"), V(true));
  EXPECT_EQ(entry(broken.payload, "verticalAlignment"), V("middle"));
  for (const vexa::EncodableMap& span : broken.maps) EXPECT_EQ(entry(span, "verticalAlignment"), V());

  // The justification overrides a centred style for the text and every span.
  const Spans justified = spansOf(expandedOf(freeText(
      "justification=\"right\"", style("text-align:center") + rich(QStringLiteral("><p>a<u>b</u></p>")), "ab")));
  EXPECT_EQ(entry(justified.payload, "alignment"), V(int64_t{3}));
  ASSERT_EQ(justified.maps.size(), 2u);
  // Both spans count, the plain "a" and the underlined "b": neither may keep the centred alignment
  // it inherits from the default style.
  for (const vexa::EncodableMap& span : justified.maps) EXPECT_EQ(entry(span, "alignment"), V(int64_t{3}));
  EXPECT_EQ(entry(justified.maps[1], "underline"), V(true));

  // A direction set by the body, repeated by a span.
  const Spans rtl = spansOf(
      expandedOf(freeText(QString(), rich(QStringLiteral(" dir=\"rtl\"><p><span dir=\"rtl\">x</span></p>")), "x")));
  // The span repeats the direction of the body, which is accepted; the refusal table below has the
  // span that contradicts it.
  EXPECT_EQ(entry(rtl.payload, "direction"), V("rtl"));
}

TEST(XfdfTextMigration, RichTextRefusals) {
  struct Row {
    const char* name;
    QString body;
    // Empty stands for no contents element, so the rich text has nothing to agree with.
    QString contents;
    bool refused;
  };
  QString spans2048, text64k;
  // Neighbouring spans of the same style still count one by one: 2048 pass and one more is
  // refused.
  for (int i = 0; i < 2048; ++i) spans2048 += QStringLiteral("<span>a</span>");
  // 1024 times 64 ASCII characters are 65536 bytes, exactly the limit; the row with an extra "y"
  // goes one over.
  for (int i = 0; i < 1024; ++i) text64k += QString(64, u'x');
  // Limits come in pairs, the last value accepted and the first refused. Alignment may change from
  // paragraph to paragraph but not within one, whereas vertical alignment has to be the same for
  // the whole text, so a span with "bottom" beside one without any is refused. Contents are
  // trimmed before they are compared, and text of white space alone counts as no text.
  const std::vector<Row> rows = {
      {"2048 spans", "><p>" + spans2048 + "</p>", "", false},
      {"2049 spans", "><p>" + spans2048 + "<span>a</span></p>", "", true},
      {"65536 bytes of text", "><p>" + text64k + "</p>", "", false},
      {"65537 bytes of text", "><p>" + text64k + "y</p>", "", true},
      {"alignments differ in one paragraph",
       "><p><span style=\"text-align:left\">a</span><span style=\"text-align:right\">b</span></p>", "", true},
      {"alignments differ across a line feed",
       "><p style=\"text-align:left\">a</p><p style=\"text-align:right\">b</p>", "", false},
      {"a body rtl with a span ltr", " dir=\"rtl\"><p><span dir=\"ltr\">a</span></p>", "", true},
      {"a span direction before any body", "><p><span dir=\"ltr\">a</span></p>", "", true},
      {"white space only", "><p>  </p>", "", true},
      {"text differing from the contents", "><p>one</p>", "two", true},
      {"text equal to the trimmed contents", "><p>one</p>", "  one ", false},
      {"an element outside the list", "><p><font>a</font></p>", "", true},
      {"a comment", "><p>a<!-- note --></p>", "", true},
      {"an attribute other than style and dir", "><p class=\"x\">a</p>", "", true},
      {"vertical alignments that differ",
       "><p><span style=\"text-vertical-align:bottom\">a</span><span>b</span></p>", "", true},
      {"a foreign namespace", "><p xmlns=\"urn:other\">a</p>", "", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // An empty contents field becomes a null string here, since freeText would write an element
    // for an empty one.
    const QString annotation = freeText(QString(), rich(row.body), row.contents.isEmpty() ? QString() : row.contents);
    EXPECT_EQ(expandedRefusal(annotation).has_value(), row.refused);
  }
}

TEST(XfdfTextMigration, FreeTextAsFullAppearanceOrAsBoxWithBackgroundAndBorder) {
  // Colour at opacity 0.5: one text appearance with the look in its own payload.
  const QuillaryXfdfInkMigration translucent = expandedOf(
      freeText("color=\"#FF0000\" opacity=\"0.5\" width=\"2\" fringe=\"1,2,3,4\"", appearance("/Arial 9 Tf 0 0 1 RG")));
  // A single record carries everything, because background, border and text share one opacity.
  ASSERT_EQ(recordKinds(translucent), (std::vector<QString>{"textAppearance"}));
  const QuillaryLegacyMap look = *translucent.strokes()[0].textAppearance();
  EXPECT_EQ(entry(look, "background"), rgb(1, 0, 0));
  // The border takes the stroking colour set by RG in the default appearance, not the colour
  // attribute, which fills the background.
  EXPECT_EQ(entry(look, "border"), rgb(0, 0, 1));
  EXPECT_EQ(entry(look, "borderWidth"), V(2.0));
  // The fringe values keep their order: left, bottom, right, top.
  EXPECT_EQ(entry(look, "padding"), V(vexa::EncodableList{1.0, 2.0, 3.0, 4.0}));

  // Opaque: background, border in the border tint, and the text in the box inside the fringe.
  const QuillaryXfdfInkMigration opaque =
      expandedOf(freeText("color=\"#FF0000\" width=\"1\" fringe=\"1,2,3,4\"", appearance("0.5 G")));
  // The records run from back to front, the background first and the text last. payloadOf relies
  // on this order.
  ASSERT_EQ(recordKinds(opaque), (std::vector<QString>{"image", "rectangle", "richText"}));
  EXPECT_EQ(*opaque.strokes()[0].imageBytes(), legacySolidPng({1, 0, 0}));
  // The single grey value of "0.5 G" fills all three components.
  EXPECT_EQ(opaque.strokes()[1].color(), (LegacyColor{0.5, 0.5, 0.5}));
  // The rect 10,10,210,110 shrinks by the fringe 1,2,3,4: left 10 + 1 = 11, bottom 10 + 2 = 12,
  // right 210 - 3 = 207 and top 110 - 4 = 106. Point 0 is the top left corner of that box and
  // point 2 the bottom right.
  const std::vector<LegacyPoint>& box = opaque.strokes()[2].points();
  ASSERT_EQ(box.size(), 4u);
  EXPECT_EQ(box[0].x, 11);
  EXPECT_EQ(box[0].y, 106);
  EXPECT_EQ(box[2].x, 207);
  EXPECT_EQ(box[2].y, 12);
  // Three records come from one annotation, and a set drops duplicates, so its size shows whether
  // each has an id of its own.
  std::set<QByteArray> ids;
  for (const QuillaryLegacyInk& record : opaque.strokes()) ids.insert(record.id());
  EXPECT_EQ(ids.size(), 3u);

  // Rotated with a border: refused; with an underline it needs the full appearance instead,
  // placed from the rect's corner for a quarter turn.
  EXPECT_TRUE(expandedRefusal(freeText("rotation=\"90\" width=\"1\"")));
  const QuillaryXfdfInkMigration underlined =
      expandedOf(freeText("rotation=\"90\" width=\"1\"", style("text-decoration: underline")));
  ASSERT_EQ(recordKinds(underlined), (std::vector<QString>{"textAppearance"}));
  // The first corner of the turned text lies at the top right of the rect, (210, 110), as it does
  // for a stamp turned by 90 degrees.
  EXPECT_EQ(underlined.strokes()[0].points()[0].x, 210);
  EXPECT_EQ(underlined.strokes()[0].points()[0].y, 110);

  // Blank text, a fringe as wide as the rect, or a negative fringe refuse.
  EXPECT_TRUE(expandedRefusal(freeText(QString(), QString(), QStringLiteral("  "))));
  // 100 on the left and 100 on the right use up the whole width of 200, so no box is left for the
  // text.
  EXPECT_TRUE(expandedRefusal(freeText("fringe=\"100,0,100,0\"")));
  EXPECT_TRUE(expandedRefusal(freeText("fringe=\"-1,0,0,0\"")));
}

TEST(XfdfTextMigration, NotesBecomeCommentsAndContentsCommentsUseThePlainLook) {
  const QuillaryXfdfInkMigration note = expandedOf(
      QStringLiteral("<text page=\"0\" rect=\"10,10,30,30\" icon=\"Comment\"><contents>Look here</contents></text>"));
  ASSERT_EQ(recordKinds(note), (std::vector<QString>{"comment"}));
  const QuillaryLegacyMap& payload = payloadOf(note);
  EXPECT_EQ(entry(payload, "text"), V("Look here"));
  EXPECT_EQ(entry(payload, "fontFamily"), V("Helvetica"));
  EXPECT_EQ(entry(payload, "fontSize"), V(12.0));
  // An exact count, so that an added entry such as underline or spans fails the test even though
  // no line above looks for it.
  EXPECT_EQ(payload.size(), 7u);
  EXPECT_TRUE(expandedRefusal(QStringLiteral("<text page=\"0\" rect=\"10,10,30,30\"><contents> \n</contents></text>")));
  // The rect starts and ends at x 10. A note needs a rect with some width even though its text is
  // fine.
  EXPECT_TRUE(expandedRefusal(QStringLiteral("<text page=\"0\" rect=\"10,10,10,30\"><contents>a</contents></text>")));
}

TEST(XfdfTextMigration, ExtensionKeysByKind) {
  // The attribute is quoted with apostrophes because the JSON inside is full of double quotes.
  const auto custom = [](const QString& json) {
    return QStringLiteral("<trn-custom-data bytes='") + json + QStringLiteral("'/>");
  };
  // The placeholder takes the custom data element, placed after valid image data so that only the
  // keys can cause a refusal.
  const QString stamp = QStringLiteral(
      "<stamp page=\"0\" rect=\"0,0,10,10\"><imagedata>data:image/png;base64,AAEC</imagedata>%1</stamp>");
  struct Row {
    const char* name;
    QString annotation;
    bool refused;
  };
  // The unrotated rect may be written as two corners or as origin and size: 10,10,200,100 reaches
  // 10 + 200 = 210 and 10 + 100 = 110, the corner of the real rect. With a height of 90 neither
  // reading matches. Values that change nothing, such as a kerning of 0 or a stamp rotation of 0,
  // pass, while others are refused. A key is accepted only on its own kind of annotation, so the
  // zoom that passes on a stamp is refused on a free text.
  const std::vector<Row> rows = {
      {"an unrotated rect equal to the rect", freeText(QString(), custom("{\"trn-unrotated-rect\":\"10,10,210,110\"}")),
       false},
      {"an unrotated rect as origin and size", freeText(QString(), custom("{\"trn-unrotated-rect\":\"10,10,200,100\"}")),
       false},
      {"an unrotated rect elsewhere", freeText(QString(), custom("{\"trn-unrotated-rect\":\"10,10,200,90\"}")), true},
      {"no text kerning", freeText(QString(), custom("{\"PTSpacingTextKern\":\"0\"}")), false},
      {"text kerning", freeText(QString(), custom("{\"PTSpacingTextKern\":\"1\"}")), true},
      {"a zoom on a stamp", stamp.arg(custom("{\"Zoom\":\"2\",\"StampRotation\":\"0\"}")), false},
      {"a zoom of 0", stamp.arg(custom("{\"Zoom\":\"0\"}")), true},
      {"a stamp rotation", stamp.arg(custom("{\"StampRotation\":\"90\"}")), true},
      {"a stamp key on a free text", freeText(QString(), custom("{\"Zoom\":\"2\"}")), true},
      {"an unknown key", stamp.arg(custom("{\"Other\":\"2\"}")), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(expandedRefusal(row.annotation).has_value(), row.refused);
  }
}

}  // namespace
}  // namespace quillary_vexa
