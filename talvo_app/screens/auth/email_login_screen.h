/*
 * Declares a widget that keeps its form state in plain members and mirrors it into child widgets
 * through rebuild(). The accessors only read, so changes come from user input, login state and
 * onLoginPressed().
 */
#pragma once

#include "utils/listener_list.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

namespace talvo {

class AuthScaffold;
class TalvoButton;
class TalvoStyledButton;
class TalvoText;
class TalvoTextField;

// E-mail sign-in, and in reset mode the request of a password-reset mail.
class EmailLoginScreen final : public QWidget {
  Q_OBJECT

 public:
  explicit EmailLoginScreen(QWidget* parent = nullptr);

  // Validates, then signs in or requests the reset.
  QCoro::Task<void> onLoginPressed();

  // Stays true while the reset request runs, and turns false when it succeeds or the user goes
  // back.
  bool resetMode() const { return resetMode_; }
  bool resetting() const { return resetting_; }
  const std::optional<QString>& emailError() const { return emailError_; }
  const std::optional<QString>& passwordError() const { return passwordError_; }
  AuthScaffold* scaffold() const { return scaffold_; }
  TalvoTextField* emailField() const { return email_; }
  TalvoTextField* passwordField() const { return password_; }
  TalvoStyledButton* forgotLink() const { return forgot_; }
  TalvoButton* mainButton() const { return main_; }
  TalvoButton* backToLoginButton() const { return backToLogin_; }

 private:
  void setResetMode(bool on);
  void rebuild();
  void back();

  // Copies of what was typed, updated by the fields' change callbacks and sent untrimmed.
  QString emailText_;
  QString passwordText_;
  bool resetMode_ = false;
  bool obscured_ = true;
  // True from the start of a reset request until its answer; no other submit is accepted
  // meanwhile.
  bool resetting_ = false;
  // An absent value means no error is shown.
  std::optional<QString> emailError_;
  std::optional<QString> passwordError_;

  // Plain pointers: the Qt parent tree owns these widgets.
  AuthScaffold* scaffold_ = nullptr;
  TalvoText* title_ = nullptr;
  TalvoText* subtitle_ = nullptr;
  TalvoTextField* email_ = nullptr;
  TalvoTextField* password_ = nullptr;
  // Holds the forgot link, so the whole row can be hidden in reset mode.
  QWidget* forgotRow_ = nullptr;
  TalvoStyledButton* forgot_ = nullptr;
  TalvoButton* main_ = nullptr;
  TalvoButton* backToLogin_ = nullptr;
  Subscription loginSubscription_;
};

}  // namespace talvo
