/*
 * Tests the device report, the rules for when it is sent and the HTTP client that posts it. The
 * report and registration tests use plain callbacks and a virtual clock, so minutes pass without
 * waiting; the client tests talk to a local fake backend. The registration fixture records what
 * was sent and can hold an answer open, which lets a test overlap two refreshes. The cancellation
 * test collects Qt's warnings about network replies and expects none.
 */
#include "platform/device_registration.h"
#include "config/interface_language.h"

#include "fake_backend/backend_state.h"
#include "fake_backend/demo_data.h"
#include "fake_backend/fake_backend.h"
#include "testing/qt_test_support.h"
#include "utils/json.h"
#include "utils/virtual_clock.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QPointer>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

namespace talvo {
namespace {

TALVO_QT_TEST_APPLICATION(QCoreApplication);

// The exact strings below are written against these values, so a change here has to be made there
// too. Passing a push token leaves pushEnabled false.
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

// Whole strings are compared, so field order counts, and a missing push token must appear as null
// rather than be left out. The fingerprint puts both tokens before the body, so the same device
// under another user gives a different one.
TEST(TalvoDeviceReport, BodyAndFingerprintAreExact) {
  EXPECT_EQ(
      writeJson(sampleReport().body()),
      R"({"platform":"windows","application_id":"Talvo","app_build":59,"app_version":"2.2.8","os_version":10,"abis":["x86_64"],"push_enabled":false,"fcm_token":null})");
  EXPECT_EQ(
      sampleReport(QStringLiteral("p")).fingerprint().toStdString(),
      R"(["user-token","device-token",{"platform":"windows","application_id":"Talvo","app_build":59,"app_version":"2.2.8","os_version":10,"abis":["x86_64"],"push_enabled":false,"fcm_token":"p"}])");
}

// Sources that yield a report as they stand. Platform and ABIs are not set here and come from the
// struct's own defaults.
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
  // Shows that the unchanged sources are enough, so a missing report below comes from that case's
  // single change.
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
    // A fresh set for each case, so the changes do not add up.
    DeviceReportSources s = sources();
    c.change(s);
    EXPECT_FALSE(testing::runTask(readTalvoDeviceReport(s))) << c.what;
  }
  // A user who changes while the push settings are read gives no report either.
  DeviceReportSources changing = sources();
  // Both callbacks share this string: asking for the push permission swaps it, so a later read of
  // the user token returns "someone-else".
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
  // From here the permission answer stays open. Advancing exactly three virtual seconds must
  // finish the report with push disabled instead of leaving it waiting.
  s.timers = &clock;
  s.pushAuthorized = [never]() -> QCoro::Task<bool> { co_return co_await never.future(); };
  SharedTask<std::optional<TalvoDeviceReport>> waiting(readTalvoDeviceReport(s));
  clock.advance(std::chrono::seconds(3));
  ASSERT_TRUE(waiting.isDone());
  EXPECT_FALSE(testing::runTask(waiting)->pushEnabled);
}

