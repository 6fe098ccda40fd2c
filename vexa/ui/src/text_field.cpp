/*
 * Limits what can be entered in a one-line field and a multi-line area. A text is first cut to a
 * maximum number of code points and then passed through a chain of filters, which may change it or
 * refuse it. accepted_ holds the last text that passed; a refused edit falls back to it, and the
 * caret is moved to match.
 */
#include "vexa/ui/text_field.h"

#include <QFontMetrics>
#include <QTextBlock>

namespace vexa::ui {

// A surrogate pair counts as one, so "a" followed by an emoji outside the basic plane has size 3
// but count 2. A lone surrogate counts as one too.
qsizetype codePointCount(const QString& text) {
  qsizetype count = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i;
    ++count;
  }
  return count;
}

// Cuts between code points and never inside a pair: with max 1, such an emoji followed by "b"
// keeps both units of the emoji.
QString truncateCodePoints(const QString& text, qsizetype max) {
  qsizetype count = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (count == max) return text.left(i);
    if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i;
    ++count;
  }
  return text;
}

InputFilter refuseLongerThan(qsizetype max) {
  return [max](const QString& proposed) -> std::optional<QString> {
    if (codePointCount(proposed) > max) return std::nullopt;
    return proposed;
  };
}

InputFilter refuseCharacters(const QString& characters) {
  return [characters](const QString& proposed) -> std::optional<QString> {
    for (const QChar c : characters) {
      if (proposed.contains(c)) return std::nullopt;
    }
    return proposed;
  };
}

namespace {

// Each filter sees what the one before it returned, so their order matters, and the first refusal
// ends the chain. A max of zero or less means no limit.
std::optional<QString> applyRules(QString proposed, qsizetype max,
                                  const std::vector<InputFilter>& filters) {
  if (max > 0) proposed = truncateCodePoints(proposed, max);
  for (const InputFilter& filter : filters) {
    auto kept = filter(proposed);
    if (!kept) return std::nullopt;
    proposed = *kept;
  }
  return proposed;
}

}  // namespace

TextField::TextField(QWidget* parent) : QLineEdit(parent) {
  // textEdited is not emitted for setText, so the corrections onEdited makes do not call it again.
  connect(this, &QLineEdit::textEdited, this, &TextField::onEdited);
  connect(this, &QLineEdit::returnPressed, this, [this] { emit submitted(text()); });
}

void TextField::setMaxCodePoints(qsizetype max) {
  max_ = max;
  setValue(text());
}

void TextField::addInputFilter(InputFilter filter) { filters_.push_back(std::move(filter)); }

std::optional<QString> TextField::apply(const QString& proposed) const {
  return applyRules(proposed, max_, filters_);
}

void TextField::setValue(const QString& text) {
  const auto kept = apply(text);
  // A refused text leaves the field at the last accepted one.
  accepted_ = kept.value_or(accepted_);
  if (QLineEdit::text() != accepted_) setText(accepted_);
}

void TextField::onEdited(const QString& text) {
  const auto kept = apply(text);
  if (kept && *kept == text) {
    accepted_ = text;
    return;
  }
  const int cursor = cursorPosition();
  if (kept) {
    accepted_ = *kept;
    setText(accepted_);
    setCursorPosition(qMin<int>(cursor, accepted_.size()));
  } else {
    // Refused: the text and the caret go back to where they were.
    const int back = cursor - int(text.size() - accepted_.size());
    setText(accepted_);
    // Typing a refused character after the "b" of "abcd" gives cursor 3 and sizes 5 and 4, so the
    // caret returns to 2.
    setCursorPosition(qBound(0, back, int(accepted_.size())));
  }
}

TextArea::TextArea(QWidget* parent) : QPlainTextEdit(parent) {
  connect(this, &QPlainTextEdit::textChanged, this, &TextArea::onChanged);
  fitHeight();
}

void TextArea::setLineRange(int minLines, int maxLines) {
  minLines_ = qMax(1, minLines);
  // A range of 0 to -3 becomes 1 to 1. qBound in fitHeight needs the minimum not to exceed the
  // maximum.
  maxLines_ = qMax(minLines_, maxLines);
  fitHeight();
}

void TextArea::onChanged() {
  // setPlainText below emits textChanged again; the flag stops that inner call.
  if (reverting_) return;
  const QString text = toPlainText();
  const auto kept = applyRules(text, max_, filters_);
  if (!kept || *kept != text) {
    reverting_ = true;
    const int cursor = textCursor().position();
    const QString shown = kept.value_or(accepted_);
    setPlainText(shown);
    // setPlainText has put the caret at the start, so it is set again from the position saved
    // before.
    QTextCursor c = textCursor();
    const int wanted = kept ? cursor : cursor - int(text.size() - shown.size());
    c.setPosition(qBound(0, wanted, int(shown.size())));
    setTextCursor(c);
    reverting_ = false;
    accepted_ = shown;
  } else {
    accepted_ = text;
  }
  fitHeight();
}

void TextArea::fitHeight() {
  // With a range of 2 to 5, one block gives the height of two lines and nine blocks give five.
  const int lines = qBound(minLines_, document()->blockCount(), maxLines_);
  const int lineHeight = QFontMetrics(font()).lineSpacing();
  const int frame = 2 * frameWidth() + int(2 * document()->documentMargin()) +
                    contentsMargins().top() + contentsMargins().bottom();
  setFixedHeight(lines * lineHeight + frame);
}

}  // namespace vexa::ui
