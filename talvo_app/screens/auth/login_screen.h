#pragma once

#include "utils/listener_list.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace vexa::ui {
class Route;
}

namespace talvo {

class AuthProviderButton;
class AuthScaffold;
struct FirebaseAuthState;

// The sign-in choice: providers through the desktop browser, the phone page and the e-mail
// page. It is the root view's home while signed out and the route table's default page.
class LoginScreen final : public QWidget {
  Q_OBJECT

 public:
  explicit LoginScreen(QWidget* parent = nullptr);

  // A fade route, as the route table's default row gives it.
  static std::unique_ptr<vexa::ui::Route> route();
  // Pushes `page` on the navigator of `context` as a page route that keeps its state.
  static void _push(QWidget* context, std::function<QWidget*(QWidget* parent)> page);

  AuthScaffold* scaffold() const { return scaffold_; }
  AuthProviderButton* appleButton() const { return apple_; }
  AuthProviderButton* phoneButton() const { return phone_; }
  AuthProviderButton* googleButton() const { return google_; }
  AuthProviderButton* emailButton() const { return email_; }
  // Shown while the stored session waits for a locked keyring.
  QWidget* keyringNotice() const { return keyringNotice_; }

 private:
  void rebuild(const FirebaseAuthState& state);
  void showKeyringState();

  bool available_ = false;
  bool apple_supported_ = false;
  AuthScaffold* scaffold_ = nullptr;
  AuthProviderButton* apple_ = nullptr;
  AuthProviderButton* phone_ = nullptr;
  AuthProviderButton* google_ = nullptr;
  AuthProviderButton* email_ = nullptr;
  QWidget* keyringNotice_ = nullptr;
  Subscription subscription_;
  Subscription session_;
};

}  // namespace talvo
