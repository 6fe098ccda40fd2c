/*
 * Runs sign-in, logout and account deletion through the injected dependencies. onLogin moves from
 * loading to success or fail, while a logout puts the state back to init before it clears
 * anything. onDeactivate ends in onLogout, which passes logoutSequence to logout_ so that
 * overlapping callers wait for one run.
 */
#include "state/login_cubit.h"

#include "api/toast_kind.h"
#include "utils/debug_log.h"
#include "utils/exceptions.h"

namespace talvo {

QString toString(LoginState state) {
  switch (state) {
    case LoginState::init:
      return QStringLiteral("LoginState.init");
    case LoginState::loading:
      return QStringLiteral("LoginState.loading");
    case LoginState::success:
      return QStringLiteral("LoginState.success");
    case LoginState::fail:
      return QStringLiteral("LoginState.fail");
  }
  return {};
}

LoginCubit::LoginCubit(Dependencies dependencies)
    : Cubit(LoginState::init, QStringLiteral("LoginCubit")), deps_(std::move(dependencies)) {}

QCoro::Task<void> LoginCubit::onLogin(QString email, QString password) {
  emitState(LoginState::loading);
  try {
    std::optional<UserModel> user = co_await deps_.login(std::move(email), std::move(password));
    // No user means a refused sign-in: the state turns to fail without the toast that a thrown
    // error raises below.
    if (!user) {
      emitState(LoginState::fail);
      co_return;
    }
    // Awaited before success goes out, so a session that cannot be stored ends in fail.
    co_await deps_.saveSession(*user);
    emitState(LoginState::success);
    deps_.logInSuccess();
  } catch (...) {
    // The error's text may quote the request; its type is enough to find it.
    debugLog(QStringLiteral("Login error: ") + errorTypeName(std::current_exception()));
    emitState(LoginState::fail);
    showToast(QStringLiteral("Something went wrong. Please try again."), ToastKind::error);
  }
}

// Built outside onLogout: this compiler can destroy a lambda temporary inside a co_await twice.
std::function<QCoro::Task<void>()> LoginCubit::logoutStarter() {
  return [this] { return logoutSequence(); };
}

QCoro::Task<void> LoginCubit::onLogout() {
  auto logout = logout_.run(logoutStarter());
  co_await logout;
}

QCoro::Task<void> LoginCubit::logoutSequence() {
  emitState(LoginState::init);
  co_await deps_.clearSession();
  deps_.afterLogout();
  // The local session is already cleared by now, so a failing service sign-out is only logged and
  // the logout still completes.
  try {
    co_await deps_.signOutService();
  } catch (...) {
    debugLog(QStringLiteral("Firebase sign-out skipped (") +
             errorTypeName(std::current_exception()) + QStringLiteral(")."));
  }
}

QCoro::Task<void> LoginCubit::onDeactivate() {
  const bool deleted = co_await deps_.deactivateAccount();
  // A refused deletion leaves the session and the state as they were.
  if (!deleted) co_return;
  if (deps_.forgetAccount) deps_.forgetAccount();
  co_await onLogout();
}

}  // namespace talvo
