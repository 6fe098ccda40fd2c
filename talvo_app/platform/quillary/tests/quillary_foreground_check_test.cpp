// The access check runner: one check at a time, only in the foreground, overtaken checks
// noticed through `current`, and a rerun when the app returns.

#include "platform/quillary/quillary_foreground_check.h"

#include "utils/exceptions.h"
#include "utils/shared_task.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace talvo {
namespace {

// A check that waits for the test: each run keeps its `current` and a gate.
struct HeldChecks {
  std::vector<QuillaryForegroundCheck::Current> currents;
  std::vector<Completer<void>> gates;

  QuillaryForegroundCheck::Check check() {
    return [this](QuillaryForegroundCheck::Current current) { return run(std::move(current)); };
  }
  QCoro::Task<void> run(QuillaryForegroundCheck::Current current) {
    currents.push_back(std::move(current));
    gates.emplace_back();
    SharedTask<void> gate = gates.back().future();
    co_await gate;
  }
};

TEST(QuillaryForegroundCheckTest, RunsOnlyAfterStartInTheForegroundAndOneAtATime) {
  HeldChecks checks;
  QuillaryForegroundCheck background(checks.check(), false);
  SharedTask<void> early(background.run());
  EXPECT_TRUE(early.isDone());
  SharedTask<void> startedInBackground(background.start());
  EXPECT_TRUE(startedInBackground.isDone());
  EXPECT_TRUE(checks.currents.empty());

  QuillaryForegroundCheck check(checks.check(), true);
  SharedTask<void> notStarted(check.run());
  EXPECT_TRUE(notStarted.isDone());
  EXPECT_TRUE(checks.currents.empty());
  SharedTask<void> first(check.start());
  ASSERT_EQ(checks.currents.size(), 1u);
  SharedTask<void> second(check.run());
  EXPECT_TRUE(second.isDone());  // ignored while one runs
  EXPECT_EQ(checks.currents.size(), 1u);
  EXPECT_TRUE(checks.currents[0]());
  checks.gates[0].complete();
  EXPECT_TRUE(first.isDone());
  EXPECT_FALSE(check.running());
  SharedTask<void> third(check.run());
  EXPECT_EQ(checks.currents.size(), 2u);
}

TEST(QuillaryForegroundCheckTest, LeavingTheForegroundOvertakesTheRunAndReturningRunsAgain) {
  HeldChecks checks;
  QuillaryForegroundCheck check(checks.check(), true);
  SharedTask<void> first(check.start());
  ASSERT_EQ(checks.currents.size(), 1u);
  check.setActive(false);
  EXPECT_FALSE(checks.currents[0]());
  check.setActive(false);  // unchanged: nothing moves
  EXPECT_EQ(check.generation(), 1);
  // Returning while the old check still runs does not start a second one...
  check.setActive(true);
  EXPECT_EQ(checks.currents.size(), 1u);
  EXPECT_FALSE(checks.currents[0]());
  // ...but its end does, because it was overtaken.
  checks.gates[0].complete();
  ASSERT_EQ(checks.currents.size(), 2u);
  EXPECT_TRUE(checks.currents[1]());
  EXPECT_FALSE(first.isDone());  // the caller waits for the rerun
  checks.gates[1].complete();
  EXPECT_TRUE(first.isDone());
}

TEST(QuillaryForegroundCheckTest, FailurePassesOutAndDisposeEndsEverything) {
  HeldChecks checks;
  QuillaryForegroundCheck check(checks.check(), true);
  SharedTask<void> first(check.start());
  checks.gates[0].completeError(std::make_exception_ptr(StateError(QStringLiteral("no access"))));
  EXPECT_TRUE(first.hasError());
  EXPECT_FALSE(check.running());

  SharedTask<void> second(check.run());
  ASSERT_EQ(checks.currents.size(), 2u);
  check.dispose();
  EXPECT_FALSE(checks.currents[1]());
  checks.gates[1].complete();
  EXPECT_TRUE(second.isDone());
  SharedTask<void> afterDispose(check.run());
  check.setActive(false);
  check.setActive(true);
  EXPECT_TRUE(afterDispose.isDone());
  EXPECT_EQ(checks.currents.size(), 2u);
}

}  // namespace
}  // namespace talvo
