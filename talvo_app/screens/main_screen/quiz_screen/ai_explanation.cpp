/*
 * Shows an AI-written explanation of a quiz question and fetches it on demand. The card calls its
 * fetch function when the button is pressed, rebuilds itself for each state and hands the
 * resulting text to a view. The view first tries the text as a JSON object and lays out banners,
 * option rows and callouts from it; text that does not qualify is shown as simple markdown with
 * bullets and bold. Both layouts draw their prose through the same inline text widget, so bold
 * markers work in either.
 */
#include "screens/main_screen/quiz_screen/ai_explanation.h"

#include "design_system/talvo_button.h"
#include "design_system/talvo_chip.h"
#include "design_system/talvo_form_text.h"
#include "design_system/talvo_skeleton.h"
#include "design_system/talvo_surface.h"
#include "screens/main_screen/quiz_screen/quiz_widgets.h"
#include "theme/talvo_colors.h"
#include "theme/talvo_theme.h"
#include "utils/error_reporting.h"
#include "vexa/ui/icons.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRegularExpression>
#include <QTextLayout>
#include <QVBoxLayout>

namespace talvo {
namespace {

// Null stays none; anything else becomes its text, trimmed.
std::optional<QString> readText(const QJsonValue& value) {
  // Undefined is what QJsonObject gives for a missing key, so a missing key and an explicit null
  // read the same. Arrays and objects become compact JSON, which means an empty array turns into
  // "[]" and does not count as empty text.
  switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
      return std::nullopt;
    case QJsonValue::String:
      return value.toString().trimmed();
    case QJsonValue::Bool:
      return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
      return value.toVariant().toString().trimmed();
    case QJsonValue::Array:
      return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
      return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
  }
  return std::nullopt;
}

// Folds empty text into none, so later code has one test for absence. Blank strings are covered
// too when they come from readText, which trims them.
std::optional<QString> nonEmpty(std::optional<QString> text) {
  if (text && text->isEmpty()) return std::nullopt;
  return text;
}

const QRegularExpression& bulletPattern() {
  // Whitespace is required after the marker, so "- rest" is a bullet while "-5" and a line opening
  // with "**bold**" are not. The static keeps one compiled pattern for all calls.
  static const QRegularExpression pattern(QStringLiteral("^\\s*[\\*\\-]\\s+"));
  return pattern;
}

const QRegularExpression& boldPattern() {
  // The lazy group ends at the nearest closing pair: "**a** or **b**" gives a and b, not one long
  // run. The dot does not match a newline, so bold cannot span lines, and an unpaired "**" stays
  // as text.
  static const QRegularExpression pattern(QStringLiteral("\\*\\*(.+?)\\*\\*"));
  return pattern;
}

// A paragraph of plain runs, some bold, laid out and painted as text: no markup is read.
class InlineTextView : public QWidget {
 public:
  InlineTextView(const QString& text, TalvoTextStyle style, QWidget* parent)
      : QWidget(parent), text_(), style_(std::move(style)) {
    const QList<InlineRun> runs = inlineRuns(text);
    for (const InlineRun& run : runs) {
      QTextLayout::FormatRange range;
      // The start has to be taken before the run is appended, since formats address positions in
      // the joined text. With "Take " already held, a bold "5 mg" gets start 5 and length 4.
      range.start = int(text_.size());
      range.length = int(run.text.size());
      range.format.setFontWeight(run.bold ? 700 : style_.weight);
      text_ += run.text;
      // Plain runs need no format of their own, because the layout's base font already has the
      // style's weight.
      if (run.bold) formats_.append(range);
    }
    setObjectName(QStringLiteral("ai-inline-text"));
    // The text is painted by hand rather than held by a label, so the accessible name is what
    // gives it to assistive tools. The properties below expose the text and its bold parts in the
    // same way to code that inspects the widget.
    setAccessibleName(text_);
    setProperty("plainText", text_);
    QStringList bold;
    for (const InlineRun& run : runs)
      if (run.bold) bold.append(run.text);
    setProperty("boldRuns", bold);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The height depends on where the lines break, so the parent layout has to ask for it by
    // width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  bool hasHeightForWidth() const override { return true; }
  // Rounded up so that a fractional last line is not clipped.
  int heightForWidth(int width) const override { return int(std::ceil(layoutFor(width).second)); }
  QSize sizeHint() const override {
    // Before the first layout the width may be tiny, which would wrap the text into a very tall
    // column. The floor of 200 keeps the hint reasonable.
    const int w = std::max(width(), 200);
    return {w, heightForWidth(w)};
  }
  QSize minimumSizeHint() const override { return {40, heightForWidth(std::max(width(), 40))}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    // The lines are laid out again for the current width with the same function that measures the
    // height, so measuring and painting cannot disagree.
    auto [layout, height] = layoutFor(width());
    (void)height;
    QPainter painter(this);
    painter.setPen(style_.color);
    layout->draw(&painter, QPointF(0, 0));
  }
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    // The size hints depend on the current width, so a resize makes the cached ones stale.
    updateGeometry();
  }

