#pragma once

#include "api/http_types.h"
#include "models/account_models.h"
#include "models/notification_models.h"
#include "models/user_model.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace talvo {

// The account calls as models, flags or nothing; server messages become toasts.
class UserRepository {
 public:
  static QCoro::Task<std::optional<UserModel>> login(QString email, QString password);
  static QCoro::Task<bool> forgotPassword(QString email);
  // Sends only the values given; a refreshed user without token keeps the stored one.
  static QCoro::Task<bool> changeProfile(std::optional<qint64> academicYearId,
                                         std::optional<QString> avatar,
                                         std::optional<QString> email,
                                         std::optional<QString> firstName,
                                         std::optional<QString> lastName,
                                         std::optional<QString> phone,
                                         std::optional<QString> universityId);
  static QCoro::Task<std::optional<UserModel>> uploadImage(QString filePath, QByteArray contents,
                                                           HttpProgress progress = HttpProgress());
  static QCoro::Task<bool> deactivate();

  // A member reply stored as the session while the same account is stored, keeping the
  // stored token when the reply has none; the stored user, or nothing when it was not stored.
  static QCoro::Task<std::optional<UserModel>> mergeIntoSession(UserModel reply);

  // The stored session (the shared value "user_data").
  static QCoro::Task<void> saveUser(UserModel user);
  static QCoro::Task<std::optional<UserModel>> loadUser();
  static QCoro::Task<void> deleteUser();
};

// The password-reset reply read as an envelope: its own "error", or false when it has none.
Json parseForgotPasswordResponse(const Json& body);

class AuthRepository {
 public:
  // The process-wide push token the sign-in exchange sends (none until push reports one).
  static void setPushTokenSource(std::function<std::optional<QString>()> source);

  static QCoro::Task<std::optional<UserModel>> verifyFirebase(QString idToken);
  // A returned user without token takes the token of the user held in memory.
  static QCoro::Task<std::optional<UserModel>> completeProfile(
      qint64 academicYearId, qint64 facilityId, QString firstName, QString lastName,
      std::optional<QString> universityId = std::nullopt);
};

// The inbox reply: nothing when the body is not a JSON object; a failure envelope, which has
// no "notifications", throws from the model reader (the inbox treats it as unavailable).
std::optional<NotificationResponse> readNotificationResponse(const Json& body);

class FacilityRepository {
 public:
  QCoro::Task<std::optional<QList<FacilityModel>>> getFacilities() const;
};

class AcademicYearRepository {
 public:
  QCoro::Task<std::optional<QList<AcademicYearModel>>> getAcademicYears(qint64 facilityId) const;
};

}  // namespace talvo
