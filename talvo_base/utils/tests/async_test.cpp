/*
 * Checks the coroutine helpers: shared results, single flights, the serial queue, timeouts,
 * cancellation, background work and the mounted check. Most tests hold an operation open with a
 * Completer, look at the state while it is suspended, then complete it. Awaiters resume inside
 * that completing call, so the effects can be checked on the very next line. Timeouts and delays
 * run on a VirtualClock that the test advances by hand.
 */
#include "utils/background.h"
#include "utils/cancel_token.h"
#include "utils/exceptions.h"
#include "utils/mounted.h"
#include "utils/serial_queue.h"
#include "utils/shared_task.h"
#include "utils/single_flight.h"
#include "testing/qt_test_support.h"
#include "utils/virtual_clock.h"
#include "utils/with_timeout.h"

#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace talvo {
namespace {

using namespace std::chrono_literals;

// QCoro tasks start at once, so calling this runs up to the await and registers one more awaiter
// on the shared result.
QCoro::Task<int> awaitValue(SharedTask<int> task) { co_return co_await task; }

// The gate is taken by value: the copy in the coroutine frame shares its state with the caller's
// Completer and stays valid when a vector holding the original grows.
QCoro::Task<int> waitOn(Completer<int> gate) { co_return co_await gate.future(); }

TEST(SharedTaskTest, EveryAwaiterGetsTheValue) {
  Completer<int> gate;
  SharedTask<int> shared(waitOn(gate));
  std::vector<SharedTask<int>> callers;
  for (int i = 0; i < 3; ++i) callers.emplace_back(awaitValue(shared));
  for (const auto& c : callers) EXPECT_FALSE(c.isDone());
  // This one call resumes waitOn, finishes the shared result and then resumes the three callers,
  // each of which copies out 42.
  gate.complete(42);
  for (const auto& c : callers) EXPECT_EQ(testing::runTask(c), 42);
  // Awaiting after completion still answers, as often as asked.
  EXPECT_EQ(testing::runTask(shared), 42);
  EXPECT_EQ(testing::runTask(shared), 42);
}

TEST(SharedTaskTest, EveryAwaiterGetsTheSameError) {
  Completer<int> gate;
  SharedTask<int> shared = gate.future();
  SharedTask<int> a(awaitValue(shared));
  SharedTask<int> b(awaitValue(shared));
  // The error is stored as an exception_ptr and rethrown in each awaiter, so both wrappers end
  // with the original exception type.
  gate.completeError(std::make_exception_ptr(FormatException("bad reply")));
  EXPECT_THROW(testing::runTask(a), FormatException);
  EXPECT_THROW(testing::runTask(b), FormatException);
  EXPECT_TRUE(shared.hasError());
}

TEST(CompleterTest, CompletingTwiceIsAStateError) {
  Completer<int> c;
  c.complete(1);
  EXPECT_THROW(c.complete(2), StateError);
  // Both late attempts throw before they touch the stored result, so the future below still
  // answers 1.
  EXPECT_THROW(c.completeError(std::make_exception_ptr(StateError("x"))), StateError);
  EXPECT_EQ(testing::runTask(c.future()), 1);
  // A default-made SharedTask has no state to wait on, so awaiting it throws instead of suspending
  // forever.
  EXPECT_THROW(testing::runTask(SharedTask<int>()), StateError);
}

// A scripted operation: each call starts one attempt that waits for the test to finish it.
struct Attempts {
  std::vector<Completer<int>> gates;
  // The lambda is a plain function that returns waitOn's task, so the gate exists as soon as it is
  // called and gates.size() counts the attempts started. It holds a pointer to this object, which
  // must outlive every call.
  std::function<QCoro::Task<int>()> starter() {
    return [this]() -> QCoro::Task<int> {
      gates.emplace_back();
      return waitOn(gates.back());
    };
  }
};

TEST(SingleFlightTest, CallersShareOneFlightAndAFailureIsRetried) {
  SingleFlight<int> flight;
  Attempts attempts;
  SharedTask<int> a = flight.run(attempts.starter());
  SharedTask<int> b = flight.run(attempts.starter());
  // The third caller waits through a coroutine of its own, which covers a suspended awaiter
  // besides the two plain handles.
  SharedTask<int> c(awaitValue(flight.run(attempts.starter())));
  EXPECT_EQ(attempts.gates.size(), 1u);
  EXPECT_TRUE(a.sameAs(b));

  // The flight's own watcher registered before c did, so the slot is emptied first and c is
  // resumed after it.
  attempts.gates[0].completeError(std::make_exception_ptr(StateError("offline")));
  EXPECT_THROW(testing::runTask(a), StateError);
  EXPECT_THROW(testing::runTask(c), StateError);
  EXPECT_FALSE(flight.isRunning());

  SharedTask<int> retry = flight.run(attempts.starter());
  ASSERT_EQ(attempts.gates.size(), 2u);  // the failure was not kept
  EXPECT_FALSE(retry.sameAs(a));
  attempts.gates[1].complete(7);
  EXPECT_EQ(testing::runTask(retry), 7);
  // Forget: the next call runs again.
  SharedTask<int> again = flight.run(attempts.starter());
  EXPECT_EQ(attempts.gates.size(), 3u);
  attempts.gates[2].complete(8);
  EXPECT_EQ(testing::runTask(again), 8);
}

// The starter is copied into each run() call, so the same one can serve the second attempt.
QCoro::Task<int> retryOnce(SingleFlight<int>* flight, std::function<QCoro::Task<int>()> start) {
  bool failed = false;
  try {
    co_return co_await flight->run(start);
  } catch (const StateError&) {
    // co_await is not allowed inside a catch handler, so the handler sets a flag and the retry
    // happens after it.
    failed = true;
  }
  if (failed) co_return co_await flight->run(start);  // retrying as soon as it failed
  co_return -1;
}

TEST(SingleFlightTest, RetryFromAnErrorHandlerStartsAFreshFlight) {
  SingleFlight<int> flight;
  Attempts attempts;
  SharedTask<int> caller(retryOnce(&flight, attempts.starter()));
  // The retry runs inside this call. The watcher has already emptied the slot by then; had it
  // resumed later, run() would have handed back the failed flight and no second gate would exist.
  attempts.gates[0].completeError(std::make_exception_ptr(StateError("offline")));
  ASSERT_EQ(attempts.gates.size(), 2u);
  attempts.gates[1].complete(3);
  EXPECT_EQ(testing::runTask(caller), 3);
}

TEST(SingleFlightTest, KeptSuccessIsAnsweredWithoutRunningAgain) {
  SingleFlight<int> flight(SingleFlight<int>::Success::Keep);
  Attempts attempts;
  SharedTask<int> first = flight.run(attempts.starter());
  // With Keep, the finished future stays in the slot, so the next run() returns it without calling
  // the starter.
  attempts.gates[0].complete(5);
  EXPECT_TRUE(flight.hasKeptSuccess());
  SharedTask<int> later = flight.run(attempts.starter());
  EXPECT_TRUE(later.sameAs(first));
  EXPECT_EQ(attempts.gates.size(), 1u);
  EXPECT_EQ(testing::runTask(later), 5);
}

TEST(SingleFlightTest, CapturingLambdaOutlivesTheCall) {
  SingleFlight<int> flight;
  Completer<int> gate;
  auto bonus = std::make_shared<int>(10);
  // A lambda coroutine reads its captures from the closure object, not from its frame. This
  // closure is a temporary, so run() has to move it somewhere that lasts until the coroutine ends.
  SharedTask<int> result = flight.run([gate, bonus]() -> QCoro::Task<int> {
    // Captures are read after a suspension: the lambda must still exist.
    const int v = co_await gate.future();
    co_return v + *bonus;
  });
  // Now the closure's copy is the last owner of the 10; the sum 1 + 10 = 11 comes out right if the
  // closure is still alive.
  bonus.reset();
  gate.complete(1);
  EXPECT_EQ(testing::runTask(result), 11);
}

TEST(SerialQueueTest, RunsInOrderAndGoesOnAfterAFailure) {
  SerialQueue queue;
  std::vector<QString> log;
  std::vector<Completer<void>> gates(3);
  auto step = [&](int index, bool fail) {
    // The index and the flag are captured by value because step() has returned long before the
    // coroutine reads them; the log and gates outlive the queue's work and can be references.
    return [&log, &gates, index, fail]() -> QCoro::Task<int> {
      log.push_back(QStringLiteral("start%1").arg(index));
      co_await gates[index].future();
      log.push_back(QStringLiteral("end%1").arg(index));
      if (fail) throw StateError("step failed");
      co_return index;
    };
  };
  SharedTask<int> first = queue.enqueue<int>(step(0, false));
  SharedTask<int> second = queue.enqueue<int>(step(1, true));
  SharedTask<int> third = queue.enqueue<int>(step(2, false));
  // The queue's tail starts out completed, so the first operation begins inside enqueue() while
  // the other two wait for their turn.
  EXPECT_EQ(log, (std::vector<QString>{"start0"}));

  gates[1].complete();  // finishing a later gate early changes nothing
  // One call runs the whole chain: step 0 ends, step 1 starts, finds its gate already open and
  // throws, and step 2 starts and stops at its closed gate.
  gates[0].complete();
  EXPECT_EQ(log, (std::vector<QString>{"start0", "end0", "start1", "end1", "start2"}));
  gates[2].complete();
  EXPECT_EQ(testing::runTask(first), 0);
  EXPECT_THROW(testing::runTask(second), StateError);
  EXPECT_EQ(testing::runTask(third), 2);
  EXPECT_TRUE(queue.idle().isDone());
  EXPECT_FALSE(queue.idle().hasError());  // the tail swallows the error
}

TEST(SerialQueueTest, AnOperationThatThrowsBeforeAwaitingDoesNotStopTheQueue) {
  SerialQueue queue;
  SharedTask<int> bad = queue.enqueue<int>([]() -> QCoro::Task<int> {
    throw ArgumentError("rejected");
    // This line is not reached, but it makes the lambda a coroutine, so the exception is stored in
    // its task instead of leaving the call.
    co_return 0;
  });
  SharedTask<int> good = queue.enqueue<int>([]() -> QCoro::Task<int> { co_return 9; });
  EXPECT_THROW(testing::runTask(bad), ArgumentError);
  EXPECT_EQ(testing::runTask(good), 9);
}

TEST(WithTimeoutTest, TimesOutOnVirtualTime) {
  VirtualClock clock;
  Completer<int> slow;
  SharedTask<int> result(withTimeout(slow.future(), 10s, clock));
  // One millisecond short of the limit, so together with the next step this pins the timeout to
  // exactly 10 s.
  clock.advance(9999ms);
  EXPECT_FALSE(result.isDone());
  clock.advance(1ms);
  ASSERT_TRUE(result.isDone());
  // A try block instead of EXPECT_THROW, because the exception's duration and text are checked
  // too.
  try {
    testing::runTask(result);
    FAIL() << "expected a timeout";
  } catch (const TimeoutException& e) {
    EXPECT_EQ(e.duration(), std::chrono::milliseconds(10000));
    EXPECT_EQ(e.toString(), "TimeoutException after 0:00:10.000000: Future not completed");
  }
  slow.complete(1);  // completing late is harmless
}

TEST(WithTimeoutTest, ResultInTimeWinsAndCancelsTheTimer) {
  VirtualClock clock;
  Completer<int> quick;
  SharedTask<int> result(withTimeout(quick.future(), 5s, clock));
  // The timeout's timer is counted here so that the later zero shows it was removed, not merely
  // ignored when it fires.
  EXPECT_EQ(clock.pendingTimers(), 1);
  clock.advance(4s);
  quick.complete(3);
  EXPECT_EQ(testing::runTask(result), 3);
  EXPECT_EQ(clock.pendingTimers(), 0);
  clock.advance(10s);  // no late timeout
  EXPECT_EQ(testing::runTask(result), 3);

  Completer<int> failing;
  SharedTask<int> failed(withTimeout(failing.future(), 5s, clock));
  // A failure before the limit must arrive as itself, not as a timeout.
  failing.completeError(std::make_exception_ptr(FormatException("x")));
  EXPECT_THROW(testing::runTask(failed), FormatException);
}

TEST(DelayTest, CompletesWhenVirtualTimeReachesIt) {
  VirtualClock clock;
  SharedTask<void> waited(delay(700ms, clock));
  // 699 ms must not be enough; the next millisecond reaches 700.
  clock.advance(699ms);
  EXPECT_FALSE(waited.isDone());
  clock.advance(1ms);
  EXPECT_TRUE(waited.isDone());
}

TEST(CancelTokenTest, FirstReasonWinsAndEveryoneIsTold) {
  CancelToken token;
  CancelToken copy = token;
  std::vector<QString> told;
  auto sub = token.onCancel([&](const QString& r) { told.push_back(r); });
  auto dropped = token.onCancel([&](const QString& r) { told.push_back("dropped " + r); });
  // Dropped before the token is cancelled, so its text must not appear in the list below.
  dropped.cancel();
  SharedTask<QString> when = token.whenCancelled();
  EXPECT_FALSE(when.isDone());

  // Cancelled through the copy and read through the original: both handles share one state. The
  // second call changes neither the reason nor the list of those told.
  copy.cancel("user left");
  token.cancel("second");
  EXPECT_TRUE(token.isCancelled());
  EXPECT_EQ(token.reason(), QStringLiteral("user left"));
  EXPECT_EQ(told, (std::vector<QString>{"user left"}));
  EXPECT_EQ(testing::runTask(when), "user left");

  // Registering on a token that is already cancelled calls the callback at once with the stored
  // reason, so a late listener does not miss it.
  auto late = token.onCancel([&](const QString& r) { told.push_back("late " + r); });
  EXPECT_EQ(told.back(), "late user left");
}

TEST(BackgroundTest, RunsOffTheCallersThreadOnCopiesAndResumesOnIt) {
  testing::ensureApp();
  QThread* const caller = QThread::currentThread();
  QByteArray input("abc");
  auto job = [](QByteArray data) {
    data.append("-worked");  // changes the job's own copy only
    return std::make_pair(QThread::currentThread(), data);
  };
  // The closure is a named local, so its reference captures stay valid while the coroutine is
  // suspended and runTask waits.
  auto task = [&]() -> QCoro::Task<bool> {
    auto [worker, result] = co_await runInBackground(job, input);
    EXPECT_NE(worker, caller);
    EXPECT_EQ(result, QByteArray("abc-worked"));
    // Evaluated after the await, so it tells which thread the coroutine resumed on.
    co_return QThread::currentThread() == caller;
  };
  EXPECT_TRUE(testing::runTask(task()));
  EXPECT_EQ(input, QByteArray("abc"));

  auto failing = runInBackground([] {
    throw FormatException("parse failed");
    // Not reached; it gives the job an int result type, where a lambda with only a throw would
    // return void.
    return 0;
  });
  EXPECT_THROW(testing::runTask(std::move(failing)), FormatException);
}

// A minimal object that awaits: load() adds the awaited value unless the object was unmounted
// meanwhile.
struct Awaiter {
  Mounted mounted;
  int updates = 0;
  QCoro::Task<void> load(SharedTask<int> source) {
    // The token is a local, so it lives in the coroutine frame and can still be asked once the
    // object is gone. Reading the member after the await would touch freed memory.
    auto alive = mounted.token();
    const int value = co_await source;
    if (!alive) co_return;  // the object may be gone: touch nothing
    updates += value;
  }
};

TEST(MountedTest, ResultsAfterUnmountAreDropped) {
  Completer<int> gate;
  auto owner = std::make_unique<Awaiter>();
  SharedTask<void> kept(owner->load(gate.future()));
  MountedToken token = owner->mounted.token();
  EXPECT_TRUE(token.isMounted());
  // Destroys the object while load() is suspended; the Mounted member's destructor turns the
  // tokens taken earlier to false.
  owner.reset();
  EXPECT_FALSE(token.isMounted());
  gate.complete(5);  // resumes after the owner was destroyed; must not touch it
  // Done means the coroutine did resume and left through its early return, rather than staying
  // suspended.
  EXPECT_TRUE(kept.isDone());

  Awaiter live;
  Completer<int> second;
  SharedTask<void> done(live.load(second.future()));
  second.complete(4);
  // The counterpart: with the owner alive, the same path adds the 4.
  EXPECT_EQ(live.updates, 4);
}

}  // namespace
}  // namespace talvo
