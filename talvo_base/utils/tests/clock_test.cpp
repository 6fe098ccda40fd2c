/*
 * Checks timers on a clock moved by hand, then one real Qt timer. On the virtual clock nothing
 * fires until advance() is called; due callbacks then run inside that call, each seeing its own
 * due time as the current time. Timers belong to the handles returned, so the tests keep those
 * handles in variables for as long as the timer should live.
 */
#include "utils/clock.h"
#include "testing/qt_test_support.h"
#include "utils/virtual_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace talvo {
namespace {

using namespace std::chrono_literals;

TEST(VirtualClockTest, FiresDueTimersInOrderAtTheirOwnTime) {
  VirtualClock clock;
  const QDateTime start = clock.now();
  std::vector<QString> fired;
  // Each callback logs its name and the clock's time when it ran, so "early@100" shows both the
  // order and the time seen.
  auto record = [&](const char* name) {
    return [&fired, &clock, start, name] {
      fired.push_back(QStringLiteral("%1@%2").arg(name).arg(start.msecsTo(clock.now())));
    };
  };
  auto late = clock.singleShot(300ms, record("late"));
  auto early = clock.singleShot(100ms, record("early"));
  auto tieA = clock.singleShot(200ms, record("tieA"));
  auto tieB = clock.singleShot(200ms, record("tieB"));
  auto cancelled = clock.singleShot(150ms, record("cancelled"));
  cancelled->cancel();
  // Stops between 200 and 300 ms: three timers are due, the cancelled one is skipped and "late"
  // stays pending.
  clock.advance(250ms);
  EXPECT_EQ(fired, (std::vector<QString>{"early@100", "tieA@200", "tieB@200"}));
  EXPECT_EQ(clock.monotonic(), 250ms);
  EXPECT_TRUE(late->isActive());
  EXPECT_FALSE(early->isActive());
  clock.advance(50ms);
  EXPECT_EQ(fired.back(), "late@300");
  EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(VirtualClockTest, PeriodicTimersAndTimersMadeByCallbacks) {
  VirtualClock clock;
  int ticks = 0;
  std::unique_ptr<Timer> chained;
  std::vector<qint64> chainedAt;
  auto periodic = clock.periodic(60s, [&] {
    ++ticks;
    if (ticks == 1) {
      // A timer made inside a callback still fires within the same advance when due.
      chained = clock.singleShot(2s, [&] { chainedAt.push_back(clock.monotonic().count()); });
    }
  });
  // The ticks come at 60, 120 and 180 s; the first one makes a 2 s timer, which fires at 62000 ms,
  // before the second tick.
  clock.advance(180s);
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(chainedAt, (std::vector<qint64>{62000}));
  periodic.reset();  // destroying the handle cancels
  clock.advance(600s);
  EXPECT_EQ(ticks, 3);
}

TEST(VirtualClockTest, ACallbackMayCancelAnotherDueTimer) {
  VirtualClock clock;
  std::unique_ptr<Timer> second;
  bool secondFired = false;
  // Both timers are due at 10 ms and this one was made first, so it destroys the other before its
  // turn. The clock must not call a timer it had merely found due.
  auto first = clock.singleShot(10ms, [&] { second.reset(); });
  second = clock.singleShot(10ms, [&] { secondFired = true; });
  clock.advance(10ms);
  EXPECT_FALSE(secondFired);
}

TEST(VirtualClockTest, TimersOutlivingTheClockAreHarmless) {
  std::unique_ptr<Timer> timer;
  {
    VirtualClock clock;
    // The handle is declared outside the block, so it outlives the clock and must not reach into
    // it afterwards.
    timer = clock.singleShot(1s, [] {});
  }
  EXPECT_FALSE(timer->isActive());
  timer->cancel();
}

TEST(SystemTimerTest, QtTimerFiresAndCanBeDroppedInsideItsCallback) {
  testing::ensureApp();
  std::unique_ptr<Timer> timer;
  int fired = 0;
  Completer<void> done;
  timer = systemTimerFactory().singleShot(1ms, [&] {
    ++fired;
    timer.reset();  // the handle dies inside its own callback
    done.complete();
  });
  testing::runTask(done.future());
  // Gives a wrongly repeated firing a chance to run before the count is checked.
  testing::processPendingEvents();
  EXPECT_EQ(fired, 1);
  testing::runTask(delay(1ms));
}

}  // namespace
}  // namespace talvo
