/*
 * Turns free text and note annotations into text records, working out font, colour and alignment
 * from several layered sources. Rich text is flattened into spans by handing the gathered style
 * text down the element tree and resolving it anew for each piece; plain contents go through the
 * same style reader. Free text then becomes either one record with an appearance payload or
 * separate background, border and text records. Reading a formatted style can also change the
 * annotation's border tint, so the payload must be built before the border is used.
 */
#include "controller/xfdf_text_migration.h"

#include "xfdf/xfdf_numbers.h"
#include "xfdf/xfdf_xml.h"

#include <QRegularExpression>

#include <cstdint>

namespace quillary_vexa::expanded {

const QString kXhtmlNamespace = QStringLiteral("http://www.w3.org/1999/xhtml");

namespace {

constexpr qsizetype kMaxDefaultAppearance = 4096;
constexpr qsizetype kMaxDefaultStyle = 16384;
// Line feeds added for "br" and for new paragraphs count as spans too.
constexpr std::size_t kMaxSpans = 2048;
// Counted in UTF-8 bytes, so a letter outside ASCII uses up two or more.
constexpr std::int64_t kMaxRichText = 65536;

// The resolved look of one piece of text, or of the whole text. The initial values are what
// remains when no source sets a field.
struct Style {
  QString text;
  QString family = QStringLiteral("Helvetica");
  double size = 12;
  bool bold = false;
  bool italic = false;
  int alignment = 0;  // 0 not set, 1 left, 2 center, 3 right, 4 justify
  LegacyColor colour{0, 0, 0};
  bool underline = false;
  bool strike = false;
  QString vertical = QStringLiteral("top");
};

vexa::EncodableValue rgb(const LegacyColor& c) { return vexa::EncodableValue(vexa::EncodableList{c[0], c[1], c[2]}); }

// The flags "underline", "strike" and "verticalAlignment" are written only when they differ from
// the default, and migrateFreeText relies on their absence. Spans leave out the vertical alignment
// because the whole text carries the shared one.
QuillaryLegacyMap toMap(const Style& style, bool withVertical) {
  QuillaryLegacyMap map = {{"text", vexa::EncodableValue(style.text.toStdString())},
                           {"fontFamily", vexa::EncodableValue(style.family.toStdString())},
                           {"fontSize", vexa::EncodableValue(style.size)},
                           {"bold", vexa::EncodableValue(style.bold)},
                           {"italic", vexa::EncodableValue(style.italic)},
                           {"alignment", vexa::EncodableValue(int64_t{style.alignment})},
                           {"color", rgb(style.colour)}};
  if (style.underline) map.emplace_back("underline", vexa::EncodableValue(true));
  if (style.strike) map.emplace_back("strike", vexa::EncodableValue(true));
  if (withVertical && style.vertical != QLatin1String("top"))
    map.emplace_back("verticalAlignment", vexa::EncodableValue(style.vertical.toStdString()));
  return map;
}

double fontSize(const QString& text) { return number(text, 1, 512); }

bool isOperand(const QString& token) {
  static const QRegularExpression kName(QStringLiteral("^/[A-Za-z0-9_.+-]+$"));
  return parseXfdfDecimal(token).has_value() || kName.match(token).hasMatch();
}

// "Tf", "rg", "RG", "g" and "G" with their operands, left to right.
void readDefaultAppearance(const QString& appearance, Style& style, LegacyColor& borderTint) {
  // An absent or blank appearance leaves the style and the border tint as they were.
  if (appearance.trimmed().isEmpty()) return;
  static const QRegularExpression kBlanks(QStringLiteral("\\s+"));
  QStringList operands;
  for (const QString& token : appearance.trimmed().split(kBlanks)) {
    if (isOperand(token)) {
      if (operands.size() == 4) refuse();
      operands.push_back(token);
      continue;
    }
    // "/Helv 12 Tf 0 0 1 rg" sets the family "Helv", size 12 and blue text. The capital operators
    // "RG" and "G" set the border tint instead.
    if (token == QLatin1String("Tf")) {
      if (operands.size() != 2 || !operands[0].startsWith(u'/')) refuse();
      style.family = operands[0].mid(1);
      style.size = fontSize(operands[1]);
    } else if (token == QLatin1String("rg") || token == QLatin1String("RG")) {
      if (operands.size() != 3) refuse();
      const LegacyColor colour{number(operands[0], 0, 1), number(operands[1], 0, 1), number(operands[2], 0, 1)};
      (token == QLatin1String("rg") ? style.colour : borderTint) = colour;
    } else if (token == QLatin1String("g") || token == QLatin1String("G")) {
      if (operands.size() != 1) refuse();
      const double v = number(operands[0], 0, 1);
      (token == QLatin1String("g") ? style.colour : borderTint) = LegacyColor{v, v, v};
    } else {
      refuse();
    }
    // Each operator starts with an empty list, so the counts above are exact and no operand serves
    // two operators.
    operands.clear();
  }
  // Operands with no operator after them, as in a lone "0 0 1", are refused.
  if (!operands.isEmpty()) refuse();
}

// Quotes are removed wherever they stand, so "'Times', serif" becomes "Times, serif" and the list
// stays one family name.
QString withoutQuotes(QString text) {
  text.remove(u'"');
  text.remove(u'\'');
  return text.trimmed();
}

// Accepts "bold 12pt Arial" as well as "Arial 12pt". The shorthand sets weight and slant outright,
// so "12pt Arial" also clears a bold or italic declared earlier.
void readFont(const QString& value, Style& style) {
  static const QRegularExpression kLeading(QStringLiteral("^(normal|bold|italic)\\s+"));
  static const QRegularExpression kSizeFirst(QStringLiteral("^([0-9.]+)pt\\s+(.+)$"));
  static const QRegularExpression kFamilyFirst(QStringLiteral("^(.+?)\\s+([0-9.]+)pt$"));
  QString rest = value;
  bool bold = false, italic = false;
  // Strips one leading word a turn, in any order and number. "normal" is consumed without undoing
  // a "bold" before it.
  for (QRegularExpressionMatch word = kLeading.match(rest); word.hasMatch(); word = kLeading.match(rest)) {
    bold = bold || word.captured(1) == QLatin1String("bold");
    italic = italic || word.captured(1) == QLatin1String("italic");
    rest = rest.mid(word.capturedLength(0));
  }
  QString size, family;
  if (const QRegularExpressionMatch m = kSizeFirst.match(rest); m.hasMatch()) {
    size = m.captured(1);
    family = m.captured(2);
  } else if (const QRegularExpressionMatch m2 = kFamilyFirst.match(rest); m2.hasMatch()) {
    family = m2.captured(1);
    size = m2.captured(2);
  } else {
    refuse();
  }
  style.size = fontSize(size);
  style.family = withoutQuotes(family);
  style.bold = bold;
  style.italic = italic;
}

// Applies one declaration on top of what the style already holds, so a later one wins. The name
// arrives in lower case from readStyle, while keyword values must match exactly. An unknown
// property is refused rather than ignored.
void readDeclaration(const QString& name, const QString& value, Style& style) {
  if (name == QLatin1String("font")) {
    readFont(value, style);
  } else if (name == QLatin1String("font-size")) {
    // Only "pt" is taken off; a bare number counts the same, and any other unit stays in the text
    // that must parse as a number.
    style.size = fontSize(value.endsWith(QLatin1String("pt")) ? value.chopped(2) : value);
  } else if (name == QLatin1String("font-family")) {
    style.family = withoutQuotes(value);
  } else if (name == QLatin1String("color")) {
    style.colour = color(value);
  } else if (name == QLatin1String("font-weight")) {
    static const QStringList kWeights = {"normal", "bold", "400", "700"};
    if (!kWeights.contains(value)) refuse();
    style.bold = value == QLatin1String("bold") || value == QLatin1String("700");
  } else if (name == QLatin1String("font-style")) {
    static const QStringList kStyles = {"normal", "italic", "oblique"};
    if (!kStyles.contains(value)) refuse();
    style.italic = value != QLatin1String("normal");
  } else if (name == QLatin1String("text-align")) {
    static const QStringList kAlignments = {"left", "center", "right", "justify"};
    const qsizetype at = kAlignments.indexOf(value);
    if (at < 0) refuse();
    // The list follows the numbering of Style::alignment from 1, so "center" at index 1 gives 2.
    // Reordering the list would change the stored values.
    style.alignment = static_cast<int>(at) + 1;
  } else if (name == QLatin1String("text-decoration")) {
    static const QRegularExpression kBlanks(QStringLiteral("\\s+"));
    // One declaration decides both flags: "underline" alone clears an earlier strike, and "none"
    // clears both.
    bool underline = false, strike = false;
    for (const QString& word : value.split(kBlanks, Qt::SkipEmptyParts)) {
      if (word == QLatin1String("underline"))
        underline = true;
      else if (word == QLatin1String("line-through"))
        strike = true;
      else if (word != QLatin1String("none"))
        refuse();
    }
    style.underline = underline;
    style.strike = strike;
  } else if (name == QLatin1String("text-vertical-align")) {
    static const QStringList kVertical = {"top", "middle", "bottom"};
    if (!kVertical.contains(value)) refuse();
    style.vertical = value;
  } else {
    refuse();
  }
}

void readStyle(const QString& css, Style& style) {
  for (const QString& piece : css.split(u';')) {
    // Empty pieces are expected, since walk and styleOf join style texts with extra semicolons.
    if (piece.trimmed().isEmpty()) continue;
    const qsizetype colon = piece.indexOf(u':');
    if (colon < 1) refuse();
    readDeclaration(piece.left(colon).trimmed().toLower(), piece.mid(colon + 1).trimmed(), style);
  }
}

// Layers the sources from weakest to strongest: built-in defaults, "FontSize", default appearance,
// "TextColor", default style, the caller's own style text and last "justification". Without
// `formatted` only the defaults and "FontSize" count.
Style styleOf(Context& run, const QString& text, bool formatted, const std::optional<QString>& overrideCss) {
  Annotation& a = run.annotation();
  Style style;
  style.text = text;
  if (const std::optional<QString> size = a.attribute("FontSize")) style.size = fontSize(*size);
  if (formatted) {
    if (const std::optional<QString> textColour = a.attribute("TextColor")) style.colour = color(textColour);
    // Besides the style this may overwrite the annotation's border tint, which migrateFreeText
    // reads afterwards.
    readDefaultAppearance(run.plain(a.child("defaultappearance"), kMaxDefaultAppearance, true), style, a.borderTint);
    // Applied after the default appearance so that its "rg" or "g" does not replace this colour; a
    // "color" in the style text below still can.
    if (const std::optional<QString> textColour = a.attribute("TextColor")) style.colour = color(textColour);
    // The semicolon keeps the last default declaration apart from the first override:
    // "color:#000000" and "font-size:9pt" would otherwise run together.
    readStyle(run.plain(a.child("defaultstyle"), kMaxDefaultStyle, true) + u';' + overrideCss.value_or(QString()),
              style);
    // Read last, so it overrides "text-align" in every span of a rich text as well. "justify" is
    // not accepted here.
    if (const std::optional<QString> justification = a.attribute("justification")) {
      static const QStringList kJustifications = {"left", "center", "right"};
      const qsizetype at = kJustifications.indexOf(*justification);
      if (at < 0) refuse();
      style.alignment = static_cast<int>(at) + 1;
    }
  }
  // Also catches a family that was nothing but quotes, which withoutQuotes reduces to an empty
  // name.
  if (style.family.isEmpty() || utf8Length(style.family) > 256) refuse();
  for (const QChar c : style.family)
    if (c.unicode() < 0x20) refuse();
  return style;
}

// One rich text read into spans that share a vertical alignment and, per paragraph, an
// alignment.
class RichText {
 public:
  explicit RichText(Context& run) : run_(run) {}