// The registration over a counted send and virtual time.
struct Registration {
  // The callbacks capture this fixture's address, so it must not be moved once built.
  Registration() {
    TalvoDeviceRegistration::Collaborators c;
    c.readReport = [this]() -> QCoro::Task<std::optional<TalvoDeviceReport>> {
      co_return std::optional<TalvoDeviceReport>(report);  // a copy, never the member itself
    };
    // The report is recorded before the answer, so `sent` counts attempts, refused ones included.
    // With a gate the answer waits until the test completes it; without one `accept` answers at
    // once.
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
  // Declared last and so destroyed first, while the clock and the fields its callbacks use still
  // exist.
  std::unique_ptr<TalvoDeviceRegistration> registration;
};

TEST(TalvoDeviceRegistration, SendsOncePerFifteenMinutesAndAtOnceWhenThePushTokenChanges) {
  Registration r;
  r.refresh();
  r.refresh();
  EXPECT_EQ(r.sent.size(), 1u);
  // 899 seconds is one short of 15 * 60 = 900, so this refresh is still held back and the next
  // second lets one through.
  r.clock.advance(std::chrono::seconds(899));
  r.refresh();
  EXPECT_EQ(r.sent.size(), 1u);
  r.clock.advance(std::chrono::seconds(1));
  r.refresh();
  EXPECT_EQ(r.sent.size(), 2u);

  // No time passes here: the new push token alone causes the send, and repeating it is held back
  // again.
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
  // Refused reports are not remembered, so both refreshes send. The first accepted one makes
  // three, and the refresh after it sends nothing.
  EXPECT_EQ(r.sent.size(), 2u);
  r.accept = true;
  r.refresh();
  r.refresh();
  EXPECT_EQ(r.sent.size(), 3u);
  // Signed out: the memory is cleared, so the next sign-in sends at once.
  r.report.reset();
  // Without a report nothing is sent; the count goes from three to four only through the refresh
  // after the report is back.
  r.refresh();
  r.report = sampleReport();
  r.refresh();
  EXPECT_EQ(r.sent.size(), 4u);
}

TEST(TalvoDeviceRegistration, ANewerRefreshCancelsTheOlderAndOnlyItRecords) {
  Registration r;
  // Holds the older send open, so it is still waiting when the newer refresh starts.
  r.gate.emplace();
  SharedTask<void> older(r.registration->refresh());
  EXPECT_EQ(r.sent.size(), 1u);
  // A copy that still completes the older send, since the fixture's gate is emptied next to let
  // the newer one answer at once.
  const Completer<bool> olderGate = *r.gate;
  r.gate.reset();
  r.accept = false;
  // A baseline, so the check does not depend on how often the first refresh cancelled.
  const int cancelsBefore = r.cancels;
  r.refresh();  // newer: refused by the server
  EXPECT_GT(r.cancels, cancelsBefore);
  Completer<bool> late = olderGate;
  late.complete(true);  // the older one's late success must not be recorded
  testing::runTask(older);
  r.accept = true;
  r.refresh();
  // Three sends: the held one, the refused one and this one. Had the late success been recorded,
  // the last refresh would have been skipped and the count would be two.
  EXPECT_EQ(r.sent.size(), 3u);

  r.registration->dispose();
  r.refresh();
  EXPECT_EQ(r.sent.size(), 3u);
}

TEST(TalvoDeviceRegistrationClient, PostsTheReportAndAcceptsOnlyAnIntegerInstallationId) {
  fake_backend::FakeBackend backend;
  backend.start();
  const QString ca = QString::fromStdString(fake_backend::FakeBackend::testCaFile());
  const QString base = QString::fromStdString(backend.origin()) + QStringLiteral("/api/v1");
  // The base ends in a slash here and has none in the cancellation test; both must reach the same
  // route.
  TalvoDeviceRegistrationClient client([base] { return base + "/"; }, ca);
  TalvoDeviceReport report = sampleReport();
  report.userToken = QString::fromStdString(backend.issueToken(fake_backend::demo::kMemberId));
  const std::string route = "POST /api/v1/devices/app-version";

  // The server's own answer, then the same id again for the same device; asked in the
  // interface's language.
  setInterfaceLanguage(QStringLiteral("ar"));
  EXPECT_TRUE(testing::runTask(client.send(report)));
  setInterfaceLanguage(QStringLiteral("en"));
  EXPECT_TRUE(testing::runTask(client.send(report)));
  // Two sends from the same device must leave a single installation.
  backend.withState([](fake_backend::BackendState& state) {
    EXPECT_EQ(state.installations.size(), 1u);
  });
  // These replies come with status 200 but fail on content: no error flag, the id as a string, the
  // id as 17.0, error set to true, data as an array, and text that is not JSON. They must give
  // false without throwing.
  const char* replies[] = {
      R"({"data":{"installation_id":17}})",
      R"({"error":false,"data":{"installation_id":"17"}})",
      R"({"error":false,"data":{"installation_id":17.0}})",
      R"({"error":true,"data":{"installation_id":17}})",
      R"({"error":false,"data":[]})",
      "not json",
  };
  for (const char* reply : replies) {
    fake_backend::ScriptedFailure scripted;
    scripted.status = 200;
    scripted.body = reply;
    // Used up by one request, so the next send meets the next script.
    scripted.times = 1;
    backend.scriptFailure(route, scripted);
    EXPECT_FALSE(testing::runTask(client.send(report))) << reply;
  }
  const auto log = backend.requestLog();
  ASSERT_FALSE(log.empty());
  const fake_backend::LoggedRequest& first = log.front();
  EXPECT_EQ(first.route, route);
  EXPECT_EQ(first.status, 200);
  EXPECT_TRUE(first.hadBearer);
  EXPECT_EQ(first.memberId, fake_backend::demo::kMemberId);
  // The log redacts the device token and the push token; the raw request has them.
  EXPECT_EQ(first.header("Device-Token"), "<redacted>");
  const fake_backend::Request raw = backend.rawRequests().front();
  EXPECT_EQ(raw.header("Device-Token"), "device-token");
  EXPECT_EQ(raw.header("Accept"), "application/json");
  EXPECT_EQ(raw.header("Cache-Control"), "no-store");
  EXPECT_EQ(raw.header("Accept-Language"), "ar");
  // The second send was made after the language went back to English, with the same client, so the
  // header follows the setting at the time of sending.
  EXPECT_EQ(backend.rawRequests()[1].header("Accept-Language"), "en");
  EXPECT_FALSE(raw.header("Device-Id"));
  EXPECT_EQ(raw.body, writeJson(report.body()));

  fake_backend::ScriptedFailure refusal;
  refusal.status = 500;
  // This body would be accepted with status 200, so the throw must come from the 500. Bad content
  // answers false, a bad status throws.
  refusal.body = R"({"error":false,"data":{"installation_id":17}})";
  refusal.times = 1;
  backend.scriptFailure(route, refusal);
  EXPECT_ANY_THROW(testing::runTask(client.send(report)));
  // A signed-out report (no live session) is refused by the server.
  EXPECT_ANY_THROW(testing::runTask(client.send(sampleReport())));

  // The same address over http must answer false and leave the backend's log unchanged.
  TalvoDeviceRegistrationClient plain([base] { return QString(base).replace("https", "http"); },
                                      ca);
  const size_t before = backend.requestLog().size();
  EXPECT_FALSE(testing::runTask(plain.send(report)));
  EXPECT_EQ(backend.requestLog().size(), before);
  backend.stop();
}

// What Qt's network layer says while a test runs: it warns when a reply is failed twice or
// read after it was closed.
class NetworkWarnings {
 public:
  // Qt's message handler is global to the process, so the former one is kept and restored. Until
  // then, messages that do not mention QNetworkReply are dropped.
  NetworkWarnings() { previous_ = qInstallMessageHandler(&NetworkWarnings::record); }
  ~NetworkWarnings() { qInstallMessageHandler(previous_); }

