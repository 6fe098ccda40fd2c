/*
 * Tests the location service against a scripted port, then against Qt's real positioning with a
 * replayed log. Each scripted case sets the port's fields first, runs one service call, and
 * compares the result and what the port recorded. Time comes from a virtual clock where the
 * timeout matters, so no test waits for real seconds. The cases keep two paths apart: reading a
 * position must not ask for permission, while requesting permission asks only when the state is
 * still open.
 */
#include "platform/geo/location_service.h"

#include "testing/qt_test_support.h"
#include "utils/shared_task.h"
#include "utils/virtual_clock.h"

#include <QCoreApplication>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>

TALVO_QT_TEST_APPLICATION(QCoreApplication);

namespace talvo {
namespace {

using testing::runTask;

// The positioning layer, played by the test; a held position never answers by itself.
class FakePort final : public LocationPort {
 public:
  // With these defaults a position request succeeds, so a case needs to change just the field it
  // is about.
  bool enabled = true;
  LocationPluginPermission permission = LocationPluginPermission::whileInUse;
  // What a prompt would return, kept apart from permission so that a test can tell whether the
  // service asked.
  LocationPluginPermission answer = LocationPluginPermission::whileInUse;
  std::optional<LocationFix> fix = LocationFix{30.5, 31.25};
  // When set, it wins over fix: currentPosition() throws before looking at the fix.
  std::optional<LocationPortException::Kind> failure;
  bool hold = false;
  int asked = 0;
  std::vector<std::string> opened;
  // The limit last passed in, which shows how long the service lets the port take.
  std::chrono::milliseconds limit{0};

