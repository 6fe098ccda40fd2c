/*
 * Checks a combined wait over two tasks that fails at the first error but succeeds only after both
 * have succeeded. The tasks are completed by hand, the second before the first, so the state
 * between the two outcomes can be inspected without an event loop.
 */
#include "utils/exceptions.h"
#include "utils/first_failure.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace talvo {
namespace {

TEST(FirstFailureTest, FailsAsSoonAsEitherFailsAndCompletesOnlyWhenBothDid) {
  struct Case {
    const char* name;
    bool firstFails;   // the first task's outcome
    bool secondFails;  // the second task's outcome; the second ends first
    // Expected state while the first task is still pending: only a failure of the second may
    // already have settled the combined task.
    bool doneAfterSecond;
    bool failedAfterSecond;
  } cases[] = {
      {"both succeed", false, false, false, false},
      {"the second fails while the first runs", false, true, true, true},
      {"the first fails after the second succeeded", true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Completer<void> first;
    Completer<void> second;
    SharedTask<void> both = whenAllOrFirstFailure({first.future(), second.future()});
    EXPECT_FALSE(both.isDone());
    if (c.secondFails) {
      second.completeError(std::make_exception_ptr(StateError(QStringLiteral("second"))));
    } else {
      second.complete();
    }
    EXPECT_EQ(both.isDone(), c.doneAfterSecond);
    EXPECT_EQ(both.hasError(), c.failedAfterSecond);
    if (c.firstFails) {
      first.completeError(std::make_exception_ptr(StateError(QStringLiteral("first"))));
    } else {
      first.complete();
    }
    EXPECT_TRUE(both.isDone());
    // In the second row the first task succeeds afterwards, and the earlier failure must still
    // stand.
    EXPECT_EQ(both.hasError(), c.firstFails || c.secondFails);
  }
}

TEST(FirstFailureTest, KeepsTheFirstErrorAndNoEmptyWait) {
  Completer<void> first;
  Completer<void> second;
  SharedTask<void> both = whenAllOrFirstFailure({first.future(), second.future()});
  first.completeError(std::make_exception_ptr(StateError(QStringLiteral("first"))));
  // The later error has a different type. Had it replaced the first, the StateError handler below
  // would not match and sawFirst would stay false.
  second.completeError(std::make_exception_ptr(std::runtime_error("second")));
  ASSERT_TRUE(both.hasError());
  bool sawFirst = false;
  auto check = [&]() -> QCoro::Task<void> {
    try {
      co_await both;
    } catch (const StateError& error) {
      sawFirst = error.message() == QLatin1String("first");
    }
  };
  // The coroutine starts running when called, and the awaited task is already finished, so
  // sawFirst can be read straight after this line.
  QCoro::Task<void> checking = check();
  (void)checking;
  EXPECT_TRUE(sawFirst);
  EXPECT_TRUE(whenAllOrFirstFailure({}).isDone());
}

}  // namespace
}  // namespace talvo
