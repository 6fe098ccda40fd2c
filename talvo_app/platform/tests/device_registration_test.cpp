#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include "platform/device_registration.h"

#include "fake_backend/fake_backend.h"
#include "testing/qt_test_support.h"
#include "utils/virtual_clock.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

namespace talvo {
namespace {

TALVO_QT_TEST_APPLICATION(QCoreApplication);

TalvoDeviceReport sampleReport(std::optional<QString> pushToken = std::nullopt) {
  TalvoDeviceReport r;
  r.userToken = QStringLiteral("user-token");
  r.deviceToken = QStringLiteral("device-token");
  r.platform = QStringLiteral("windows");
  r.applicationId = QStringLiteral("Talvo");
  r.appVersion = QStringLiteral("2.2.8");
  r.appBuild = 59;
  r.osVersion = 10;
  r.abis = {QStringLiteral("x86_64")};
  r.pushEnabled = false;
  r.pushToken = std::move(pushToken);
  return r;
}

TEST(TalvoDeviceReport, BodyAndFingerprintAreExact) {
  EXPECT_EQ(
      writeJson(sampleReport().body()),
      R"({"platform":"windows","application_id":"Talvo","app_build":59,"app_version":"2.2.8","os_version":10,"abis":["x86_64"],"push_enabled":false,"fcm_token":null})");
  EXPECT_EQ(
      sampleReport(QStringLiteral("p")).fingerprint().toStdString(),
      R"(["user-token","device-token",{"platform":"windows","application_id":"Talvo","app_build":59,"app_version":"2.2.8","os_version":10,"abis":["x86_64"],"push_enabled":false,"fcm_token":"p"}])");
}

DeviceReportSources sources() {
  DeviceReportSources s;
  s.userToken = [] { return std::optional<QString>("user-token"); };
  s.deviceToken = [] { return std::optional<QString>("device-token"); };
  s.applicationId = QStringLiteral("Talvo");
  s.appVersion = QStringLiteral("2.2.8");
  s.buildNumber = QStringLiteral("59");
  s.osMajorVersion = 10;
  return s;
}

TEST(ReadTalvoDeviceReport, YieldsNothingWithoutUserDeviceTokenOrValidBuild) {
  EXPECT_TRUE(testing::runTask(readTalvoDeviceReport(sources())));
  struct Case {
    const char* what;
    std::function<void(DeviceReportSources&)> change;
  } cases[] = {
      {"no user", [](auto& s) { s.userToken = [] { return std::optional<QString>(); }; }},
      {"empty user token",
       [](auto& s) { s.userToken = [] { return std::optional<QString>(""); }; }},
      {"no device token", [](auto& s) { s.deviceToken = [] { return std::optional<QString>(); }; }},
      {"empty build", [](auto& s) { s.buildNumber = QString(); }},
      {"build 0", [](auto& s) { s.buildNumber = QStringLiteral("0"); }},
      {"other platform", [](auto& s) { s.platform = QStringLiteral("linux"); }},
      {"no os version", [](auto& s) { s.osMajorVersion = 0; }},
      {"no abis", [](auto& s) { s.abis.clear(); }},
  };
  for (const Case& c : cases) {
    DeviceReportSources s = sources();
    c.change(s);
    EXPECT_FALSE(testing::runTask(readTalvoDeviceReport(s))) << c.what;
  }
  // A user who changes while the push settings are read gives no report either.
  DeviceReportSources changing = sources();
  auto token = std::make_shared<QString>("user-token");
  changing.userToken = [token] { return std::optional<QString>(*token); };
  changing.pushAuthorized = [token]() -> QCoro::Task<bool> {
    *token = QStringLiteral("someone-else");
    co_return true;
  };
  EXPECT_FALSE(testing::runTask(readTalvoDeviceReport(changing)));
}

TEST(ReadTalvoDeviceReport, PushIsEnabledOnlyWhenTheServiceSaysSoWithinThreeSeconds) {
  DeviceReportSources s = sources();
  s.pushAuthorized = []() -> QCoro::Task<bool> { co_return true; };
  s.pushToken = [] { return std::optional<QString>("push-1"); };
  const auto report = testing::runTask(readTalvoDeviceReport(s));
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->pushEnabled);
  EXPECT_EQ(report->pushToken, QStringLiteral("push-1"));

  VirtualClock clock;
  Completer<bool> never;
  s.timers = &clock;
  s.pushAuthorized = [never]() -> QCoro::Task<bool> { co_return co_await never.future(); };
  SharedTask<std::optional<TalvoDeviceReport>> waiting(readTalvoDeviceReport(s));
  clock.advance(std::chrono::seconds(3));
  ASSERT_TRUE(waiting.isDone());
  EXPECT_FALSE(testing::runTask(waiting)->pushEnabled);
}

// The registration over a counted send and virtual time.
struct Registration {
  Registration() {
    TalvoDeviceRegistration::Collaborators c;
    c.readReport = [this]() -> QCoro::Task<std::optional<TalvoDeviceReport>> {
      co_return std::optional<TalvoDeviceReport>(report);  // a copy, never the member itself
    };
    c.send = [this](TalvoDeviceReport r) -> QCoro::Task<bool> {
      sent.push_back(r);
      if (gate) co_return co_await gate->future();
      co_return accept;
    };
    c.cancel = [this] { ++cancels; };
    c.clock = &clock;
    c.timers = &clock;
    registration = std::make_unique<TalvoDeviceRegistration>(std::move(c));
  }
  void refresh() { testing::runTask(registration->refresh()); }

