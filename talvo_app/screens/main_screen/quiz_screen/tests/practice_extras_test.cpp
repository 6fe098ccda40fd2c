// The player's explanation card and report form, the saved questions page and the custom
// quiz builder against the fake backend with the demo student.
#include "screens/main_screen/quiz_screen/tests/practice_host.h"

#include "design_system/talvo_button.h"
#include "design_system/talvo_chip.h"
#include "design_system/talvo_settings.h"
#include "design_system/talvo_text.h"
#include "screens/main_screen/quiz_screen/ai_explanation.h"
#include "screens/main_screen/quiz_screen/quiz_builder_screen.h"
#include "screens/main_screen/quiz_screen/report_sheet.h"
#include "screens/main_screen/quiz_screen/saved_questions_screen.h"
#include "repository/quiz_repository.h"
#include "state/message_cubit.h"
#include "testing/backend_fixture.h"
#include "vexa/ui/scroll_view.h"
#include "vexa/ui/text_field.h"

namespace talvo::testing {
namespace {

// These strings are compared as they stand with the route in the request log, and they also select
// which route a scripted reply answers. The {id} is part of the text, so one constant covers the
// requests for different questions.
const std::string kExplainRoute = "POST /api/v2/quiz/questions/{id}/explain";
const std::string kReportRoute = "POST /api/v2/quiz/questions/{id}/report";
const std::string kSavedRoute = "GET /api/v2/quiz/bookmarks";
const std::string kSessionRoute = "POST /api/v2/quiz/custom-session";

// Bodies are compared as parsed JSON, so key order and spacing do not matter. Text that is not
// JSON throws and fails the test.
nlohmann::json bodyOf(const fake_backend::LoggedRequest& request) { return nlohmann::json::parse(request.body); }

class PracticeExtrasTest : public PracticeTest {
 protected:
  // Answers the current question with its first option and asks for the explanation.
  AiExplanationCard* answerAndExplain(QuizPlayerScreen* player) {
    // Options count from 1 here, so 1 is the first one. The card is fetched after settling, once
    // the page has taken in the answer.
    player->cubit().select(1);
    settle();
    AiExplanationCard* card = player->explanationCard();
    // ASSERT macros need a function that returns void. The helper therefore records the failure
    // and returns null, and callers check the result before using it.
    EXPECT_NE(card, nullptr);
    if (!card) return nullptr;
    EXPECT_NE(card->button(), nullptr);
    // The press starts the request and the helper returns without waiting, so the card is normally
    // still loading. Tests that need the outcome call explained() next.
    card->button()->fields().onPressed();
    return card;
  }
  bool explained(AiExplanationCard* card) {
    // This becomes true when loading ends, whether it worked or not, so callers still have to
    // check failed() or view().
    return waitFor([card] { return !card->loading(); });
  }
  bool hasKey(QWidget* root, const char* key) {
    return vexa::ui::testing::findByKey<QWidget>(root, QString::fromLatin1(key)) != nullptr;
  }
};

TEST_F(PracticeExtrasTest, HubRowsOpenTheBuilderAndTheSavedPage) {
  show<QuizTabScreen>([](QWidget* parent) { return new QuizTabScreen(parent); });
  const struct {
    const char* row;
    const char* page;
  } cases[] = {{"practice-builder-row", "QuizBuilderScreen"}, {"practice-saved-row", "SavedQuestionsScreen"}};
  for (const auto& c : cases) {
    auto* row = find<TalvoSettingsRow>(QString::fromLatin1(c.row));
    ASSERT_NE(row, nullptr) << c.row;
    // The tap handler is called directly, with no mouse event, so the test does not depend on
    // where the row is scrolled.
    row->fields().onTap();
    settle();
    QWidget* page = current<QWidget>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->objectName(), QString::fromLatin1(c.page));
    // The hub has to be on top again before the next row is looked up and tapped.
    navigator->maybePop();
    settle();
  }
}

// --- Explanations ------------------------------------------------------------------------------

TEST_F(PracticeExtrasTest, ExplanationCardShowsPlaceholdersThenTheViewByQuestion) {
  auto* player = playQuiz(1);
  AiExplanationCard* card = answerAndExplain(player);
  ASSERT_NE(card, nullptr);
  // Nothing has settled since the press, so this sees the state before the reply arrives.
  EXPECT_TRUE(card->loading());
  EXPECT_EQ(card->findChildren<QWidget*>(QStringLiteral("ai-placeholder")).size(), 3);
  runTask(card->explain());  // a second tap while loading sends nothing
  ASSERT_TRUE(explained(card));
  // The button press and the extra explain() call together made one request.
  EXPECT_EQ(requestsTo(kExplainRoute), 1);
  ASSERT_NE(card->view(), nullptr);
  EXPECT_TRUE(card->view()->structured());
  EXPECT_TRUE(hasKey(card, "ai-pill"));
  EXPECT_EQ(card->findChildren<QWidget*>(QStringLiteral("ai-option")).size(), 4);

  // A rebuild of the same question (a bookmark, toggled back) keeps the shown explanation.
  runTask(player->toggleBookmark());
  // Two toggles leave the bookmark as it was. Comparing pointers shows that the card itself
  // survived, not just an equal one with the same text.
  runTask(player->toggleBookmark());
  EXPECT_EQ(player->explanationCard(), card);

  // Question 102 is flagged for review.
  player->cubit().next();
  settle();
  AiExplanationCard* review = answerAndExplain(player);
  ASSERT_TRUE(review && explained(review));
  EXPECT_TRUE(hasKey(review, "ai-review-banner"));

  // Back to the first question: a new card that asks again.
  player->cubit().previous();
  settle();
  // No option is selected this time: the player still holds the first answer, so the card is there
  // at once. Its text is not kept, which is why the button has to be pressed again.
  AiExplanationCard* again = player->explanationCard();
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(again->explanation());
  again->button()->fields().onPressed();
  ASSERT_TRUE(explained(again));
  // One request for the first question, one for 102 and one for the first question again.
  EXPECT_EQ(requestsTo(kExplainRoute), 3);
}

TEST_F(PracticeExtrasTest, ExplanationFailuresShowTheRetryAndOnlyServerErrorsToast) {
  // Quiz 2 starts with 201, whose explanation is markdown.
  auto* player = playQuiz(2);
  AiExplanationCard* markdown = answerAndExplain(player);
  ASSERT_TRUE(markdown && explained(markdown));
  ASSERT_NE(markdown->view(), nullptr);
  EXPECT_FALSE(markdown->view()->structured());

  // A success without an explanation: the red retry, no toast.
  backend_->scriptFailure(kExplainRoute, scriptedReply(200, R"({"success":true,"message":"ok","data":{}})"));
  player->cubit().next();
  settle();
  // The count is taken before the press so that toasts from earlier steps do not matter.
  const size_t toastsBefore = shownToasts.size();
  AiExplanationCard* missing = answerAndExplain(player);
  ASSERT_TRUE(missing && explained(missing));
  EXPECT_TRUE(missing->failed());
  EXPECT_TRUE(hasKey(missing, "ai-failed"));
  EXPECT_NE(missing->button(), nullptr);
  // Messages are held back for the debounce time. Without moving the clock past it, an unwanted
  // toast would still be waiting and the check below would pass for the wrong reason.
  clock.advance(MessageCubit::kDebounce);
  settle();
  EXPECT_EQ(shownToasts.size(), toastsBefore);

  // A refused request: the red retry and the server's message; the button tries again.
  backend_->scriptFailure(kExplainRoute,
                          scriptedReply(422, R"({"success":false,"message":"Daily explanation limit reached."})"));
  // The failed card keeps its button, and pressing it sends a new request, which now meets the 422
  // reply scripted just above.
  missing->button()->fields().onPressed();
  ASSERT_TRUE(explained(missing));
  EXPECT_TRUE(missing->failed());
  clock.advance(MessageCubit::kDebounce);
  ASSERT_TRUE(waitFor([&] { return shownToasts.size() > toastsBefore; }));
  EXPECT_EQ(shownToasts.back(), QStringLiteral("Daily explanation limit reached."));
}

// --- Reports -----------------------------------------------------------------------------------

TEST_F(PracticeExtrasTest, ReportSendsTheReasonAndATrimmedNoteOnce) {
  auto* player = playQuiz(1);
  // Opening is started but not waited for, because the sheet must stay open while the test works
  // with it.
  auto openSheet = [&] {
    (void)vexa::ui::testing::observe(player->openReport());
    settle();
    return find<ReportSheet>(QStringLiteral("ReportSheet"));
  };
  ReportSheet* sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->chips().size(), 5);
  // Both submits start before either can finish. The second must end as well, but without a
  // request of its own.
  auto first = vexa::ui::testing::observe(sheet->submit());
  auto second = vexa::ui::testing::observe(sheet->submit());
  ASSERT_TRUE(waitFor([&] { return first->done && second->done; }));
  ASSERT_EQ(requestsTo(kReportRoute), 1);
  // The reason was never touched, so wrong_answer is the form's default. An unwritten note leaves
  // its key out of the body altogether.
  EXPECT_EQ(bodyOf(requestsFor(kReportRoute)[0]), nlohmann::json({{"reason", "wrong_answer"}}));
  // The old sheet must be gone before the next one opens, or the lookup by key could return the
  // old one.
  EXPECT_TRUE(waitFor([&] { return find<ReportSheet>(QStringLiteral("ReportSheet")) == nullptr; }));

  sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  sheet->selectReason(QStringLiteral("typo"));
  sheet->note()->setPlainText(QStringLiteral("   \n  "));
  runTask(sheet->submit());
  // The log keeps the order of sending, so index 1 is the second report. A note of blanks and line
  // breaks counts as no note.
  EXPECT_EQ(bodyOf(requestsFor(kReportRoute)[1]), nlohmann::json({{"reason", "typo"}}));

  // A refused report keeps the form, its reason and its note.
  sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  sheet->selectReason(QStringLiteral("unclear"));
  sheet->note()->setPlainText(QStringLiteral("  Two options are the same.  "));
  backend_->scriptFailure(kReportRoute, scriptedReply(500, ""));
  runTask(sheet->submit());
  // The same pointer means the form was kept, not closed and opened afresh.
  ASSERT_EQ(find<ReportSheet>(QStringLiteral("ReportSheet")), sheet);
  EXPECT_TRUE(sheet->failed());
  EXPECT_TRUE(hasKey(sheet, "report-failed") && sheet->findChild<QWidget*>(QStringLiteral("report-failed"))->isVisible());
  EXPECT_EQ(sheet->reason(), QStringLiteral("unclear"));
  // The field keeps the blanks as typed; trimming applies to the text that is sent, as the body
  // below shows.
  EXPECT_EQ(sheet->note()->text(), QStringLiteral("  Two options are the same.  "));
  EXPECT_EQ(bodyOf(requestsFor(kReportRoute)[2]),
            nlohmann::json({{"reason", "unclear"}, {"note", "Two options are the same."}}));
}