  // Empties the list as it returns it, so each block of the test checks only its own warnings.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex());
    return std::exchange(seen(), {});
  }

 private:
  static void record(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (message.contains(QStringLiteral("QNetworkReply"))) {
      std::lock_guard lock(mutex());
      seen().push_back(message.toStdString());
    }
  }
  // Messages may come from any thread, so the list is guarded. Lock and list are static because
  // the handler is a plain function pointer with no object.
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& seen() {
    static std::vector<std::string> list;
    return list;
  }

  QtMessageHandler previous_ = nullptr;
};

// Calls `onFailed` with the first network reply made from now on as soon as Qt marks it
// failed, before it reports it finished: the moment a sign-out elsewhere can cancel it.
class WhenAReplyFails final : public QObject {
 public:
  explicit WhenAReplyFails(std::function<void()> onFailed) : onFailed_(std::move(onFailed)) {
    // A filter on the application object sees the events of the other objects in its thread, which
    // finds the client's reply without the client handing it out.
    QCoreApplication::instance()->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent*) override {
    auto* reply = qobject_cast<QNetworkReply*>(watched);
    if (reply && !watched_) {
      watched_ = reply;
      connect(reply, &QNetworkReply::errorOccurred, this, [this] {
        // Emptied before the call, so another error signal raised by the callback's own cancel
        // does not run it again.
        if (onFailed_) std::exchange(onFailed_, nullptr)();
      });
    }
    // Only watches; false lets the event go on to its target.
    return false;
  }

 private:
  std::function<void()> onFailed_;
  QPointer<QNetworkReply> watched_;
};

TEST(TalvoDeviceRegistrationClient, ACancelledReportIsNeitherFailedTwiceNorReadOnceClosed) {
  fake_backend::FakeBackend backend;
  backend.start();
  const QString ca = QString::fromStdString(fake_backend::FakeBackend::testCaFile());
  const QString base = QString::fromStdString(backend.origin()) + QStringLiteral("/api/v1");
  const std::string route = "POST /api/v1/devices/app-version";
  TalvoDeviceReport report = sampleReport();
  report.userToken = QString::fromStdString(backend.issueToken(fake_backend::demo::kMemberId));
  NetworkWarnings warnings;

  {
    // Cancelled while the server holds the answer back (a newer report, a sign-out).
    TalvoDeviceRegistrationClient client([base] { return base; }, ca);
    fake_backend::ScriptedFailure held;
    held.delay = std::chrono::milliseconds(3000);
    held.times = 1;
    backend.scriptFailure(route, held);
    SharedTask<bool> sending(client.send(report));
    // The script is gone from the list once the backend has taken the request, so the cancel hits
    // a report that is under way.
    ASSERT_TRUE(testing::pumpUntil([&] { return !backend.scriptedFailures().count(route); },
                                   std::chrono::seconds(10)))
        << "the report never reached the server";
    client.cancel();
    // A cancelled send must end by throwing, not with a false answer that would look like a
    // refused report.
    EXPECT_ANY_THROW(testing::runTask(sending));
    EXPECT_EQ(warnings.take(), std::vector<std::string>()) << "cancelled while held";
  }
  {
    // Cancelled after the server refused the session, before the reply finished: a sign-out
    // that another request's 401 started.
    TalvoDeviceRegistrationClient client([base] { return base; }, ca);
    fake_backend::ScriptedFailure refused;
    refused.status = 401;
    refused.times = 1;
    backend.scriptFailure(route, refused);
    // Declared after the client, so it is destroyed before the client its callback refers to.
    WhenAReplyFails cancelThen([&client] { client.cancel(); });
    EXPECT_ANY_THROW(testing::runTask(client.send(report)));
    EXPECT_EQ(warnings.take(), std::vector<std::string>()) << "cancelled once refused";
  }
  backend.stop();
}

}  // namespace
}  // namespace talvo
