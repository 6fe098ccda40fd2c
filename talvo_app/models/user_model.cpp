/*
 * Converts the user record to and from JSON. Two layouts can be read, the nested sign-in reply and
 * the flat object, but only the flat one is written, and reading it back gives an equal user.
 */
#include "models/user_model.h"

#include "models/model_json.h"

namespace talvo {

using namespace model_json;

UserModel UserModel::fromJson(const Json& json) {
  asObject(json, "user");
  UserModel user;
  // The token and the profile flag come from the outer object in both layouts. From
  // {"token":"t","user":{"id":7}} the token is t and the id 7; a token inside the nested user is
  // not read.
  user.token = readOptionalString(json, "token");
  user.profileCompleted = boolOr(json, "profile_completed", false);
  const Json* nested = presentMember(json, "user");
  // Without a nested user the outer object is its own source, so the same reads serve both
  // layouts.
  const Json& source = nested ? asObject(*nested, "user") : json;
  user.id = readOptionalInt(source, "id");
  user.firstName = readOptionalString(source, "first_name");
  user.lastName = readOptionalString(source, "last_name");
  user.email = readOptionalString(source, "email");
  user.academicYear = readOptionalString(source, "academic_year");
  user.universityId = readOptionalString(source, "university_id");
  user.name = readOptionalString(source, "name");
  user.phone = readOptionalString(source, "phone");
  user.avatar = readOptionalString(source, "avatar");
  user.dob = readOptionalString(source, "dob");
  user.description = readOptionalString(source, "description");
  user.facilityId = readOptionalInt(source, "facility_id");
  user.academicYearId = readOptionalInt(source, "academic_year_id");
  return user;
}

Json UserModel::toJson() const {
  Json json = Json::object();
  json["id"] = integer(id);
  json["token"] = text(token);
  json["first_name"] = text(firstName);
  json["last_name"] = text(lastName);
  json["facility_id"] = integer(facilityId);
  json["academic_year_id"] = integer(academicYearId);
  json["profile_completed"] = profileCompleted;
  json["email"] = text(email);
  json["academic_year"] = text(academicYear);
  json["university_id"] = text(universityId);
  json["name"] = text(name);
  json["phone"] = text(phone);
  json["avatar"] = text(avatar);
  json["dob"] = text(dob);
  json["description"] = text(description);
  return json;
}

}  // namespace talvo
