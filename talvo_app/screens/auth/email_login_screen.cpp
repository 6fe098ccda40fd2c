/*
 * Runs sign-in and the password-reset request on one form. The callbacks change the screen's
 * members and call rebuild(), which writes that state into the widgets; the login state is read
 * from the shared login cubit. The main button and the password field's submit both lead to
 * onLoginPressed(), which validates, then takes the reset or the login path. Work that outlasts
 * the screen is guarded by a QPointer.
 */
#include "screens/auth/email_login_screen.h"

#include "design_system/talvo_button.h"
#include "design_system/talvo_button_styles.h"
#include "design_system/talvo_text.h"
#include "design_system/talvo_text_field.h"
#include "screens/auth/auth_pieces.h"
#include "screens/auth/auth_scaffold.h"
#include "screens/auth/talvo_auth_logo.h"
#include "state/app_bloc.h"
#include "widgets/form_helpers.h"
#include "widgets/validate.h"

#include <vexa/ui/icons.h>
#include <vexa/ui/navigator.h>
#include <vexa/ui/toasts.h>

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace talvo {

EmailLoginScreen::EmailLoginScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("email-login-screen"));
  const QWidget* context = parent ? parent : this;
  // Becomes null when the screen is destroyed, so each callback below checks it before touching a
  // member.
  QPointer<EmailLoginScreen> self(this);

  auto* body = new QWidget;
  auto* column = authColumn(body);
  column->addWidget(new TalvoAuthLogo(132, body), 0, Qt::AlignHCenter);
  column->addSpacing(24);
  QWidget* heading = authHeading(authText(QStringLiteral("login")),
                                 authText(QStringLiteral("login_subtitle")), context);
  // Found by object name, so the heading must keep these names for its labels; rebuild() writes
  // the mode's texts into them.
  title_ = heading->findChild<TalvoText*>(QStringLiteral("auth-title"));
  subtitle_ = heading->findChild<TalvoText*>(QStringLiteral("auth-subtitle"));
  column->addWidget(heading);
  column->addSpacing(28);

  TalvoTextField::Fields email;
  email.label = authText(QStringLiteral("Email"));
  email.hint = authText(QStringLiteral("enter_your_email"));
  email.prefixIcon = vexa::ui::findIcon(u"mail");
  email.keyboardType = TalvoKeyboardType::email;
  email.action = TalvoTextAction::next;
  email.autofillHints = {QStringLiteral("email")};
  email.onChanged = [self](const QString& text) {
    if (!self) return;
    self->emailText_ = text;
    // Typing clears a shown error at once; without one, a keystroke needs no rebuild.
    if (self->emailError_) {
      self->emailError_.reset();
      self->rebuild();
    }
  };
  email_ = new TalvoTextField(email, body);
  email_->setObjectName(QStringLiteral("email-field"));
  column->addWidget(email_);
  column->addSpacing(16);

  TalvoTextField::Fields password;
  password.label = authText(QStringLiteral("password"));
  password.hint = authText(QStringLiteral("enter_password"));
  password.prefixIcon = vexa::ui::findIcon(u"lock");
  password.obscure = true;
  password.onToggleObscure = [self] {
    if (!self) return;
    // Only the flag changes here; rebuild() passes it on to the field.
    self->obscured_ = !self->obscured_;
    self->rebuild();
  };
  password.action = TalvoTextAction::done;
  password.autofillHints = {QStringLiteral("password")};
  password.onChanged = [self](const QString& text) {
    if (!self) return;
    self->passwordText_ = text;
    if (self->passwordError_) {
      self->passwordError_.reset();
      self->rebuild();
    }
  };
  password.onSubmitted = [self](const QString&) {
    // The task object is dropped on purpose: a QCoro task starts at once and runs on without it.
    if (self) (void)self->onLoginPressed();
  };
  password_ = new TalvoTextField(password, body);
  password_->setObjectName(QStringLiteral("password-field"));
  column->addWidget(password_);

  forgotRow_ = new QWidget(body);
  auto* forgotLayout = new QHBoxLayout(forgotRow_);
  forgotLayout->setContentsMargins(0, 4, 0, 0);
  forgotLayout->addStretch();
  forgot_ = new TalvoStyledButton(authText(QStringLiteral("Forget Password?")),
                                  talvoLinkStyle(context), {}, forgotRow_);
  forgot_->setObjectName(QStringLiteral("forgot-link"));
  forgotLayout->addWidget(forgot_);
  column->addWidget(forgotRow_);

  TalvoButton::Fields back;
  back.label = authText(QStringLiteral("login"));
  back.variant = TalvoButtonVariant::ghost;
  back.expand = true;
  back.onPressed = [self] {
    if (self) self->setResetMode(false);
  };
  backToLogin_ = new TalvoButton(back, body);
  backToLogin_->setObjectName(QStringLiteral("back-to-login"));
  column->addSpacing(12);
  column->addWidget(backToLogin_);

  // Created without a parent, as the scaffold takes it over and moves it between its pinned and
  // scrolled places.
  main_ = authMainButton(QStringLiteral("email-main"));

  AuthScaffold::Fields frame;
  frame.body = body;
  frame.mainButton = main_;
  frame.showBack = true;
  frame.onBack = [self] {
    if (self) self->back();
  };
  scaffold_ = AuthScaffold::fill(this, frame);

  // The state passed in is ignored, because rebuild() asks the cubit itself.
  loginSubscription_ = AppBloc::loginCubit().listen([self](const LoginState&) {
    if (self) self->rebuild();
  });
  // Must come last: it uses the fields, the links and the main button made above.
  rebuild();
}