// --- Saved questions ---------------------------------------------------------------------------

TEST_F(PracticeExtrasTest, SavedPageListsRemovesAndRestoresOnFailure) {
  auto* saved = show<SavedQuestionsScreen>([](QWidget* parent) { return new SavedQuestionsScreen(parent); });
  // The demo student starts with one bookmark, question 102. The rows appear once the load has
  // finished, so the test waits for them.
  ASSERT_TRUE(waitFor([&] { return saved->rows().size() == 1; }));
  EXPECT_EQ(vexa::ui::testing::findByKey<TalvoText>(saved, QStringLiteral("saved-course"))->text(),
            QStringLiteral("Pharmacology Basics"));
  ASSERT_NE(saved->reviewButton(), nullptr);
  EXPECT_EQ(saved->reviewButton()->fields().label, QStringLiteral("Review all (1)"));

  // The refusal is held back so that the row's removal is seen before it comes back.
  fake_backend::ScriptedFailure refusal = scriptedReply(500, "");
  refusal.delay = std::chrono::milliseconds(1500);
  backend_->scriptFailure(kBookmarkRoute, refusal);
  // The removal is started and not awaited: the row has to vanish at once, while the refusal is
  // still 1500 ms away.
  auto removing = vexa::ui::testing::observe(AppBloc::savedQuestionsCubit().removeBookmark(102));
  settle();
  EXPECT_TRUE(saved->rows().isEmpty());
  EXPECT_EQ(saved->reviewButton(), nullptr);
  ASSERT_TRUE(waitFor([&] { return removing->done; }));
  settle();
  // The refused removal puts the row back, so the page agrees with the backend again.
  EXPECT_EQ(saved->rows().size(), 1);
  // A scripted reply stays in force until it is cleared, and later bookmark calls need the real
  // answer.
  backend_->clearFailures();

  // Without a course the label reads "Saved"; pulling shows the spinner instead of the list.
  fake_backend::ScriptedFailure courseless = scriptedReply(200, R"({"success":true,"data":[
      {"id":9,"question":"Q","options":["a","b"],"correct_answer":1}]})");
  courseless.delay = std::chrono::milliseconds(1500);
  backend_->scriptFailure(kSavedRoute, courseless);
  ASSERT_NE(saved->refresher(), nullptr);
  // The delayed reply leaves time to look at the loading state, in which neither rows nor the
  // review button may show.
  auto pulled = vexa::ui::testing::observe(saved->refresher()->trigger());
  settle();
  EXPECT_TRUE(hasKey(saved, "saved-loading"));
  EXPECT_TRUE(saved->rows().isEmpty());
  EXPECT_EQ(saved->reviewButton(), nullptr);
  ASSERT_TRUE(waitFor([&] { return pulled->done && saved->rows().size() == 1; }));
  EXPECT_EQ(vexa::ui::testing::findByKey<TalvoText>(saved, QStringLiteral("saved-course"))->text(),
            QStringLiteral("Saved"));

  // Removing the last one leaves the empty page without a bottom button.
  runTask(AppBloc::savedQuestionsCubit().removeBookmark(102));
  backend_->scriptFailure(kSavedRoute, scriptedReply(200, R"({"success":true,"data":[]})"));
  runTask(AppBloc::savedQuestionsCubit().onLoad());
  settle();
  EXPECT_TRUE(hasKey(saved, "saved-empty"));
  EXPECT_EQ(saved->reviewButton(), nullptr);
  backend_->clearFailures();
  // The toggle answers with the new state. True means that 102 is bookmarked again, which also
  // shows that the removal above had reached the backend.
  EXPECT_EQ(runTask(QuizRepository::toggleBookmark(102)), std::optional<bool>(true));  // as the demo had it
}

