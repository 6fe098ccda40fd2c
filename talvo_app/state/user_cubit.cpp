/*
 * Holds the signed-in user as cubit state and keeps it in step with UserRepository. The methods
 * that change the session await the repository first and emit afterwards, so an exception from it
 * leaves the held state as it was. Edits of the profile or academic year end in a reload, which
 * makes the stored user the one shown.
 */
#include "state/user_cubit.h"

#include "repository/account_repositories.h"
#include "utils/debug_log.h"

namespace talvo {

UserCubit::UserCubit() : Cubit(std::nullopt, QStringLiteral("UserCubit")) {}

std::optional<QString> UserCubit::token() const { return state() ? state()->token : std::nullopt; }

QCoro::Task<std::optional<UserModel>> UserCubit::onLoadUser() {
  std::optional<UserModel> user = co_await UserRepository::loadUser();
  emitState(user);
  co_return user;
}

QCoro::Task<void> UserCubit::onSaveUser(UserModel user) {
  // Passed without a move, because the emit below still needs the user.
  co_await UserRepository::saveUser(user);
  emitState(std::move(user));
}

QCoro::Task<void> UserCubit::onDeleteUser() {
  co_await UserRepository::deleteUser();
  emitState(std::nullopt);
}

QCoro::Task<bool> UserCubit::onMemberReply(UserModel reply) {
  std::optional<UserModel> merged = co_await UserRepository::mergeIntoSession(std::move(reply));
  if (!merged) co_return false;
  emitState(std::move(merged));
  co_return true;
}

QCoro::Task<bool> UserCubit::onUpdateUser(UserModel edited) {
  const auto hasToken = [this] {
    return token() ? QStringLiteral("true") : QStringLiteral("false");
  };
  debugLog(QStringLiteral("onUpdateUser: held user has token before: ") + hasToken());
  const bool changed = co_await UserRepository::changeProfile(
      edited.academicYearId, edited.avatar, edited.email, edited.firstName, edited.lastName,
      edited.phone, edited.universityId);
  // Reloaded rather than emitted from `edited`, of which only seven fields are sent.
  if (changed) co_await onLoadUser();
  debugLog(QStringLiteral("onUpdateUser: held user has token after: ") + hasToken());
  co_return changed;
}

QCoro::Task<bool> UserCubit::onForgotPassword(QString email) {
  co_return co_await UserRepository::forgotPassword(std::move(email));
}

QCoro::Task<void> UserCubit::syncAcademicYear(qint64 academicYearId, QString academicYearName) {
  if (!state()) co_return;
  UserModel user = *state();
  // Both must match to skip: the same id with a new name is still saved.
  if (user.academicYearId == academicYearId && user.academicYear == academicYearName) co_return;
  user.academicYearId = academicYearId;
  user.academicYear = academicYearName;
  co_await UserRepository::saveUser(std::move(user));
  co_await onLoadUser();
}

}  // namespace talvo
