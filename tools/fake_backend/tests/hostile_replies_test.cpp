/*
 * Makes the backend misbehave on request and checks that the misbehaviour really reaches a client:
 * a huge body, a redirect to another host, a reply without end and a certificate for the wrong
 * name. Failures are scripted per route, directly or through the control route, and clearing them
 * brings the normal reply back. The macro has to be defined before httplib.h is included, because
 * SSLClient is declared only with it. The last test builds its own backend to hand out tokens
 * chosen beforehand.
 */
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include <chrono>

#include "backend_client.h"

namespace talvo::fake_backend::testing {
namespace {

using HostileRepliesTest = BackendTest;
using namespace std::chrono_literals;

// Method and path together name the route, and the control route lists failures under the same
// text. Requests below spell out the path again, so both must change together.
constexpr const char* kRoute = "GET /api/v1/facility";

TEST_F(HostileRepliesTest, FillerBodyAndForeignRedirectReplaceTheRoutesReply) {
  ScriptedFailure big;
  big.status = 200;
  // This is 3 * 1,048,576 = 3,145,728 bytes.
  big.fillerBytes = 3 << 20;
  backend->scriptFailure(kRoute, big);
  auto filled = client->get("/api/v1/facility");
  EXPECT_EQ(filled.status, 200);
  EXPECT_EQ(filled.body.size(), size_t(3) << 20);
  EXPECT_EQ(filled.body.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos);

  ScriptedFailure redirect;
  redirect.status = 302;
  redirect.location = "https://other-host.talvo.test/api/v1/facility";
  backend->scriptFailure(kRoute, redirect);
  auto moved = client->get("/api/v1/facility");
  // The client hands back the 302 itself instead of following it, so the foreign host is never
  // contacted.
  EXPECT_EQ(moved.status, 302);
  EXPECT_EQ(moved.header("Location"), "https://other-host.talvo.test/api/v1/facility");

  backend->clearFailures();
  EXPECT_EQ(client->get("/api/v1/facility").json()["success"], true);
}

TEST_F(HostileRepliesTest, AnEndlessReplyKeepsSendingUntilTheClientStops) {
  ScriptedFailure endless;
  endless.endless = true;
  backend->scriptFailure(kRoute, endless);
  // httplib is used directly for its content receiver, which sees the body piece by piece and can
  // stop a transfer that has no end.
  httplib::SSLClient raw("127.0.0.1", backend->port());
  raw.set_ca_cert_path(FakeBackend::testCaFile().c_str());
  raw.enable_server_certificate_verification(true);
  size_t received = 0;
  auto result = raw.Get("/api/v1/facility", [&](const char*, size_t n) {
    received += n;
    return received < (size_t(8) << 20);  // the client gives up; the server never ends
  });
  // Stopping from the receiver makes httplib report an error, so a missing result is the expected
  // outcome.
  EXPECT_FALSE(result);
  EXPECT_GE(received, size_t(8) << 20);
  // The server is still there for the next client.
  backend->clearFailures();
  EXPECT_EQ(client->get("/api/v1/facility").status, 200);
}

TEST_F(HostileRepliesTest, ControlRouteReadsAndRefusesHostileFields) {
  struct Case {
    Json body;
    int status;
  };
  // The cases run in this order against one route, and the check after the loop depends on the
  // third being the last one accepted.
  const Case cases[] = {
      {{{"route", kRoute}, {"status", 200}, {"filler_bytes", 1024}}, 200},
      {{{"route", kRoute}, {"endless", true}}, 200},
      {{{"route", kRoute}, {"status", 307}, {"location", "https://elsewhere.test/"}}, 200},
      {{{"route", kRoute}, {"filler_bytes", -1}}, 422},
      {{{"route", kRoute}, {"filler_bytes", int64_t(1) << 40}}, 422},
      {{{"route", kRoute}, {"endless", "yes"}}, 422},
      {{{"route", kRoute}, {"location", 7}}, 422},
  };
  for (const auto& c : cases) {
    auto reply = client->post("/__control/failures", c.body);
    EXPECT_EQ(reply.status, c.status) << c.body.dump();
  }
  // The last accepted failure has replaced the earlier two, and the four refused bodies have left
  // it untouched.
  auto listed = client->get("/__control/failures").json()["data"]["failures"][kRoute];
  EXPECT_EQ(listed["location"], "https://elsewhere.test/");
  EXPECT_EQ(listed["status"], 307);
}

TEST_F(HostileRepliesTest, TheOtherNameCertificateFailsVerificationUntilSwitchedBack) {
  EXPECT_EQ(client->get("/api/v1/facility").status, 200);
  backend->presentOtherNameCertificate(true);
  // The kept-alive connection is closed, and a new handshake shows the other name.
  EXPECT_EQ(client->get("/api/v1/facility").status, -1);
  // A status of -1 does not tell why the request failed; httplib's own error shows that it was the
  // certificate check.
  httplib::SSLClient strict("127.0.0.1", backend->port());
  strict.set_ca_cert_path(FakeBackend::testCaFile().c_str());
  strict.enable_server_certificate_verification(true);
  auto refused = strict.Get("/api/v1/facility");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), httplib::Error::SSLServerVerification);
  // The certificate is the test CA's own: only the name is wrong.
  httplib::SSLClient named("127.0.0.1", backend->port());
  named.set_ca_cert_path(FakeBackend::testCaFile().c_str());
  // The switch back has to travel over the same port, which still shows the wrong name, so this
  // client must connect without verification.
  named.enable_server_certificate_verification(false);
  auto control = named.Put("/__control/certificate", R"({"other_name":false})",
                           "application/json");
  ASSERT_TRUE(control);
  EXPECT_EQ(control->status, 200);
  EXPECT_EQ(client->get("/api/v1/facility").status, 200);
}

}  // namespace
}  // namespace talvo::fake_backend::testing

namespace talvo::fake_backend::testing {
namespace {

// The tokens are part of the options and must be set before the backend is built. They can be
// issued before start, and the first one is accepted once the server runs.
TEST(PlantedTokensTest, SignInsIssueThePlantedTokensFirstThenRandomOnes) {
  FakeBackend::Options options;
  options.plantedSessionTokens = {"planted-token-one", "planted-token-two"};
  FakeBackend backend(options);
  std::vector<std::string> issued;
  for (int i = 0; i < 3; ++i) issued.push_back(backend.issueToken(1));
  EXPECT_EQ(issued[0], "planted-token-one");
  EXPECT_EQ(issued[1], "planted-token-two");
  EXPECT_EQ(issued[2].size(), 64u);
  backend.start();
  BackendClient client(backend);
  client.setToken("planted-token-one");
  EXPECT_EQ(client.get("/api/v1/notifications").status, 200);
  backend.stop();
}

}  // namespace
}  // namespace talvo::fake_backend::testing
