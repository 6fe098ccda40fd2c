// A run of the real program with distinctive planted values through sign-in, browsing, an
// offline download and a book's saved and uploaded notes; then everything the run left behind
// is searched for them: no secret outside secure storage, private modes on all it created.

#include <gtest/gtest.h>

#include <QByteArray>

#include <chrono>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/bundle_run.h"
#include "fake_backend/backend_state.h"
#include "fake_backend/fake_backend.h"

namespace talvo::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The forms a value could be written in: as it is, base64 (both alphabets, with the last
// character left off since it depends on what follows) and hex in both cases.
std::vector<std::string> encodingsOf(const std::string& value) {
  const QByteArray raw = QByteArray::fromStdString(value);
  std::vector<std::string> forms{value};
  for (auto options : {QByteArray::Base64Encoding, QByteArray::Base64UrlEncoding}) {
    std::string b64 = raw.toBase64(options | QByteArray::OmitTrailingEquals).toStdString();
    if (b64.size() > 8) forms.push_back(b64.substr(0, b64.size() - 1));
  }
  forms.push_back(raw.toHex().toStdString());
  forms.push_back(raw.toHex().toUpper().toStdString());
  return forms;
}

// Distinctive values no code would make by chance.
constexpr const char* kPlantedEmail = "planted.q7x@secrets.talvo.test";
constexpr const char* kPlantedPassword = "Planted-Pw-9Kq2Zr7Lm";
constexpr const char* kPlantedPhone = "+20 1098 765 4321";
constexpr const char* kPlantedBearer = "plantedbearer5f3a9c1e7d2b8f4a6c0e9d3b7a1f5c8e2d6b";

constexpr const char* kPlantedUid = "planted-uid-4d1c";
constexpr const char* kPlantedRefresh = "plantedrefresh8e1b4d7a2c9f6e3b0a5d8c1f4e7b2a9d6c3";

// One run along `road` with every planted value, then the search of all it left behind.
void expectNothingLeaks(const std::string& road) {
  BundleRun run(TALVO_HARNESS_TEST_APP);
  ASSERT_TRUE(run.ok()) << "the program is not built";
  fake_backend::FakeBackend::Options options;
  options.plantedSessionTokens = {kPlantedBearer, kPlantedBearer + std::string("2"),
                                  kPlantedBearer + std::string("3")};
  options.plantedRefreshTokens = {kPlantedRefresh};
  fake_backend::FakeBackend backend(options);
  backend.withState([](fake_backend::BackendState& state) {
    fake_backend::Member& student = state.members.at(1);
    student.email = kPlantedEmail;
    student.password = kPlantedPassword;
    student.phone = kPlantedPhone;
    student.signInUid = kPlantedUid;
  });
  backend.start();
  run.start(road, "en", backend,
            {{"TALVO_TEST_PLANTED_EMAIL", kPlantedEmail},
             {"TALVO_TEST_PLANTED_PASSWORD", kPlantedPassword},
             {"TALVO_TEST_PLANTED_UID", kPlantedUid}});
  const std::string outcome = run.result(150s);
  run.keepScreenshots();
  ASSERT_EQ(outcome, "OK") << run.standardError().substr(0, 4000);
  // An unclean end, then a start on the kept session: it reports the previous exit to
  // monitoring, so the events have something to be searched.
  run.kill();
  run.start("signed_in", "en", backend);
  EXPECT_EQ(run.result(60s), "OK") << run.standardError().substr(0, 4000);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  auto reported = [&backend] {
    for (const auto& request : backend.requestLog())
      if (request.route == "POST /api/{project}/events/") return true;
    return false;
  };
  while (!reported() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(200ms);
  run.stop();
  backend.stop();

  // The program's own secrets, taken from where they travelled or were kept.
  std::map<std::string, std::string> planted{{"password", kPlantedPassword},
                                             {"e-mail address", kPlantedEmail},
                                             {"phone number", kPlantedPhone},
                                             {"bearer token", kPlantedBearer},
                                             {"refresh token", kPlantedRefresh}};
  for (const auto& request : backend.rawRequests()) {
    if (auto token = request.header("Device-Token")) planted["device token"] = *token;
  }
  EXPECT_TRUE(planted.count("device token")) << "no request carried the device token";
  if (road == "secrets_browser") {
    bool refreshIssued = false;
    backend.withState([&](fake_backend::BackendState& state) {
      refreshIssued = state.plantedRefreshTokens.empty();
    });
    EXPECT_TRUE(refreshIssued) << "the sign-in service never issued the refresh token";
  }
  bool sessionKept = false;
  for (const auto& [key, value] : run.secureStorageValues()) {
    if (key.rfind("talvo.offline.key.", 0) == 0) {
      planted["offline file key"] = value;
      planted["offline file key (bytes)"] =
          QByteArray::fromBase64(QByteArray::fromStdString(value)).toStdString();
    }
    if (value.find(kPlantedBearer) != std::string::npos) sessionKept = true;
  }
  EXPECT_TRUE(sessionKept) << "the session token is not in secure storage";
  EXPECT_TRUE(planted.count("offline file key")) << "the offline download made no key";

  // Where they must not be: every file under the program's folders but secure storage, its
  // output (the debug log included), the printable request log and the monitoring events.
  std::vector<std::pair<std::string, std::string>> places;
  const std::string secure = run.secureStorage().string();
  for (const auto& entry : run.written()) {
    if (!entry.is_regular_file() || entry.path().string().rfind(secure, 0) == 0) continue;
    places.emplace_back(fs::relative(entry.path(), run.root()).string(), readAll(entry.path()));
  }
  places.emplace_back("standard output", run.standardOutput());
  places.emplace_back("standard error", run.standardError());
  std::string log;
  for (const auto& entry : backend.requestLog()) log += entry.toJson().dump() + "\n";
  places.emplace_back("request log", log);
  std::string monitoring;
  int events = 0;
  for (const auto& request : backend.rawRequests()) {
    if (request.path.find("/events/") != std::string::npos) {
      monitoring += request.body + "\n";
      ++events;
    }
  }
  places.emplace_back("monitoring events", monitoring);
  for (const auto& [what, value] : planted) {
    for (const std::string& form : encodingsOf(value)) {
      for (const auto& [where, text] : places) {
        EXPECT_EQ(text.find(form), std::string::npos) << "the " << what << " is in " << where;
      }
    }
  }

  // Private modes on everything the program created.
  for (const auto& entry : run.written()) {
    const auto status = entry.symlink_status();
    if (fs::is_symlink(status)) continue;
    const auto perms = status.permissions();
    EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none)
        << fs::relative(entry.path(), run.root()) << " is " << std::oct
        << static_cast<int>(perms);
  }
  EXPECT_GT(events, 0) << "the previous exit was not reported";
  std::cout << road << ": searched " << places.size() << " places, " << events
            << " monitoring events\n";
}

TEST(AppSecretsTest, TheEmailSignInLeavesNoSecretOutsideSecureStorageAndNothingShared) {
  expectNothingLeaks("secrets");
}

TEST(AppSecretsTest, TheBrowserSignInLeavesNoSecretOutsideSecureStorageAndNothingShared) {
  expectNothingLeaks("secrets_browser");
}

}  // namespace
}  // namespace talvo::testing
