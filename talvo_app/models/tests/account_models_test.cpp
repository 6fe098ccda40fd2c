/*
 * Checks how the user, facility and academic year models read and write JSON. The user reader
 * accepts the profile either nested under "user" or at the top level and lets values be missing,
 * while the facility reader demands its full set of keys. The tests build Json from literals,
 * compare the written text so that key order counts, and read some output back to prove the round
 * trip. Wrong JSON types must end in TypeError for all three models.
 */
#include "models/account_models.h"
#include "models/user_model.h"
#include "utils/exceptions.h"

#include "model_test_support.h"

namespace talvo {
namespace {

TEST(UserModelTest, ReadsSignInReplyAndFlatFormAlike) {
  // The token and the completion flag sit beside "user", so the reader has to combine two levels
  // of the reply.
  const UserModel signIn = UserModel::fromJson(js(R"({
      "token": "t1", "profile_completed": true,
      "user": {"id": 7, "first_name": "Ada", "last_name": "L", "email": "a@x.io",
               "academic_year": "Y1", "university_id": "U9", "name": "Ada L", "phone": "01",
               "avatar": "https://a/p.png", "dob": "2000-01-01", "description": "d",
               "facility_id": 3, "academic_year_id": 4}})"));
  EXPECT_EQ(signIn.id, 7);
  EXPECT_EQ(signIn.token, QStringLiteral("t1"));
  EXPECT_TRUE(signIn.profileCompleted);
  EXPECT_EQ(signIn.facilityId, 3);
  EXPECT_EQ(signIn.academicYearId, 4);
  EXPECT_EQ(signIn.avatar, QStringLiteral("https://a/p.png"));

  EXPECT_EQ(written(signIn.toJson()),
            R"({"id":7,"token":"t1","first_name":"Ada","last_name":"L","facility_id":3,)"
            R"("academic_year_id":4,"profile_completed":true,"email":"a@x.io",)"
            R"("academic_year":"Y1","university_id":"U9","name":"Ada L","phone":"01",)"
            R"("avatar":"https://a/p.png","dob":"2000-01-01","description":"d"})");
  // The written form has no "user" object, so this second read takes the flat path and must still
  // give an equal model.
  EXPECT_EQ(UserModel::fromJson(signIn.toJson()), signIn);
}

TEST(UserModelTest, MissingValuesAreNullAndProfileIncomplete) {
  // A "user" holding just an id is enough: the other fields stay unset, and the absent flag counts
  // as false.
  const UserModel user = UserModel::fromJson(js(R"({"token": "t", "user": {"id": 2}})"));
  EXPECT_FALSE(user.profileCompleted);
  EXPECT_EQ(user.id, 2);
  EXPECT_FALSE(user.firstName);
  EXPECT_FALSE(user.facilityId);

  UserModel noToken;
  // The token is left unset here, to show that unset values are written as null and that their
  // keys are not dropped.
  noToken.id = 5;
  EXPECT_EQ(written(noToken.toJson()),
            R"({"id":5,"token":null,"first_name":null,"last_name":null,"facility_id":null,)"
            R"("academic_year_id":null,"profile_completed":false,"email":null,)"
            R"("academic_year":null,"university_id":null,"name":null,"phone":null,)"
            R"("avatar":null,"dob":null,"description":null})");
  // The null token must come back as unset and not as some text.
  EXPECT_FALSE(UserModel::fromJson(noToken.toJson()).token);
}

TEST(UserModelTest, WrongJsonTypesFail) {
  // No value is converted: 1.0 parses as a double and fails even though it equals 1, and the
  // number 1 is not accepted as true. The last row is an array where the object itself belongs.
  for (const char* input : {
           R"({"user": "x"})",  // "user" that is not an object
           R"({"user": []})",
           R"({"id": 1.0})",  // a double where an integer belongs
           R"({"id": "1"})",
           R"({"token": 5})",
           R"({"profile_completed": 1})",
           R"({"first_name": false})",
           R"({"user": {"facility_id": 2.5}})",
           R"([])",
       }) {
    EXPECT_THROW(UserModel::fromJson(js(input)), TypeError) << input;
  }
  // The top level is the source only when "user" is absent or null.
  EXPECT_EQ(UserModel::fromJson(js(R"({"user": null, "id": 9})")).id, 9);
}

TEST(AccountModelsTest, FacilityAndAcademicYearReadStrictlyAndWriteInOrder) {
  // The keys are deliberately out of order, in the status too, so the order checked below can come
  // from toJson alone.
  const Json facilityJson = js(R"({"updated_at": "u", "id": 1, "name": "F", "logo": "l.png",
      "status": {"label": "Active", "value": "active"}, "created_at": "c"})");
  const FacilityModel facility = FacilityModel::fromJson(facilityJson);
  EXPECT_EQ(facility.status, (Status{"active", "Active"}));
  EXPECT_EQ(written(facility.toJson()),
            R"({"id":1,"name":"F","logo":"l.png","status":{"value":"active","label":"Active"},)"
            R"("created_at":"c","updated_at":"u"})");

  const AcademicYearModel year = AcademicYearModel::fromJson(
      js(R"({"id": 2, "name": "Y", "facility_id": 1, "status": {"value": "v", "label": "l"},
             "created_at": "c", "updated_at": "u"})"));
  EXPECT_EQ(written(year.toJson()),
            R"({"id":2,"name":"Y","facility_id":1,"status":{"value":"v","label":"l"},)"
            R"("created_at":"c","updated_at":"u"})");

  // An absent key and a null one must fail alike. A fresh copy per check leaves a single key at
  // fault, and the key is printed when a check fails.
  for (const char* key : {"id", "name", "logo", "status", "created_at", "updated_at"}) {
    Json missing = facilityJson;
    missing.erase(key);
    EXPECT_THROW(FacilityModel::fromJson(missing), TypeError) << key;
    Json null = facilityJson;
    null[key] = nullptr;
    EXPECT_THROW(FacilityModel::fromJson(null), TypeError) << key;
  }
  // The inputs fail for a double id, a status without its label, and a status given as plain text.
  for (const char* input : {
           R"({"id": 1.0, "name": "F", "logo": "l", "status": {"value": "v", "label": "l"},
               "created_at": "c", "updated_at": "u"})",
           R"({"id": 1, "name": "F", "logo": "l", "status": {"value": "v"},
               "created_at": "c", "updated_at": "u"})",
           R"({"id": 1, "name": "F", "logo": "l", "status": "active",
               "created_at": "c", "updated_at": "u"})",
       }) {
    EXPECT_THROW(FacilityModel::fromJson(js(input)), TypeError) << input;
  }
  // The other keys are valid, so the text facility_id is what causes the throw.
  EXPECT_THROW(AcademicYearModel::fromJson(js(R"({"id": 2, "name": "Y", "facility_id": "1",
      "status": {"value": "v", "label": "l"}, "created_at": "c", "updated_at": "u"})")),
               TypeError);
}

}  // namespace
}  // namespace talvo
