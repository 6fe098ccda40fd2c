/*
 * Covers what the server does around its single routes: the route table, TLS, compression, tokens,
 * device headers, the request log and scripted failures. Tests send real requests through `client`
 * and inspect or steer the same server through `backend`. A failure can be scripted by a direct
 * call or over /__control/failures; both name a route by method and pattern, and a script lasts
 * until it is replaced, cleared or used up. The macro must come before httplib.h, which declares
 * SSLClient only with it.
 */
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include <algorithm>
#include <chrono>

#include "backend_client.h"
#include "fake_backend/demo_data.h"
#include "fake_backend/device_headers.h"

namespace talvo::fake_backend::testing {
namespace {

using ServerTest = BackendTest;

TEST_F(ServerTest, ServesEveryRouteOfTheApiTables) {
  std::vector<std::string> expected = {
      "POST /api/v1/login",
      "POST /api/v1/password/forgot",
      "POST /api/v2/auth/firebase",
      "POST /api/v2/profile/complete",
      "POST /api/v1/update/profile",
      "POST /api/v1/update/avatar",
      "POST /api/v1/delete-account",
      "POST /api/v1/devices/fcm-token",
      "GET /api/v1/facility",
      "GET /api/v1/academic-year/{id}",
      "GET /api/v1/notifications",
      "POST /api/v1/notifications/{id}/read",
      "GET /api/v2/home",
      "GET /api/v2/subjects/{id}/books",
      "GET /api/v1/notes",
      "GET /api/v1/notes/open",
      "POST /api/v1/notes/{id}/metadata",
      "POST /api/v1/books/update",
      "GET /api/v2/quiz/categories",
      "GET /api/v2/quiz/categories/{id}",
      "GET /api/v2/quiz/quizzes/{id}/questions",
      "GET /api/v2/quiz/decks/{id}/cards",
      "GET /api/v2/quiz/bookmarks",
      "POST /api/v2/quiz/questions/{id}/bookmark",
      "POST /api/v2/quiz/questions/{id}/explain",
      "POST /api/v2/quiz/questions/{id}/report",
      "POST /api/v2/coupons/redeem",
      "POST /api/v2/quiz/custom-session",
      "POST /api/v2/quiz/quizzes/{id}/attempts",
      "POST /api/v1/useCoupon",
      "POST /api/v1/placeOrder",
      "GET /api/v2/payments/fawaterak/methods",
  };
  // Looks only for missing routes; a route served beyond this list does not fail the test. A key
  // is the method, a space and the path pattern, the same form scriptFailure() takes.
  auto keys = backend->routeKeys();
  for (const auto& key : expected)
    EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key;
}

TEST_F(ServerTest, TlsIsVerifiedAgainstTheTestCaOnly) {
  EXPECT_EQ(client->get("/api/v1/facility").status, 200);
  EXPECT_EQ(backend->origin(), "https://127.0.0.1:" + std::to_string(backend->port()));

  // With only the system's CAs the certificate is not trusted.
  httplib::SSLClient stranger("127.0.0.1", backend->port());
  stranger.enable_server_certificate_verification(true);
  auto result = stranger.Get("/api/v1/facility");
  EXPECT_FALSE(result);
  // Checks the kind of error, so a server that is merely unreachable does not pass for a rejected
  // certificate.
  EXPECT_EQ(result.error(), httplib::Error::SSLServerVerification);
}

TEST_F(ServerTest, RepliesAreGzipCompressedWhateverElseTheClientTakes) {
  // gzip is used wherever the client lists it, even second and with a lower weight as in
  // "br;q=1.0, gzip;q=0.5". Where it is not listed the reply goes out without a coding, also for a
  // client that names only Brotli.
  const struct {
    const char* accepted;
    const char* coding;
  } cases[] = {{"gzip, deflate, br", "gzip"}, {"br;q=1.0, gzip;q=0.5", "gzip"}, {"BR", ""}, {"identity", ""}};
  for (const auto& c : cases) {
    const ClientReply reply = client->send("GET", "/api/v1/facility", "", {{"Accept-Encoding", c.accepted}});
    EXPECT_EQ(reply.status, 200) << c.accepted;
    EXPECT_EQ(reply.header("Content-Encoding"), c.coding) << c.accepted;
    // The header alone could be wrong; the body also has to come out as readable JSON.
    EXPECT_TRUE(reply.json().is_object()) << c.accepted;
  }
}

TEST_F(ServerTest, UnknownPathIs404AndWrongMethodIs405) {
  auto missing = client->get("/api/v1/nothing-here");
  EXPECT_EQ(missing.status, 404);
  // An unknown path still gets the API's JSON error form, so a client can parse it like other
  // errors.
  EXPECT_EQ(missing.json()["error"], true);
  auto wrong = client->get("/api/v1/login");
  EXPECT_EQ(wrong.status, 405);
  // A path that exists under another method is told apart from an unknown one, and Allow names the
  // method that works.
  EXPECT_EQ(wrong.header("Allow"), "POST");
}

TEST_F(ServerTest, MemberRoutesRefuseMissingBadAndRevokedTokens) {
  auto none = client->get("/api/v2/quiz/categories");
  EXPECT_EQ(none.status, 401);
  // Compares the whole body, so `data` has to be an empty object and not null or a list.
  EXPECT_EQ(
      none.json(),
      Json::parse(R"({"success":false,"error":true,"message":"Unauthenticated.","data":{}})"));

  client->setToken("not-a-session");
  EXPECT_EQ(client->get("/api/v2/quiz/categories").status, 401);
  // A token that is not valid does not block an open route.
  EXPECT_EQ(client->get("/api/v1/facility").status, 200);

  std::string token = signIn();
  EXPECT_EQ(client->get("/api/v2/quiz/categories").status, 200);
  // The client goes on sending the same token, so the change from 200 to 401 comes from the
  // server's side alone.
  backend->revokeTokens(demo::kMemberId);
  EXPECT_EQ(client->get("/api/v2/quiz/categories").status, 401);

  auto basic =
      client->send("GET", "/api/v2/quiz/categories", "", {{"Authorization", "Basic " + token}});
  EXPECT_EQ(basic.status, 401);
}

TEST_F(ServerTest, DeviceHeadersMustBeAbsentOrConsistent) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
  };
  // The device token is derived from the device id, which lets the server notice a token made for
  // another id.
  std::string token = deviceTokenFor(kDeviceId);
  // Sending no device headers is accepted, and so is the full set without its token. An incomplete
  // set, a token of another id or a version that is not numeric gives 400, the last even with the
  // right token.
  std::vector<Case> cases = {
      {"none", {}, 200},
      {"all but the token",
       {{"Device-Id", kDeviceId},
        {"Device-Model", "PC"},
        {"Device-Version", "6.1.0"},
        {"Type", "windows"}},
       200},
      {"token of another id",
       {{"Device-Id", kDeviceId},
        {"Device-Model", "PC"},
        {"Device-Version", "6.1.0"},
        {"Type", "windows"},
        {"Device-Token", deviceTokenFor("other")}},
       400},
      {"id alone", {{"Device-Id", kDeviceId}}, 400},
      {"version not numeric",
       {{"Device-Id", kDeviceId},
        {"Device-Model", "PC"},
        {"Device-Version", "six"},
        {"Type", "windows"},
        {"Device-Token", token}},
       400},
  };
  // Stops the client from adding its own device headers, so each request carries only those of its
  // case.
  client->setDevice(false);
  for (const auto& c : cases)
    EXPECT_EQ(client->send("GET", "/api/v1/facility", "", c.headers).status, c.status) << c.name;
}

