/*
 * Exercises the quiz routes as a signed-in member: categories, questions, cards, codes, bookmarks,
 * explanations, reports, attempts and custom sessions. The tests count on untouched demo data at
 * their start, such as one saved question and no earlier score. Several then change that state and
 * check its effect through another route: a redeemed code opens questions and cards, and an
 * attempt shows up in the category's scores and in the mistakes session. Refusals keep apart what
 * is unknown (404), what is locked (403) and what is malformed (422).
 */
#include "backend_client.h"
#include "fake_backend/demo_data.h"

namespace talvo::fake_backend::testing {
namespace {

class QuizRoutesTest : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    signIn();
  }
};

// Checks one question as the client receives it. The ASSERT on options leaves only this helper;
// the calling test goes on with its next question.
void expectQuestionShape(const Json& q) {
  EXPECT_TRUE(q["id"].is_number_integer());
  EXPECT_TRUE(q["question"].is_string());
  ASSERT_TRUE(q["options"].is_array());
  EXPECT_TRUE(q["correct_answer"].is_number_integer());
  EXPECT_GE(q["correct_answer"].get<int>(), 1);
  // Answers are numbered from 1, so with four options the valid values are 1 to 4 and the last one
  // equals the size.
  EXPECT_LE(q["correct_answer"].get<size_t>(), q["options"].size());
  EXPECT_TRUE(q["is_bookmarked"].is_boolean());
  EXPECT_TRUE(q["has_ai_explanation"].is_boolean());
  EXPECT_TRUE(q["category_name"].is_string());
}

TEST_F(QuizRoutesTest, CategoriesAreAListInData) {
  auto reply = client->get("/api/v2/quiz/categories");
  ASSERT_EQ(reply.status, 200);
  Json list = reply.json()["data"];
  ASSERT_TRUE(list.is_array());
  ASSERT_EQ(list.size(), 3u);
  // A free category has no price at all, null instead of 0, while a paid one has a number.
  EXPECT_EQ(list[0]["price"], nullptr);
  EXPECT_EQ(list[0]["is_free"], true);
  EXPECT_EQ(list[0]["is_unlocked"], true);
  EXPECT_EQ(list[1]["price"], 150.0);
  EXPECT_EQ(list[1]["is_unlocked"], false);
  EXPECT_EQ(list[1]["quizzes_count"], 1);
  EXPECT_EQ(list[1]["decks_count"], 1);
}

TEST_F(QuizRoutesTest, CategoryDetailHoldsQuizAndDeckSummaries) {
  auto reply = client->get("/api/v2/quiz/categories/1");
  ASSERT_EQ(reply.status, 200);
  Json data = reply.json()["data"];
  EXPECT_EQ(data["category"]["id"], 1);
  ASSERT_EQ(data["quizzes"].size(), 2u);
  EXPECT_EQ(data["quizzes"][0]["questions_count"], 3);
  // Null means the quiz has not been attempted yet; a score of 0 would be a real result.
  EXPECT_EQ(data["quizzes"][0]["last_score"], nullptr);
  ASSERT_EQ(data["decks"].size(), 1u);
  EXPECT_EQ(data["decks"][0]["cards_count"], 4);
  EXPECT_EQ(client->get("/api/v2/quiz/categories/99").status, 404);
}

TEST_F(QuizRoutesTest, LockedCourseOpensWithItsCodeOnce) {
  // Both are requested before and after the code is redeemed, so the change from 403 to 200 can be
  // put down to the code.
  EXPECT_EQ(client->get("/api/v2/quiz/quizzes/3/questions").status, 403);
  EXPECT_EQ(client->get("/api/v2/quiz/decks/2/cards").status, 403);

  // An unknown code, demo::kSubjectCode and a missing code are all refused in the same way, and
  // none of them may use up the right code redeemed next.
  EXPECT_EQ(client->post("/api/v2/coupons/redeem", Json{{"code", "WRONG"}}).status, 422);
  EXPECT_EQ(client->post("/api/v2/coupons/redeem", Json{{"code", demo::kSubjectCode}}).status, 422);
  EXPECT_EQ(client->post("/api/v2/coupons/redeem", Json::object()).status, 422);
  auto redeemed = client->post("/api/v2/coupons/redeem", Json{{"code", demo::kQuizCode}});
  ASSERT_EQ(redeemed.status, 200) << redeemed.body;
  EXPECT_FALSE(redeemed.json()["message"].get<std::string>().empty());
  EXPECT_EQ(redeemed.json()["data"]["category"]["is_unlocked"], true);

  auto questions = client->get("/api/v2/quiz/quizzes/3/questions");
  ASSERT_EQ(questions.status, 200);
  ASSERT_EQ(questions.json()["data"].size(), 3u);
  // The parsed reply gets a name so that it outlives the loop. Ranging over a part of a temporary
  // could leave the loop with a reference into a destroyed object.
  const Json listed = questions.json();
  for (const auto& q : listed["data"]) expectQuestionShape(q);
  auto cards = client->get("/api/v2/quiz/decks/2/cards").json()["data"];
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_TRUE(cards[0]["front"].is_string());
  // Only the key has to be there; a card without a picture may carry null.
  EXPECT_TRUE(cards[0].contains("back_image"));

  // The code is spent by its first use, and the message tells this case from a wrong code, as the
  // status is 422 for both.
  auto again = client->post("/api/v2/coupons/redeem", Json{{"code", demo::kQuizCode}});
  EXPECT_EQ(again.status, 422);
  EXPECT_EQ(again.json()["message"], "This code has already been used.");
}

