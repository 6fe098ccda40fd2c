#pragma once

#include "models/base_result.h"

#include <QString>

#include <optional>

namespace talvo {

// The signed-in user with the session token: the reply of the sign-in and profile calls and
// the record stored between runs.
class UserModel : public BaseResult {
 public:
  std::optional<qint64> id;
  std::optional<QString> firstName;
  std::optional<QString> lastName;
  std::optional<QString> email;
  std::optional<QString> academicYear;  // the academic year's name
  std::optional<QString> universityId;
  std::optional<QString> name;  // display name
  std::optional<QString> phone;
  std::optional<QString> avatar;  // URL of the profile picture
  std::optional<QString> dob;
  std::optional<QString> description;
  std::optional<QString> token;  // the bearer of every API call
  std::optional<qint64> facilityId;
  std::optional<qint64> academicYearId;
  bool profileCompleted = false;

  // Reads the sign-in reply's data ({"token", "profile_completed", "user": {...}}) as well as
  // the flat object that toJson writes.
  static UserModel fromJson(const Json& json);
  Json toJson() const override;
  bool operator==(const UserModel&) const = default;
};

}  // namespace talvo
