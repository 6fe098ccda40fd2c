/*
 * Takes a six-digit code and hands it to the sign-in cubit as soon as it is complete. Typing,
 * submitting the field and pressing the main button all lead to _onChanged, which alone decides
 * whether a code is sent. The cubit's states come back through rebuild, which writes the phone
 * number into the subtitle, and disables the field and marks the button busy while a step is
 * running. The constructor uses the cubit directly, so it must be available before the page is
 * made.
 */
#include "screens/auth/otp_screen.h"

#include "design_system/talvo_button.h"
#include "design_system/talvo_form_text.h"
#include "design_system/talvo_text.h"
#include "screens/auth/auth_pieces.h"
#include "screens/auth/auth_scaffold.h"
#include "state/app_bloc.h"
#include "theme/talvo_colors.h"
#include "widgets/form_helpers.h"

#include <vexa/ui/environment.h>
#include <vexa/ui/text_field.h>

#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace talvo {
namespace {

// Used both as the field's limit and as the length _onChanged requires. If the field held fewer
// characters than that, no code could be confirmed.
constexpr int kCodeLength = 6;

// Paints the frame behind the code field, whose own frame is off and whose base is transparent so
// that this one shows through.
class CodeBox final : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    authPaintFieldBox(painter, this);
  }
};

// Digits only; longer input is cut to the code's length by the field.
std::optional<QString> digitsOnly(const QString& proposed) {
  // One character outside 0 to 9 refuses the whole proposal instead of being stripped: "12a4"
  // gives nullopt, not "124". Empty text passes, so the field can be cleared.
  for (QChar c : proposed)
    if (c < u'0' || c > u'9') return std::nullopt;
  return proposed;
}

}  // namespace

OtpScreen::OtpScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("otp-screen"));
  const QWidget* context = parent ? parent : this;
  QPointer<OtpScreen> self(this);

  auto* body = new QWidget;
  auto* column = authColumn(body);
  QWidget* heading = authHeading(authText(QStringLiteral("Enter the code")),
                                 authText(QStringLiteral("Sent to")), context);
  // Found by object name, so it depends on the name given in authHeading. It is null when nothing
  // matches, which rebuild allows for.
  subtitle_ = heading->findChild<TalvoText*>(QStringLiteral("auth-subtitle"));
  column->addWidget(heading);
  column->addSpacing(28);

  box_ = new CodeBox;
  // Keeps the box left to right when the app runs in a right-to-left language.
  box_->setLayoutDirection(Qt::LeftToRight);
  auto* row = new QVBoxLayout(box_);
  row->setContentsMargins(12, 8, 12, 8);
  code_ = new vexa::ui::TextField(box_);
  code_->setObjectName(QStringLiteral("otp-field"));
  code_->setFrame(false);
  code_->setMaxCodePoints(kCodeLength);
  code_->addInputFilter(digitsOnly);
  code_->setAlignment(Qt::AlignCenter);
  code_->setInputMethodHints(Qt::ImhDigitsOnly);
  // The font's own figures: this Qt offers no call for tabular digits.
  QFont font = talvoStyle(26, 600, talvoBrandText(context))
                   .font(vexa::ui::Environment::of(context).textScaleFactor());
  font.setLetterSpacing(QFont::AbsoluteSpacing, 12);
  code_->setFont(font);
  QPalette palette = code_->palette();
  palette.setColor(QPalette::Text, talvoBrandText(context));
  palette.setColor(QPalette::Base, Qt::transparent);
  code_->setPalette(palette);
  row->addWidget(code_);
  // textEdited fires for the user's edits and not for setText, so text set by code does not
  // confirm itself.
  connect(code_, &QLineEdit::textEdited, this, [this](const QString& text) { _onChanged(text); });
  connect(code_, &vexa::ui::TextField::submitted, this,
          [this](const QString& text) { _onChanged(text); });
  column->addWidget(box_);

  main_ = authMainButton(QStringLiteral("otp-main"), authText(QStringLiteral("Verify")), [self] {
    if (self) self->_onChanged(self->code_->text().trimmed());
  });

  AuthScaffold::Fields frame;
  frame.body = body;
  frame.mainButton = main_;
  frame.showBack = true;
  scaffold_ = AuthScaffold::fill(this, frame);

  // Comes after the widgets are built, because rebuild uses code_ and main_ without a check.
  FirebaseAuthCubit& cubit = AppBloc::firebaseAuthCubit();
  subscription_ = cubit.listen([this](const FirebaseAuthState& state) { rebuild(state); });
  rebuild(cubit.state());
}

void OtpScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the first show takes the focus; a later one leaves it where it is. The call is put off to
  // the next turn of the event loop, after this show event has been handled.
  if (focused_) return;
  focused_ = true;
  QPointer<vexa::ui::TextField> field(code_);
  QTimer::singleShot(0, this, [field] {
    if (field) field->setFocus(Qt::OtherFocusReason);
  });
}

void OtpScreen::rebuild(const FirebaseAuthState& state) {
  const bool busy = state.status == FirebaseAuthStatus::submitting;
  // Starts from the bare text each time, so repeated states do not append the number twice.
  // Without a number the subtitle stays at this text.
  QString sub = authText(QStringLiteral("Sent to"));
  // Isolated so the number reads left to right inside Arabic text too.
  if (state.phoneNumber && !state.phoneNumber->isEmpty())
    sub += u' ' + QChar(0x2066) + *state.phoneNumber + QChar(0x2069);
  if (subtitle_) subtitle_->setText(sub);
  code_->setEnabled(!busy);
  TalvoButton::Fields main = main_->fields();
  main.busy = busy;
  main_->setFields(main);
}

// Five characters return silently and the sixth confirms without a button press. While the status
// is submitting, a further submit or press is dropped, so the code is not sent again during a
// running step.
void OtpScreen::_onChanged(const QString& code) {
  FirebaseAuthCubit& cubit = AppBloc::firebaseAuthCubit();
  if (code.size() != kCodeLength || cubit.state().status == FirebaseAuthStatus::submitting) return;
  Utils::hiddenKeyboard(this);
  (void)cubit.confirmOtp(code);
}

}  // namespace talvo
