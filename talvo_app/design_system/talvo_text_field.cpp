/*
 * Builds a labelled text field from a label, an input box and an error row. Fields flow downwards:
 * TalvoTextField::rebuild passes them to TalvoInputBox, whose apply configures the line edit,
 * prefix icon and obscure toggle. Typing and submitting come back up through signals that call the
 * callbacks stored in the box's fields_. The typed text itself stays in the line edit, so setting
 * new fields does not replace it.
 */
#include "design_system/talvo_text_field.h"

#include "design_system/talvo_form_text.h"
#include "design_system/talvo_painting.h"
#include "design_system/talvo_tap_area.h"
#include "design_system/talvo_text.h"
#include "theme/talvo_colors.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/text_field.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace talvo {
namespace {

class ObscureToggle : public TalvoTapArea {
 public:
  using TalvoTapArea::TalvoTapArea;
  // An empty action also switches tapping off, so callback and tappable state cannot drift apart.
  void setAction(std::function<void()> action) {
    setOnTap(action);
    setTappable(bool(action));
  }
};

// Plain text adds no hints; apply combines the result with the hints for obscured input.
Qt::InputMethodHints hintsFor(TalvoKeyboardType type) {
  switch (type) {
    case TalvoKeyboardType::email: return Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase;
    case TalvoKeyboardType::number: return Qt::ImhDigitsOnly;
    case TalvoKeyboardType::phone: return Qt::ImhDialableCharactersOnly;
    case TalvoKeyboardType::text: break;
  }
  return Qt::ImhNone;
}

}  // namespace

TalvoInputBox::TalvoInputBox(Fields fields, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 14, 12, 14);
  row->setSpacing(12);
  input_ = new vexa::ui::TextField(this);
  input_->setObjectName(QStringLiteral("talvo-text-input"));
  // The box paints the border and focus look itself, so the line edit's frame and the macOS focus
  // ring are turned off.
  input_->setFrame(false);
  input_->setAttribute(Qt::WA_MacShowFocusRect, false);
  input_->installEventFilter(this);
  row->addWidget(input_, 1);
  toggle_ = new ObscureToggle(this);
  toggle_->setObjectName(QStringLiteral("talvo-obscure-toggle"));
  toggle_->setAccessibleRole(QAccessible::Button);
  auto* toggleRow = new QHBoxLayout(toggle_);
  toggleRow->setContentsMargins(4, 0, 4, 0);
  toggleIcon_ = new vexa::ui::IconView(u"visibilityOff", 20, Qt::gray, toggle_);
  toggleRow->addWidget(toggleIcon_);
  row->addWidget(toggle_);
  // textEdited fires for the user's edits and not for setText, so text set by code does not call
  // onChanged. The lambda reads fields_ when it runs and so uses the latest callback.
  connect(input_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (fields_.onChanged) fields_.onChanged(text);
  });
  connect(input_, &vexa::ui::TextField::submitted, this, [this](const QString& text) {
    if (fields_.onSubmitted) fields_.onSubmitted(text);
  });
  // Must come last, because apply works on the input, toggle and toggle icon created above.
  setFields(std::move(fields));
}

void TalvoInputBox::setFields(Fields fields) {
  fields_ = std::move(fields);
  apply();
}

void TalvoInputBox::apply() {
  const QColor brand = talvoBrandText(this);
  const QColor muted = talvoMutedText(this);
  input_->setFont(talvoStyle(15, 400, brand).font(vexa::ui::Environment::of(this).textScaleFactor()));
  QPalette palette = input_->palette();
  palette.setColor(QPalette::Text, brand);
  // A transparent base lets the rounded fill painted by the box show through the line edit.
  palette.setColor(QPalette::Base, Qt::transparent);
  palette.setColor(QPalette::PlaceholderText, muted);
  input_->setPalette(palette);
  input_->setPlaceholderText(fields_.hint.value_or(QString()));
  input_->setEchoMode(fields_.obscure ? QLineEdit::Password : QLineEdit::Normal);
  // Obscured input adds its hints to those of the keyboard type: an obscured number field asks for
  // digits only, sensitive data and no predictive text.
  input_->setInputMethodHints(hintsFor(fields_.keyboardType) |
                              (fields_.obscure ? Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                                               : Qt::ImhNone));
  input_->setEnabled(fields_.enabled);
  // Icon views get their name and colour when constructed, so this one is replaced on each apply.
  // Deleting the old one also takes it out of the layout.
  delete prefix_;
  prefix_ = new vexa::ui::IconView(
      fields_.prefixIcon ? QString::fromLatin1(fields_.prefixIcon->name) : QStringLiteral("search"),
      20, fields_.hasError ? QColor::fromRgba(TalvoColors::error) : muted, this);
  static_cast<QHBoxLayout*>(layout())->insertWidget(0, prefix_);
  prefix_->setVisible(fields_.prefixIcon != nullptr);
  toggle_->setVisible(bool(fields_.onToggleObscure));
  // This can run from inside the toggle's own tap, when onToggleObscure sets new fields.
  // TalvoTapArea calls a copy of the callback, so replacing the stored one here does not destroy
  // the one running.
  static_cast<ObscureToggle*>(toggle_)->setAction(fields_.onToggleObscure);
  delete toggleIcon_;
  toggleIcon_ = new vexa::ui::IconView(fields_.obscure ? u"visibilityOff" : u"visibility", 20,
                                       muted, toggle_);
  toggle_->layout()->addWidget(toggleIcon_);
  // Repeated on each apply because the icon is a new child of the toggle.
  passTapsThrough(toggle_);
  update();
}

