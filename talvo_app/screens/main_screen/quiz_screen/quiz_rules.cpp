/*
 * Stateless rules behind the quiz and practice screens: they score runs, build the answer payload,
 * and choose visuals, layouts and the meaning of keys and swipes. Two numberings meet here:
 * question positions start at 0 and option numbers at 1. An answer without a value counts as not
 * answered.
 */
#include "screens/main_screen/quiz_screen/quiz_rules.h"

#include <QMatrix4x4>
#include <QtMath>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace talvo {
namespace {

constexpr double kHalfTurn = 3.14159265;
constexpr float kPerspective = 0.0012f;

bool isCorrect(const QList<QuizQuestionModel>& questions, int position,
               const std::optional<qint64>& answer) {
  return answer && position >= 0 && position < questions.size() &&
         *answer == questions[position].correctAnswer;
}

}  // namespace

qint64 roundHalfAwayFromZero(double value) { return std::llround(value); }

QString practicePriceNumber(double price) {
  return QString::number(roundHalfAwayFromZero(price));
}

// Clamped before scaling, so 1.3 gives 100; 0.875 becomes 87.5 and rounds to 88.
int practicePercent(double ratio) {
  return int(roundHalfAwayFromZero(std::clamp(ratio, 0.0, 1.0) * 100.0));
}

// With 5 questions and answers right at 0, wrong at 1 and empty at 2, this gives total 5, answered
// 2 and score 1.
QuizRunTally tallyQuizRun(const QList<QuizQuestionModel>& questions, const QuizAnswers& answers) {
  QuizRunTally tally;
  tally.total = int(questions.size());
  for (const auto& [position, answer] : answers) {
    if (!answer) continue;
    ++tally.answered;
    if (isCorrect(questions, position, answer)) ++tally.score;
  }
  return tally;
}

Json quizAnswersPayload(const QList<QuizQuestionModel>& questions, const QuizAnswers& answers) {
  // An explicit array, so a run without answers is sent as an empty list and not as null.
  Json payload = Json::array();
  for (const auto& [position, answer] : answers) {  // std::map: ascending positions
    if (!answer || position < 0 || position >= questions.size()) continue;
    payload.push_back(Json{{"question_id", questions[position].id}, {"selected", *answer}});
  }
  return payload;
}

QList<int> quizReviewPositions(const QList<QuizQuestionModel>& questions,
                               const QuizAnswers& answers) {
  QList<int> positions;
  for (int i = 0; i < questions.size(); ++i) {
    auto it = answers.find(i);
    if (!isCorrect(questions, i, it == answers.end() ? std::nullopt : it->second))
      positions.append(i);
  }
  return positions;
}

QString quizOptionText(const QuizQuestionModel& question, std::optional<qint64> option) {
  // Option 1 is options[0]; no choice, 0 or a number past the end gives a dash.
  if (!option || *option < 1 || *option > question.options.size()) return QStringLiteral("-");
  return question.options[int(*option - 1)];
}

QuizOptionVisual quizOptionVisual(qint64 option, const QuizQuestionModel& question,
                                  std::optional<qint64> chosen) {
  if (!chosen) return QuizOptionVisual::idle;
  // Tested before the chosen option, so a right choice shows as correct. With 2 chosen and 3
  // right, 3 is correct, 2 is wrong and the others are dimmed.
  if (option == question.correctAnswer) return QuizOptionVisual::correct;
  if (option == *chosen) return QuizOptionVisual::wrong;
  return QuizOptionVisual::dimmed;
}

// Number 1 gives code 65, the letter A; only 1 to 26 give capitals.
QString quizOptionLetter(int number) { return QString(QChar(char16_t(64 + number))); }

QTransform quizFlipTransform(qreal t, QPointF centre, bool backFace) {
  // Column vectors: a point p maps to P x R x p, with P the identity but for the
  // perspective entry of row 3, column 2. QMatrix4x4 indexes (row, column) as well.
  QMatrix4x4 matrix;
  matrix(3, 2) = kPerspective;
  matrix.rotate(float(qRadiansToDegrees(t * kHalfTurn)), 0.0f, 1.0f, 0.0f);
  // The back face is half a turn ahead: at t = 1 it has turned 360 degrees and is not mirrored.
  if (backFace) matrix.rotate(float(qRadiansToDegrees(kHalfTurn)), 0.0f, 1.0f, 0.0f);
  // toTransform drops the z row and column: the face lies in z = 0 and its depth is not drawn;
  // QTransform takes row vectors, which toTransform accounts for.
  const QTransform projected = matrix.toTransform();
  // Applied left to right: centre to origin, turn, then back, so the face turns about its own
  // centre.
  return QTransform::fromTranslate(-centre.x(), -centre.y()) * projected *
         QTransform::fromTranslate(centre.x(), centre.y());
}

QuizKeyIntent quizKeyIntent(int key, Qt::LayoutDirection direction) {
  const bool rtl = direction == Qt::RightToLeft;
  if (key == Qt::Key_Right) return rtl ? QuizKeyIntent::previous : QuizKeyIntent::next;
  if (key == Qt::Key_Left) return rtl ? QuizKeyIntent::next : QuizKeyIntent::previous;
  return QuizKeyIntent::none;
}

QuizBarLayout quizBarLayoutFor(qreal width, qreal textScale) {
  if (width >= 440 && textScale <= 1.6) return QuizBarLayout::row;
  return textScale > 1.6 ? QuizBarLayout::counterAboveColumn : QuizBarLayout::counterAboveRow;
}

FlashcardSwipe flashcardSwipeFor(qreal dx, qreal threshold, Qt::LayoutDirection direction) {
  // The zero test matters when the threshold is 0, where an unmoved drag would otherwise count as
  // stillLearning.
  if (std::abs(dx) < threshold || dx == 0) return FlashcardSwipe::none;
  const bool towardsEnd = direction == Qt::RightToLeft ? dx < 0 : dx > 0;
  return towardsEnd ? FlashcardSwipe::known : FlashcardSwipe::stillLearning;
}

}  // namespace talvo