  // Walks the tree first, because the checks and the payload depend on the text, spans, vertical
  // alignment and direction it collects. An object reads one element only, as these fields are not
  // reset.
  QuillaryLegacyMap read(const XfdfXmlNode& element) {
    for (const XfdfXmlAttribute& attribute : element.attributes)
      if (attribute.qualifiedName != QLatin1String("xmlns")) refuse();
    for (const XfdfXmlNode& child : element.children) walk(child, QString(), element.localName.toLower());
    if (text_.trimmed().isEmpty()) refuse();
    const QString& contents = run_.annotation().contents;
    // When plain contents are present too, they must say the same as the rich text, apart from
    // white space at either end.
    if (!contents.isEmpty() && contents.trimmed() != text_.trimmed()) refuse();
    paragraphCheck();
    // The top level of the payload describes the whole text in the annotation's own style; what
    // single elements declare shows only in the spans.
    Style whole = styleOf(run_, text_, true, std::nullopt);
    whole.vertical = vertical_.value_or(QStringLiteral("top"));
    QuillaryLegacyMap payload = toMap(whole, true);
    vexa::EncodableList spans;
    for (const Style& span : spans_) spans.emplace_back(toChannelMap(toMap(span, false)));
    payload.emplace_back("spans", vexa::EncodableValue(std::move(spans)));
    if (direction_) payload.emplace_back("direction", vexa::EncodableValue(direction_->toStdString()));
    return payload;
  }