 private:
  // Breaks the text into lines for `width` and returns the layout with its total height. The
  // formats and options have to be set before beginLayout, as they affect where lines break.
  std::pair<std::shared_ptr<QTextLayout>, qreal> layoutFor(int width) const {
    auto layout = std::make_shared<QTextLayout>(text_, style_.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The direction comes from the widget, not from the first letters of the text, so in a
    // right-to-left interface a paragraph that opens with a Latin word still starts on the right.
    option.setTextDirection(layoutDirection());
    option.setAlignment(Qt::AlignLeading);
    layout->setTextOption(option);
    layout->setFormats(formats_);
    layout->beginLayout();
    qreal y = 0;
    const qreal lineHeight = style_.lineHeight();
    while (true) {
      QTextLine line = layout->createLine();
      if (!line.isValid()) break;
      // A width of 0 can come in before the widget is sized; each line gets at least one pixel.
      line.setLineWidth(std::max(1, width));
      line.setPosition(QPointF(0, y + (lineHeight - line.height()) / 2));
      y += std::max(lineHeight, line.height());
    }
    layout->endLayout();
    return {layout, y};
  }

  QString text_;
  TalvoTextStyle style_;
  QList<QTextLayout::FormatRange> formats_;
};

QWidget* inlineText(const QString& text, qreal size, const QColor& color, QWidget* parent, int weight = 400) {
  return new InlineTextView(text, talvoStyle(size, weight, color), parent);
}

QWidget* dot(int size, const QColor& color, QWidget* parent) {
  TalvoSurface::Fields fields;
  fields.padding = {0, 0, 0, 0};
  fields.color = color;
  // A radius of half the side turns the square into a circle.
  fields.radius = TalvoBorderRadius::circular(size / 2.0);
  auto* box = new TalvoSurface(new QWidget, fields, parent);
  box->setFixedSize(size, size);
  return box;
}

// A row of a dot and its text; the dot sits by the first line.
QWidget* dotRow(const QString& text, int dotSize, const QColor& dotColor, qreal size, const QColor& color,
                QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  auto* holder = new QVBoxLayout;
  // Lowers the dot towards the middle of the first line: text of size 15 gives int(8.25) = 8
  // pixels, size 14 gives 7.
  holder->setContentsMargins(0, int(size * 0.55), 0, 0);
  holder->addWidget(dot(dotSize, dotColor, row));
  // Takes up the spare height when the text wraps, so the dot stays at the top.
  holder->addStretch(1);
  layout->addLayout(holder);
  layout->addWidget(inlineText(text, size, color, row), 1);
  return row;
}

// The padded, rounded frame shared by the banners and callouts. `key` becomes the object name by
// which a section can be found, and without a border colour no border is set.
QWidget* box(QWidget* child, const QColor& fill, std::optional<QColor> border, QWidget* parent,
             const QString& key) {
  TalvoSurface::Fields fields;
  fields.padding = {12, 12, 12, 12};
  fields.color = fill;
  fields.radius = TalvoBorderRadius::circular(12);
  if (border) fields.border = TalvoBorder{1, *border};
  auto* surface = new TalvoSurface(child, fields, parent);
  surface->setObjectName(key);
  return surface;
}

// Works on its own copy of the colour and replaces the alpha instead of scaling it; `alpha` runs
// from 0 to 1.
QColor withAlpha(QColor color, qreal alpha) {
  color.setAlphaF(alpha);
  return color;
}

QWidget* reviewBanner(const AiExplanation& parsed, QWidget* parent) {
  const QColor amber = QColor::fromRgba(TalvoColors::statusAmber);
  auto* inner = new QWidget;
  auto* column = new QVBoxLayout(inner);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  auto* title = new QHBoxLayout;
  title->setSpacing(8);
  title->addWidget(new vexa::ui::IconView(u"error", 18, amber, inner));
  title->addWidget(quiz::label(quiz::text(QStringLiteral("This question may need review")), 14, 700, amber, inner), 1);
  column->addLayout(title);
  // Reason and suggestion are both optional. They share one line, as in "Unclear wording  ·
  // Suggested answer: B", and with neither of them the banner is just its title.
  QStringList details;
  if (parsed.reviewReason) details.append(*parsed.reviewReason);
  if (parsed.suggestedCorrect)
    details.append(quiz::text(QStringLiteral("Suggested answer")) + QStringLiteral(": ") +
                   parsed.suggestedCorrect->toUpper());
  if (!details.isEmpty())
    column->addWidget(inlineText(details.join(QStringLiteral("  ·  ")), 14, quiz::strongColor(parent), inner));
  return box(inner, QColor::fromRgba(TalvoColors::statusAmberFill), withAlpha(amber, 0.3), parent,
             QStringLiteral("ai-review-banner"));
}

QWidget* correctBanner(const QString& letter, QWidget* parent) {
  const QColor positive = talvoByBrightness(parent, TalvoColors::positive, TalvoColors::positiveDark);
  auto* inner = new QWidget;
  auto* row = new QHBoxLayout(inner);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addWidget(new vexa::ui::IconView(u"checkCircle", 18, positive, inner));
  row->addWidget(quiz::label(quiz::text(QStringLiteral("Correct answer")), 14, 700, positive, inner), 1);
  TalvoSurface::Fields circle;
  circle.padding = {0, 0, 0, 0};
  circle.color = positive;
  // Half of the 28-pixel badge size below, which makes the badge round. Change the two together.
  circle.radius = TalvoBorderRadius::circular(14);
  auto* letterLabel = quiz::label(letter.toUpper(), 14, 700, QColor(Qt::white), nullptr, Qt::AlignCenter);
  letterLabel->setObjectName(QStringLiteral("ai-correct-letter"));
  auto* badge = new TalvoSurface(letterLabel, circle, inner);
  badge->setFixedSize(28, 28);
  row->addWidget(badge);
  auto* banner = box(inner, withAlpha(positive, 0.09), std::nullopt, parent, QStringLiteral("ai-correct-banner"));
  // Leaves the shown letter readable on the banner itself, without searching its children.
  banner->setProperty("letter", letter.toUpper());
  return banner;
}

QWidget* optionRow(const AiOption& option, QWidget* parent) {
  const QColor tone = option.isCorrect
                          ? talvoByBrightness(parent, TalvoColors::positive, TalvoColors::positiveDark)
                          : talvoByBrightness(parent, TalvoColors::negative, TalvoColors::negativeDark);
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("ai-option"));
  row->setProperty("correct", option.isCorrect);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  // An option without a letter gets a check or a cross, so its badge is never blank and still
  // tells right from wrong.
  QWidget* mark = option.letter.isEmpty()
                      ? static_cast<QWidget*>(new vexa::ui::IconView(option.isCorrect ? u"check" : u"close", 16, tone))
                      : quiz::label(option.letter.toUpper(), 13, 700, tone, nullptr, Qt::AlignCenter);
  TalvoSurface::Fields badge;
  badge.padding = {0, 0, 0, 0};
  badge.color = withAlpha(tone, 0.09);
  badge.radius = TalvoBorderRadius::circular(8);
  auto* surface = new TalvoSurface(mark, badge, row);
  surface->setFixedSize(26, 26);
  auto* holder = new QVBoxLayout;
  holder->setContentsMargins(0, 0, 0, 0);
  holder->addWidget(surface);
  // Holds the badge beside the first line when a long rationale wraps.
  holder->addStretch(1);
  layout->addLayout(holder);
  layout->addWidget(inlineText(option.rationale, 15, quiz::strongColor(parent), row), 1);
  return row;
}

// A titled list in a tinted box, used for both the tips and the high-yield points. The accent
// colours the icon, the title and the dots, while the items keep the normal text colour.
QWidget* callout(const char16_t* iconName, const QString& title, const QColor& accent,
                 std::optional<QColor> border, const QStringList& items, QWidget* parent, const QString& key) {
  auto* inner = new QWidget;
  auto* column = new QVBoxLayout(inner);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* head = new QHBoxLayout;
  head->setSpacing(8);
  head->addWidget(new vexa::ui::IconView(QString::fromUtf16(iconName), 18, accent, inner));
  head->addWidget(quiz::label(title, 14, 700, accent, inner), 1);
  column->addLayout(head);
  for (const QString& item : items) column->addWidget(dotRow(item, 5, accent, 14, quiz::strongColor(parent), inner));
  const QColor fill = talvoByBrightness(parent, TalvoColors::tint, TalvoColors::tintDark);
  auto* section = box(inner, fill, border, parent, key);
  // Stores the raw items, with any bold markers still in them.
  section->setProperty("items", items);
  return section;
}

QWidget* structuredView(const AiExplanation& parsed, QWidget* parent) {
  auto* page = new QWidget(parent);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  // Layout spacing is off because the sections are optional; each one adds its own gap, so a
  // missing section leaves none behind.
  column->setSpacing(0);
  if (parsed.needsReview) {
    column->addWidget(reviewBanner(parsed, page));
    column->addSpacing(12);
  }
  // The letter is the one text field tryParse may leave present but empty, hence the second test.
  if (parsed.correctLetter && !parsed.correctLetter->isEmpty()) column->addWidget(correctBanner(*parsed.correctLetter, page));
  // No test for empty text is needed here, since tryParse has already turned an empty summary into
  // none.
  if (parsed.summary) {
    column->addSpacing(12);
    auto* summary = inlineText(*parsed.summary, 16, quiz::strongColor(page), page);
    summary->setObjectName(QStringLiteral("ai-summary"));
    column->addWidget(summary);
  }
  if (!parsed.optionRationales.isEmpty()) {
    column->addSpacing(16);
    auto* caption = quiz::label(quiz::text(QStringLiteral("Answer breakdown")).toUpper(), 12, 700,
                                quiz::mutedColor(page), page);
    column->addWidget(caption);
    column->addSpacing(12);
    for (const AiOption& option : parsed.optionRationales) {
      column->addWidget(optionRow(option, page));
      column->addSpacing(12);
    }
  }
  if (!parsed.tips.isEmpty()) {
    column->addSpacing(8);
    column->addWidget(callout(u"info", quiz::text(QStringLiteral("Exam tips")),
                              QColor::fromRgba(TalvoColors::infoBlue), std::nullopt, parsed.tips, page,
                              QStringLiteral("ai-tips")));
  }
  if (!parsed.highYield.isEmpty()) {
    column->addSpacing(8);
    column->addWidget(callout(u"reader.favorite", quiz::text(QStringLiteral("High-yield")),
                              QColor::fromRgba(TalvoColors::accent),
                              talvoByBrightness(parent, TalvoColors::line, TalvoColors::lineDark), parsed.highYield,
                              page, QStringLiteral("ai-high-yield")));
  }
  return page;
}

QWidget* markdownView(const QString& text, QWidget* parent) {
  auto* page = new QWidget(parent);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  const QColor ink = quiz::strongColor(page);
  for (const MarkdownBlock& block : MarkdownBlock::parse(text)) {
    // Bullets and paragraphs differ only in the leading dot; both go through inlineText, which
    // handles the bold parts.
    QWidget* shown = block.bullet ? dotRow(block.text, 6, ink, 15, ink, page) : inlineText(block.text, 15, ink, page);
    shown->setProperty("bullet", block.bullet);
    column->addWidget(shown);
  }
  return page;
}

}  // namespace