TEST_F(PracticeExtrasTest, ReviewAllReplacesTheSavedPageAndDoneReturnsBelowIt) {
  show<QWidget>([](QWidget* parent) { return new QWidget(parent); });
  // This pointer is kept to prove at the end that the very same page comes back.
  QWidget* below = current<QWidget>();
  (void)navigator->push(std::make_unique<vexa::ui::PageRoute>(
      [](QWidget* parent) { return new SavedQuestionsScreen(parent); }));
  settle();
  auto* saved = current<SavedQuestionsScreen>();
  ASSERT_TRUE(saved && waitFor([&] { return saved->reviewButton() != nullptr; }));
  saved->reviewButton()->fields().onPressed();
  settle();
  auto* player = current<QuizPlayerScreen>();
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->title(), QStringLiteral("Saved review"));
  // Two routes remain, the blank page and the player. A third would mean that the saved page was
  // still underneath.
  EXPECT_EQ(navigator->routes().size(), 2u);
  player->cubit().select(2);
  player->finish();
  settle();
  auto* results = current<QuizResultScreen>();
  ASSERT_NE(results, nullptr);
  auto* done = vexa::ui::testing::findByKey<TalvoButton>(results, QStringLiteral("result-done"));
  ASSERT_NE(done, nullptr);
  done->fields().onPressed();
  settle();
  EXPECT_EQ(current<QWidget>(), below);
  // Finishing a saved review must not post a quiz attempt.
  EXPECT_EQ(requestsTo(kAttemptsRoute), 0);
}

// --- Builder -----------------------------------------------------------------------------------