TEST_F(ServerTest, RequestLogRecordsTheRequestAndRedactsSecrets) {
  std::string token = signIn();
  // Drops the sign-in request, so the two calls below are entries 0 and 1.
  backend->clearRequestLog();
  client->post("/api/v1/update/profile", Json{{"phone", "+20100"}, {"password", "hunter2"}});
  client->get("/api/v2/home?facility_id=1&academic_year=1");

  auto log = backend->requestLog();
  ASSERT_EQ(log.size(), 2u);
  const auto& update = log[0];
  EXPECT_EQ(update.method, "POST");
  EXPECT_EQ(update.path, "/api/v1/update/profile");
  EXPECT_EQ(update.route, "POST /api/v1/update/profile");
  EXPECT_EQ(update.status, 200);
  EXPECT_TRUE(update.hadBearer);
  EXPECT_EQ(update.memberId, demo::kMemberId);
  // Looked up in lower case here and capitalised in the raw form below: header names match
  // regardless of case.
  EXPECT_EQ(update.header("authorization"), "<redacted>");
  EXPECT_EQ(update.header("Device-Token"), "<redacted>");
  // The device id stays readable, so an entry can still be matched to a device; only the
  // credentials are replaced.
  EXPECT_EQ(update.header("Device-Id"), kDeviceId);
  // Only the password's value is replaced and the other fields are kept. Comparing parsed JSON
  // makes key order and spacing irrelevant.
  EXPECT_EQ(Json::parse(update.body), Json::parse(R"({"phone":"+20100","password":"<redacted>"})"));
  // The query is logged apart from the path and without its question mark.
  EXPECT_EQ(log[1].query, "facility_id=1&academic_year=1");

  // The raw form keeps what was sent, for assertions.
  auto raw = backend->rawRequests();
  ASSERT_EQ(raw.size(), 2u);
  EXPECT_EQ(raw[0].header("Authorization"), "Bearer " + token);
  EXPECT_NE(raw[0].body.find("hunter2"), std::string::npos);

  // One call empties both the redacted log and the raw one.
  backend->clearRequestLog();
  EXPECT_TRUE(backend->requestLog().empty());
  EXPECT_TRUE(backend->rawRequests().empty());
}

