// The practice hub, an answered question, the results and a turned flashcard in a real
// window under Xvfb, in English and Arabic (right to left), over the fake backend; the
// screenshots land in the build folder for a person to look at.
#include "screens/main_screen/quiz_screen/window_tests/practice_window_host.h"

#include "screens/main_screen/quiz_screen/quiz_widgets.h"

namespace talvo::testing {
namespace {

using PracticeWindow = PracticeWindowHost;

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

INSTANTIATE_TEST_SUITE_P(Languages, PracticeWindow, ::testing::Values("en", "ar"));

}  // namespace
}  // namespace talvo::testing