// --- Parsing -----------------------------------------------------------------------------------

QStringList AiExplanation::_stringList(const QJsonValue& value) {
  // Accepts a list or a single string: "Rest" gives one item, and [" a ", null, 3] gives "a" and
  // "3". Blank and null elements are dropped, and a value of another type gives an empty list.
  QStringList items;
  if (value.isArray()) {
    for (const QJsonValue& element : value.toArray()) {
      const QString item = readText(element).value_or(QString());
      if (!item.isEmpty()) items.append(item);
    }
  } else if (value.isString()) {
    const QString item = value.toString().trimmed();
    if (!item.isEmpty()) items.append(item);
  }
  return items;
}

// Returns none whenever the text should be shown as markdown instead: it is not a JSON object, or
// it holds nothing the structured layout could stand on. Wrong types inside a valid object do not
// fail the parse; they are converted or skipped.
std::optional<AiExplanation> AiExplanation::tryParse(const QString& text) {
  const QString trimmed = text.trimmed();
  // A cheap test that sends ordinary prose to the markdown path without running the JSON parser.
  if (!trimmed.startsWith(QLatin1Char('{'))) return std::nullopt;
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(trimmed.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  const QJsonObject object = document.object();
  AiExplanation parsed;
  const QJsonValue options = object.value(QStringLiteral("options"));
  if (options.isArray()) {
    for (const QJsonValue& element : options.toArray()) {
      if (!element.isObject()) continue;
      const QJsonObject option = element.toObject();
      const QString rationale = readText(option.value(QStringLiteral("rationale"))).value_or(QString());
      // A row consists mainly of its rationale, so an option without one is left out, even if it
      // is the correct one.
      if (rationale.isEmpty()) continue;
      const QJsonValue correct = option.value(QStringLiteral("correct"));
      // Only a real JSON true marks the option correct; the string "true" or the number 1 does
      // not. A missing letter becomes empty text, which optionRow replaces with an icon.
      parsed.optionRationales.append(
          {readText(option.value(QStringLiteral("letter"))).value_or(QString()), correct.isBool() && correct.toBool(),
           rationale});
    }
  }
  parsed.summary = readText(object.value(QStringLiteral("summary")));
  parsed.tips = _stringList(object.value(QStringLiteral("tips")));
  parsed.highYield = _stringList(object.value(QStringLiteral("high_yield")));
  const QJsonValue review = object.value(QStringLiteral("needs_review"));
  parsed.needsReview = review.isBool() && review.toBool();
  // At least one of summary, rationales, tips, high-yield points or the review flag has to be
  // there. The answer letter, the review reason and the suggested answer do not count by
  // themselves.
  if ((!parsed.summary || parsed.summary->isEmpty()) && parsed.optionRationales.isEmpty() && parsed.tips.isEmpty() &&
      parsed.highYield.isEmpty() && !parsed.needsReview)
    return std::nullopt;
  parsed.reviewReason = nonEmpty(readText(object.value(QStringLiteral("review_reason"))));
  parsed.suggestedCorrect = nonEmpty(readText(object.value(QStringLiteral("suggested_correct"))));
  parsed.correctLetter = readText(object.value(QStringLiteral("correct")));
  // Done after the check above, which therefore has to test for an empty summary as well as a
  // missing one.
  parsed.summary = nonEmpty(parsed.summary);
  return parsed;
}

QList<MarkdownBlock> MarkdownBlock::parse(const QString& text) {
  QList<MarkdownBlock> blocks;
  for (const QString& raw : text.split(QLatin1Char('\n'))) {
    // Trimming also removes the carriage return of a Windows line ending and any indentation, so
    // nested bullets come out at one level.
    const QString line = raw.trimmed();
    if (line.isEmpty()) continue;
    // The pattern is anchored at the start, so the captured length is exactly the marker to cut:
    // "- Drink water" loses 2 characters. Other markdown, such as "# Title", stays as written.
    const QRegularExpressionMatch bullet = bulletPattern().match(line);
    if (bullet.hasMatch())
      blocks.append({line.mid(bullet.capturedLength()).trimmed(), true});
    else
      blocks.append({line, false});
  }
  return blocks;
}

// Splits the text at its bold parts and drops the markers. "Take **5 mg** now" gives "Take "
// plain, "5 mg" bold and " now" plain; the match spans 5 to 13, so the tail starts at 13. Empty
// text gives no runs.
QList<InlineRun> inlineRuns(const QString& text) {
  QList<InlineRun> runs;
  qsizetype at = 0;
  QRegularExpressionMatchIterator matches = boldPattern().globalMatch(text);
  while (matches.hasNext()) {
    const QRegularExpressionMatch match = matches.next();
    // Skips the empty plain run that would arise when the text opens with bold or two bold parts
    // touch.
    if (match.capturedStart() > at) runs.append({text.mid(at, match.capturedStart() - at), false});
    runs.append({match.captured(1), true});
    at = match.capturedEnd();
  }
  if (at < text.size()) runs.append({text.mid(at), false});
  return runs;
}

// --- Views -------------------------------------------------------------------------------------

AiExplanationView::AiExplanationView(QString text, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("AiExplanationView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The layout is chosen once, here. The view does not keep the text, so a new explanation needs a
  // new view.
  const std::optional<AiExplanation> parsed = AiExplanation::tryParse(text);
  structured_ = parsed.has_value();
  layout->addWidget(parsed ? structuredView(*parsed, this) : markdownView(text, this));
}

AiExplanationCard::AiExplanationCard(Fetch fetch, QWidget* parent) : QWidget(parent), fetch_(std::move(fetch)) {
  setObjectName(QStringLiteral("AiExplanationCard"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  rebuild();
}

// Turns the tokens handed out by explain() false, so a fetch that ends later does not touch the
// destroyed card.
AiExplanationCard::~AiExplanationCard() { mounted_.unmount(); }

// Replaces the card's whole content from its state fields, checked in this order: loading, then no
// explanation yet, then the explanation. Code that changes one of those fields has to call this
// afterwards for the change to show.
void AiExplanationCard::rebuild() {
  auto* column = qobject_cast<QVBoxLayout*>(layout());
  quiz::clear(column);
  // Both point into the content just cleared. Only the branch that creates the widget sets its
  // pointer again, so the other stays null.
  button_ = nullptr;
  view_ = nullptr;
  auto* inner = new QWidget;
  auto* body = new QVBoxLayout(inner);
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  if (loading_) {
    const std::pair<std::optional<qreal>, qreal> bars[] = {{140, 16}, {std::nullopt, 14}, {220, 14}};
    // The gap goes 0, 12, 8: nothing above the first bar, 12 below it and 8 before the third.
    int gap = 0;
    for (const auto& [width, height] : bars) {
      if (gap) body->addSpacing(gap);
      gap = gap == 0 ? 12 : 8;
      TalvoSkeleton::Fields bar;
      bar.width = width;
      bar.height = height;
      bar.radius = TalvoBorderRadius::circular(height / 2);
      auto* skeleton = new TalvoSkeleton(bar, inner);
      skeleton->setObjectName(QStringLiteral("ai-placeholder"));
      // A bar without a width of its own gets no alignment, which lets the layout stretch it
      // across the card.
      body->addWidget(skeleton, 0, width ? Qt::AlignLeading : Qt::Alignment());
    }
  } else if (!explanation_) {
    TalvoButton::Fields button;
    button.label = quiz::text(QStringLiteral("Explain with AI"));
    button.variant = TalvoButtonVariant::accent;
    button.icon = vexa::ui::findIcon(u"reader.favorite");
    button.expand = true;
    // The press handler cannot wait for a coroutine, so the task is detached and runs on by
    // itself.
    button.onPressed = [this] { detach(explain(), QStringLiteral("ai explanation")); };
    button_ = new TalvoButton(button, inner);
    button_->setObjectName(QStringLiteral("ai-explain"));
    body->addWidget(button_);
    // The button stays above this note after a failure, and pressing it is what starts the next
    // attempt.
    if (failed_) {
      body->addSpacing(12);
      auto* retry = quiz::label(quiz::text(QStringLiteral("Try again")), 14, 600,
                                QColor::fromRgba(TalvoColors::error), inner, Qt::AlignHCenter);
      retry->setObjectName(QStringLiteral("ai-failed"));
      body->addWidget(retry);
    }
  } else {
    auto* pill = new TalvoStatusPill({quiz::text(QStringLiteral("AI-generated")), TalvoStatus::watch}, inner);
    pill->setObjectName(QStringLiteral("ai-pill"));
    body->addWidget(pill, 0, Qt::AlignLeading);
    body->addSpacing(16);
    view_ = new AiExplanationView(*explanation_, inner);
    body->addWidget(view_);
  }
  TalvoCard::Fields card;
  card.variant = TalvoCardVariant::inset;
  card.padding = {16, 16, 16, 16};
  column->addWidget(new TalvoCard(inner, card, this));
}

// Runs one fetch and shows its outcome. The state is changed and drawn before the wait, so the
// placeholder bars appear at once and a second call during the fetch returns at the guard.
QCoro::Task<void> AiExplanationCard::explain() {
  if (loading_) co_return;
  loading_ = true;
  failed_ = false;
  rebuild();
  // Taken before the wait, while the card surely exists. Afterwards this local token is the only
  // thing that may be asked whether the members can still be used.
  MountedToken mounted = mounted_.token();
  std::optional<QString> result;
  try {
    QCoro::Task<std::optional<QString>> request = fetch_();
    result = co_await std::move(request);
  } catch (...) {
    result.reset();
  }
  // Has to come before any member is touched: the card may have been destroyed during the wait.
  if (!mounted) co_return;
  loading_ = false;
  // Assigned on failure as well, so an explanation held from an earlier call is cleared and
  // rebuild() shows the button again.
  explanation_ = result;
  failed_ = !result.has_value();
  rebuild();
}

}  // namespace talvo
