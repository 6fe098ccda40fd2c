// The practice hub, an answered question, the results and a turned flashcard in a real
// window under Xvfb, in English and Arabic (right to left), over the fake backend; the
// screenshots land in the build folder for a person to look at.
#include "screens/main_screen/quiz_screen/window_tests/practice_window_host.h"

#include "api/api.h"
#include "design_system/talvo_text.h"
#include "models/shared_value_helper.h"
#include "repository/pending_quiz_attempts.h"
#include "screens/main_screen/quiz_screen/quiz_widgets.h"
#include "state/application_cubit.h"

#include <QTextLayout>

#include <algorithm>

namespace talvo::testing {
namespace {

using PracticeWindow = PracticeWindowHost;

// Whether `current` comes before `total` as the text is drawn in its widget's direction (the
// reading order a student sees, right to left in Arabic), and, right to left, a word of the
// language joins them: two numbers round a bare slash read as a fraction there ("3 / 1").
bool readsBefore(const TalvoText* text, const QString& current, const QString& total) {
  if (text->layoutDirection() == Qt::RightToLeft) {
    const QString between = text->text().section(current, 1).section(total, 0, 0);
    const bool joinedByAWord = std::any_of(between.begin(), between.end(), [](QChar c) {
      return c.direction() == QChar::DirR || c.direction() == QChar::DirAL;
    });
    if (!joinedByAWord) return false;
  }
  QTextLayout layout(text->text(), text->font());
  QTextOption option;
  option.setTextDirection(text->layoutDirection());
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setLineWidth(100000);
  layout.endLayout();
  const qreal first = line.cursorToX(text->text().indexOf(current));
  const qreal second = line.cursorToX(text->text().indexOf(total));
  return text->layoutDirection() == Qt::RightToLeft ? first > second : first < second;
}

TEST_P(PracticeWindow, HubAnsweredQuestionResultsAndFlashcardBack) {
  auto* hub = show<QuizTabScreen>([](QWidget* parent) { return new QuizTabScreen(parent); }, {560, 900});
  ASSERT_TRUE(waitFor([&] { return hub->cards().size() == 3; }));
  EXPECT_EQ(window->layoutDirection(), locale == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
  shoot(QStringLiteral("practice_hub"));

  const QuizSummaryModel quiz = demoQuiz(1, "Drug receptors");
  (void)navigator->push(std::make_unique<vexa::ui::PageRoute>(
      [quiz](QWidget* parent) { return new QuizPlayerScreen(QuizPlayerScreen::forQuiz(quiz), parent); }));
  settle();
  auto* player = current<QuizPlayerScreen>();
  ASSERT_TRUE(waitFor([&] { return std::holds_alternative<QuizPlayerReady>(player->cubit().state()); }));
  player->cubit().goTo(1);
  settle();
  // Question 2 of 3, read from the reading side.
  const auto* counter = player->findChild<QWidget*>(QStringLiteral("quiz-counter"));
  ASSERT_NE(counter, nullptr);
  const auto* counterText = counter->findChild<TalvoText*>();
  ASSERT_NE(counterText, nullptr);
  EXPECT_TRUE(readsBefore(counterText, QStringLiteral("2"), QStringLiteral("3")))
      << counterText->text().toStdString();
  player->optionCards()[0]->tap();  // wrong: both marked
  settle();
  shoot(QStringLiteral("quiz_answered"));

  player->cubit().next();
  player->cubit().select(3);
  settle();
  player->finish();
  settle();
  auto* results = current<QuizResultScreen>();
  ASSERT_NE(results, nullptr);
  shoot(QStringLiteral("quiz_results"));

  navigator->maybePop();
  settle();
  auto* cards = pushDeck();
  ASSERT_TRUE(waitFor([&] { return std::holds_alternative<FlashcardPlayerInProgress>(cards->cubit().state()); }));
  cards->cubit().markKnown();
  cards->cubit().flip();
  settle();
  EXPECT_TRUE(cards->flipCard()->showsBack());
  shoot(QStringLiteral("flashcard_back"));
}

// An attempt the server did not take waits in the queue; the server then refuses the session.
// The sign-out keeps the attempt, and signing in again sends it.
TEST_P(PracticeWindow, AnAttemptQueuedBeforeARefusedSessionArrivesAfterSigningInAgain) {
  constexpr auto kAttempts = "POST /api/v2/quiz/quizzes/{id}/attempts";
  SharedValueHelper::requirePreferences().setStringList(PendingQuizAttempts::kKey, QStringList());
  backend_->scriptFailure(kAttempts, {.status = 500});
  auto* player = playQuiz(1, {560, 900});
  player->cubit().select(1);
  settle();
  player->finish();
  settle();
  ASSERT_NE(current<QuizResultScreen>(), nullptr);
  PendingQuizAttempts& queue = AppBloc::pendingQuizAttempts();
  ASSERT_TRUE(waitFor([&] { return queue.entries().size() == 1; }))
      << "the refused attempt was not queued";
  backend_->clearFailures();

  backend_->scriptFailure("GET /api/v1/notifications", {.status = 401});
  (void)runTask(Api::getNotifications());
  ASSERT_TRUE(waitFor([] {
    return AppBloc::applicationCubit().state() == ApplicationState::unAuthurized;
  })) << "the refused session did not end";
  backend_->clearFailures();
  EXPECT_EQ(queue.entries().size(), 1);
  shoot(QStringLiteral("quiz_signed_out_with_a_queued_attempt"));

  backend_->clearRequestLog();
  runTask(AppBloc::loginCubit().onLogin(QString::fromLatin1(fake_backend::demo::kEmail),
                                        QString::fromLatin1(fake_backend::demo::kPassword)));
  ASSERT_TRUE(AppBloc::userCubit().token().has_value());
  EXPECT_TRUE(waitFor([&] { return queue.entries().isEmpty(); })) << "the attempt stayed queued";
  const auto sent = requestsFor(kAttempts);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].status, 200);
  EXPECT_EQ(sent[0].path, "/api/v2/quiz/quizzes/1/attempts");
}

INSTANTIATE_TEST_SUITE_P(Languages, PracticeWindow, ::testing::Values("en", "ar"));

}  // namespace
}  // namespace talvo::testing
