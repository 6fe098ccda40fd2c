/*
 * Checks the queue that carries replies from worker threads to the platform thread. A reply is
 * posted from any thread, and the platform thread's event loop runs it in posting order, woken by
 * an event or, if that fails, by a timer. The tests therefore pump the event loop with
 * runEventsUntil; posting alone runs nothing. The dispatcher must be created and destroyed on the
 * platform thread.
 */
#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "desktop/debug_output.h"
#include "desktop/error.h"
#include "vexa_windows/platform_replies.h"
#include "vexa_windows/tests/event_loop.h"

namespace quillary::vexa_windows {
namespace {

using testing::runEventsUntil;

TEST(PlatformReplies, WorkerRepliesRunOnThePlatformThreadInPostingOrder) {
  PlatformReplies replies;
  QThread* const platform = QThread::currentThread();
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<int> offThread{0};
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) {
      replies.post([&, i] {
        if (QThread::currentThread() != platform) ++offThread;
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back(i);
      });
    }
  });
  // The worker has posted all 100 replies before the event loop runs for the first time, so they
  // wait in the queue and are drained together.
  worker.join();
  ASSERT_TRUE(runEventsUntil([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return order.size() == 100;
  }));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(offThread.load(), 0);
}

TEST(PlatformReplies, AReplyWhoseWakeUpIsLostStillRunsWithinATimerPeriod) {
  desktop::DebugCapture capture;
  PlatformReplies replies;
  // Makes the wake-up fail, which leaves the retry timer as the way for the reply to run.
  replies.setPostFailsForTesting(true);
  std::atomic<bool> ran{false};
  const auto posted = std::chrono::steady_clock::now();
  std::thread worker([&] { replies.post([&] { ran = true; }); });
  worker.join();
  ASSERT_TRUE(runEventsUntil([&] { return ran.load(); }, std::chrono::seconds(2)));
  const auto waited = std::chrono::steady_clock::now() - posted;
  // The 300 ms on top of the timer period is slack for a slow machine.
  EXPECT_LT(waited, std::chrono::milliseconds(PlatformReplies::kRetryPeriodMs + 300));
  EXPECT_EQ(capture.texts(), std::vector<std::string>{"Quillary reply retained for timer retry\n"});
}

TEST(PlatformReplies, AFailingReplyDoesNotStopTheOnesBehindIt) {
  desktop::DebugCapture capture;
  PlatformReplies replies;
  std::vector<int> ran;
  replies.post([&] { ran.push_back(1); });
  replies.post([] { throw Error("Desktop command failed"); });
  replies.post(PlatformReplies::Reply());  // empty function
  replies.post([] { throw 7; });
  replies.post([&] { ran.push_back(5); });
  // Two of the five replies record something. The three between them fail in different ways: a
  // thrown Error, an empty function and a thrown int. Each leaves one debug line and the queue
  // goes on.
  ASSERT_TRUE(runEventsUntil([&] { return ran.size() == 2; }));
  EXPECT_EQ(ran, (std::vector<int>{1, 5}));
  EXPECT_EQ(capture.texts(), std::vector<std::string>(3, "Quillary platform reply failed\n"));
}

// The inner reply joins the queue behind "second", which was already waiting, so a reply that
// posts another cannot push ahead of earlier ones.
TEST(PlatformReplies, AReplyPostedWhileDrainingRunsAfterwards) {
  PlatformReplies replies;
  std::vector<std::string> ran;
  replies.post([&] {
    replies.post([&] { ran.push_back("inner"); });
    ran.push_back("outer");
  });
  replies.post([&] { ran.push_back("second"); });
  ASSERT_TRUE(runEventsUntil([&] { return ran.size() == 3; }));
  EXPECT_EQ(ran, (std::vector<std::string>{"outer", "second", "inner"}));
}

TEST(PlatformReplies, DestructionReleasesQueuedRepliesUnrun) {
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  bool ran = false;
  {
    PlatformReplies replies;
    // The shared pointer is moved into the reply, so the queue holds the last reference and the
    // weak pointer shows when the reply is released.
    replies.post([&ran, held = std::move(held)] { ran = true; });
  }
  EXPECT_FALSE(ran);
  EXPECT_TRUE(watch.expired());
  // The wake-up that was posted for it went with the dispatcher.
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
}

TEST(PlatformReplies, NamesItselfWithAFreshIdentity) {
  PlatformReplies first;
  PlatformReplies second;
  for (const PlatformReplies* replies : {&first, &second}) {
    const std::string& name = replies->className();
    // The prefix "Quillary.Replies." has 17 characters, followed by 32 lowercase hex digits that
    // differ between two dispatchers.
    ASSERT_EQ(name.size(), 17u + 32u);
    EXPECT_EQ(name.substr(0, 17), "Quillary.Replies.");
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 17), std::string::npos);
    EXPECT_EQ(replies->objectName().toStdString(), name);
  }
  EXPECT_NE(first.className(), second.className());
}

TEST(PlatformReplies, RefusesToBeSetUpOffThePlatformThread) {
  std::string error = "no error";
  std::thread worker([&] {
    // The error must be caught inside the worker, since an exception that leaves a thread's
    // function ends the process.
    try {
      PlatformReplies replies;
    } catch (const Error& e) {
      error = e.what();
    }
  });
  worker.join();
  EXPECT_EQ(error, "Cannot register Quillary reply dispatcher");
}

TEST(PlatformRepliesDeathTest, DestructionOffTheOwnerThreadEndsTheProcess) {
  // This style starts the test program afresh for the child process instead of continuing from a
  // plain fork, which matters because the statement starts a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto* replies = new PlatformReplies;
        std::thread([replies] { delete replies; }).join();
      },
      "");
}

}  // namespace
}  // namespace quillary::vexa_windows