TEST_F(ServerTest, SignInBodiesNeverReachThePrintableLog) {
  std::string token = signIn();
  // Only the logging of these posts matters here, so their replies are not checked.
  client->post("/api/v1/password/forgot", Json{{"email", demo::kEmail}});
  client->post("/api/v2/auth/firebase", Json{{"firebase_id_token", "secret-id-token"},
                                             {"device_token", nullptr},
                                             {"device_name", nullptr},
                                             {"fcm_token", "push-secret"}});
  auto printed = client->get("/__control/requests");
  ASSERT_EQ(printed.status, 200);
  // Searches the entire printed text, so a secret in a header or a query would be found as well as
  // one in a body.
  for (const char* secret : {demo::kPassword, "secret-id-token", "push-secret", token.c_str()})
    EXPECT_EQ(printed.body.find(secret), std::string::npos) << secret;
  auto requests = printed.json()["data"]["requests"];
  ASSERT_EQ(requests.size(), 3u);  // control calls are not logged
  for (const auto& r : requests) {
    // Unlike the profile update, where one field is replaced, the whole body is withheld for these
    // routes and the entry is flagged.
    EXPECT_EQ(r["body"], "<redacted>") << r["path"];
    EXPECT_EQ(r["sensitive"], true);
  }
}

TEST_F(ServerTest, ScriptedFailuresHappenUntilCleared) {
  const std::string route = "GET /api/v1/facility";

  ScriptedFailure status;
  status.status = 503;
  // Each call for the same route takes the place of the script before it, so the cases below need
  // no clearing in between.
  backend->scriptFailure(route, status);
  auto r = client->get("/api/v1/facility");
  EXPECT_EQ(r.status, 503);
  // A script with only a status gets the API's usual error form as its body; a script that brings
  // a body has it sent unchanged, as the next case shows.
  EXPECT_EQ(r.json()["success"], false);
  EXPECT_EQ(client->get("/api/v1/facility").status, 503);  // until cleared

  ScriptedFailure withBody;
  withBody.status = 422;
  withBody.body = R"({"message":"custom"})";
  backend->scriptFailure(route, withBody);
  r = client->get("/api/v1/facility");
  EXPECT_EQ(r.status, 422);
  EXPECT_EQ(r.body, withBody.body);

  ScriptedFailure broken;
  // The status stays 200 and the body is not empty, so only parsing reveals the failure;
  // is_discarded() is how the JSON library marks text it could not parse.
  broken.malformedBody = true;
  backend->scriptFailure(route, broken);
  r = client->get("/api/v1/facility");
  EXPECT_EQ(r.status, 200);
  EXPECT_FALSE(r.body.empty());
  EXPECT_TRUE(r.json().is_discarded());

  ScriptedFailure drop;
  drop.dropConnection = true;
  backend->scriptFailure(route, drop);
  // The client reports -1 when no response arrives. The server still logs the request, with status
  // 0 because none was sent.
  EXPECT_EQ(client->get("/api/v1/facility").status, -1);
  EXPECT_EQ(backend->requestLog().back().status, 0);

  ScriptedFailure slow;
  // With nothing but a delay set, the normal answer follows after the wait. The steady clock is
  // used because changes to the system time do not affect it.
  slow.delay = std::chrono::milliseconds(40);
  backend->scriptFailure(route, slow);
  auto started = std::chrono::steady_clock::now();
  r = client->get("/api/v1/facility");
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(40));
  EXPECT_EQ(r.status, 200);
  EXPECT_FALSE(r.json().is_discarded());

  // Clearing by route brings back the normal answer, now in less time than the scripted delay
  // alone took.
  backend->clearFailure(route);
  started = std::chrono::steady_clock::now();
  EXPECT_EQ(client->get("/api/v1/facility").status, 200);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(40));
}

