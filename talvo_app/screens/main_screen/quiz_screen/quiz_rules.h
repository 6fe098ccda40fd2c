#pragma once

// The rules of the practice pages that need no widget: prices and percentages, a run's
// score and what is sent of it, option looks, the card flip's projection, and how keys and
// swipes read in either layout direction.

#include "models/quiz_models.h"
#include "utils/json_fwd.h"

#include <QList>
#include <QString>
#include <QTransform>

#include <map>
#include <optional>

namespace talvo {

using QuizAnswers = std::map<int, std::optional<qint64>>;  // position -> option from 1

// Halves go away from zero (2.5 -> 3, -2.5 -> -3), unlike the printf family.
qint64 roundHalfAwayFromZero(double value);
// A price as a whole number: 149.5 -> "150".
QString practicePriceNumber(double price);
// A ratio in 0..1 (clamped) as a whole percentage.
int practicePercent(double ratio);

struct QuizRunTally {
  int total = 0;
  int score = 0;     // answers equal to their question's correct option
  int answered = 0;  // answers given
  int wrong() const { return answered - score; }
  int skipped() const { return total - answered; }
  // At least three quarters right, in whole numbers: 4 x score >= 3 x total.
  bool passed() const { return total >= 1 && 4 * score >= 3 * total; }
  bool perfect() const { return score >= total; }
};
QuizRunTally tallyQuizRun(const QList<QuizQuestionModel>& questions, const QuizAnswers& answers);

// [{"question_id", "selected"}] for every answered position, in position order.
Json quizAnswersPayload(const QList<QuizQuestionModel>& questions, const QuizAnswers& answers);

// The positions not answered correctly, in order.
QList<int> quizReviewPositions(const QList<QuizQuestionModel>& questions,
                               const QuizAnswers& answers);

// The text of option `option` (from 1) of the question; "-" for none or one outside it.
QString quizOptionText(const QuizQuestionModel& question, std::optional<qint64> option);

enum class QuizOptionVisual { idle, correct, wrong, dimmed };
QuizOptionVisual quizOptionVisual(qint64 option, const QuizQuestionModel& question,
                                  std::optional<qint64> chosen);
// 1 -> "A", 2 -> "B", ... (the character 64 + n).
QString quizOptionLetter(int number);

// The painter transform that turns a face by t x pi about the vertical axis through
// `centre`, seen with a slight perspective; `backFace` adds the half turn that makes the
// back read the right way round.
QTransform quizFlipTransform(qreal t, QPointF centre, bool backFace = false);

enum class QuizKeyIntent { none, next, previous };
// Left and right arrows, mirrored right to left: there the left arrow moves forward.
QuizKeyIntent quizKeyIntent(int key, Qt::LayoutDirection direction);

// The player's bottom bar: one row (Previous, counter, primary) when 440 wide or more and the
// text scale is at most 1.6; else the counter on top, then Previous and the primary side by
// side, or with a text scale above 1.6 the primary above Previous, each full width.
enum class QuizBarLayout { row, counterAboveRow, counterAboveColumn };
QuizBarLayout quizBarLayoutFor(qreal width, qreal textScale);

enum class FlashcardSwipe { none, known, stillLearning };
// A horizontal drag of `dx` pixels (positive to the right) that reached `threshold`: towards
// the end edge marks known, towards the start edge still learning.
FlashcardSwipe flashcardSwipeFor(qreal dx, qreal threshold, Qt::LayoutDirection direction);

}  // namespace talvo