QColor TalvoInputBox::fillColor() const {
  return fields_.enabled ? talvoByBrightness(this, TalvoColors::surface, TalvoColors::surfaceDark)
                         : talvoByBrightness(this, TalvoColors::page, TalvoColors::pageDark);
}

// An error outranks focus, and a disabled box shows neither. With borderWidth, a focused field
// with an error gets the error colour at 1.6, an unfocused one the same colour at 1.2.
QColor TalvoInputBox::borderColor() const {
  if (fields_.enabled && fields_.hasError) return QColor::fromRgba(TalvoColors::error);
  if (fields_.enabled && input_->hasFocus())
    return talvoByBrightness(this, TalvoColors::brand, TalvoColors::brandDarkFill);
  return talvoByBrightness(this, TalvoColors::line, TalvoColors::lineDark);
}

qreal TalvoInputBox::borderWidth() const {
  return fields_.enabled && input_->hasFocus() ? 1.6 : 1.2;
}

void TalvoInputBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const TalvoBorderRadius radius = TalvoBorderRadius::circular(16);
  fillRounded(painter, rect(), radius, fillColor());
  strokeRounded(painter, rect(), radius, borderWidth(), borderColor());
}

bool TalvoInputBox::eventFilter(QObject* watched, QEvent* event) {
  // Focus changes happen on the line edit, but the border that shows them is painted by the box,
  // which must be told to repaint. The event itself is passed on.
  if (watched == input_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
    update();
  return QWidget::eventFilter(watched, event);
}

TalvoTextField::TalvoTextField(Fields fields, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  label_ = new TalvoText(QString(), talvoStyle(13, 500, talvoBrandText(this)), this);
  column->addWidget(label_);
  box_ = new TalvoInputBox({}, this);
  column->addWidget(box_);
  errorRow_ = new QWidget(this);
  errorRow_->setObjectName(QStringLiteral("talvo-field-error"));
  auto* row = new QHBoxLayout(errorRow_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  auto* icon = new vexa::ui::IconView(u"error", 14, QColor::fromRgba(TalvoColors::error), errorRow_);
  row->addWidget(icon, 0, Qt::AlignTop);
  errorText_ = new TalvoText(QString(), talvoStyle(13, 400, QColor::fromRgba(TalvoColors::error)),
                             errorRow_);
  row->addWidget(errorText_, 1);
  column->addWidget(errorRow_);
  // Stored only after the label, box and error row exist, since rebuild writes to all of them.
  fields_ = std::move(fields);
  rebuild();
}

void TalvoTextField::setFields(Fields fields) {
  fields_ = std::move(fields);
  rebuild();
}

// An empty error string counts as no error, so neither the error row nor the error colours appear.
bool TalvoTextField::showsError() const { return fields_.error && !fields_.error->isEmpty(); }

void TalvoTextField::rebuild() {
  label_->setText(fields_.label);
  label_->setStyle(talvoStyle(13, 500, talvoBrandText(this)));
  const bool hasError = showsError();
  // The values are matched by position, so their order must follow the members of
  // TalvoInputBox::Fields.
  box_->setFields({fields_.hint, fields_.prefixIcon, fields_.obscure, fields_.onToggleObscure,
                   fields_.keyboardType, fields_.action, fields_.onChanged, fields_.onSubmitted,
                   fields_.enabled, hasError});
  errorText_->setText(hasError ? *fields_.error : QString());
  // Hiding the whole row gives its space back to the column when there is no error.
  errorRow_->setVisible(hasError);
}

}  // namespace talvo
