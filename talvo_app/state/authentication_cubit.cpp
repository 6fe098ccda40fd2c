/*
 * Turns the user holder's load, save and delete into a three-value session state. Each operation
 * awaits the user holder first and emits its result afterwards, so listeners see success or fail
 * once that work is done. Exceptions are not caught here: they reach the caller, and no final
 * state is emitted.
 */
#include "state/authentication_cubit.h"

#include "utils/error_reporting.h"

namespace talvo {

QString toString(AuthenticationState state) {
  switch (state) {
    case AuthenticationState::loading:
      return QStringLiteral("AuthenticationState.loading");
    case AuthenticationState::success:
      return QStringLiteral("AuthenticationState.success");
    case AuthenticationState::fail:
      return QStringLiteral("AuthenticationState.fail");
  }
  return {};
}

AuthenticationCubit::AuthenticationCubit(UserCubit& users)
    : Cubit(AuthenticationState::loading, QStringLiteral("AuthenticationCubit")), users_(users) {}

QCoro::Task<bool> AuthenticationCubit::onCheck() {
  emitState(AuthenticationState::loading);
  std::optional<UserModel> user = co_await users_.onLoadUser();
  if (!user) {
    emitState(AuthenticationState::fail);
    co_return false;
  }
  co_await users_.onSaveUser(*user);
  // The holder is passed as a parameter because parameters are copied into the coroutine's frame,
  // while a capture would die with the temporary lambda at its first suspension.
  UserCubit* users = &users_;
  detach([](UserCubit* holder) -> QCoro::Task<void> { (void)co_await holder->onLoadUser(); }(users),
         QStringLiteral("AuthenticationCubit.onCheck reload"));
  emitState(AuthenticationState::success);
  co_return true;
}

QCoro::Task<void> AuthenticationCubit::onSave(UserModel user) {
  emitState(AuthenticationState::loading);
  co_await users_.onSaveUser(std::move(user));
  emitState(AuthenticationState::success);
}

QCoro::Task<void> AuthenticationCubit::onClear() {
  co_await users_.onDeleteUser();
  emitState(AuthenticationState::fail);
}

}  // namespace talvo