void EmailLoginScreen::back() {
  // In reset mode, back returns to the login form first; only a second press leaves the page.
  if (resetMode_) {
    setResetMode(false);
    return;
  }
  if (auto* navigator = vexa::ui::Navigator::of(this); navigator && navigator->canPop())
    navigator->pop();
}

// The typed address is kept, so it need not be entered again in the other mode.
void EmailLoginScreen::setResetMode(bool on) {
  resetMode_ = on;
  rebuild();
}

void EmailLoginScreen::rebuild() {
  QPointer<EmailLoginScreen> self(this);
  title_->setText(authText(resetMode_ ? QStringLiteral("Password Reset") : QStringLiteral("login")));
  if (subtitle_)
    subtitle_->setText(authText(resetMode_ ? QStringLiteral("enter_your_email")
                                           : QStringLiteral("login_subtitle")));
  // The current fields are copied, changed and set again, so labels and callbacks given in the
  // constructor survive.
  TalvoTextField::Fields email = email_->fields();
  email.error = emailError_;
  email_->setFields(email);
  TalvoTextField::Fields password = password_->fields();
  password.error = passwordError_;
  password.obscure = obscured_;
  password_->setFields(password);
  password_->setVisible(!resetMode_);
  forgotRow_->setVisible(!resetMode_);
  // The user can go back to the login form while a reset request is still running; the empty
  // handler keeps the link from opening reset mode again until it ends.
  forgot_->setOnPressed(resetting_ ? std::function<void()>() : [self] {
    if (self) self->setResetMode(true);
  });
  backToLogin_->setVisible(resetMode_);

  const bool loading = AppBloc::loginCubit().state() == LoginState::loading;
  TalvoButton::Fields main = main_->fields();
  main.label = authText(resetMode_ ? QStringLiteral("Password Reset") : QStringLiteral("login"));
  // Either kind of running request shows the button as busy.
  main.busy = loading || resetting_;
  main.onPressed = resetting_ ? std::function<void()>() : [self] {
    if (self) (void)self->onLoginPressed();
  };
  main_->setFields(main);
}

QCoro::Task<void> EmailLoginScreen::onLoginPressed() {
  // The password field can submit without the button, so a second request has to be stopped here
  // as well.
  if (resetting_ || AppBloc::loginCubit().state() == LoginState::loading) co_return;
  Utils::hiddenKeyboard(this);
  // Validated as typed: the server decides what a padded address means.
  emailError_ = UtilValidator::validate(this, emailText_, ValidateType::email);
  // Reset mode hides the password field, so its error is cleared; an old one would otherwise block
  // the request unseen.
  passwordError_ = resetMode_ ? std::nullopt : UtilValidator::validate(this, passwordText_);
  rebuild();
  if (emailError_ || passwordError_) co_return;

  QPointer<EmailLoginScreen> self(this);
  if (resetMode_) {
    // Set before the request and cleared after it on success and failure alike, or the form would
    // stay locked.
    resetting_ = true;
    rebuild();
    try {
      auto request = AppBloc::userCubit().onForgotPassword(emailText_);
      const bool sent = co_await std::move(request);
      // The screen may have gone during the wait. Success returns to the login form; a false
      // result stays in reset mode.
      if (self && sent) self->resetMode_ = false;
    } catch (...) {
      if (self) {
        vexa::ui::SnackBarOptions bar;
        bar.message = authText(QStringLiteral("auth_reset_failed"));
        (void)vexa::ui::ToastHost::of(self).showSnackBar(bar);
      }
    }
    // Checked again before the members are used, since the failure path ends up here too.
    if (!self) co_return;
    resetting_ = false;
    rebuild();
    co_return;
  }
  auto login = AppBloc::loginCubit().onLogin(emailText_, passwordText_);
  // No member is used after this wait, so no check is needed; the outcome reaches the screen
  // through the cubit's listener.
  co_await std::move(login);
}

}  // namespace talvo
