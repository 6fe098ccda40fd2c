/*
 * Collects a country dial code and a phone number and asks the sign-in cubit to send a code to the
 * two joined together. _submit reduces the typed text to digits and either shows an inline error
 * or calls sendOtp. The outcome arrives through the cubit's listener, which opens the code page
 * when the status changes to codeSent and passes each state to rebuild. The country picker runs as
 * a coroutine and ends in chooseCountry, which sets the dial code the next submit uses.
 */
#include "screens/auth/phone_login_screen.h"

#include "design_system/app_dialogs.h"
#include "design_system/talvo_assets.h"
#include "design_system/talvo_button.h"
#include "design_system/talvo_choice_picker.h"
#include "design_system/talvo_form_text.h"
#include "design_system/talvo_text.h"
#include "screens/auth/auth_pieces.h"
#include "screens/auth/auth_scaffold.h"
#include "screens/auth/country_code_pill.h"
#include "screens/auth/login_screen.h"
#include "screens/auth/otp_screen.h"
#include "state/app_bloc.h"
#include "theme/talvo_colors.h"
#include "widgets/form_helpers.h"

#include <vexa/ui/environment.h>
#include <vexa/ui/icons.h>
#include <vexa/ui/text_field.h>

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace talvo {
namespace {

// The rounded box that holds the picker and the number, left to right in every language.
class PhoneBox final : public QWidget {
 public:
  // Written by showError, which must also call update(), since setting a plain field does not
  // repaint the box.
  bool error = false;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    authPaintFieldBox(painter, this, error);
  }
};

class Divider final : public QWidget {
 public:
  Divider() { setFixedSize(1, 26); }

 protected:
  // The colour is looked up at each paint, so a repaint after a theme change uses the new one.
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(),
                            talvoByBrightness(this, TalvoColors::line, TalvoColors::lineDark));
  }
};

// Falls back to the default name when the table has no Arabic one. A name "Egypt" with the code
// "+20" gives "Egypt  (+20)"; without a dial code the name stands alone.
QString countryLabel(const CountryCode& c, bool arabic) {
  const QString name = arabic && !c.nameAr.isEmpty() ? c.nameAr : c.name;
  return c.dialCode.isEmpty() ? name : name + QStringLiteral("  (") + c.dialCode + u')';
}

}  // namespace

// "010 1234-5678" first becomes "01012345678" and then, with its one leading zero cut,
// "1012345678". Zeros further in are kept.
QString phoneDigits(const QString& text) {
  QString digits;
  for (QChar c : text)
    if (c >= u'0' && c <= u'9') digits.append(c);
  qsizetype zeros = 0;
  while (zeros < digits.size() && digits[zeros] == u'0') ++zeros;
  // For input such as "000" the count equals the length and mid returns an empty string, which
  // _submit treats as a missing number.
  return digits.mid(zeros);
}

PhoneLoginScreen::PhoneLoginScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("phone-login-screen"));
  const QWidget* context = parent ? parent : this;
  QPointer<PhoneLoginScreen> self(this);

  auto* body = new QWidget;
  auto* column = authColumn(body);
  column->addWidget(authHeading(authText(QStringLiteral("auth_phone_title")),
                                authText(QStringLiteral("enter_your_phone")), context));
  column->addSpacing(28);

  auto* box = new PhoneBox;
  box_ = box;
  box_->setObjectName(QStringLiteral("phone-box"));
  box_->setLayoutDirection(Qt::LeftToRight);
  box_->setMinimumHeight(56);
  auto* row = new QHBoxLayout(box_);
  row->setContentsMargins(4, 0, 12, 0);
  row->setSpacing(8);
  pill_ = new CountryCodePill(dialCode_, box_);
  pill_->setObjectName(QStringLiteral("country-pill"));
  // The task is not awaited here: the picker runs on by itself, and pickCountry checks that the
  // page still exists when it resumes.
  pill_->setOnPressed([self] {
    if (self) (void)self->pickCountry();
  });
  row->addWidget(pill_);
  row->addWidget(new Divider, 0, Qt::AlignVCenter);
  phone_ = new vexa::ui::TextField(box_);
  phone_->setObjectName(QStringLiteral("phone-field"));
  phone_->setFrame(false);
  phone_->setPlaceholderText(authText(QStringLiteral("enter_your_phone")));
  phone_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  phone_->setFont(talvoStyle(15, 400, talvoBrandText(context))
                      .font(vexa::ui::Environment::of(context).textScaleFactor()));
  QPalette palette = phone_->palette();
  palette.setColor(QPalette::Text, talvoBrandText(context));
  palette.setColor(QPalette::Base, Qt::transparent);
  palette.setColor(QPalette::PlaceholderText, talvoMutedText(context));
  phone_->setPalette(palette);
  row->addWidget(phone_, 1);
  // The first edit after a failed submit takes the error away. Testing error_ first spares the
  // label and box an update on every other keystroke.
  connect(phone_, &QLineEdit::textEdited, this, [this] {
    if (error_) {
      error_.reset();
      showError();
    }
  });
  connect(phone_, &vexa::ui::TextField::submitted, this, [this] { _submit(); });
  column->addWidget(box_);
  errorLabel_ = new TalvoText(QString(), talvoStyle(13, 400, QColor::fromRgba(TalvoColors::error)),
                              body);
  errorLabel_->setObjectName(QStringLiteral("phone-error"));
  errorLabel_->hide();
  column->addSpacing(6);
  column->addWidget(errorLabel_);

  main_ = authMainButton(QStringLiteral("phone-main"), authText(QStringLiteral("Send code")), [self] {
    if (self) self->_submit();
  });

  AuthScaffold::Fields frame;
  frame.body = body;
  frame.mainButton = main_;
  frame.showBack = true;
  scaffold_ = AuthScaffold::fill(this, frame);

  FirebaseAuthCubit& cubit = AppBloc::firebaseAuthCubit();
  // Seeded before listening, so a codeSent status left from before this page opened does not count
  // as new and push the code page at once.
  lastStatus_ = int(cubit.state().status);
  subscription_ = cubit.listen([this](const FirebaseAuthState& state) {
    // Only a change of status counts: submitting followed by codeSent opens the code page once,
    // and a second codeSent state in a row only reaches rebuild. The new status is stored before
    // the push, so a state that arrives during the push is compared with the right one.
    const bool changed = !lastStatus_ || *lastStatus_ != int(state.status);
    lastStatus_ = int(state.status);
    if (changed && state.status == FirebaseAuthStatus::codeSent)
      LoginScreen::_push(this, [](QWidget* parent) { return new OtpScreen(parent); });
    rebuild(state);
  });
  rebuild(cubit.state());
}