TEST_F(QuizRoutesTest, BookmarksToggleAndList) {
  // Question 102 is saved in the demo data, which is why the list holds two entries after 201 is
  // added.
  auto saved = client->get("/api/v2/quiz/bookmarks").json()["data"];
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0]["id"], 102);
  EXPECT_EQ(saved[0]["is_bookmarked"], true);

  auto on = client->post("/api/v2/quiz/questions/201/bookmark", Json::object());
  ASSERT_EQ(on.status, 200);
  EXPECT_EQ(on.json()["data"]["bookmarked"], true);
  EXPECT_EQ(client->get("/api/v2/quiz/bookmarks").json()["data"].size(), 2u);
  // The same request sent again takes the bookmark away; the reply reports the state after the
  // change.
  EXPECT_EQ(client->post("/api/v2/quiz/questions/201/bookmark", Json::object())
                .json()["data"]["bookmarked"],
            false);
  // An unknown question is 404, while one that exists but is closed to this member is 403.
  EXPECT_EQ(client->post("/api/v2/quiz/questions/999/bookmark", Json::object()).status, 404);
  EXPECT_EQ(client->post("/api/v2/quiz/questions/301/bookmark", Json::object()).status, 403);
}

TEST_F(QuizRoutesTest, ExplanationOnlyForQuestionsThatHaveOne) {
  auto explained = client->post("/api/v2/quiz/questions/101/explain", Json::object());
  ASSERT_EQ(explained.status, 200);
  EXPECT_NE(explained.json()["data"]["explanation"].get<std::string>().find("Agonist"),
            std::string::npos);
  EXPECT_EQ(client->post("/api/v2/quiz/questions/103/explain", Json::object()).status, 422);
}

TEST_F(QuizRoutesTest, ExplanationsAreStructuredOrMarkdownAndRepeatable) {
  // Asks for the explanation of one question and returns the data part. It expects 200, so it does
  // not suit a question like 103, which is refused.
  auto text = [&](int id) {
    auto reply = client->post("/api/v2/quiz/questions/" + std::to_string(id) + "/explain", Json::object());
    EXPECT_EQ(reply.status, 200) << id;
    return reply.json()["data"];
  };
  // The explanation is a string that itself holds JSON for questions 101 and 102, so it is parsed
  // a second time. Question 201 sends Markdown in the same field, and a client has to cope with
  // both.
  Json structured = Json::parse(text(101)["explanation"].get<std::string>());
  EXPECT_EQ(structured["correct"], "a");
  ASSERT_EQ(structured["options"].size(), 4u);
  EXPECT_EQ(structured["options"][0]["correct"], true);
  EXPECT_EQ(structured["options"][1]["correct"], false);
  EXPECT_FALSE(structured["tips"].empty());
  Json review = Json::parse(text(102)["explanation"].get<std::string>());
  // The explanation may doubt the stored answer; it then names the option it would choose.
  EXPECT_EQ(review["needs_review"], true);
  EXPECT_EQ(review["suggested_correct"], "b");
  const std::string markdown = text(201)["explanation"].get<std::string>();
  EXPECT_NE(markdown.find("\n- "), std::string::npos);
  EXPECT_NE(markdown.find("**Muscarinic**"), std::string::npos);
  // Here the request succeeds but the field is absent, unlike question 103, which answers 422.
  EXPECT_FALSE(text(203).contains("explanation"));
  // Asking twice must give the same data, so a client may repeat the request.
  EXPECT_EQ(text(201), text(201));
  EXPECT_EQ(text(101), text(101));
}

TEST_F(QuizRoutesTest, ReportNeedsAReason) {
  auto reply = client->post("/api/v2/quiz/questions/101/report",
                            Json{{"reason", "wrong_answer"}, {"note", "x"}});
  ASSERT_EQ(reply.status, 200);
  Json data = reply.json()["data"];
  EXPECT_TRUE(data["id"].is_number_integer());
  EXPECT_EQ(data["quiz_question_id"], 101);
  EXPECT_EQ(data["reason"], "wrong_answer");
  EXPECT_EQ(data["note"], "x");
  EXPECT_EQ(data["status"], "pending");
  auto noNote = client->post("/api/v2/quiz/questions/101/report", Json{{"reason", "typo"}});
  // The note may be left out and comes back as null; the reason may not.
  EXPECT_EQ(noNote.json()["data"]["note"], nullptr);
  EXPECT_EQ(client->post("/api/v2/quiz/questions/101/report", Json{{"note", "x"}}).status, 422);
}

