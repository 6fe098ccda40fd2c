/*
 * Exercises a shared Editor on a message hub, then the byte budget for open sources. In the hub
 * tests the fixture builds and binds an editor, app calls reach it over the channel that carries
 * its id, and jobs go straight to its worker. Debug output is captured so that a failure reported
 * during shutdown or destruction can be compared word for word. The budget test needs no hub: it
 * takes and drops tickets against one shared JobBudget.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "desktop/debug_output.h"
#include "desktop/tests/error_text.h"
#include "vexa/message_hub.h"
#include "vexa_windows/editor.h"
#include "vexa_windows/job_budget.h"
#include "vexa_windows/messenger_lifetime.h"
#include "vexa_windows/platform_replies.h"
#include "vexa_windows/tests/app_calls.h"

namespace quillary::vexa_windows {
namespace {

using testing::callFromApp;
using vexa::MethodReply;

std::string editorErrorOf(const std::function<void()>& action) {
  return ::quillary::test_support::errorOf<std::exception>(action);
}

// The hub's native side, except that clearing a handler fails: a channel that cannot be
// detached.
class StickyMessenger : public vexa::BinaryMessenger {
 public:
  explicit StickyMessenger(vexa::BinaryMessenger* inner) : inner_(inner) {}
  void Send(const std::string& channel, const uint8_t* message, size_t size,
            vexa::BinaryReply reply) const override {
    inner_->Send(channel, message, size, std::move(reply));
  }
  void SetMessageHandler(const std::string& channel,
                         vexa::BinaryMessageHandler handler) const override {
    // An empty handler is how a channel is detached, so throwing here leaves the handler set
    // earlier in place on the inner messenger.
    if (!handler) throw std::runtime_error("handler cannot be cleared");
    inner_->SetMessageHandler(channel, std::move(handler));
  }

 private:
  // Not owned: the hub that supplies it has to outlive this wrapper.
  vexa::BinaryMessenger* inner_;
};

class EditorOnAHub : public ::testing::Test {
 protected:
  // A null messenger means the hub's own native one.
  std::shared_ptr<Editor> makeEditor(int64_t id, vexa::BinaryMessenger* messenger = nullptr) {
    auto editor =
        std::make_shared<Editor>(id, "io.talvo.app", messenger ? messenger : hub.nativeMessenger(),
                                 replies, budget, nullptr, lifetime);
    // Only possible once make_shared has given the editor an owner; calling bind on an unowned
    // editor throws.
    editor->bind();
    return editor;
  }

  desktop::DebugCapture capture;
  vexa::MessageHub hub;
  PlatformReplies replies;
  std::shared_ptr<JobBudget> budget = std::make_shared<JobBudget>();
  // Built from the hub, so it must stay declared after it; members are also destroyed in reverse
  // order, which lets this go first.
  std::shared_ptr<MessengerLifetime> lifetime =
      std::make_shared<MessengerLifetime>(hub.messengerRef());
};

TEST_F(EditorOnAHub, BindNeedsASharedOwner) {
  Editor loose(1, "io.talvo.app", hub.nativeMessenger(), replies, budget, nullptr, lifetime);
  EXPECT_THROW(loose.bind(), std::bad_weak_ptr);
}

TEST_F(EditorOnAHub, ShutdownRunsOnceAndMovesBothEpochs) {
  std::shared_ptr<Editor> editor = makeEditor(-1);
  // A bound editor without an open document answers with an error, which shows that the channel
  // works before shutdown is tried.
  EXPECT_EQ(callFromApp(hub.appMessenger(), "quillary/editor/-1", "save"),
            MethodReply::Error("quillary_error", "Desktop session not open"));
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  bool queuedRan = false;
  // Holds the worker so that the next job is still queued when shutdown begins. The 30 second
  // limit keeps a broken test from hanging forever.
  editor->executorForTesting().submit([released] { released.wait_for(std::chrono::seconds(30)); });
  editor->executorForTesting().submit([&queuedRan] { queuedRan = true; });
  // The release has to come from another thread, because this one is blocked inside shutdown until
  // the worker is done.
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release.set_value();
  });
  editor->shutdown();
  opener.join();
  // Shutdown returned only after the worker had run what was queued before it.
  EXPECT_TRUE(queuedRan);
  EXPECT_TRUE(editor->isShutDown());
  EXPECT_EQ(editor->sessionEpoch(), 1u);
  EXPECT_EQ(editor->searchEpoch(), 1u);
  // A second shutdown is a no-op: both epochs stay at 1 instead of moving to 2.
  editor->shutdown();
  EXPECT_EQ(editor->sessionEpoch(), 1u);
  EXPECT_EQ(editor->searchEpoch(), 1u);
  EXPECT_EQ(editorErrorOf([&] { editor->executorForTesting().submit([] {}); }),
            "Desktop worker closing");
  editor.reset();
  EXPECT_TRUE(capture.texts().empty());
}

TEST_F(EditorOnAHub, AHandlerThatOutlivesItsEditorAnswersDisposed) {
  StickyMessenger sticky(hub.nativeMessenger());
  std::shared_ptr<Editor> editor = makeEditor(3, &sticky);
  // Destruction tries to clear the handler and fails; the failure ends up as one debug line and
  // does not escape. The hub still holds the handler, which must now answer without its editor.
  editor.reset();
  EXPECT_EQ(capture.texts(), std::vector<std::string>{"Quillary channel shutdown failed\n"});
  EXPECT_EQ(callFromApp(hub.appMessenger(), "quillary/editor/3", "save"),
            MethodReply::Error("editor_disposed", "Quillary editor disposed"));
}

TEST_F(EditorOnAHub, AWorkerThatWasClosedBeforeShutdownIsReportedAndStillJoined) {
  std::shared_ptr<Editor> editor = makeEditor(1);
  // Closes the worker early, so shutdown meets an executor that no longer takes work.
  editor->executorForTesting().finish([] {});
  editor->shutdown();
  EXPECT_TRUE(editor->isShutDown());
  EXPECT_EQ(capture.texts(),
            std::vector<std::string>{
                "Quillary shutdown checkpoint failed; explicit host close is required\n"});
  editor.reset();
  // Still one line: destroying an editor that is already shut down reports nothing more.
  EXPECT_EQ(capture.texts().size(), 1u);
}

TEST_F(EditorOnAHub, ShutdownWaitsForAJobThatHoldsTheEditorSoTheOwnerIsTheLastToLetGo) {
  std::shared_ptr<Editor> editor = makeEditor(2);
  std::weak_ptr<Editor> weak = editor;
  std::promise<void> started;
  bool sawEditor = false;
  // Captures only a weak pointer and locks it on the worker, so the extra strong reference exists
  // just while the job runs.
  editor->executorForTesting().submit([weak, &started, &sawEditor] {
    std::shared_ptr<Editor> held = weak.lock();
    // Signalled after the lock, so once the wait below succeeds the worker has already tried to
    // take its reference.
    started.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    sawEditor = held != nullptr;
  });
  ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "the worker did not start its job";
  // The worker holds a strong reference right now. Shutdown joins it, so when the owner lets
  // go afterwards the editor dies here, on the platform thread, and not on its worker.
  editor->shutdown();
  EXPECT_TRUE(sawEditor);
  EXPECT_EQ(weak.use_count(), 1);
  editor.reset();
  EXPECT_TRUE(weak.expired());
}

TEST(SourceTicket, OneSourceUpTo512MiBAndAllTogetherUpTo1GiB) {
  auto budget = std::make_shared<JobBudget>();
  const std::string exceeded = "Quillary open-source capacity exceeded";
  {
    auto alone = SourceTicket::acquire(budget, kMaxSourceBytes);
    EXPECT_EQ(alone->bytes(), kMaxSourceBytes);
  }
  EXPECT_EQ(budget->openSourceBytes, 0u);
  // One byte over the limit for a single source is refused even though the budget is empty.
  EXPECT_EQ(editorErrorOf([&] { SourceTicket::acquire(budget, kMaxSourceBytes + 1); }), exceeded);

  auto first = SourceTicket::acquire(budget, kMaxSourceBytes);
  auto second = SourceTicket::acquire(budget, kMaxSourceBytes);
  // Two sources of 512 MiB fill the 1 GiB total exactly, so the total limit is inclusive and the
  // next single byte fails.
  EXPECT_EQ(budget->openSourceBytes, kMaxOpenSourceBytes);
  EXPECT_EQ(editorErrorOf([&] { SourceTicket::acquire(budget, 1); }), exceeded);
  // A refused request must leave the count as it was, or capacity would leak with each failure.
  EXPECT_EQ(budget->openSourceBytes, kMaxOpenSourceBytes);
  // A ticket may go on a worker.
  std::thread([ticket = std::move(first)]() mutable { ticket.reset(); }).join();
  auto small = SourceTicket::acquire(budget, 1);
  // The first ticket's bytes came back from the other thread: 512 MiB for the second ticket plus 1
  // for the small one.
  EXPECT_EQ(budget->openSourceBytes, kMaxSourceBytes + 1);
  second.reset();
  small.reset();
  EXPECT_EQ(budget->openSourceBytes, 0u);
}

}  // namespace
}  // namespace quillary::vexa_windows
