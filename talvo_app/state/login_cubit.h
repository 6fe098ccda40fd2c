#pragma once

#include "models/user_model.h"
#include "utils/cubit.h"
#include "utils/single_flight.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace talvo {

enum class LoginState { init, loading, success, fail };
QString toString(LoginState state);

// E-mail sign-in and the logout sequence.
class LoginCubit : public Cubit<LoginState> {
 public:
  struct Dependencies {
    std::function<QCoro::Task<void>()> clearSession;       // AuthenticationCubit.onClear
    std::function<QCoro::Task<void>()> signOutService;     // the sign-in service's sign-out
    std::function<QCoro::Task<bool>()> deactivateAccount;  // UserRepository.deactivate
    std::function<void()> forgetAccount;  // drops what was kept for the account just deleted
    std::function<void()> afterLogout;                     // ApplicationCubit.onLogout
    // E-mail sign-in: the repository call, storing the session, and the application's
    // logInSuccess.
    std::function<QCoro::Task<std::optional<UserModel>>(QString, QString)> login;
    std::function<QCoro::Task<void>(UserModel)> saveSession;
    std::function<void()> logInSuccess;
  };

  explicit LoginCubit(Dependencies dependencies);

  QCoro::Task<void> onLogin(QString email, QString password);
  // Callers arriving while a logout runs share it (several rejected replies at once).
  QCoro::Task<void> onLogout();
  QCoro::Task<void> onDeactivate();

 private:
  QCoro::Task<void> logoutSequence();
  std::function<QCoro::Task<void>()> logoutStarter();

  Dependencies deps_;
  SingleFlight<void> logout_;
};

}  // namespace talvo
