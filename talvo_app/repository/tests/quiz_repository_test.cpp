/*
 * Runs QuizRepository calls against a test backend and checks what a caller would notice: the
 * value returned, the toasts shown and, for attempts, what stays in the pending queue. A test
 * scripts a reply for one method and path, runs the call to its end with runTask, then looks at
 * the fixture's toasts_ and request log.
 */
#include "repository/quiz_repository.h"
#include "storage/preferences.h"
#include "api/toast_kind.h"
#include "testing/backend_fixture.h"

#include <gtest/gtest.h>

namespace talvo {
namespace {

using testing::scriptedReply;
using testing::runTask;

class QuizRepositoryTest : public testing::BackendTest {
 protected:
  void SetUp() override {
    // The base set-up runs first because backend() and session_ come from that fixture.
    BackendTest::SetUp();
    session_.token = QString::fromStdString(backend().issueToken(1));
  }
};

TEST_F(QuizRepositoryTest, ReadsTheDemoCategoriesAndQuestions) {
  // Nothing is scripted here, so the list comes from the backend's own data.
  auto categories = runTask(QuizRepository::fetchCategories());
  ASSERT_TRUE(categories);
  EXPECT_FALSE(categories->isEmpty());
  EXPECT_TRUE(toasts_.empty());
}

TEST_F(QuizRepositoryTest, MissingDataGivesEmptyListsAndErrorsToastTheirMessage) {
  // A scripted reply need not be a failure: this one succeeds but has no "data", which must give
  // an empty list and not an empty optional.
  backend().scriptFailure("GET /api/v2/quiz/categories", scriptedReply(200, R"({"success":true})"));
  auto categories = runTask(QuizRepository::fetchCategories());
  ASSERT_TRUE(categories);
  EXPECT_TRUE(categories->isEmpty());

  backend().scriptFailure("GET /api/v2/quiz/bookmarks", scriptedReply(200, R"({"error":false})"));
  auto bookmarks = runTask(QuizRepository::fetchBookmarks());
  ASSERT_TRUE(bookmarks);
  EXPECT_TRUE(bookmarks->isEmpty());

  // This reply carries no message, so the toast must show the fixed text "Error".
  backend().scriptFailure("GET /api/v2/quiz/bookmarks", scriptedReply(200, R"({"error":true})"));
  EXPECT_FALSE(runTask(QuizRepository::fetchBookmarks()));
  ASSERT_EQ(toasts_.size(), 1u);
  EXPECT_EQ(toasts_[0], std::make_pair(QStringLiteral("Error"), ToastKind::error));
}

TEST_F(QuizRepositoryTest, EmptyMessagesFallBackToFixedTexts) {
  struct Case {
    int status;
    const char* body;
    bool redeemed;
    const char* toast;
    ToastKind kind;
  };
  // The first two rows send an empty message, one for each outcome, and expect the fixed text; the
  // last shows that a real message wins, even with status 400.
  const Case cases[] = {
      {200, R"({"success":true,"message":""})", true, "Code redeemed", ToastKind::success},
      {200, R"({"success":false,"message":""})", false, "Invalid code", ToastKind::error},
      {400, R"({"success":false,"message":"Expired"})", false, "Expired", ToastKind::error},
  };
  for (const auto& c : cases) {
    // The rows share one fixture, so an earlier row's toast would break the count of one below.
    toasts_.clear();
    backend().scriptFailure("POST /api/v2/coupons/redeem", scriptedReply(c.status, c.body));
    EXPECT_EQ(runTask(QuizRepository::redeemCode("X")), c.redeemed);
    ASSERT_EQ(toasts_.size(), 1u);
    EXPECT_EQ(toasts_[0], std::make_pair(QString::fromLatin1(c.toast), c.kind));
  }
}

TEST_F(QuizRepositoryTest, ARefusedAttemptIsQueuedSilentlyAndSentOnTheNextFlush) {
  MemoryPreferencesStore store;
  PendingQuizAttempts queue(store);
  Json answers = parseJson(R"([{"question_id":101,"selected":1}])");
  backend().scriptFailure("POST /api/v2/quiz/quizzes/{id}/attempts", scriptedReply(503, ""));
  EXPECT_FALSE(runTask(QuizRepository::submitAttempt(answers, 1, queue)));
  EXPECT_EQ(queue.entries().size(), 1);
  EXPECT_TRUE(toasts_.empty());

  // With the script gone the backend answers by itself, and with the log emptied the count of one
  // covers the flush alone.
  backend().clearFailures();
  backend().clearRequestLog();
  runTask(QuizRepository::flushPendingAttempts(queue));
  EXPECT_EQ(backend().rawRequests().size(), 1u);
  EXPECT_EQ(lastRequest().body, R"({"answers":[{"question_id":101,"selected":1}]})");
  EXPECT_EQ(lastLogged().status, 200);
  EXPECT_TRUE(queue.entries().isEmpty());
}

// A reply whose "error" or "success" is not a boolean is no proof the attempt arrived: the
// attempt stays queued for the next flush.
TEST_F(QuizRepositoryTest, AMalformedAttemptReplyKeepsTheAttemptQueued) {
  for (const char* reply : {R"({"error":"no","data":{}})", R"({"success":"yes","data":{}})"}) {
    SCOPED_TRACE(reply);
    // A new store and queue for each reply keep the size check at one.
    MemoryPreferencesStore store;
    PendingQuizAttempts queue(store);
    backend().scriptFailure("POST /api/v2/quiz/quizzes/{id}/attempts", scriptedReply(200, reply));
    EXPECT_FALSE(runTask(QuizRepository::submitAttempt(parseJson("[]"), 1, queue)));
    EXPECT_EQ(queue.entries().size(), 1);
    backend().clearFailures();
  }
}

}  // namespace
}  // namespace talvo
