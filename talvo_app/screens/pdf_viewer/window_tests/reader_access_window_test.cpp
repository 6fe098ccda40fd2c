// Access checks of an open reader: the foreground rule, one check at a time, a changed book
// version, denial and revocation, account changes.

#include "reader_screen_test_support.h"

#include "platform/quillary/quillary_foreground_check.h"
#include "utils/shared_task.h"

namespace talvo::reader_screen_testing {
namespace {

SharedTask<void> reauthorize(TalvoQuillaryScreen* screen) { return SharedTask<void>(screen->state()._reauthorize()); }

TEST_F(ReaderScreenTest, LeavingTheForegroundCancelsTheHeadRequestWithoutSuspendingAndReturningChecksAgain) {
  TalvoQuillaryScreen* screen = pushBook();
  ASSERT_TRUE(waitReady(screen));
  auto& state = screen->state();
  backend().scriptFailure(kHeadRoute, delayed(3s));
  SharedTask<void> check = reauthorize(screen);
  ASSERT_TRUE(state._checkingAccess);
  ASSERT_TRUE(state._accessCancelToken);
  const CancelToken token = *state._accessCancelToken;
  testing::pumpFor(200ms);
  environment_.setLifecycleState(vexa::ui::AppLifecycleState::hidden);
  EXPECT_TRUE(token.isCancelled());
  EXPECT_EQ(token.reason(), QStringLiteral("Reader backgrounded"));
  ASSERT_TRUE(testing::pumpUntil([&] { return check.isDone(); }, 5s));
  EXPECT_TRUE(state._accessValidated);
  EXPECT_FALSE(state._overlayShown);
  EXPECT_FALSE(editorOf(screen)->engineState().accessSuspended);
  EXPECT_NE(state._overlayMessage, QString::fromUtf8(quillary_screen_text::kAccessUnconfirmed));

  backend().clearFailures();
  backend().clearRequestLog();
  const int64_t checks = state._accessRequest;
  environment_.setLifecycleState(vexa::ui::AppLifecycleState::resumed);
  // Counted by the checks' own number: the sync pass a confirmed check starts asks the same route.
  ASSERT_TRUE(testing::pumpUntil(
      [&] { return state._accessRequest == checks + 1 && !state._accessCheck->running(); }, 10s))
      << "checks " << state._accessRequest - checks << ", heads " << requestsTo(kHeadRoute);
  EXPECT_GE(requestsTo(kHeadRoute), 1);
  EXPECT_TRUE(state._accessValidated);
  EXPECT_FALSE(state._overlayShown);
}

TEST_F(ReaderScreenTest, ASecondCheckWhileOneRunsDoesNothing) {
  TalvoQuillaryScreen* screen = pushBook();
  ASSERT_TRUE(waitReady(screen));
  backend().clearRequestLog();
  backend().scriptFailure(kHeadRoute, delayed(600ms));
  const int64_t checks = screen->state()._accessRequest;
  SharedTask<void> first = reauthorize(screen);
  SharedTask<void> second = reauthorize(screen);
  EXPECT_TRUE(second.isDone());
  EXPECT_FALSE(first.isDone());
  ASSERT_TRUE(testing::pumpUntil([&] { return first.isDone(); }, 10s));
  // The sync pass the confirmed check starts reads the same route, so checks are counted.
  EXPECT_EQ(screen->state()._accessRequest, checks + 1);
  EXPECT_GE(requestsTo(kHeadRoute), 1);
}

TEST_F(ReaderScreenTest, ANewSourceSuspendsWithTheChangedVersionTextEveryTime) {
  TalvoQuillaryScreen* screen = pushBook();
  ASSERT_TRUE(waitReady(screen));
  auto& state = screen->state();
  backend().replaceReaderSource("book", bookId_, kMember, QuillaryEngineHost::makePdf(4).toStdString());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    SharedTask<void> check = reauthorize(screen);
    ASSERT_TRUE(testing::pumpUntil([&] { return check.isDone() && !state._checkingAccess; }, 10s));
    EXPECT_FALSE(state._accessValidated);
    EXPECT_TRUE(state._overlayShown);
    EXPECT_FALSE(state._revoked);
    EXPECT_EQ(state._overlayMessage, QString::fromUtf8(quillary_screen_text::kVersionChanged));
    EXPECT_TRUE(state._statusNeedsAttention);
    ASSERT_TRUE(testing::pumpUntil([&] { return editorOf(screen)->engineState().accessSuspended; }, 5s));
  }
}

TEST_F(ReaderScreenTest, AChangedVersionDuringTheOpeningKeepsItWaitingInAccess) {
  // The head is answered after the delay, from the source the server has then.
  backend().scriptFailure(kHeadRoute, delayed(600ms));
  TalvoQuillaryScreen* screen = pushBook();
  ASSERT_TRUE(waitPhase(screen, "access"));
  backend().replaceReaderSource("book", bookId_, kMember, QuillaryEngineHost::makePdf(5).toStdString());
  auto& state = screen->state();
  ASSERT_TRUE(testing::pumpUntil(
      [&] { return state._overlayMessage == QString::fromUtf8(quillary_screen_text::kVersionChanged); }, 10s));
  testing::pumpFor(800ms);
  EXPECT_EQ(state._openingPhaseName, QStringLiteral("access"));
  EXPECT_TRUE(state._openingCompleter && !state._openingCompleter->isCompleted());
  EXPECT_FALSE(failed(screen));
  EXPECT_TRUE(state._overlayShown);
}

TEST_F(ReaderScreenTest, A403OnTheHeadRevokesAndFailsTheOpeningWithoutAReport) {
  backend().scriptFailure(kHeadRoute, replyStatus(403));
  TalvoQuillaryScreen* screen = pushBook();
  ASSERT_TRUE(testing::pumpUntil([&] { return failed(screen); }, 40s));
  auto& state = screen->state();
  EXPECT_TRUE(state._revoked);
  EXPECT_EQ(codeOf(editorOf(screen)->error()), QStringLiteral("authentication_changed"));
  testing::pumpFor(300ms);
  EXPECT_EQ(failureReports(), 0);

  // Revoked for good: the timer, connectivity and the overlay's button are gone.
  backend().clearFailures();
  backend().clearRequestLog();
  clock_.advance(std::chrono::seconds(61));
  connectivity_.report({ConnectivityResult::none});
  connectivity_.report({ConnectivityResult::wifi});
  SharedTask<void> check = reauthorize(screen);
  EXPECT_TRUE(check.isDone());
  testing::pumpFor(500ms);
  EXPECT_EQ(requestsTo(kHeadRoute), 0);
  EXPECT_FALSE(vexa::ui::testing::findByKey(screen, QStringLiteral("quillaryCheckAccessAgain")));
  EXPECT_EQ(state._statusMessage, QString::fromUtf8(quillary_screen_text::kRevoked));
}

TEST_F(ReaderScreenTest, OnlyAConfirmedRefusalOfTheHeadRevokesAnOpenBook) {
  struct Case {
    int status;
    int times;  // refused answers before the route answers again
    bool revoked;
    int heads;  // of the check itself
  };
  // One 401 is asked again and the book stays open; a 401 repeated, or a 403, stands.
  for (const Case& c : {Case{401, 1, false, 2}, Case{401, 2, true, 2}, Case{403, 1, true, 1}}) {
    SCOPED_TRACE(::testing::Message() << c.status << " x" << c.times);
    TalvoQuillaryScreen* screen = pushBook();
    ASSERT_TRUE(waitReady(screen));
    auto& state = screen->state();
    backend().clearRequestLog();
    ScriptedFailure refusal = replyStatus(c.status);
    refusal.times = c.times;
    backend().scriptFailure(kHeadRoute, refusal);
    SharedTask<void> check = reauthorize(screen);
    // A confirmed check starts a sync pass, which reads the head once more: counted once it ends.
    const auto passDone = [&] { return !state._syncInFlight || state._syncInFlight->isDone(); };
    ASSERT_TRUE(testing::pumpUntil(
        [&] {
          return check.isDone() && (state._revoked || (!state._checkingAccess && passDone()));
        },
        10s));
    EXPECT_EQ(state._revoked, c.revoked);
    EXPECT_EQ(requestsTo(kHeadRoute), c.heads + (c.revoked ? 0 : 1));
    if (!c.revoked) {
      EXPECT_TRUE(state._accessValidated);
      EXPECT_FALSE(state._overlayShown);
      EXPECT_FALSE(editorOf(screen)->engineState().accessSuspended);
    }
    backend().clearFailures();
    closeReader();
  }
}

TEST_F(ReaderScreenTest, TheAccessTimerAndReturningConnectivityCheckAgain) {
  TalvoQuillaryScreen* screen = pushBook();
  ASSERT_TRUE(waitReady(screen));
  auto& state = screen->state();
  // A check still running when the timer fires would take the timer's turn.
  ASSERT_TRUE(testing::pumpUntil([&] { return !state._accessCheck->running(); }, 10s))
      << "a check kept running";
  // Checks are counted by their own number: a confirmed check starts a sync pass, whose head
  // request goes to the same route and can land before the check is seen to end.
  const int64_t checks = state._accessRequest;
  backend().clearRequestLog();
  clock_.advance(std::chrono::seconds(60));
  ASSERT_TRUE(testing::pumpUntil(
      [&] { return state._accessRequest == checks + 1 && !state._checkingAccess; }, 10s))
      << "checks " << state._accessRequest - checks << ", checking " << state._checkingAccess
      << ", " << describe(screen);
  EXPECT_GE(requestsTo(kHeadRoute), 1);
  connectivity_.report({ConnectivityResult::none});
  EXPECT_TRUE(state._offline);
  connectivity_.report({ConnectivityResult::wifi});
  ASSERT_TRUE(testing::pumpUntil(
      [&] { return state._accessRequest >= checks + 2 && !state._checkingAccess; }, 10s))
      << "checks " << state._accessRequest - checks << ", checking " << state._checkingAccess;
  EXPECT_GE(requestsTo(kHeadRoute), 2);
  EXPECT_TRUE(state._accessValidated);
}

TEST_F(ReaderScreenTest, AnotherMemberOrANewTokenRevokesAtOnce) {
  // Another member (only the app's user state changes) and a fresh token for the same one.
  for (const int member : {kMember + 41, kMember}) {
    SCOPED_TRACE(member);
    signIn(kMember);
    TalvoQuillaryScreen* screen = pushBook();
    ASSERT_TRUE(waitReady(screen));
    if (member == kMember) {
      signIn(member);
    } else {
      UserModel other;
      other.id = member;
      other.token = QStringLiteral("token-of-another-member");
      testing::runTask(AppBloc::userCubit().onSaveUser(other));
    }
    EXPECT_TRUE(screen->state()._revoked);
    EXPECT_TRUE(testing::pumpUntil(
        [&] { return vexa::ui::testing::findByKey(screen, QStringLiteral("quillaryOverlayLock")) != nullptr; }, 5s));
    closeReader();
  }
}

}  // namespace
}  // namespace talvo::reader_screen_testing
