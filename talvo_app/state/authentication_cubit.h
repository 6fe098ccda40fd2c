#pragma once

#include "models/user_model.h"
#include "state/user_cubit.h"
#include "utils/cubit.h"

#include <QCoro/QCoroTask>

namespace talvo {

enum class AuthenticationState { loading, success, fail };
QString toString(AuthenticationState state);

// Saves, checks and clears the stored session through the user holder.
class AuthenticationCubit : public Cubit<AuthenticationState> {
 public:
  explicit AuthenticationCubit(UserCubit& users);

  // True when a session is stored; republishes the stored user.
  QCoro::Task<bool> onCheck();
  QCoro::Task<void> onSave(UserModel user);
  QCoro::Task<void> onClear();

 private:
  UserCubit& users_;
};

}  // namespace talvo