TEST_F(QuizRoutesTest, AttemptScoresTheAnswersAndFeedsMistakes) {
  // Option 1 is right for 101 and wrong for 102, and the quiz's third question is left out. That
  // gives a score of 1 out of 3.
  Json answers = Json::array(
      {Json{{"question_id", 101}, {"selected", 1}}, Json{{"question_id", 102}, {"selected", 1}}});
  auto reply = client->post("/api/v2/quiz/quizzes/1/attempts", Json{{"answers", answers}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  Json attempt = reply.json()["data"];
  EXPECT_TRUE(attempt["id"].is_number_integer());
  EXPECT_EQ(attempt["quiz_id"], 1);
  EXPECT_EQ(attempt["score"], 1);
  EXPECT_EQ(attempt["total_questions"], 3);
  EXPECT_TRUE(attempt["completed_at"].is_string());

  // The same attempt sets both scores, as there is no earlier one to compare with.
  auto detail = client->get("/api/v2/quiz/categories/1").json()["data"]["quizzes"][0];
  EXPECT_EQ(detail["last_score"], 1);
  EXPECT_EQ(detail["best_score"], 1);

  auto mistakes =
      client->post("/api/v2/quiz/custom-session", Json{{"source", "mistakes"}}).json()["data"];
  // Only the question answered wrongly counts as a mistake; the one left unanswered does not
  // appear.
  ASSERT_EQ(mistakes.size(), 1u);
  EXPECT_EQ(mistakes[0]["id"], 102);
}

TEST_F(QuizRoutesTest, AttemptRefusesAnswersThatDoNotFitTheQuiz) {
  // In order: no answers, answers that are not a list, a question of another quiz, option 5 where
  // there are four, option 0 where counting starts at 1, an id sent as text, and one question
  // answered twice.
  std::vector<Json> bad = {
      Json::object(),
      Json{{"answers", "all"}},
      Json{{"answers", Json::array({Json{{"question_id", 201}, {"selected", 1}}})}},
      Json{{"answers", Json::array({Json{{"question_id", 101}, {"selected", 5}}})}},
      Json{{"answers", Json::array({Json{{"question_id", 101}, {"selected", 0}}})}},
      Json{{"answers", Json::array({Json{{"question_id", "101"}, {"selected", 1}}})}},
      Json{{"answers", Json::array({Json{{"question_id", 101}, {"selected", 1}},
                                    Json{{"question_id", 101}, {"selected", 2}}})}},
  };
  for (const auto& body : bad)
    EXPECT_EQ(client->post("/api/v2/quiz/quizzes/1/attempts", body).status, 422) << body.dump();
  // The three requests below send the same empty list. Quiz 1 accepts it, so the 404 and the 403
  // come from the quiz and not from the answers.
  EXPECT_EQ(
      client->post("/api/v2/quiz/quizzes/99/attempts", Json{{"answers", Json::array()}}).status,
      404);
  EXPECT_EQ(
      client->post("/api/v2/quiz/quizzes/3/attempts", Json{{"answers", Json::array()}}).status,
      403);
  EXPECT_EQ(
      client->post("/api/v2/quiz/quizzes/1/attempts", Json{{"answers", Json::array()}}).status,
      200);
}

TEST_F(QuizRoutesTest, CustomSessionFiltersBySourceAndSelection) {
  auto byQuiz =
      client->post("/api/v2/quiz/custom-session", Json{{"source", "content"}, {"quiz_ids", {4}}})
          .json()["data"];
  ASSERT_EQ(byQuiz.size(), 2u);
  EXPECT_EQ(byQuiz[0]["category_name"], "Anatomy Review");

  // Category 1 has six questions. A count of 4 cuts the selection to four, and 0 means no limit,
  // so all six come back.
  auto counted = client
                     ->post("/api/v2/quiz/custom-session",
                            Json{{"source", "content"}, {"category_ids", {1}}, {"count", 4}})
                     .json()["data"];
  EXPECT_EQ(counted.size(), 4u);
  auto all = client
                 ->post("/api/v2/quiz/custom-session",
                        Json{{"source", "content"}, {"category_ids", {1}}, {"count", 0}})
                 .json()["data"];
  EXPECT_EQ(all.size(), 6u);
  // Locked courses give nothing until unlocked.
  auto locked = client->post("/api/v2/quiz/custom-session",
                             Json{{"source", "content"}, {"category_ids", {2}}});
  // A locked category is left out quietly and gives an empty list, whereas the unknown category 77
  // below is an error.
  EXPECT_EQ(locked.json()["data"].size(), 0u);
  auto saved =
      client->post("/api/v2/quiz/custom-session", Json{{"source", "saved"}}).json()["data"];
  ASSERT_EQ(saved.size(), 1u);

  // In order: an unknown source, no source, a negative count, a quiz id sent as text and a
  // category that does not exist.
  for (const Json& body :
       {Json{{"source", "everything"}}, Json::object(), Json{{"source", "content"}, {"count", -1}},
        Json{{"source", "content"}, {"quiz_ids", {"4"}}},
        Json{{"source", "content"}, {"category_ids", {77}}}})
    EXPECT_EQ(client->post("/api/v2/quiz/custom-session", body).status, 422) << body.dump();
}

}  // namespace
}  // namespace talvo::fake_backend::testing