// Label text, visibility and the box's outline all follow from error_, so this must be called
// after each change to it.
void PhoneLoginScreen::showError() {
  errorLabel_->setText(error_.value_or(QString()));
  errorLabel_->setVisible(error_.has_value());
  // box_ is a plain QWidget in the header because PhoneBox is local to this file. The cast holds
  // only as long as the constructor puts a PhoneBox there.
  static_cast<PhoneBox*>(box_)->error = error_.has_value();
  box_->update();
}

// Changes only the busy state and redraws the error as it stands; a cubit state neither sets nor
// clears error_.
void PhoneLoginScreen::rebuild(const FirebaseAuthState& state) {
  const bool busy = state.status == FirebaseAuthStatus::submitting;
  phone_->setEnabled(!busy);
  TalvoButton::Fields main = main_->fields();
  main.busy = busy;
  main_->setFields(main);
  showError();
}

void PhoneLoginScreen::_submit() {
  FirebaseAuthCubit& cubit = AppBloc::firebaseAuthCubit();
  // The field can submit as well as the button, so a second request is stopped here while one is
  // running.
  if (cubit.state().status == FirebaseAuthStatus::submitting) return;
  const QString digits = phoneDigits(phone_->text());
  if (digits.isEmpty()) {
    error_ = authText(QStringLiteral("enter_your_phone"));
    showError();
    return;
  }
  // With dialCode_ "+20" and digits "1012345678" the number passed on is "+201012345678". Leading
  // zeros are already gone, so none end up between the two parts.
  Utils::hiddenKeyboard(this);
  (void)cubit.sendOtp(dialCode_ + digits);
}

// Reads the table on first use and keeps it. The separate flag stops an empty table from being
// loaded again on each call. The vector does not change afterwards, so the returned reference
// stays good for the page's lifetime.
const std::vector<CountryCode>& PhoneLoginScreen::countries() {
  if (!countriesLoaded_) {
    countries_ = loadCountryTable(assetBundleOf(this));
    countriesLoaded_ = true;
  }
  return countries_;
}

void PhoneLoginScreen::chooseCountry(const QString& isoCode) {
  const auto& table = countries();
  auto it = std::find_if(table.begin(), table.end(),
                         [&](const CountryCode& c) { return c.code == isoCode; });
  // An unknown code leaves the country, dial code and pill as they were.
  if (it == table.end()) return;
  countryIso_ = it->code;
  // A row without a dial code still becomes the selected country, but the number then goes out
  // with "+20", so dialCode_ is not left empty.
  dialCode_ = it->dialCode.isEmpty() ? QStringLiteral("+20") : it->dialCode;
  // The pill shows the country's own code, or the stored one when it has none.
  pill_->setDialCode(it->dialCode.isEmpty() ? dialCode_ : it->dialCode);
}

QCoro::Task<void> PhoneLoginScreen::pickCountry() {
  QPointer<PhoneLoginScreen> self(this);
  const bool arabic = vexa::ui::Environment::of(this).languageCode() == QLatin1String("ar");
  TalvoChoicePicker::Fields picker;
  // Each option pairs the country's code with its label; the code is what chooseCountry later
  // looks up.
  for (const CountryCode& c : countries()) picker.options.emplace_back(c.code, countryLabel(c, arabic));
  picker.selected = countryIso_;
  picker.searchHint = authText(QStringLiteral("Search"));
  // Captures the picker's fields by value, so the builder does not depend on this function's
  // locals.
  AppDialogChild child = [picker](QWidget* parent) -> QWidget* {
    return new TalvoChoicePicker(picker, parent);
  };
  auto dialog = AppDialogs::showContentDialog(this, std::move(child), vexa::ui::findIcon(u"phone"),
                                              authText(QStringLiteral("Select County")));
  const QVariant chosen = co_await std::move(dialog);
  // The page may have been destroyed while the dialog was open, so after the await only `self` may
  // be used, not `this`. An invalid result changes nothing.
  if (!self || !chosen.isValid()) co_return;
  self->chooseCountry(chosen.toString());
}

}  // namespace talvo
