// A structured explanation, the saved questions page, the report form and the custom quiz
// builder in a real window under Xvfb, in English and Arabic (right to left), over the fake
// backend; the screenshots land in the build folder for a person to look at.
#include "screens/main_screen/quiz_screen/window_tests/practice_window_host.h"

#include "design_system/talvo_button.h"
#include "design_system/talvo_chip.h"
#include "screens/main_screen/quiz_screen/ai_explanation.h"
#include "screens/main_screen/quiz_screen/quiz_builder_screen.h"
#include "screens/main_screen/quiz_screen/report_sheet.h"
#include "screens/main_screen/quiz_screen/saved_questions_screen.h"
#include "vexa/ui/scroll_view.h"

#include <QScrollBar>

namespace talvo::testing {
namespace {

using PracticeExtrasWindow = PracticeWindowHost;

TEST_P(PracticeExtrasWindow, ExplanationSavedReportAndBuilder) {
  auto* player = playQuiz(1, {640, 1000});
  EXPECT_EQ(window->layoutDirection(), locale == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
  player->cubit().select(1);
  settle();
  AiExplanationCard* card = player->explanationCard();
  ASSERT_NE(card, nullptr);
  runTask(card->explain());
  ASSERT_TRUE(card->view() && card->view()->structured());
  settle();
  // Scroll the explanation into view.
  if (auto* scroll = find<vexa::ui::ScrollView>(QStringLiteral("question-0")))
    scroll->verticalScrollBar()->setValue(card->mapTo(scroll->widget(), QPoint(0, 0)).y() - 16);
  shoot(QStringLiteral("explanation_structured"));

  (void)vexa::ui::testing::observe(player->openReport());
  settle();
  auto* sheet = find<ReportSheet>(QStringLiteral("ReportSheet"));
  ASSERT_NE(sheet, nullptr);
  sheet->selectReason(QStringLiteral("unclear"));
  shoot(QStringLiteral("report_sheet"));
  navigator->maybePop();
  settle();

  auto* saved = show<SavedQuestionsScreen>([](QWidget* parent) { return new SavedQuestionsScreen(parent); },
                                           {640, 800});
  ASSERT_TRUE(waitFor([&] { return !saved->rows().isEmpty(); }));
  shoot(QStringLiteral("saved_questions"));

  show<QWidget>([](QWidget* parent) { return new QWidget(parent); }, {1180, 860});
  (void)navigator->push(std::make_unique<vexa::ui::PageRoute>(
      [](QWidget* parent) { return new QuizBuilderScreen(parent); }));
  settle();
  auto* builder = current<QuizBuilderScreen>();
  ASSERT_TRUE(waitFor([&] { return !builder->cubit().state().categories.isEmpty(); }));
  builder->toggleCourse(1, builder->cubit().state());
  ASSERT_TRUE(waitFor([&] { return find<TalvoChip>(QStringLiteral("builder-quiz-1")) != nullptr; }));
  builder->toggleQuiz(2, builder->cubit().state());
  builder->selectCount(20, builder->cubit().state());
  settle();
  EXPECT_TRUE(builder->sections()->sideBySide());
  shoot(QStringLiteral("quiz_builder"));
}

INSTANTIATE_TEST_SUITE_P(Languages, PracticeExtrasWindow, ::testing::Values("en", "ar"));

}  // namespace
}  // namespace talvo::testing