 private:
  Context& run_;
  // In reading order; their texts joined together give text_.
  std::vector<Style> spans_;
  QString text_;
  std::int64_t bytes_ = 0;  // UTF-8 length of text_
  // Style text of the last piece appended, which the line feed between two paragraphs takes over.
  QString lastStyle_;
  std::optional<QString> vertical_;
  // Set only by a "body" element with "rtl" or "ltr".
  std::optional<QString> direction_;

  // Style text grows on the way down, and since later declarations win, inner elements override
  // outer ones. A "b" inside a "p" with "color:#ff0000" gets ";color:#ff0000;;font-weight:bold".
  void walk(const XfdfXmlNode& node, const QString& inherited, const QString& parent) {
    if (node.isText()) {
      static const QStringList kBlocks = {"contents-richtext", "body", "div"};
      // White space with a line feed directly inside a block container is indentation of the
      // markup and is dropped. Inside "p" or "span" it is kept as text.
      if (node.value.trimmed().isEmpty() && node.value.contains(u'\n') && kBlocks.contains(parent)) return;
      append(node.value, inherited);
      return;
    }
    if (!node.isElement()) refuse();
    if (node.namespaceUri && !node.namespaceUri->startsWith(QLatin1String("unbound:")) &&
        *node.namespaceUri != kXhtmlNamespace && *node.namespaceUri != kXfdfNamespace)
      refuse();
    const QString name = node.localName.toLower();
    static const QStringList kElements = {"body", "div", "p", "span", "br", "b", "strong", "i", "em", "u", "s", "strike"};
    if (!kElements.contains(name)) refuse();
    QString style = inherited + u';';
    for (const XfdfXmlAttribute& attribute : node.attributes) {
      if (attribute.isNamespaceDeclaration || attribute.qualifiedName == QLatin1String("xml:space")) continue;
      if (!attribute.prefix.isEmpty()) refuse();
      if (attribute.localName == QLatin1String("style")) {
        style += attribute.value;
      } else if (attribute.localName == QLatin1String("dir")) {
        direction(name, attribute.value);
      } else {
        refuse();
      }
    }
    if (name == QLatin1String("b") || name == QLatin1String("strong")) style += QLatin1String(";font-weight:bold");
    if (name == QLatin1String("i") || name == QLatin1String("em")) style += QLatin1String(";font-style:italic");
    if (name == QLatin1String("u")) style += QLatin1String(";text-decoration:underline");
    if (name == QLatin1String("s") || name == QLatin1String("strike"))
      style += QLatin1String(";text-decoration:line-through");
    if (name == QLatin1String("br")) {
      append(QStringLiteral("\n"), style);
      return;
    }
    // Starts a new line only when there is text that does not already end in one, so "A" and "B"
    // in two paragraphs give "A", a line feed and "B". The feed takes the previous piece's style,
    // which lets it close the previous paragraph in paragraphCheck without an alignment conflict.
    if ((name == QLatin1String("p") || name == QLatin1String("div")) && !text_.isEmpty() && !text_.endsWith(u'\n'))
      append(QStringLiteral("\n"), lastStyle_);
    for (const XfdfXmlNode& child : node.children) walk(child, style, name);
  }

