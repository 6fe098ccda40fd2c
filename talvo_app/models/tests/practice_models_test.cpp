/*
 * Feeds short JSON texts to the quiz and flashcard models and checks the defaults they take, the
 * inputs they refuse with TypeError and the text they write. js parses the input, fromJson builds
 * the model, and written serialises toJson again, so the comparisons cover key order and number
 * format as well as values. The tests share no state and can run in any order.
 */
#include "models/practice_summary_models.h"
#include "models/quiz_models.h"
#include "utils/exceptions.h"

#include "model_test_support.h"

namespace talvo {
namespace {

TEST(PracticeSummaryModelsTest, AbsentOrNullValuesTakeTheirDefaults) {
  const QuizSummaryModel quiz = QuizSummaryModel::fromJson(js(R"({"id": 7})"));
  EXPECT_EQ(quiz.name, QString());
  EXPECT_FALSE(quiz.image);
  EXPECT_EQ(quiz.questionsCount, 0);
  EXPECT_FALSE(quiz.lastScore);
  EXPECT_FALSE(quiz.bestScore);
  // A score of 0 must stay apart from no score: the optional holds 0 here, while an empty optional
  // would compare unequal to 0.
  EXPECT_EQ(QuizSummaryModel::fromJson(js(R"({"id": 7, "last_score": 0})")).lastScore, 0);

  const FlashcardDeckSummaryModel deck =
      FlashcardDeckSummaryModel::fromJson(js(R"({"id": 7, "name": null, "cards_count": null})"));
  EXPECT_EQ(deck.name, QString());
  EXPECT_EQ(deck.cardsCount, 0);

  const FlashcardModel card = FlashcardModel::fromJson(js(R"({"id": 3, "back": "B"})"));
  // Unlike the deck's name, which falls back to an empty string, a card's missing texts stay empty
  // optionals, so a side that is absent can be told from one that is blank.
  EXPECT_EQ(card,
            (FlashcardModel{3, std::nullopt, std::nullopt, QStringLiteral("B"), std::nullopt}));
}

TEST(PracticeSummaryModelsTest, ValuesOfAnotherTypeFail) {
  // Numbers are not converted. 7.0 and 3.0 are whole but still refused for integer fields, and the
  // string "7" is no id. The empty object fails because id has no default.
  for (const char* input : {R"({})", R"({"id": "7"})", R"({"id": 7.0})", R"({"id": 7, "name": 1})",
                            R"({"id": 7, "questions_count": 3.0})", R"({"id": 7, "image": 1})",
                            R"({"id": 7, "last_score": "1"})", R"({"id": 7, "best_score": 1.5})"}) {
    EXPECT_THROW(QuizSummaryModel::fromJson(js(input)), TypeError) << input;
  }
  for (const char* input : {R"({"name": "d"})", R"({"id": 1, "cards_count": "2"})"}) {
    EXPECT_THROW(FlashcardDeckSummaryModel::fromJson(js(input)), TypeError) << input;
  }
  for (const char* input : {R"({"front": "f"})", R"({"id": 1, "front_image": true})"}) {
    EXPECT_THROW(FlashcardModel::fromJson(js(input)), TypeError) << input;
  }
}

TEST(QuizCategoryModelTest, DefaultsPriceAndKeyOrder) {
  const QuizCategoryModel free = QuizCategoryModel::fromJson(js(R"({"id": 1})"));
  EXPECT_TRUE(free.isFree);
  EXPECT_FALSE(free.isUnlocked);
  EXPECT_EQ(free.name, QString());
  EXPECT_FALSE(free.price);

  const QuizCategoryModel paid = QuizCategoryModel::fromJson(js(R"({"id": 2, "name": "Bio",
      "price": 10, "is_free": false, "is_unlocked": null, "quizzes_count": 3, "decks_count": 1})"));
  // The price is a floating-point field that also takes an integer: 10 is read as 10.0 and written
  // back as 10.0. The null is_unlocked takes its default and is written as false, not as null.
  EXPECT_EQ(paid.price, 10.0);
  EXPECT_EQ(written(paid.toJson()),
            R"({"id":2,"name":"Bio","description":null,"image":null,"price":10.0,)"
            R"("is_free":false,"is_unlocked":false,"quizzes_count":3,"decks_count":1})");
  // Flags are strict as well, so 0 does not stand for false. A null id fails just as a missing one
  // does, since there is no default to fall back on.
  for (const char* input : {R"({"id": 1, "price": "10"})", R"({"id": 1, "quizzes_count": 1.0})",
                            R"({"id": 1, "is_free": 0})", R"({"id": null})"}) {
    EXPECT_THROW(QuizCategoryModel::fromJson(js(input)), TypeError) << input;
  }
}

TEST(QuizCategoryDetailModelTest, ReadsSummariesAndWritesThemAsObjects) {
  const QuizCategoryDetailModel bare =
      QuizCategoryDetailModel::fromJson(js(R"({"category": {"id": 1}})"));
  EXPECT_TRUE(bare.quizzes.isEmpty());
  EXPECT_TRUE(bare.decks.isEmpty());

  // The input lists decks before category and quizzes, while the expected text further down has
  // quizzes before decks: the written order comes from the model, not from the input.
  const QuizCategoryDetailModel detail = QuizCategoryDetailModel::fromJson(js(R"({
      "decks": [{"id": 9, "name": "D", "cards_count": 4}],
      "category": {"id": 1, "name": "C"},
      "quizzes": [{"id": 5, "name": "Q", "questions_count": 10, "last_score": 7}]})"));
  // Stops the test on a wrong size, before at(0) could reach into an empty list.
  ASSERT_EQ(detail.quizzes.size(), 1);
  EXPECT_EQ(detail.quizzes.at(0).lastScore, 7);
  EXPECT_EQ(detail.decks.at(0).cardsCount, 4);
  const std::string text = written(detail.toJson());
  // Compares from the quizzes key to the end, which leaves the category's own text out. If the key
  // were absent, find would return npos and substr would throw std::out_of_range.
  EXPECT_EQ(text.substr(text.find("\"quizzes\"")),
            R"("quizzes":[{"id":5,"name":"Q","image":null,"questions_count":10,"last_score":7,)"
            R"("best_score":null}],"decks":[{"id":9,"name":"D","image":null,"cards_count":4}]})");
  EXPECT_EQ(QuizCategoryDetailModel::fromJson(detail.toJson()), detail);

  // The category is required, whereas the two lists may be absent, as the bare case shows. A list
  // that is present must be an array, and its elements must be objects.
  EXPECT_THROW(QuizCategoryDetailModel::fromJson(js(R"({"quizzes": []})")), TypeError);
  EXPECT_THROW(QuizCategoryDetailModel::fromJson(js(R"({"category": {"id": 1}, "quizzes": {}})")),
               TypeError);
  EXPECT_THROW(QuizCategoryDetailModel::fromJson(js(R"({"category": {"id": 1}, "decks": [1]})")),
               TypeError);
}

TEST(QuizQuestionModelTest, OptionsDefaultsAndCategoryName) {
  const QuizQuestionModel question = QuizQuestionModel::fromJson(js(R"({"id": 4,
      "question": null, "options": ["a", 3, 2.5, true], "category": {"name": "Anatomy"}})"));
  EXPECT_EQ(question.question, QString());
  // Options of other scalar types are turned into text, so 3 becomes "3" and true becomes "true".
  // They are written back as strings and do not regain their first type.
  EXPECT_EQ(question.options, (QStringList{"a", "3", "2.5", "true"}));
  EXPECT_EQ(question.correctAnswer, 1);
  EXPECT_EQ(question.categoryName, QStringLiteral("Anatomy"));
  // The nested category is flattened: only its name is kept, and it is written as category_name.
  // Reading that output again therefore relies on the flat key.
  EXPECT_EQ(written(question.toJson()),
            R"({"id":4,"question":"","image":null,"options":["a","3","2.5","true"],)"
            R"("correct_answer":1,"explanation":null,"explanation_image":null,)"
            R"("is_bookmarked":false,"has_ai_explanation":false,"category_name":"Anatomy"})");

  // When both forms are given, the question's own category_name wins over the name inside
  // category.
  EXPECT_EQ(QuizQuestionModel::fromJson(
                js(R"({"id": 4, "category_name": "Own", "category": {"name": "Other"}})"))
                .categoryName,
            QStringLiteral("Own"));
  // A category that is not an object is passed over and leaves the name empty, in contrast to the
  // ill-typed options and flags below, which throw.
  EXPECT_FALSE(QuizQuestionModel::fromJson(js(R"({"id": 4, "category": "Other"})")).categoryName);
  EXPECT_TRUE(QuizQuestionModel::fromJson(js(R"({"id": 4})")).options.isEmpty());
  for (const char* input : {R"({"id": 4, "options": "a"})", R"({"id": 4, "correct_answer": 2.0})",
                            R"({"id": 4, "is_bookmarked": "no"})", R"({"question": "q"})"}) {
    EXPECT_THROW(QuizQuestionModel::fromJson(js(input)), TypeError) << input;
  }
}

TEST(QuizAttemptAndReportTest, ReadAndWriteInOrder) {
  const QuizAttemptModel attempt =
      QuizAttemptModel::fromJson(js(R"({"quiz_id": 3, "id": 1, "completed_at": "2024"})"));
  // Missing counts are written as 0, and completed_at is carried as plain text, so "2024" comes
  // out unchanged without being parsed as a date.
  EXPECT_EQ(written(attempt.toJson()),
            R"({"id":1,"quiz_id":3,"score":0,"total_questions":0,"completed_at":"2024"})");
  EXPECT_THROW(QuizAttemptModel::fromJson(js(R"({"id": 1})")), TypeError);
  EXPECT_THROW(QuizAttemptModel::fromJson(js(R"({"id": 1, "quiz_id": 3, "score": 1.0})")),
               TypeError);

  const QuizReportModel report =
      QuizReportModel::fromJson(js(R"({"id": 2, "quiz_question_id": 9, "note": null})"));
  // A missing reason or status becomes an empty string, but the note keeps its null, so no note
  // and a blank note remain different.
  EXPECT_EQ(written(report.toJson()),
            R"({"id":2,"quiz_question_id":9,"reason":"","note":null,"status":""})");
  EXPECT_THROW(QuizReportModel::fromJson(js(R"({"id": 2, "quiz_question_id": "9"})")), TypeError);
}

}  // namespace
}  // namespace talvo
