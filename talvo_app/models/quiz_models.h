#pragma once

#include "models/base_result.h"
#include "models/practice_summary_models.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace talvo {

// A course of quizzes and flashcard decks.
class QuizCategoryModel : public BaseResult {
 public:
  qint64 id = 0;
  QString name;
  std::optional<QString> description;
  std::optional<QString> image;  // image URL
  std::optional<double> price;   // any JSON number
  bool isFree = true;
  bool isUnlocked = false;
  qint64 quizzesCount = 0;
  qint64 decksCount = 0;

  static QuizCategoryModel fromJson(const Json& json);
  Json toJson() const override;
  bool operator==(const QuizCategoryModel&) const = default;
};

// A course with its quizzes and decks.
class QuizCategoryDetailModel : public BaseResult {
 public:
  QuizCategoryModel category;
  QList<QuizSummaryModel> quizzes;
  QList<FlashcardDeckSummaryModel> decks;

  static QuizCategoryDetailModel fromJson(const Json& json);
  Json toJson() const override;
  bool operator==(const QuizCategoryDetailModel&) const = default;
};

// One question of a quiz.
struct QuizQuestionModel {
  qint64 id = 0;
  QString question;
  std::optional<QString> image;
  QStringList options;       // each element's text form, in the reply's order
  qint64 correctAnswer = 1;  // counted from 1
  std::optional<QString> explanation;
  std::optional<QString> explanationImage;
  bool isBookmarked = false;  // changed by the screens after reading
  bool hasAiExplanation = false;
  std::optional<QString> categoryName;

  static QuizQuestionModel fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const QuizQuestionModel&) const = default;
};

// A submitted quiz attempt.
class QuizAttemptModel : public BaseResult {
 public:
  qint64 id = 0;
  qint64 quizId = 0;
  qint64 score = 0;
  qint64 totalQuestions = 0;
  std::optional<QString> completedAt;

  static QuizAttemptModel fromJson(const Json& json);
  Json toJson() const override;
  bool operator==(const QuizAttemptModel&) const = default;
};

// A problem report about a question.
class QuizReportModel : public BaseResult {
 public:
  qint64 id = 0;
  qint64 quizQuestionId = 0;
  QString reason;
  std::optional<QString> note;
  QString status;

  static QuizReportModel fromJson(const Json& json);
  Json toJson() const override;
  bool operator==(const QuizReportModel&) const = default;
};

}  // namespace talvo