  void direction(const QString& element, const QString& value) {
    static const QStringList kDirections = {"rtl", "ltr", "auto"};
    if (!kDirections.contains(value)) refuse();
    if (element == QLatin1String("body")) {
      // "auto" on the body leaves the direction unset, so a "dir" on an element inside is then
      // refused.
      if (value == QLatin1String("auto")) return;
      if (direction_ && *direction_ != value) refuse();
      direction_ = value;
    } else if (!direction_ || *direction_ != value) {
      refuse();
    }
  }

  void append(const QString& text, const QString& style) {
    if (text.isEmpty()) return;
    // Each piece is resolved from the annotation's defaults again with its full inherited style
    // text, so no state leaks from one span to the next.
    Style span = styleOf(run_, text, true, style);
    // The payload has a single vertical alignment for the whole text, so pieces that disagree
    // cannot be expressed.
    if (vertical_ && *vertical_ != span.vertical) refuse();
    vertical_ = span.vertical;
    lastStyle_ = style;
    if (spans_.size() == kMaxSpans) refuse();
    spans_.push_back(std::move(span));
    text_ += text;
    bytes_ += utf8Length(text);
    if (bytes_ > kMaxRichText) refuse();
  }

  // Within a paragraph (up to a line feed) every piece of text keeps one alignment.
  void paragraphCheck() const {
    constexpr int kNone = -1;  // no piece of the paragraph seen yet
    int alignment = kNone;
    for (const Style& span : spans_) {
      qsizetype from = 0;
      while (from < span.text.size()) {
        const qsizetype feed = span.text.indexOf(u'\n', from);
        // A line feed resets the alignment to none. For "A", a feed and "B" aligned left, followed
        // by a span "C" aligned right, the feed closes the first paragraph, but "B" and "C" share
        // the second and are refused.
        if (alignment != kNone && alignment != span.alignment) refuse();
        alignment = feed >= 0 ? kNone : span.alignment;
        from = feed >= 0 ? feed + 1 : span.text.size();
      }
    }
  }
};

bool has(const QuillaryLegacyMap& map, const char* key) {
  for (const auto& entry : map)
    if (entry.first == key) return true;
  return false;
}

}  // namespace

QuillaryLegacyMap textPayload(Context& run, const QString& text, bool formatted,
                              const std::optional<QString>& overrideCss) {
  return toMap(styleOf(run, text, formatted, overrideCss), true);
}

void migrateFreeText(Context& run) {
  Annotation& a = run.annotation();
  const XfdfXmlNode* rich = a.child("contents-richtext");
  // Built before anything else because it settles a.borderTint, which the border below uses.
  const QuillaryLegacyMap payload = rich ? RichText(run).read(*rich) : textPayload(run, a.contents, true);
  if (!rich && a.contents.trimmed().isEmpty()) refuse();
  std::vector<double> fringe{0, 0, 0, 0};
  // The four insets apply to x1, y1, x2 and y2 in that order.
  if (a.has("fringe")) fringe = values(a.attribute("fringe"), 4);
  for (double d : fringe)
    if (d < 0) refuse();
  // The insets must leave some room for text: a 100 by 40 rect with 10, 5, 10, 5 keeps 80 by 30,
  // while left and right insets of 50 each are refused.
  if (!(fringe[0] + fringe[2] < a.rect.x2 - a.rect.x1) || !(fringe[1] + fringe[3] < a.rect.y2 - a.rect.y1)) refuse();
  const bool coloured = a.has("color");
  // Any of these needs the single record that carries text and box together. The has() tests work
  // because toMap writes those keys only for values other than the default.
  if (rich || has(payload, "underline") || has(payload, "strike") || has(payload, "verticalAlignment") ||
      (coloured && a.opacity != 1)) {
    QuillaryLegacyMap look;
    // Without a "color" the key is left out, whereas border and border width are written even when
    // the width is 0.
    if (coloured) look.emplace_back("background", rgb(a.colour));
    look.emplace_back("border", rgb(a.borderTint));
    look.emplace_back("borderWidth", vexa::EncodableValue(a.width));
    look.emplace_back("padding", vexa::EncodableValue(vexa::EncodableList{fringe[0], fringe[1], fringe[2], fringe[3]}));
    AddOptions options;
    options.text = payload;
    options.appearancePayload = std::move(look);
    run.add(QStringLiteral("textAppearance"), corners(a.rect, a.rotation), std::move(options));
    return;
  }
  // From here the box is split into separate records, added in the order background, border, text.
  if (coloured) {
    QByteArray png = legacySolidPng(a.colour);
    run.chargeImage(png.size());
    AddOptions options;
    options.image = std::move(png);
    options.role = QStringLiteral("background");
    run.add(QStringLiteral("image"), corners(a.rect, a.rotation), std::move(options));
  }
  if (a.width > 0) {
    // The border rectangle is given by two opposite corners, which cannot express a turn, so a
    // bordered box with a rotation is refused on this route.
    if (a.rotation != 0) refuse();
    AddOptions options;
    options.role = QStringLiteral("border");
    options.tint = a.borderTint;
    run.add(QStringLiteral("rectangle"), {{a.rect.x1, a.rect.y1}, {a.rect.x2, a.rect.y2}}, std::move(options));
  }
  const Rect box{a.rect.x1 + fringe[0], a.rect.y1 + fringe[1], a.rect.x2 - fringe[2], a.rect.y2 - fringe[3]};
  // The room was checked before, but rounding in the subtraction can still close a very narrow
  // box.
  if (!(box.x2 > box.x1) || !(box.y2 > box.y1)) refuse();
  AddOptions options;
  options.text = payload;
  run.add(QStringLiteral("richText"), corners(box, a.rotation), std::move(options));
}

void migrateNote(Context& run) {
  const Annotation& a = run.annotation();
  // A note without text is refused, and so is one whose rect has no area; the record is placed
  // without the annotation's rotation.
  if (a.contents.trimmed().isEmpty()) refuse();
  if (!(a.rect.x2 > a.rect.x1) || !(a.rect.y2 > a.rect.y1)) refuse();
  AddOptions options;
  options.text = textPayload(run, a.contents);
  run.add(QStringLiteral("comment"), corners(a.rect, 0), std::move(options));
}

}  // namespace quillary_vexa::expanded