TEST_F(ServerTest, ScriptedFailureWithCountAppliesThatOftenAndOnlyToItsRoute) {
  ScriptedFailure once;
  once.status = 500;
  once.times = 1;
  backend->scriptFailure("GET /api/v1/academic-year/{id}", once);
  // A request to another route neither fails nor uses up the single count, so the next call still
  // gets the 500 and the one after it is normal.
  EXPECT_EQ(client->get("/api/v1/facility").status, 200);
  EXPECT_EQ(client->get("/api/v1/academic-year/1").status, 500);
  EXPECT_EQ(client->get("/api/v1/academic-year/1").status, 200);

  // Scripts two routes, so that clearFailures() has to remove both; the last two calls check one
  // each.
  backend->scriptFailure("GET /api/v1/facility", once);
  backend->scriptFailure("GET /api/v1/academic-year/{id}", once);
  backend->clearFailures();
  // The name has to be the pattern with {id}. A concrete path is refused with an exception, so a
  // mistyped route cannot leave a script that never matches.
  EXPECT_THROW(backend->scriptFailure("GET /api/v1/academic-year/1", once), std::invalid_argument);
  EXPECT_EQ(client->get("/api/v1/facility").status, 200);
  EXPECT_EQ(client->get("/api/v1/academic-year/2").status, 200);
}

TEST_F(ServerTest, ControlRouteScriptsAndClearsFailures) {
  auto set = client->post("/__control/failures",
                          Json{{"route", "POST /api/v1/login"}, {"status", 429}, {"times", 2}});
  ASSERT_EQ(set.status, 200) << set.body;
  Json login{{"email", demo::kEmail}, {"password", demo::kPassword}};
  // Uses one of the two scripted times; the listing below shows what is left, 2 - 1 = 1.
  EXPECT_EQ(client->post("/api/v1/login", login).status, 429);

  auto listed = client->get("/__control/failures").json();
  EXPECT_EQ(listed["data"]["failures"]["POST /api/v1/login"]["times"], 1);

  // DELETE without a body clears all scripts, so the login works although one scripted failure was
  // left.
  EXPECT_EQ(client->send("DELETE", "/__control/failures", "", {}).status, 200);
  EXPECT_EQ(client->post("/api/v1/login", login).status, 200);

  // A route the server does not have is 404. A status given as text, or no route at all, is 422.
  EXPECT_EQ(
      client->post("/__control/failures", Json{{"route", "GET /nope"}, {"status", 500}}).status,
      404);
  EXPECT_EQ(
      client->post("/__control/failures", Json{{"route", "POST /api/v1/login"}, {"status", "500"}})
          .status,
      422);
  EXPECT_EQ(client->post("/__control/failures", Json{{"status", 500}}).status, 422);

  client->post("/__control/failures", Json{{"route", "POST /api/v1/login"}, {"drop", true}});
  EXPECT_EQ(client->post("/api/v1/login", login).status, -1);
  // A body with a route names the script to clear.
  client->send("DELETE", "/__control/failures", Json{{"route", "POST /api/v1/login"}}.dump(), {});
  EXPECT_EQ(client->post("/api/v1/login", login).status, 200);

  EXPECT_EQ(client->send("DELETE", "/__control/requests", "", {}).status, 200);
  EXPECT_TRUE(backend->requestLog().empty());
}

TEST_F(ServerTest, UnreadableJsonIs400AndOtherJsonIs422) {
  // Text that cannot be parsed is told apart from valid JSON of the wrong shape: the cut-off
  // object is 400, while the list parses but is not an object and gives 422.
  EXPECT_EQ(client->postRaw("/api/v1/login", "{\"email\":").status, 400);
  EXPECT_EQ(client->postRaw("/api/v1/login", "[1,2]").status, 422);
}

}  // namespace
}  // namespace talvo::fake_backend::testing
