/*
 * Checks that a quit signal runs its callback later, from the event loop, that another one
 * meanwhile ends the process, and that destroying QuitSignals puts the earlier handling back.
 */
#include "runner/quit_signals.h"
#include "testing/child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QTest>

namespace talvo::runner {
namespace {

void (*handlerOf(int sig))(int) {
  // A null new action makes sigaction report the current one without changing it.
  struct sigaction action {};
  sigaction(sig, nullptr, &action);
  return action.sa_handler;
}

TEST(QuitSignals, TheFirstSignalQuitsFromTheLoopAndASecondEndsTheProcessAtOnce) {
  signal(SIGINT, SIG_IGN);  // as a shell starts a background job
  {
    int quits = 0;
    const QuitSignals installed([&quits] { ++quits; });
    EXPECT_EQ(handlerOf(SIGINT), SIG_IGN);
    ASSERT_EQ(raise(SIGTERM), 0);
    EXPECT_EQ(quits, 0) << "not from inside the handler";
    EXPECT_TRUE(QTest::qWaitFor([&quits] { return quits == 1; }, 5000));

    // The quit is under way; another signal does not wait for it.
    const pid_t child = ::fork();
    // The forked child inherits the pending quit, so its death shows the result without ending the
    // test; surviving the signal would exit with 0.
    if (child == 0) {
      raise(SIGTERM);
      ::_exit(0);
    }
    const std::optional<int> ended = talvo::testing::waitForChild(child);
    ASSERT_TRUE(ended) << "a second quit signal did not end the process";
    const int status = *ended;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    QTest::qWait(50);
    EXPECT_EQ(quits, 1);
  }
  EXPECT_EQ(handlerOf(SIGTERM), SIG_DFL);
  EXPECT_EQ(handlerOf(SIGINT), SIG_IGN);
  signal(SIGINT, SIG_DFL);
}

}  // namespace
}  // namespace talvo::runner