class BuilderTest : public PracticeExtrasTest {
 protected:
  QuizBuilderScreen* openBuilder() {
    // The builder is pushed over a blank page because a successful start replaces it, and the
    // route count can then show that.
    show<QWidget>([](QWidget* parent) { return new QWidget(parent); }, {1100, 900});
    (void)navigator->push(std::make_unique<vexa::ui::PageRoute>(
        [](QWidget* parent) { return new QuizBuilderScreen(parent); }));
    settle();
    auto* builder = current<QuizBuilderScreen>();
    // The course chips come from the loaded categories, so tapping one earlier would find nothing.
    EXPECT_TRUE(waitFor([builder] { return !builder->cubit().state().categories.isEmpty(); }));
    return builder;
  }
  TalvoChip* chip(QuizBuilderScreen* builder, const QString& key) {
    // Tests look chips up again by key each time instead of holding pointers, since a rebuild may
    // replace them. Null means that the chip is not shown.
    return vexa::ui::testing::findByKey<TalvoChip>(builder, key);
  }
  void tapChip(QuizBuilderScreen* builder, const QString& key) {
    TalvoChip* found = chip(builder, key);
    ASSERT_NE(found, nullptr) << key.toStdString();
    // The value passed is true even when the tap deselects, as with course 1 later on. The builder
    // goes by its own selection, not by this argument.
    found->fields().onSelected(true);
    settle();
  }
  nlohmann::json startAndBody(QuizBuilderScreen* builder) {
    // The count before the start lets the helper demand exactly one new request, however many a
    // test has already sent.
    const size_t before = requestsFor(kSessionRoute).size();
    runTask(builder->_start(builder->cubit().state()));
    const auto sent = requestsFor(kSessionRoute);
    EXPECT_EQ(sent.size(), before + 1);
    // With no request there is no last element to read, so a null JSON value is returned and the
    // caller's comparison fails cleanly.
    return sent.empty() ? nlohmann::json() : bodyOf(sent.back());
  }
};

TEST_F(BuilderTest, RequestBodiesFollowTheSourceAndTheSelection) {
  auto* builder = openBuilder();
  // Nothing selected: only source and count.
  backend_->scriptFailure(kSessionRoute, scriptedReply(200, R"({"success":true,"data":[]})"));
  // The scripted empty list keeps the builder open: a start that finds questions would replace it
  // with the player and end the sequence. Ten is the count before any chip is tapped.
  EXPECT_EQ(startAndBody(builder), nlohmann::json({{"source", "content"}, {"count", 10}}));

  tapChip(builder, QStringLiteral("builder-course-1"));
  // The quiz chips of a course appear only after its details have been fetched.
  ASSERT_TRUE(waitFor([&] { return chip(builder, QStringLiteral("builder-quiz-1")) != nullptr; }));
  tapChip(builder, QStringLiteral("builder-quiz-1"));
  tapChip(builder, QStringLiteral("builder-course-3"));
  ASSERT_TRUE(waitFor([&] { return !builder->fetching(3); }));
  tapChip(builder, QStringLiteral("builder-course-1"));  // deselected, its quiz stays picked
  tapChip(builder, QStringLiteral("builder-count-0"));
  // Course 3 and quiz 1 stay selected throughout. The saved and mistakes bodies must leave them
  // out, and the content case comes last to show that the selection outlived both source changes.
  // Quiz 1 is sent although its course is no longer selected, and a count of 0 is sent as 0.
  const struct {
    QuizBuilderSource source;
    nlohmann::json body;
  } cases[] = {
      {QuizBuilderSource::saved, {{"source", "saved"}, {"count", 0}}},
      {QuizBuilderSource::mistakes, {{"source", "mistakes"}, {"count", 0}}},
      {QuizBuilderSource::content, {{"source", "content"}, {"category_ids", {3}}, {"quiz_ids", {1}}, {"count", 0}}},
  };
  for (const auto& c : cases) {
    backend_->scriptFailure(kSessionRoute, scriptedReply(200, R"({"success":true,"data":[]})"));
    // The chip's key is built from the enum name, so renaming a source changes the key looked up
    // here.
    tapChip(builder, QStringLiteral("builder-source-") + enumName(c.source));
    EXPECT_EQ(startAndBody(builder), c.body) << enumName(c.source).toStdString();
  }
  // Reselecting a fetched course fetches nothing.
  const int fetched = requestsTo(kDetailRoute);
  tapChip(builder, QStringLiteral("builder-course-1"));
  EXPECT_EQ(requestsTo(kDetailRoute), fetched);
  EXPECT_NE(chip(builder, QStringLiteral("builder-quiz-1")), nullptr);
}

