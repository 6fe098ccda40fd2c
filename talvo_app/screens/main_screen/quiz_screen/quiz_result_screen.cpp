/*
 * Shows how a finished quiz run went and reports it to the server. The constructor does nearly all
 * the work: it tallies the answers with the shared quiz rules, lays out the summary, the review
 * cards and the bottom buttons once, and last starts the send when one was asked for and a quiz is
 * known. That coroutine owns its payload and uses only the app-wide queue and one counter, so the
 * page may be destroyed while it waits. A retake replaces this page's route with a new player for
 * the same quiz.
 */
#include "screens/main_screen/quiz_screen/quiz_result_screen.h"

#include "design_system/talvo_button.h"
#include "design_system/talvo_page_frame.h"
#include "design_system/talvo_responsive.h"
#include "design_system/talvo_surface.h"
#include "repository/quiz_repository.h"
#include "screens/main_screen/quiz_screen/quiz_player_screen.h"
#include "screens/main_screen/quiz_screen/quiz_widgets.h"
#include "state/app_bloc.h"
#include "utils/error_reporting.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"
#include "vexa/ui/scroll_view.h"

#include <nlohmann/json.hpp>

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace talvo {
namespace {

const QString kHighArt = QStringLiteral("assets/images/illustrations/quiz/quiz_result_high.png");
const QString kLowArt = QStringLiteral("assets/images/illustrations/quiz/quiz_result_low.png");

// The key names the box, while the number label is called metric-value in every box, so a lookup
// has to find the box first and then the label inside it.
QWidget* resultMetric(const QString& value, const QString& caption, const QString& key, QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName(key);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  auto* number = quiz::label(value, 22, 700, quiz::strongColor(parent), box, Qt::AlignHCenter);
  number->setObjectName(QStringLiteral("metric-value"));
  column->addWidget(number);
  column->addWidget(quiz::label(caption, 13, 500, quiz::mutedColor(parent), box, Qt::AlignHCenter));
  return box;
}

// A function-local static handed out by reference, so the coroutine and the public getter work on
// the same count.
int& attemptsInFlight() {
  static int count = 0;
  return count;
}

}  // namespace

int quizAttemptsInFlight() { return attemptsInFlight(); }

// The parameters are taken by value because a coroutine keeps them in its own frame: they stay
// valid across the co_await even after the caller's objects are gone. The count goes up before the
// request starts, so it covers the whole wait.
QCoro::Task<void> sendQuizAttempt(Json payload, qint64 quizId) {
  PendingQuizAttempts& queue = AppBloc::pendingQuizAttempts();
  ++attemptsInFlight();
  QCoro::Task<std::optional<QuizAttemptModel>> sent =
      QuizRepository::submitAttempt(std::move(payload), quizId, queue);
  try {
    co_await std::move(sent);
  } catch (...) {
    // The queue keeps what the server did not take; nothing is shown on the page.
  }
  // Placed after the try block so that a reply and a failure both reach it; inside the try, a
  // throwing request would leave the count one too high.
  --attemptsInFlight();
}

QuizResultScreen::QuizResultScreen(Args args, QWidget* parent)
    : QWidget(parent), args_(std::move(args)) {
  setObjectName(QStringLiteral("QuizResultScreen"));
  tally_ = tallyQuizRun(args_.questions, args_.answers);
  // True when this run will not be sent: no submit was asked for, or there is no quiz id to send
  // it under. It is the exact opposite of the condition at the end of the constructor, and the
  // local-only note is right only while the two stay in step.
  const bool given = !args_.submit || !args_.quiz;

  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  const int gutter = int(TalvoResponsive::pageGutter(this));
  column->setContentsMargins(gutter, 12, gutter, 16);
  column->setSpacing(12);

  auto* summary = new QWidget;
  auto* summaryColumn = new QVBoxLayout(summary);
  summaryColumn->setContentsMargins(0, 0, 0, 0);
  summaryColumn->setSpacing(10);
  if (QWidget* art = quiz::assetPicture(tally_.passed() ? kHighArt : kLowArt, 100, summary))
    summaryColumn->addWidget(art, 0, Qt::AlignHCenter);
  summaryColumn->addWidget(new QuizScoreRing(tally_.score, tally_.total, summary), 0, Qt::AlignHCenter);
  auto* headline = quiz::label(quiz::text(tally_.passed() ? QStringLiteral("Great work!") : QStringLiteral("Keep practicing")),
                               20, 700, quiz::strongColor(this), summary, Qt::AlignHCenter);
  headline->setObjectName(QStringLiteral("result-headline"));
  summaryColumn->addWidget(headline);
  summaryColumn->addWidget(quiz::label(quiz::text(QStringLiteral("practice_result_hint")), 14, 400,
                                       quiz::mutedColor(this), summary, Qt::AlignHCenter));
  auto* metrics = new QHBoxLayout;
  metrics->setSpacing(20);
  metrics->addStretch(1);
  metrics->addWidget(resultMetric(QString::number(tally_.score), quiz::text(QStringLiteral("correct")),
                            QStringLiteral("metric-correct"), summary));
  metrics->addWidget(resultMetric(QString::number(tally_.wrong()), quiz::text(QStringLiteral("wrong")),
                            QStringLiteral("metric-wrong"), summary));
  metrics->addWidget(resultMetric(QString::number(tally_.skipped()), quiz::text(QStringLiteral("practice_skipped")),
                            QStringLiteral("metric-skipped"), summary));
  metrics->addStretch(1);
  summaryColumn->addLayout(metrics);
  if (given) {
    auto* note = quiz::label(quiz::text(QStringLiteral("This custom session score is stored locally only.")), 12,
                             400, quiz::mutedColor(this), summary, Qt::AlignHCenter);
    note->setObjectName(QStringLiteral("result-local-note"));
    summaryColumn->addWidget(note);
  }
  column->addWidget(new TalvoCard(summary, {}, body));

  // Goes with a non-empty review list: the score counts the right answers and the list holds every
  // other position. With 5 questions and 3 right, the heading is followed by 2 cards.
  if (tally_.score < tally_.total) {
    auto* heading = quiz::label(quiz::text(QStringLiteral("practice_review_heading")), 18, 700,
                                quiz::strongColor(this), body);
    heading->setObjectName(QStringLiteral("result-review-heading"));
    column->addWidget(heading);
  }
  const QList<int> review = quizReviewPositions(args_.questions, args_.answers);
  for (int position : review) {
    const QuizQuestionModel& question = args_.questions[position];
    auto it = args_.answers.find(position);
    // A position absent from the map and one stored without a value both become no choice, which
    // quizOptionText prints as a dash.
    const std::optional<qint64> chosen = it == args_.answers.end() ? std::nullopt : it->second;
    auto* inner = new QWidget;
    auto* lines = new QVBoxLayout(inner);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(6);
    lines->addWidget(quiz::label(question.question, 15, 600, quiz::strongColor(this), inner));
    auto* yours = quiz::label(quiz::text(QStringLiteral("Your answer")) + QStringLiteral(": ") +
                                  quizOptionText(question, chosen),
                              14, 500, quiz::negativeColor(this), inner);
    yours->setObjectName(QStringLiteral("review-yours"));
    lines->addWidget(yours);
    auto* right = quiz::label(quiz::text(QStringLiteral("Correct answer")) + QStringLiteral(": ") +
                                  quizOptionText(question, question.correctAnswer),
                              14, 500, quiz::positiveColor(this), inner);
    right->setObjectName(QStringLiteral("review-right"));
    lines->addWidget(right);
    auto* card = new TalvoCard(inner, {}, body);
    card->setObjectName(QStringLiteral("review-card"));
    column->addWidget(card);
  }
  // A run of zero questions has an empty review list too, so the total is checked to keep it from
  // being called perfect.
  if (review.isEmpty() && tally_.total >= 1) {
    auto* perfect = quiz::label(quiz::text(QStringLiteral("Perfect score")), 16, 600, quiz::positiveColor(this),
                                body, Qt::AlignHCenter);
    perfect->setObjectName(QStringLiteral("result-perfect"));
    column->addWidget(perfect);
  }
  column->addStretch(1);

  auto* scroll = new vexa::ui::ScrollView;
  scroll->setWidgetResizable(true);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setWidget(new TalvoPageWidth(body, 840));

  auto* bottom = new QWidget;
  auto* buttons = new QVBoxLayout(bottom);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(8);
  if (args_.quiz) {
    TalvoButton::Fields retake;
    retake.label = quiz::text(QStringLiteral("Retake quiz"));
    retake.icon = vexa::ui::findIcon(u"retry");
    retake.expand = true;
    // The local variable named retake hides the method, hence the explicit this.
    retake.onPressed = [this] { this->retake(); };
    retake_ = new TalvoButton(retake, bottom);
    retake_->setObjectName(QStringLiteral("result-retake"));
    buttons->addWidget(retake_);
  }
  TalvoButton::Fields done;
  done.label = quiz::text(QStringLiteral("Done"));
  // Done is the primary button only when it stands alone; below Retake it steps back to ghost.
  done.variant = args_.quiz ? TalvoButtonVariant::ghost : TalvoButtonVariant::primary;
  done.expand = true;
  done.onPressed = [this] {
    if (vexa::ui::Navigator* navigator = vexa::ui::Navigator::of(this)) navigator->maybePop();
  };
  done_ = new TalvoButton(done, bottom);
  done_->setObjectName(QStringLiteral("result-done"));
  buttons->addWidget(done_);

  TalvoPageFrame::Fields frame;
  frame.title = quiz::text(QStringLiteral("practice_result_title"));
  frame.subtitle = args_.heading;
  frame.body = scroll;
  frame.bottomBar = bottom;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new TalvoPageFrame(frame, this));

  // Sent once, as the page is made; the task does not wait for the page nor cancel with it.
  if (args_.submit && args_.quiz) {
    // Set when the send is started, not when the server accepts it, so it says nothing about the
    // outcome.
    submitted_ = true;
    detach(sendQuizAttempt(quizAnswersPayload(args_.questions, args_.answers), args_.quiz->id),
           QStringLiteral("quiz attempt"));
  }
}

// Finds the cards by the object name given in the constructor, so the two strings must match. The
// list is empty when nothing needed review.
QList<QWidget*> QuizResultScreen::reviewCards() const {
  QList<QWidget*> cards;
  for (QWidget* w : findChildren<QWidget*>(QStringLiteral("review-card"))) cards.append(w);
  return cards;
}

void QuizResultScreen::retake() {
  if (!args_.quiz) return;
  vexa::ui::Route* route = vexa::ui::Route::of(this);
  vexa::ui::Navigator* navigator = route ? route->navigator() : nullptr;
  if (!navigator) return;
  // The builder captures this copy instead of the page, so it does not depend on the widget being
  // replaced.
  const QuizSummaryModel quiz = *args_.quiz;
  navigator->replace(route, std::make_unique<vexa::ui::PageRoute>([quiz](QWidget* parent) {
    return new QuizPlayerScreen(QuizPlayerScreen::forQuiz(quiz), parent);
  }));
}

}  // namespace talvo
