/*
 * Checks the account side of the backend over real HTTPS: signing in, completing and changing the
 * profile, the avatar, deletion, push tokens, the facility lists and the inbox. Each test runs
 * against a backend started for it alone, so deleting the account in one does not affect another.
 * Tests that need a session call signIn() first, which leaves the token in the client for the
 * requests that follow; the rest start anonymous. Refusals follow one scheme: 422 for an invalid
 * body, mostly checked by the field named under "errors", 401 for missing or wrong credentials,
 * 404 for an unknown id. Where a reply cannot show the effect, the test reads the backend's state
 * or request log.
 */
#include <regex>

#include "backend_client.h"
#include "fake_backend/backend_state.h"
#include "fake_backend/demo_data.h"
#include "fake_backend/png_writer.h"

namespace talvo::fake_backend::testing {
namespace {

using AccountRoutesTest = BackendTest;

// Every key the user reader takes, with the JSON type it demands (null allowed).
void expectUserShape(const Json& user) {
  ASSERT_TRUE(user.is_object());
  EXPECT_TRUE(user["id"].is_number_integer());
  for (const char* key : {"first_name", "last_name", "email", "academic_year", "university_id",
                          "name", "phone", "avatar", "dob", "description"}) {
    // operator[] on a const Json needs the key to exist, so presence is asserted before the type
    // is read. A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(user.contains(key)) << key;
    EXPECT_TRUE(user[key].is_string() || user[key].is_null()) << key;
  }
  for (const char* key : {"facility_id", "academic_year_id"}) {
    ASSERT_TRUE(user.contains(key)) << key;
    EXPECT_TRUE(user[key].is_number_integer() || user[key].is_null()) << key;
  }
}

TEST_F(AccountRoutesTest, LoginAnswersTokenProfileFlagAndUser) {
  auto reply =
      client->post("/api/v1/login", Json{{"email", demo::kEmail}, {"password", demo::kPassword}});
  ASSERT_EQ(reply.status, 200);
  // Each json() call parses anew, so the result is kept here for `data` to refer into.
  Json body = reply.json();
  EXPECT_EQ(body["success"], true);
  EXPECT_EQ(body["error"], false);
  const Json& data = body["data"];
  // regex_match must cover the whole text: exactly 64 lowercase hex digits.
  EXPECT_TRUE(std::regex_match(data["token"].get<std::string>(), std::regex("[0-9a-f]{64}")));
  EXPECT_EQ(data["profile_completed"], true);
  expectUserShape(data["user"]);
  EXPECT_EQ(data["user"]["email"], demo::kEmail);
  EXPECT_EQ(data["user"]["facility_id"], 1);
  EXPECT_EQ(data["user"]["academic_year"], "First Year");
}

TEST_F(AccountRoutesTest, LoginRefusesBadRequestsAndWrongCredentials) {
  // `field` is the key expected under "errors"; nullptr marks the 401 rows, where no field is
  // checked.
  struct Case {
    Json body;
    int status;
    const char* field;
  };
  // The rows go from malformed bodies (missing, badly formed or wrongly typed values, 422) to
  // well-formed ones with wrong credentials (401). The password with a space appended must fail,
  // which shows that it is not trimmed before the comparison.
  std::vector<Case> cases = {
      {Json::object(), 422, "email"},
      {Json{{"email", demo::kEmail}}, 422, "password"},
      {Json{{"email", "not-an-address"}, {"password", "x"}}, 422, "email"},
      {Json{{"email", demo::kEmail}, {"password", 12345}}, 422, "password"},
      {Json{{"email", demo::kEmail}, {"password", "wrong"}}, 401, nullptr},
      {Json{{"email", demo::kEmail}, {"password", std::string(demo::kPassword) + " "}}, 401,
       nullptr},
      {Json{{"email", "nobody@talvo.test"}, {"password", demo::kPassword}}, 401, nullptr},
  };
  for (const auto& c : cases) {
    auto reply = client->post("/api/v1/login", c.body);
    EXPECT_EQ(reply.status, c.status) << c.body.dump();
    Json body = reply.json();
    EXPECT_EQ(body["error"], true);
    if (c.field) {
      EXPECT_TRUE(body["errors"].contains(c.field)) << reply.body;
    }
  }
}

// Equal bodies keep a caller from learning which addresses have an account. Only a request without
// an address is treated differently.
TEST_F(AccountRoutesTest, PasswordResetAnswersTheSameForUnknownAddresses) {
  auto known = client->post("/api/v1/password/forgot", Json{{"email", demo::kEmail}});
  auto unknown = client->post("/api/v1/password/forgot", Json{{"email", "nobody@talvo.test"}});
  EXPECT_EQ(known.status, 200);
  EXPECT_EQ(known.body, unknown.body);
  EXPECT_EQ(client->post("/api/v1/password/forgot", Json::object()).status, 422);
}

// Follows one new member through the whole path: the token is refused until the backend accepts
// it, the first sign-in creates a member with an incomplete profile, and completing the profile
// turns the flag. The order matters, since each step uses what the one before left behind.
TEST_F(AccountRoutesTest, SignInServiceTokenCreatesAnIncompleteMemberThatCompletesTheProfile) {
  Json body{{"firebase_id_token", "id-token-new"},
            {"device_token", nullptr},
            {"device_name", "PC"},
            {"fcm_token", nullptr}};
  EXPECT_EQ(client->post("/api/v2/auth/firebase", body).status, 401);  // not vouched for

  backend->acceptIdToken("id-token-new", "uid-new", "new@talvo.test");
  // The key is removed here, not set to null: `body` carries a null device_token and is accepted
  // below, while a body without the key is refused.
  Json missingKey = body;
  missingKey.erase("device_token");
  auto refused = client->post("/api/v2/auth/firebase", missingKey);
  EXPECT_EQ(refused.status, 422);
  EXPECT_TRUE(refused.json()["errors"].contains("device_token"));

  auto signedIn = client->post("/api/v2/auth/firebase", body);
  ASSERT_EQ(signedIn.status, 200) << signedIn.body;
  Json data = signedIn.json()["data"];
  EXPECT_EQ(data["profile_completed"], false);
  expectUserShape(data["user"]);
  // From here the requests act as the new member, whose profile is to be completed.
  client->setToken(data["token"].get<std::string>());

  Json profile{
      {"first_name", "Omar"}, {"last_name", "Hany"}, {"facility_id", 2}, {"academic_year_id", 1}};
  auto wrongYear = client->post("/api/v2/profile/complete", profile);
  EXPECT_EQ(wrongYear.status, 422);  // year 1 belongs to facility 1
  EXPECT_TRUE(wrongYear.json()["errors"].contains("academic_year_id"));

  // Year 3 belongs to facility 2, so the pair is consistent and the same body now passes.
  profile["academic_year_id"] = 3;
  auto done = client->post("/api/v2/profile/complete", profile);
  ASSERT_EQ(done.status, 200) << done.body;
  Json completed = done.json()["data"];
  EXPECT_EQ(completed["profile_completed"], true);
  EXPECT_FALSE(completed.contains("token"));  // the app keeps the token it has
  EXPECT_EQ(completed["user"]["facility_id"], 2);
  // university_id was never sent and is reported as null, not left out.
  EXPECT_EQ(completed["user"]["university_id"], nullptr);

  // Completing again still demands the required fields, even though the profile is already
  // complete.
  profile.erase("first_name");
  EXPECT_EQ(client->post("/api/v2/profile/complete", profile).status, 422);
}

// The accepted token carries the demo member's uid, so the reply must show that member's id and
// completed profile; a newly created member would have neither.
TEST_F(AccountRoutesTest, SignInServiceTokenOfAKnownUidSignsInThatMember) {
  backend->acceptIdToken("id-token-demo", demo::kSignInUid);
  auto reply = client->post("/api/v2/auth/firebase", Json{{"firebase_id_token", "id-token-demo"},
                                                          {"device_token", "t"},
                                                          {"device_name", "PC"},
                                                          {"fcm_token", "push"}});
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.json()["data"]["user"]["id"], demo::kMemberId);
  EXPECT_EQ(reply.json()["data"]["profile_completed"], true);
}

TEST_F(AccountRoutesTest, ProfileUpdateChangesOnlyTheGivenFields) {
  signIn();
  auto reply = client->post("/api/v1/update/profile", Json{{"phone", "+201234"}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  Json user = reply.json()["data"];
  expectUserShape(user);
  EXPECT_EQ(user["phone"], "+201234");
  EXPECT_EQ(user["first_name"], "Mona");
  // Here "data" is the user itself, so the flag sits among the user's fields, while login puts it
  // beside "user".
  EXPECT_EQ(user["profile_completed"], true);
  EXPECT_FALSE(user.contains("token"));

  // An update with no fields is valid and changes nothing.
  EXPECT_EQ(client->post("/api/v1/update/profile", Json::object()).status, 200);
  // An empty text clears the field: it comes back as null, and the name that was not sent stays.
  auto cleared = client->post("/api/v1/update/profile", Json{{"phone", ""}});
  ASSERT_EQ(cleared.status, 200);
  EXPECT_EQ(cleared.json()["data"]["phone"], nullptr);
  EXPECT_EQ(cleared.json()["data"]["first_name"], "Mona");
  struct Case {
    Json body;
    const char* field;
  };
  // The demo member is in facility 1, so year 3, which belongs to facility 2, is refused. "2" is
  // refused for its type: ids must be JSON numbers, not text.
  std::vector<Case> cases = {
      {Json{{"email", "broken"}}, "email"},
      {Json{{"academic_year_id", 3}}, "academic_year_id"},  // another facility's year
      {Json{{"academic_year_id", "2"}}, "academic_year_id"},
      {Json{{"phone", "call me"}}, "phone"},
      {Json{{"first_name", 7}}, "first_name"},
  };
  for (const auto& c : cases) {
    auto refused = client->post("/api/v1/update/profile", c.body);
    EXPECT_EQ(refused.status, 422) << c.body.dump();
    EXPECT_TRUE(refused.json()["errors"].contains(c.field)) << refused.body;
  }
}

TEST_F(AccountRoutesTest, AvatarUploadStoresAnImageAndServesIt) {
  signIn();
  std::string png = makeCoverPng("avatar");
  auto reply = client->postForm("/api/v1/update/avatar",
                                {{"avatar", png, "/home/me/face.png", "image/png"}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  std::string url = reply.json()["data"]["avatar"].get<std::string>();
  // rfind with position 0 matches only at the start, so this tests that the address begins with
  // the prefix.
  ASSERT_EQ(url.rfind(backend->origin() + "/media/avatars/", 0), 0u) << url;
  // The client takes a path, so the origin is cut off the front. The image must come back byte for
  // byte as uploaded.
  auto image = client->get(url.substr(backend->origin().size()));
  EXPECT_EQ(image.status, 200);
  EXPECT_EQ(image.body, png);
  EXPECT_EQ(image.header("Content-Type"), "image/png");

  auto text =
      client->postForm("/api/v1/update/avatar", {{"avatar", "hello", "a.txt", "text/plain"}});
  EXPECT_EQ(text.status, 422);
  // A valid image under another part name does not count as the avatar.
  auto none = client->postForm("/api/v1/update/avatar", {{"photo", png, "a.png", "image/png"}});
  EXPECT_EQ(none.status, 422);
  // The upload is logged by part name and size only.
  auto logged = backend->requestLog()[1];
  // Entry 0 is the sign-in and entry 1 the upload, so a request added before it would shift the
  // index. A PNG file has the capital letters "PNG" in its signature, so finding them would mean
  // that image bytes were logged; the lowercase "png" of a file name or type does not match.
  EXPECT_EQ(logged.body.find("PNG"), std::string::npos);
  EXPECT_NE(logged.body.find("\"avatar\""), std::string::npos);
}

TEST_F(AccountRoutesTest, DeletedAccountLosesItsSessionsAndSignIn) {
  signIn();
  auto reply = client->post("/api/v1/delete-account", Json::object());
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.json()["success"], true);
  // The client still sends the token of the deleted account, which must no longer be accepted.
  EXPECT_EQ(client->get("/api/v2/quiz/categories").status, 401);
  // With an empty token no Authorization header is sent, so the login below is judged by its
  // credentials alone.
  client->setToken("");
  EXPECT_EQ(
      client->post("/api/v1/login", Json{{"email", demo::kEmail}, {"password", demo::kPassword}})
          .status,
      401);
}

// device_id may be null but its key must be present, and a session is needed.
TEST_F(AccountRoutesTest, PushTokenRegistrationNeedsTheTokenAndTheDeviceIdKey) {
  EXPECT_EQ(
      client->post("/api/v1/devices/fcm-token", Json{{"fcm_token", "p"}, {"device_id", nullptr}})
          .status,
      401);
  signIn();
  EXPECT_EQ(
      client->post("/api/v1/devices/fcm-token", Json{{"fcm_token", "p"}, {"device_id", nullptr}})
          .status,
      200);
  EXPECT_EQ(client->post("/api/v1/devices/fcm-token", Json{{"fcm_token", "p"}}).status, 422);
  EXPECT_EQ(client->post("/api/v1/devices/fcm-token", Json{{"device_id", "d"}}).status, 422);
  // Of the four requests only the second was accepted, so exactly one token is stored.
  backend->withState(
      [](BackendState& s) { EXPECT_EQ(s.members.at(demo::kMemberId).pushTokens.size(), 1u); });
}

// No sign-in here: both lists must be readable without a token, as they are needed before a
// profile is complete.
TEST_F(AccountRoutesTest, FacilitiesAndAcademicYearsAreOpenLists) {
  auto facilities = client->get("/api/v1/facility");
  ASSERT_EQ(facilities.status, 200);
  Json list = facilities.json()["data"]["facilities"];
  ASSERT_EQ(list.size(), 2u);
  for (const auto& f : list) {
    EXPECT_TRUE(f["id"].is_number_integer());
    EXPECT_TRUE(f["name"].is_string());
    EXPECT_TRUE(f["logo"].is_string());
    // Json keeps its keys in order and compares them in order, so "value" must come before
    // "label".
    EXPECT_EQ(f["status"], Json::parse(R"({"value":"active","label":"Active"})"));
    EXPECT_TRUE(f["created_at"].is_string());
    EXPECT_TRUE(f["updated_at"].is_string());
  }
  auto years = client->get("/api/v1/academic-year/2").json()["data"]["academic_years"];
  ASSERT_EQ(years.size(), 2u);
  for (const auto& y : years) {
    EXPECT_EQ(y["facility_id"], 2);
    EXPECT_TRUE(y["status"].is_object());
  }
  // An unknown facility and an id that is not a number both answer 404.
  EXPECT_EQ(client->get("/api/v1/academic-year/9").status, 404);
  EXPECT_EQ(client->get("/api/v1/academic-year/x").status, 404);
}

TEST_F(AccountRoutesTest, InboxHasNoEnvelopeAndMarkingReadSticks) {
  signIn();
  auto reply = client->get("/api/v1/notifications");
  ASSERT_EQ(reply.status, 200);
  Json body = reply.json();
  EXPECT_EQ(body["result"], true);
  EXPECT_FALSE(body.contains("success"));
  Json list = body["notifications"];
  ASSERT_EQ(list.size(), 3u);
  // Newest first, checked on the first two entries by comparing the times as text.
  EXPECT_GE(list[0]["created_at"].get<std::string>(), list[1]["created_at"].get<std::string>());
  for (const auto& n : list) {
    EXPECT_TRUE(n["id"].is_string());
    EXPECT_TRUE(n["notifiable_id"].is_number_integer());
    EXPECT_TRUE(n["data"].is_object());
    EXPECT_TRUE(n["data"]["target_id"].is_string() || n["data"]["target_id"].is_null());
    EXPECT_TRUE(n["created_at"].is_string());
  }
  std::string unread;
  // Ends with the last unread entry of the list; which one it is does not matter.
  for (const auto& n : list)
    if (n["read_at"].is_null()) unread = n["id"];
  // An empty id would make the path below name no notification.
  ASSERT_FALSE(unread.empty());
  EXPECT_EQ(client->post("/api/v1/notifications/" + unread + "/read", Json::object()).status, 200);
  // Kept in a variable because the loop walks a reference into it; a temporary would be gone
  // before the first step.
  const Json after = client->get("/api/v1/notifications").json();
  for (const auto& n : after["notifications"])
    if (n["id"] == unread) {
      EXPECT_TRUE(n["read_at"].is_string());
    }
  EXPECT_EQ(client->post("/api/v1/notifications/nope/read", Json::object()).status, 404);
}

}  // namespace
}  // namespace talvo::fake_backend::testing
