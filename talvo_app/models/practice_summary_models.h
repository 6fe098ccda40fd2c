#pragma once

#include "utils/json_fwd.h"

#include <QString>

#include <optional>

namespace talvo {

// One quiz of a course detail's "quizzes".
struct QuizSummaryModel {
  qint64 id = 0;
  QString name;
  std::optional<QString> image;
  qint64 questionsCount = 0;
  std::optional<qint64> lastScore;
  std::optional<qint64> bestScore;

  static QuizSummaryModel fromJson(const Json& json);
  // Written when a course detail is written back; keys as read.
  Json toJson() const;
  bool operator==(const QuizSummaryModel&) const = default;
};

// One flashcard deck of a course detail's "decks".
struct FlashcardDeckSummaryModel {
  qint64 id = 0;
  QString name;
  std::optional<QString> image;
  qint64 cardsCount = 0;

  static FlashcardDeckSummaryModel fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const FlashcardDeckSummaryModel&) const = default;
};

// One card of a deck.
struct FlashcardModel {
  qint64 id = 0;
  std::optional<QString> front;
  std::optional<QString> frontImage;  // image URL
  std::optional<QString> back;
  std::optional<QString> backImage;  // image URL

  static FlashcardModel fromJson(const Json& json);
  bool operator==(const FlashcardModel&) const = default;
};

}  // namespace talvo