  QCoro::Task<bool> isServiceEnabled() override { co_return enabled; }
  QCoro::Task<LocationPluginPermission> checkPermission() override { co_return permission; }
  QCoro::Task<LocationPluginPermission> requestPermission() override {
    ++asked;
    co_return answer;
  }
  QCoro::Task<LocationFix> currentPosition(std::chrono::milliseconds timeLimit) override {
    limit = timeLimit;
    if (hold) {
      // Nothing in these tests completes held, so the call stays suspended and the service has to
      // end the wait itself.
      auto never = held.future();
      co_return co_await never;
    }
    if (failure) throw LocationPortException(*failure);
    co_return *fix;
  }
  QCoro::Task<void> openAppSettings() override {
    opened.push_back("app");
    co_return;
  }
  QCoro::Task<void> openLocationSettings() override {
    opened.push_back("location");
    co_return;
  }
  Completer<LocationFix> held;
};

struct Outcome {
  QString code, message;
};

// Also checks on the way that each failure is marked retryable, so the tables need no column for
// it.
Outcome outcomeOf(const PlatformResult<GeoPoint>& result) {
  if (const auto* f = result.asFailure()) {
    EXPECT_TRUE(f->retryable) << f->code.toStdString();
    return {f->code, f->message};
  }
  return {QStringLiteral("success"), {}};
}

TEST(LocationService, AnswersThePointOrOneOfTheSixFailures) {
  using Kind = LocationPortException::Kind;
  using P = LocationPluginPermission;
  struct Case {
    const char* name;
    std::function<void(FakePort&)> setUp;
    const char* code;
    const char* message;
  };
  // The service check, the permission check and the position itself each have failing rows. An
  // undecided permission counts as denied here, since this path does not ask. A latitude of 91 or
  // NaN must come back as a failure result, not as an exception from the point's constructor.
  const Case cases[] = {
      {"granted", [](FakePort&) {}, "success", ""},
      {"service off", [](FakePort& p) { p.enabled = false; }, "location_service_disabled",
       "Location services are disabled."},
      {"undecided", [](FakePort& p) { p.permission = P::unableToDetermine; },
       "location_permission_denied", "Location permission is denied."},
      {"denied", [](FakePort& p) { p.permission = P::denied; }, "location_permission_denied",
       "Location permission is denied."},
      {"denied forever", [](FakePort& p) { p.permission = P::deniedForever; },
       "location_permission_denied_forever", "Location permission is permanently denied."},
      {"port timeout", [](FakePort& p) { p.failure = Kind::timeout; }, "location_timeout",
       "The current location request timed out."},
      {"switched off meanwhile", [](FakePort& p) { p.failure = Kind::serviceDisabled; },
       "location_service_disabled", "Location services are disabled."},
      {"other error", [](FakePort& p) { p.failure = Kind::other; }, "location_unavailable",
       "The current location is unavailable."},
      {"bad fix", [](FakePort& p) { p.fix = LocationFix{91, 0}; }, "location_invalid_coordinate",
       "The current location is invalid."},
      {"NaN fix", [](FakePort& p) { p.fix = LocationFix{std::nan(""), 0}; },
       "location_invalid_coordinate", "The current location is invalid."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualClock clock;
    // A new port for each case, so settings and counts do not carry over.
    auto port = std::make_shared<FakePort>();
    c.setUp(*port);
    GeolocatorLocationService service(port, &clock);
    const auto result = runTask(service.currentPosition());
    const Outcome outcome = outcomeOf(result);
    EXPECT_EQ(outcome.code, QString::fromLatin1(c.code));
    EXPECT_EQ(outcome.message, QString::fromLatin1(c.message));
    EXPECT_EQ(port->asked, 0);  // never asks by itself
    if (result.isSuccess()) {
      EXPECT_EQ(result.asSuccess()->value, GeoPoint(30.5, 31.25));
      // The service must pass its own 15-second limit on to the port.
      EXPECT_EQ(port->limit, std::chrono::seconds(15));
    }
  }
}

TEST(LocationService, APositionLaterThanFifteenSecondsTimesOut) {
  VirtualClock clock;
  auto port = std::make_shared<FakePort>();
  port->hold = true;
  GeolocatorLocationService service(port, &clock);
  // SharedTask lets the test look at isDone() between clock steps and still await the same result
  // at the end.
  SharedTask<PlatformResult<GeoPoint>> pending(service.currentPosition());
  // 14999 ms is one short of the limit, and the next step reaches 15000 exactly, so both sides of
  // the boundary are checked.
  clock.advance(std::chrono::milliseconds(14999));
  EXPECT_FALSE(pending.isDone());
  clock.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(pending.isDone());
  EXPECT_EQ(outcomeOf(runTask(pending)).code, QStringLiteral("location_timeout"));
}

TEST(LocationService, AsksOnlyWhenUndecidedAndOpensSettingsByState) {
  using P = LocationPluginPermission;
  using S = LocationPermissionState;
  struct Case {
    bool enabled;
    P current, answer;
    S expected;
    int asked;
  };
  // The prepared answer mostly differs from the current state, so a needless prompt would change
  // the result as well as the count. With deniedForever and the answer always, a prompt would give
  // granted. A disabled service comes before any permission: the first row must not ask although
  // it is denied.
  const Case cases[] = {
      {false, P::denied, P::always, S::serviceDisabled, 0},
      {true, P::denied, P::always, S::granted, 1},
      {true, P::unableToDetermine, P::deniedForever, S::deniedForever, 1},
      {true, P::denied, P::denied, S::denied, 1},
      {true, P::deniedForever, P::always, S::deniedForever, 0},
      {true, P::always, P::denied, S::granted, 0},
  };
  for (const auto& c : cases) {
    auto port = std::make_shared<FakePort>();
    port->enabled = c.enabled;
    port->permission = c.current;
    port->answer = c.answer;
    GeolocatorLocationService service(port);
    EXPECT_EQ(runTask(service.requestPermission()), c.expected);
    EXPECT_EQ(port->asked, c.asked);
  }

  auto port = std::make_shared<FakePort>();
  GeolocatorLocationService service(port);
  // Four states lead to two openings in this order, so some states must open nothing.
  for (S state : {S::granted, S::denied, S::deniedForever, S::serviceDisabled}) {
    runTask(service.openSystemSettings(state));
  }
  EXPECT_EQ(port->opened, (std::vector<std::string>{"app", "location"}));
}

TEST(QtLocationPort, AnswersTheReplayedLogsPointAndDisabledWithoutASource) {
  // The folder macro must be a string literal, because it is joined to the file name at compile
  // time.
  const QString log = QStringLiteral(TALVO_GEO_TEST_DATA "/cairo.nmea");
  QVariantMap parameters;
  parameters.insert(QStringLiteral("nmea.source"), QUrl::fromLocalFile(log).toString());
  GeolocatorLocationService replay(
      createQtLocationPort(positionSourceOfPlugin(QStringLiteral("nmea"), parameters)));
  EXPECT_EQ(runTask(replay.requestPermission()), LocationPermissionState::granted);
  const auto result = runTask(replay.currentPosition());
  ASSERT_TRUE(result.isSuccess()) << result.asFailure()->code.toStdString();
  // Compared with a tolerance because NMEA logs hold degrees and minutes, and turning them into
  // decimal degrees rounds.
  EXPECT_NEAR(result.asSuccess()->value.latitude(), 30.033332, 1e-6);
  EXPECT_NEAR(result.asSuccess()->value.longitude(), 31.233333, 1e-6);

  // A factory that returns null stands for a machine without a position source; both calls must
  // report that as disabled, not crash.
  GeolocatorLocationService none(createQtLocationPort([] { return nullptr; }));
  EXPECT_EQ(outcomeOf(runTask(none.currentPosition())).code,
            QStringLiteral("location_service_disabled"));
  EXPECT_EQ(runTask(none.requestPermission()), LocationPermissionState::serviceDisabled);
}

}  // namespace
}  // namespace talvo
