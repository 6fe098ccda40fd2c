#pragma once

#include "models/user_model.h"
#include "utils/cubit.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace talvo {

// Mirrors the stored session: the signed-in user after each load, save and delete.
class UserCubit : public Cubit<std::optional<UserModel>> {
 public:
  UserCubit();

  QCoro::Task<std::optional<UserModel>> onLoadUser();
  QCoro::Task<void> onSaveUser(UserModel user);
  QCoro::Task<void> onDeleteUser();
  // A member reply of the signed-in account (UserRepository::mergeIntoSession); false when the
  // session now belongs to no one or someone else.
  QCoro::Task<bool> onMemberReply(UserModel reply);
  QCoro::Task<bool> onUpdateUser(UserModel edited);
  QCoro::Task<bool> onForgotPassword(QString email);
  QCoro::Task<void> syncAcademicYear(qint64 academicYearId, QString academicYearName);

  // The held user's token, when there is one.
  std::optional<QString> token() const;
};

}  // namespace talvo
