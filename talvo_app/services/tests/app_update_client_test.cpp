/*
 * Runs the update client against a local HTTPS test server and checks what it sends, accepts and
 * refuses. The fixture serves a policy, builds client options that point at the server and runs
 * each check to its end. Tests change either the served policy or the scripted reply, and the
 * expectations keep two outcomes apart: an empty result for unusable content, a StateError for a
 * failed exchange.
 */
#include "services/app_update_client.h"
#include "config/interface_language.h"

#include "services/tests/release_policy_test_support.h"
#include "utils/exceptions.h"
#include "utils/json.h"
#include "testing/qt_test_support.h"

#include <gtest/gtest.h>

#include <functional>

TALVO_QT_TEST_APPLICATION(QCoreApplication);

namespace talvo {
namespace {


// The accepted baseline the tests alter. Both switches are on, so the link is mandatory and its
// host must be the publisher host the client is given.
Json validPolicy() {
  return Json{{"platform", "windows"}, {"channel", "windows"}, {"enabled", true},
              {"minimum_build", 5},    {"latest_build", 9},    {"notice_enabled", true},
              {"store_url", "https://127.0.0.1/#downloads"}};
}

class ReleasePolicyClient : public testing::ReleasePolicyTest {
 protected:
  void SetUp() override {
    ReleasePolicyTest::SetUp();
    // No policy of the test's own means the server's demo policy, so each test starts from the
    // same answer.
    setPolicy(std::nullopt);
  }

  // A base with a trailing slash: the client joins the route without doubling it.
  TalvoAppUpdateClient::Options options(QString build = QStringLiteral("100")) const {
    TalvoAppUpdateClient::Options o = client(std::move(build));
    const QString origin = QString::fromStdString(server_->origin());
    // Captures the origin by value, so the callback does not depend on the fixture or on this
    // function's locals.
    o.apiBase = [origin] { return origin + QStringLiteral("/api/v2/"); };
    return o;
  }

