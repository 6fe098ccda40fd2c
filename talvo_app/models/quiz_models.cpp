/*
 * Turns JSON replies about quiz courses, questions, attempts and reports into value models and
 * back. A fromJson starts from a default-built model and fills it field by field through the
 * model_json readers, while the matching toJson builds a new object that the same fromJson can
 * take in again. A course detail hands its nested parts to the category, quiz and deck models
 * instead of reading their keys itself. The functions share no state, so they may be called in any
 * order.
 */
#include "models/quiz_models.h"

#include "models/model_json.h"

namespace talvo {

using namespace model_json;

QuizCategoryModel QuizCategoryModel::fromJson(const Json& json) {
  QuizCategoryModel category;
  category.id = readInt(json, "id");
  category.name = stringOr(json, "name", QString());
  category.description = readOptionalString(json, "description");
  category.image = readOptionalString(json, "image");
  category.price = readOptionalNumber(json, "price");
  // The two fallbacks differ on purpose of meaning: a course with neither flag reads as free but
  // not unlocked.
  category.isFree = boolOr(json, "is_free", true);
  category.isUnlocked = boolOr(json, "is_unlocked", false);
  category.quizzesCount = intOr(json, "quizzes_count", 0);
  category.decksCount = intOr(json, "decks_count", 0);
  return category;
}

Json QuizCategoryModel::toJson() const {
  Json json = Json::object();
  json["id"] = id;
  json["name"] = text(name);
  json["description"] = text(description);
  json["image"] = text(image);
  // Both arms must be Json because a double and nullptr have no common type. An unset price is
  // written as null, so the key stays present.
  json["price"] = price ? Json(*price) : Json(nullptr);
  json["is_free"] = isFree;
  json["is_unlocked"] = isUnlocked;
  json["quizzes_count"] = quizzesCount;
  json["decks_count"] = decksCount;
  return json;
}

QuizCategoryDetailModel QuizCategoryDetailModel::fromJson(const Json& json) {
  QuizCategoryDetailModel detail;
  detail.category = QuizCategoryModel::fromJson(readObject(json, "category"));
  detail.quizzes = readListOf<QuizSummaryModel>(json, "quizzes", &QuizSummaryModel::fromJson);
  detail.decks =
      readListOf<FlashcardDeckSummaryModel>(json, "decks", &FlashcardDeckSummaryModel::fromJson);
  return detail;
}

Json QuizCategoryDetailModel::toJson() const {
  Json json = Json::object();
  json["category"] = category.toJson();
  json["quizzes"] = listToJson(quizzes);
  json["decks"] = listToJson(decks);
  return json;
}

QuizQuestionModel QuizQuestionModel::fromJson(const Json& json) {
  QuizQuestionModel question;
  question.id = readInt(json, "id");
  question.question = stringOr(json, "question", QString());
  question.image = readOptionalString(json, "image");
  // Without a usable "options" member the list stays empty and the question is still returned.
  if (const Json* options = presentMember(json, "options")) {
    for (const auto& option : asArray(*options, "options")) {
      // Appending keeps the order that correctAnswer counts in: with options A, B, C and
      // correct_answer 2, the answer is options.at(1).
      question.options.append(textForm(option));
    }
  }
  question.correctAnswer = intOr(json, "correct_answer", 1);
  question.explanation = readOptionalString(json, "explanation");
  question.explanationImage = readOptionalString(json, "explanation_image");
  question.isBookmarked = boolOr(json, "is_bookmarked", false);
  question.hasAiExplanation = boolOr(json, "has_ai_explanation", false);
  question.categoryName = readOptionalString(json, "category_name");
  // The flat "category_name" wins; the nested form {"category": {"name": "Anatomy"}} is tried when
  // it gave nothing. A category that is not an object is passed over, leaving the name unset.
  if (!question.categoryName) {
    const Json* category = presentMember(json, "category");
    if (category && category->is_object()) {
      question.categoryName = readOptionalString(*category, "name");
    }
  }
  return question;
}

Json QuizQuestionModel::toJson() const {
  Json json = Json::object();
  json["id"] = id;
  json["question"] = text(question);
  json["image"] = text(image);
  // Starts as an explicit array so that a question without options writes [] and not null, which a
  // default-built Json would give.
  Json optionList = Json::array();
  for (const auto& option : options) optionList.push_back(text(option));
  json["options"] = std::move(optionList);
  json["correct_answer"] = correctAnswer;
  json["explanation"] = text(explanation);
  json["explanation_image"] = text(explanationImage);
  json["is_bookmarked"] = isBookmarked;
  json["has_ai_explanation"] = hasAiExplanation;
  // A name found in a nested category is written flat, so reading this object back takes the first
  // branch.
  json["category_name"] = text(categoryName);
  return json;
}

QuizAttemptModel QuizAttemptModel::fromJson(const Json& json) {
  QuizAttemptModel attempt;
  attempt.id = readInt(json, "id");
  attempt.quizId = readInt(json, "quiz_id");
  // A reply without either count reads as 0 of 0, so check totalQuestions before dividing by it.
  attempt.score = intOr(json, "score", 0);
  attempt.totalQuestions = intOr(json, "total_questions", 0);
  attempt.completedAt = readOptionalString(json, "completed_at");
  return attempt;
}

Json QuizAttemptModel::toJson() const {
  Json json = Json::object();
  json["id"] = id;
  json["quiz_id"] = quizId;
  json["score"] = score;
  json["total_questions"] = totalQuestions;
  json["completed_at"] = text(completedAt);
  return json;
}

QuizReportModel QuizReportModel::fromJson(const Json& json) {
  QuizReportModel report;
  report.id = readInt(json, "id");
  report.quizQuestionId = readInt(json, "quiz_question_id");
  report.reason = stringOr(json, "reason", QString());
  report.note = readOptionalString(json, "note");
  report.status = stringOr(json, "status", QString());
  return report;
}

Json QuizReportModel::toJson() const {
  Json json = Json::object();
  json["id"] = id;
  json["quiz_question_id"] = quizQuestionId;
  json["reason"] = text(reason);
  json["note"] = text(note);
  json["status"] = text(status);
  return json;
}

}  // namespace talvo