TEST_F(BuilderTest, FailedCourseFetchOffersRetryUntilItSucceeds) {
  auto* builder = openBuilder();
  backend_->scriptFailure(kDetailRoute, scriptedReply(500, ""));
  tapChip(builder, QStringLiteral("builder-course-1"));
  ASSERT_TRUE(waitFor([&] { return builder->fetchFailed(1); }));
  auto* retry = vexa::ui::testing::findByKey<TalvoButton>(builder, QStringLiteral("builder-quizzes-retry-1"));
  ASSERT_NE(retry, nullptr);
  // The failure stays scripted: a retry fails again and keeps the button.
  retry->fields().onPressed();
  ASSERT_TRUE(waitFor([&] { return !builder->fetching(1); }));
  EXPECT_TRUE(builder->fetchFailed(1));
  // The button is looked up afresh, since the rebuild after the second failure may have replaced
  // the earlier one.
  retry = vexa::ui::testing::findByKey<TalvoButton>(builder, QStringLiteral("builder-quizzes-retry-1"));
  ASSERT_NE(retry, nullptr);
  backend_->clearFailures();
  retry->fields().onPressed();
  ASSERT_TRUE(waitFor([&] { return chip(builder, QStringLiteral("builder-quiz-1")) != nullptr; }));
  EXPECT_FALSE(builder->fetchFailed(1));
  EXPECT_EQ(vexa::ui::testing::findByKey<TalvoButton>(builder, QStringLiteral("builder-quizzes-retry-1")), nullptr);
}

TEST_F(BuilderTest, StartsOnceShowsTheEmptyCopyOrReplacesItselfByThePlayer) {
  auto* builder = openBuilder();
  tapChip(builder, QStringLiteral("builder-source-mistakes"));
  auto one = vexa::ui::testing::observe(builder->_start(builder->cubit().state()));
  // This second start overlaps the first. It has to finish too, but the log below must hold a
  // single request.
  auto two = vexa::ui::testing::observe(builder->_start(builder->cubit().state()));
  EXPECT_TRUE(builder->startButton()->fields().busy);
  ASSERT_TRUE(waitFor([&] { return one->done && two->done; }));
  EXPECT_EQ(requestsTo(kSessionRoute), 1);
  // No reply is scripted here: the demo student has no mistakes, so the backend itself returns an
  // empty list.
  EXPECT_EQ(builder->emptyTitle(), QStringLiteral("Nothing to review"));
  EXPECT_EQ(builder->emptyMessage(), QStringLiteral("Answer some quizzes first — your mistakes will collect here."));
  EXPECT_TRUE(hasKey(builder, "builder-empty"));
  // Toasts wait for the debounce time on the test clock, which moves only when it is advanced.
  clock.advance(MessageCubit::kDebounce);
  ASSERT_TRUE(waitFor([&] { return !shownToasts.empty(); }));
  EXPECT_EQ(shownToasts.back(), QStringLiteral("No questions match your selection."));

  // The copy stays across a source change until the next start.
  tapChip(builder, QStringLiteral("builder-source-content"));
  EXPECT_EQ(builder->emptyTitle(), QStringLiteral("Nothing to review"));
  // Course 3 has questions in the demo data, so this start opens the player.
  tapChip(builder, QStringLiteral("builder-course-3"));
  runTask(builder->_start(builder->cubit().state()));
  auto* player = current<QuizPlayerScreen>();
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->title(), QStringLiteral("Custom quiz"));
  // The blank page and the player are left; the builder gave up its place and is not below.
  EXPECT_EQ(navigator->routes().size(), 2u);
}

TEST_F(BuilderTest, CardsStandSideBySideFrom760) {
  show<QWidget>([](QWidget* parent) { return new QWidget(parent); });
  auto* source = new QWidget;
  auto* count = new QWidget;
  QuizBuilderSections sections(source, count);
  sections.show();
  // 760 and 759 pin the border itself. The widths run up and down on one widget, so the layout has
  // to switch in both directions.
  for (const auto& [width, side] : {std::pair{760, true}, {759, false}, {1000, true}, {400, false}}) {
    sections.resize(width, 400);
    QCoreApplication::processEvents();
    // Activating the layout applies pending geometry now, so the positions read below belong to
    // the new width.
    sections.layout()->activate();
    EXPECT_EQ(sections.sideBySide(), side) << width;
    if (side) {
      EXPECT_EQ(source->y(), count->y()) << width;
      // The gap between the cards is 24. At 760 this leaves 736, split 3 to 2 into about 442 and
      // 294.
      EXPECT_EQ(source->width() + count->width() + 24, width) << width;
      // Widths are whole pixels, so the ratio is only near 1.5: 442 / 294 is about 1.503.
      EXPECT_NEAR(double(source->width()) / count->width(), 1.5, 0.02) << width;
    } else {
      EXPECT_EQ(count->y(), source->y() + source->height() + 20) << width;
    }
  }
}

}  // namespace
}  // namespace talvo::testing