  std::optional<TalvoAppUpdateResult> check(QString build = QStringLiteral("100")) {
    TalvoAppUpdateClient client(options(build));
    // The client is a local that outlives the task, because runTask finishes before the function
    // returns.
    return testing::runTask(client.check());
  }

};

TEST_F(ReleasePolicyClient, ReadsTheServedPolicyWithItsDefaults) {
  Json data = validPolicy();
  // Without these three keys the parser has to fill in latestBuild, noticeEnabled and the channel
  // itself.
  data.erase("latest_build");
  data.erase("notice_enabled");
  data.erase("channel");
  data["notes_ar"] = std::string("م") + "لاحظات";
  setPolicy(data);
  const auto result = check();
  ASSERT_TRUE(result);
  // The fixture's build text "100" comes back as a number.
  EXPECT_EQ(result->installedBuild, 100);
  const TalvoAppUpdatePolicy& p = result->data;
  EXPECT_EQ(p.channel, QStringLiteral("windows"));
  EXPECT_TRUE(p.enabled);
  EXPECT_TRUE(p.noticeEnabled);  // defaults to "enabled"
  EXPECT_EQ(p.minimumBuild, 5);
  EXPECT_EQ(p.latestBuild, 5);  // defaults to the minimum
  EXPECT_EQ(p.latestVersion, QString());
  EXPECT_EQ(p.notesAr, QStringLiteral("ملاحظات"));
  EXPECT_EQ(p.storeUrl, QUrl(QStringLiteral("https://127.0.0.1/#downloads")));
  EXPECT_EQ(p.reminderKey(), QStringLiteral("windows:5"));

  // The demo policy asks for nothing.
  setPolicy(std::nullopt);
  // A fresh check fetches again, so it sees the policy changed just above.
  const auto demo = check();
  ASSERT_TRUE(demo);
  EXPECT_FALSE(demo->data.enabled);
  EXPECT_FALSE(demo->data.noticeEnabled);
  EXPECT_EQ(demo->data.minimumBuild, 0);
  EXPECT_EQ(demo->data.latestBuild, 59);
}

TEST_F(ReleasePolicyClient, PolicyTable) {
  // Each letter takes two bytes in UTF-8, so the 2000 letters are 4000 bytes. Accepting them shows
  // that the limit counts characters and not bytes.
  const std::string arabic2000 = [] {
    std::string s;
    for (int i = 0; i < 2000; ++i) s += "ب";
    return s;
  }();
  struct Case {
    const char* what;
    // Edits a copy of the baseline in place, so a case states only what differs from an accepted
    // policy.
    std::function<void(Json&)> change;
    bool accepted;
    // Looked at for accepted cases only; false means that the policy survives but its link is
    // dropped.
    bool keepsStoreUrl = true;
  } cases[] = {
      {"another platform", [](Json& d) { d["platform"] = "android"; }, false},
      {"another channel", [](Json& d) { d["channel"] = "beta"; }, false},
      {"enabled not a bool", [](Json& d) { d["enabled"] = 1; }, false},
      {"minimum above latest", [](Json& d) { d["minimum_build"] = 5; d["latest_build"] = 4; },
       false},
      {"negative minimum", [](Json& d) { d["minimum_build"] = -1; }, false},
      {"latest above 2^31-1", [](Json& d) { d["latest_build"] = 2147483648LL; }, false},
      {"latest 2^31-1", [](Json& d) { d["latest_build"] = 2147483647LL; }, true},
      {"minimum as text", [](Json& d) { d["minimum_build"] = "5"; }, false},
      {"version of 32", [](Json& d) { d["latest_version"] = std::string(32, 'v'); }, true},
      {"version of 33", [](Json& d) { d["latest_version"] = std::string(33, 'v'); }, false},
      {"notes of 2000 Arabic letters", [&](Json& d) { d["notes_ar"] = arabic2000; }, true},
      {"notes of 2001 letters", [&](Json& d) { d["notes_en"] = arabic2000 + "b"; }, false},
      {"notes null", [](Json& d) { d["notes_en"] = nullptr; }, false},
      {"link with :443",
       [](Json& d) { d["store_url"] = "https://127.0.0.1:443/#downloads"; }, false},
      {"link with :443, both switches off",
       [](Json& d) {
         // Switching both off would normally just drop a bad link. The colon in the authority
         // still refuses the policy, unlike the wrong host in the last case.
         d["enabled"] = false;
         d["notice_enabled"] = false;
         d["store_url"] = "https://127.0.0.1:443/#downloads";
       },
       false},
      {"link with user information",
       [](Json& d) { d["store_url"] = "https://a:b@127.0.0.1/#downloads"; }, false},
      {"link on another host",
       [](Json& d) { d["store_url"] = "https://downloads.example.org/#downloads"; }, false},
      {"link with a query", [](Json& d) { d["store_url"] = "https://127.0.0.1/?x=1#downloads"; },
       false},
      {"another fragment", [](Json& d) { d["store_url"] = "https://127.0.0.1/#other"; }, false},
      {"plain http", [](Json& d) { d["store_url"] = "http://127.0.0.1/#downloads"; }, false},
      {"no link while enabled", [](Json& d) { d.erase("store_url"); }, false},
      {"latest 0 while the notice is on",
       [](Json& d) { d["minimum_build"] = 0; d["latest_build"] = 0; }, false},
      {"www. host",
       [](Json& d) { d["store_url"] = "https://www.127.0.0.1/#downloads"; }, true},
      {"exe installer",
       [](Json& d) { d["store_url"] = "https://127.0.0.1/downloads/talvo/Talvo-2.3.0.exe"; }, true},
      {"msi installer",
       [](Json& d) { d["store_url"] = "https://127.0.0.1/downloads/talvo/Talvo-2.3.0.msi"; }, true},
      {"zip archive",
       [](Json& d) { d["store_url"] = "https://127.0.0.1/downloads/talvo/Talvo-2.3.0_x64.zip"; },
       true},
      {"disk image",
       [](Json& d) { d["store_url"] = "https://127.0.0.1/downloads/talvo/Talvo-2.3.0.dmg"; },
       false},
      {"a further subfolder",
       [](Json& d) { d["store_url"] = "https://127.0.0.1/downloads/talvo/x/Talvo-2.3.0.exe"; },
       false},
      {"installer with a fragment",
       [](Json& d) {
         // Path and fragment are each fine in a link of their own, but a fragment is accepted only
         // on the root page.
         d["store_url"] = "https://127.0.0.1/downloads/talvo/Talvo-2.3.0.exe#downloads";
       },
       false},
      {"switches off, bad link dropped",
       [](Json& d) {
         // With both switches off, the foreign host costs the policy its link and nothing else.
         d["enabled"] = false;
         d["notice_enabled"] = false;
         d["store_url"] = "https://elsewhere.example/#downloads";
       },
       true, false},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so one case's change cannot leak into the next.
    Json data = validPolicy();
    c.change(data);
    setPolicy(data);
    const auto result = check();
    EXPECT_EQ(result.has_value(), c.accepted) << c.what;
    if (result) {
      EXPECT_EQ(result->data.storeUrl.has_value(), c.keepsStoreUrl) << c.what;
    }
  }
}

TEST_F(ReleasePolicyClient, BodiesWithoutPolicyGiveNothing) {
  // The first two bodies end in check, one lacking "data" and one being no object. The last two
  // reach parse, which refuses data that is no object.
  for (const char* body : {R"({"x":1})", R"([1])", R"({"data":null})", R"({"data":[]})"}) {
    fake_backend::ScriptedFailure reply;
    reply.status = 200;
    reply.body = body;
    // The scripted reply carries status 200 here, so only the body can be the reason for the empty
    // result.
    server_->scriptFailure("GET /api/v2/mobile-release-policy", reply);
    EXPECT_FALSE(check()) << body;
  }
}

TEST_F(ReleasePolicyClient, UnusableBuildSendsNothing) {
  // "abc" and "" are no numbers, "0" and "-3" are numbers below 1.
  for (const char* build : {"0", "abc", "", "-3"}) {
    EXPECT_FALSE(check(QString::fromLatin1(build))) << build;
  }
  TalvoAppUpdateClient::Options o = options();
  // Platform and build are usable this time, so the plain http scheme is what stops the check.
  o.apiBase = [] { return QStringLiteral("http://127.0.0.1/api/v2"); };
  EXPECT_FALSE(testing::runTask(TalvoAppUpdateClient(o).check()));
  // The http base is still set, but the platform is tested first and ends the check before the
  // base is asked for.
  o.platform = QStringLiteral("linux");
  EXPECT_FALSE(testing::runTask(TalvoAppUpdateClient(o).check()));
  // One look at the log covers all six checks above: had any of them sent a request, it would show
  // here.
  EXPECT_TRUE(server_->requestLog().empty());
}

TEST_F(ReleasePolicyClient, RedirectsAndErrorsFailTheCheck) {
  // The redirects are in the list because the client must report them and not follow them.
  for (int status : {301, 302, 500, 404}) {
    fake_backend::ScriptedFailure reply;
    reply.status = status;
    reply.body = validPolicy().dump();
    server_->scriptFailure("GET /api/v2/mobile-release-policy", reply);
    // An unusable body would give an empty result, so the exception shows that the status is
    // judged before the body.
    EXPECT_THROW(check(), StateError) << status;
  }
  server_->clearFailures();
  fake_backend::ScriptedFailure drop;
  // No HTTP status arrives in this case, so the client's failed-fetch branch throws and not its
  // status range check.
  drop.dropConnection = true;
  server_->scriptFailure("GET /api/v2/mobile-release-policy", drop);
  EXPECT_THROW(check(), StateError);
}

TEST_F(ReleasePolicyClient, SendsTheQueryAndItsHeadersOnly) {
  // The language is a process-wide setting, and it differs from the restored "en" so that the
  // header check below can tell them apart.
  setInterfaceLanguage(QStringLiteral("ar"));
  const bool checked = check(QStringLiteral("59")).has_value();
  // Restored before the assertion, because a failing ASSERT leaves the function at once and later
  // tests would run in Arabic.
  setInterfaceLanguage(QStringLiteral("en"));
  ASSERT_TRUE(checked);
  const auto requests = server_->rawRequests();
  // Must stop the test on failure: front() on an empty list is undefined.
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests.front();
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.path, "/api/v2/mobile-release-policy");
  EXPECT_EQ(r.query, "platform=windows");
  EXPECT_EQ(r.header("X-Talvo-Platform"), "windows");
  EXPECT_EQ(r.header("X-Talvo-App-Id"), "com.talvo.app");
  EXPECT_EQ(r.header("X-Talvo-App-Build"), "59");
  EXPECT_EQ(r.header("X-Talvo-App-Version"), "2.2.8");
  EXPECT_EQ(r.header("Cache-Control"), "no-store");
  EXPECT_EQ(r.header("Accept"), "application/json");
  EXPECT_EQ(r.header("Accept-Language"), "ar");  // the interface's, not the system's
  // The client's requests are meant to carry no sign-in or device identity, so these headers have
  // to be missing altogether.
  for (const char* absent : {"Authorization", "Device-Token", "Device-Id"}) {
    EXPECT_FALSE(r.header(absent)) << absent;
  }
}

TEST_F(ReleasePolicyClient, DisposedClientRefusesToCheck) {
  TalvoAppUpdateClient client(options());
  client.dispose();
  // The exception is raised inside the coroutine and comes out of runTask, where the task is
  // waited for.
  EXPECT_THROW(testing::runTask(client.check()), StateError);
}

}  // namespace
}  // namespace talvo