  VirtualClock clock;
  std::optional<TalvoDeviceReport> report = sampleReport();
  std::vector<TalvoDeviceReport> sent;
  std::optional<Completer<bool>> gate;
  bool accept = true;
  int cancels = 0;
  std::unique_ptr<TalvoDeviceRegistration> registration;
};

TEST(TalvoDeviceRegistration, SendsOncePerFifteenMinutesAndAtOnceWhenThePushTokenChanges) {
  Registration r;
  r.refresh();
  r.refresh();
  EXPECT_EQ(r.sent.size(), 1u);
  r.clock.advance(std::chrono::seconds(899));
  r.refresh();
  EXPECT_EQ(r.sent.size(), 1u);
  r.clock.advance(std::chrono::seconds(1));
  r.refresh();
  EXPECT_EQ(r.sent.size(), 2u);

  r.report = sampleReport(QStringLiteral("new-push-token"));
  r.refresh();
  ASSERT_EQ(r.sent.size(), 3u);
  EXPECT_EQ(r.sent.back().pushToken, QStringLiteral("new-push-token"));
  r.refresh();
  EXPECT_EQ(r.sent.size(), 3u);
}

TEST(TalvoDeviceRegistration, RemembersOnlyAcceptedReportsAndForgetsOnSignOut) {
  Registration r;
  r.accept = false;
  r.refresh();
  r.refresh();
  EXPECT_EQ(r.sent.size(), 2u);
  r.accept = true;
  r.refresh();
  r.refresh();
  EXPECT_EQ(r.sent.size(), 3u);
  // Signed out: the memory is cleared, so the next sign-in sends at once.
  r.report.reset();
  r.refresh();
  r.report = sampleReport();
  r.refresh();
  EXPECT_EQ(r.sent.size(), 4u);
}

TEST(TalvoDeviceRegistration, ANewerRefreshCancelsTheOlderAndOnlyItRecords) {
  Registration r;
  r.gate.emplace();
  SharedTask<void> older(r.registration->refresh());
  EXPECT_EQ(r.sent.size(), 1u);
  const Completer<bool> olderGate = *r.gate;
  r.gate.reset();
  r.accept = false;
  const int cancelsBefore = r.cancels;
  r.refresh();  // newer: refused by the server
  EXPECT_GT(r.cancels, cancelsBefore);
  Completer<bool> late = olderGate;
  late.complete(true);  // the older one's late success must not be recorded
  testing::runTask(older);
  r.accept = true;
  r.refresh();
  EXPECT_EQ(r.sent.size(), 3u);

  r.registration->dispose();
  r.refresh();
  EXPECT_EQ(r.sent.size(), 3u);
}

// A backend stand-in for the report route, served over the test CA's certificate.
class ReportServer {
 public:
  ReportServer() {
    const std::filesystem::path dir =
        std::filesystem::path(fake_backend::FakeBackend::testCaFile()).parent_path();
    server_ = std::make_unique<httplib::SSLServer>((dir / "server.pem").c_str(),
                                                   (dir / "server.key").c_str());
    server_->Post("/api/v1/devices/app-version",
                  [this](const httplib::Request& request, httplib::Response& response) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    requests_.push_back(request);
                    response.status = status_;
                    response.set_content(reply_, "application/json");
                  });
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~ReportServer() {
    server_->stop();
    thread_.join();
  }
  QString base() const { return QStringLiteral("https://127.0.0.1:%1/api/v1").arg(port_); }
  void reply(int status, std::string body) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = status;
    reply_ = std::move(body);
  }
  std::vector<httplib::Request> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  int status_ = 200;
  std::string reply_;
  std::vector<httplib::Request> requests_;
};

TEST(TalvoDeviceRegistrationClient, PostsTheReportAndAcceptsOnlyAnIntegerInstallationId) {
  ReportServer server;
  const QString ca = QString::fromStdString(fake_backend::FakeBackend::testCaFile());
  const QString base = server.base();
  TalvoDeviceRegistrationClient client([base] { return base + "/"; }, ca);
  struct Case {
    const char* reply;
    bool accepted;
  } cases[] = {
      {R"({"error":false,"data":{"installation_id":17}})", true},
      {R"({"data":{"installation_id":17}})", false},
      {R"({"error":false,"data":{"installation_id":"17"}})", false},
      {R"({"error":false,"data":{"installation_id":17.0}})", false},
      {R"({"error":true,"data":{"installation_id":17}})", false},
      {R"({"error":false,"data":[]})", false},
      {"not json", false},
  };
  for (const Case& c : cases) {
    server.reply(200, c.reply);
    EXPECT_EQ(testing::runTask(client.send(sampleReport())), c.accepted) << c.reply;
  }
  const auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  const httplib::Request& first = requests.front();
  EXPECT_EQ(first.get_header_value("Authorization"), "Bearer user-token");
  EXPECT_EQ(first.get_header_value("Device-Token"), "device-token");
  EXPECT_EQ(first.get_header_value("Accept"), "application/json");
  EXPECT_EQ(first.get_header_value("Cache-Control"), "no-store");
  EXPECT_FALSE(first.has_header("Device-Id"));
  EXPECT_EQ(first.body, writeJson(sampleReport().body()));

  server.reply(500, R"({"error":false,"data":{"installation_id":17}})");
  EXPECT_ANY_THROW(testing::runTask(client.send(sampleReport())));

  TalvoDeviceRegistrationClient plain([base] { return QString(base).replace("https", "http"); },
                                      ca);
  const size_t before = server.requests().size();
  EXPECT_FALSE(testing::runTask(plain.send(sampleReport())));
  EXPECT_EQ(server.requests().size(), before);
}

}  // namespace
}  // namespace talvo
