#pragma once

// The results of a finished run: the score ring, passed or not, the counts, a review of every
// question not answered right, a retake and a way back. A published quiz's attempt is sent
// once, by a task that outlives the page.

#include "models/practice_summary_models.h"
#include "models/quiz_models.h"
#include "screens/main_screen/quiz_screen/quiz_rules.h"
#include "utils/json_fwd.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

namespace talvo {

class TalvoButton;

// Sends an attempt through the app's pending-attempt queue (a refused one stays queued for
// the next hub load). It holds only its arguments, never the page that started it.
QCoro::Task<void> sendQuizAttempt(Json payload, qint64 quizId);
// How many of those are still waiting for the server.
int quizAttemptsInFlight();

class QuizResultScreen : public QWidget {
  Q_OBJECT

 public:
  struct Args {
    std::optional<QuizSummaryModel> quiz;  // none for a run over a given list
    QList<QuizQuestionModel> questions;
    QuizAnswers answers;
    QString heading;
    bool submit = false;
  };
  explicit QuizResultScreen(Args args, QWidget* parent = nullptr);

  const QuizRunTally& tally() const { return tally_; }
  bool submitted() const { return submitted_; }
  QList<QWidget*> reviewCards() const;
  TalvoButton* retakeButton() const { return retake_; }
  TalvoButton* doneButton() const { return done_; }
  void retake();

 private:
  Args args_;
  QuizRunTally tally_;
  bool submitted_ = false;
  TalvoButton* retake_ = nullptr;
  TalvoButton* done_ = nullptr;
};

}  // namespace talvo
