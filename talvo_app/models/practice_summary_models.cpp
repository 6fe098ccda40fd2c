/*
 * Reads the quiz and flashcard models and writes the two summaries back to JSON. In each model the
 * id is the one required member. The others either get a default or stay empty, so sparse entries
 * can still be read.
 */
#include "models/practice_summary_models.h"

#include "models/model_json.h"
#include "utils/json.h"

namespace talvo {

using namespace model_json;

QuizSummaryModel QuizSummaryModel::fromJson(const Json& json) {
  QuizSummaryModel quiz;
  quiz.id = readInt(json, "id");
  quiz.name = stringOr(json, "name", QString());
  quiz.image = readOptionalString(json, "image");
  quiz.questionsCount = intOr(json, "questions_count", 0);
  // The scores stay empty when missing or null instead of becoming 0, which keeps "no score"
  // distinct from a score of 0; toJson writes the empty ones as null.
  quiz.lastScore = readOptionalInt(json, "last_score");
  quiz.bestScore = readOptionalInt(json, "best_score");
  return quiz;
}

Json QuizSummaryModel::toJson() const {
  Json json = Json::object();
  json["id"] = id;
  json["name"] = text(name);
  json["image"] = text(image);
  json["questions_count"] = questionsCount;
  json["last_score"] = integer(lastScore);
  json["best_score"] = integer(bestScore);
  return json;
}

FlashcardDeckSummaryModel FlashcardDeckSummaryModel::fromJson(const Json& json) {
  FlashcardDeckSummaryModel deck;
  deck.id = readInt(json, "id");
  deck.name = stringOr(json, "name", QString());
  deck.image = readOptionalString(json, "image");
  // A missing count becomes 0, so after reading it cannot be told apart from an empty deck.
  deck.cardsCount = intOr(json, "cards_count", 0);
  return deck;
}

Json FlashcardDeckSummaryModel::toJson() const {
  Json json = Json::object();
  json["id"] = id;
  json["name"] = text(name);
  json["image"] = text(image);
  json["cards_count"] = cardsCount;
  return json;
}

FlashcardModel FlashcardModel::fromJson(const Json& json) {
  FlashcardModel card;
  card.id = readInt(json, "id");
  // Text and image are read independently for each side, so a side may have either, both or
  // neither.
  card.front = readOptionalString(json, "front");
  card.frontImage = readOptionalString(json, "front_image");
  card.back = readOptionalString(json, "back");
  card.backImage = readOptionalString(json, "back_image");
  return card;
}

}  // namespace talvo
