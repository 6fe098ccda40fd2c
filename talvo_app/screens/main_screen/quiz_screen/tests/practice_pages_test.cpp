// The practice pages against the fake backend with the demo student: the hub's loading rule,
// the course page and its unlock sheet, the quiz player's moves, keys, bookmarks and leaving,
// the results and the attempt queue, the flashcard passes, and unreadable replies.
#include "screens/main_screen/quiz_screen/tests/practice_host.h"

#include "design_system/app_dialog_routes.h"
#include "design_system/app_dialogs.h"
#include "design_system/talvo_button.h"
#include "design_system/talvo_button_styles.h"
#include "design_system/talvo_icon_button.h"
#include "design_system/talvo_settings.h"
#include "design_system/talvo_text.h"
#include "design_system/talvo_text_field.h"
#include "repository/pending_quiz_attempts.h"
#include "screens/main_screen/quiz_screen/quiz_widgets.h"
#include "utils/error_reporting.h"
#include "testing/backend_fixture.h"
#include "vexa/ui/scroll_view.h"
#include "vexa/ui/text_field.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

namespace talvo::testing {
namespace {

using vexa::ui::testing::tap;

// Keeps the event loop running for at least the given time, so timers and replies are still
// handled. It is for checks that something does not happen, where there is no condition for
// waitFor to wait on. Each pass handles events for about 5 ms at the most before the clock is read
// again.
void wait(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A missing widget or one of another type gives an empty string, because qobject_cast returns null
// for both. A lookup that finds nothing then fails the text comparison instead of crashing the
// test.
QString textOf(QWidget* widget) {
  auto* label = qobject_cast<TalvoText*>(widget);
  return label ? label->text() : QString();
}

// The list follows the order of the cards, so entry 0 is option 1 of the question on screen.
QList<QuizOptionVisual> visuals(QuizPlayerScreen* player) {
  QList<QuizOptionVisual> list;
  for (QuizOptionCard* card : player->optionCards()) list.append(card->fields().visual);
  return list;
}

// Looks through the whole stack, not just the top route, and the dynamic_cast also counts classes
// derived from R.
template <typename R>
int routesOfType(vexa::ui::Navigator* navigator) {
  int count = 0;
  for (vexa::ui::Route* route : navigator->routes())
    if (dynamic_cast<R*>(route)) ++count;
  return count;
}

// --- Hub and course page -----------------------------------------------------------------------

TEST_F(PracticeTest, HubLoadsOnceSharesTheListAndRefetchesWhenPulled) {
  auto* hub = show<QuizTabScreen>([](QWidget* parent) { return new QuizTabScreen(parent); });
  ASSERT_TRUE(waitFor([&] { return hub->cards().size() == 3; }));
  // The baseline for the counts below: the second hub must leave it at 1, and the pull must raise
  // it to exactly 2.
  EXPECT_EQ(requestsTo(kCategoriesRoute), 1);
  EXPECT_EQ(hub->cards()[0]->statusText(), QStringLiteral("Available"));
  EXPECT_EQ(hub->cards()[1]->statusText(), QStringLiteral("150 EGP"));  // locked, priced

  // A hub made again (another visit) shows the loaded list without asking.
  (void)navigator->push(std::make_unique<vexa::ui::PageRoute>([](QWidget* parent) { return new QuizTabScreen(parent); }));
  settle();
  auto* again = current<QuizTabScreen>();
  // The first hub stays in the stack under the new route, so this makes sure that the checks below
  // look at the second one.
  ASSERT_NE(again, hub);
  EXPECT_EQ(again->cards().size(), 3);
  EXPECT_EQ(requestsTo(kCategoriesRoute), 1);

  // The cards are already there before the pull, so their number alone shows little. The request
  // count going from 1 to 2 is what proves that the list was fetched again.
  runTask(again->refresher()->trigger());
  EXPECT_TRUE(waitFor([&] { return again->cards().size() == 3; }));
  EXPECT_EQ(requestsTo(kCategoriesRoute), 2);
  EXPECT_EQ(hub->cards().size(), 3);
}

TEST_F(PracticeTest, CoursePageTabsNeverReloadAndEmptyTabsSaySo) {
  // The test relies on course 3 having exactly one quiz and no decks, so tab 0 has a row to show
  // and tab 1 has only its empty message.
  auto* page = show<QuizCategoryScreen>([](QWidget* parent) { return new QuizCategoryScreen(3, parent); });
  ASSERT_TRUE(waitFor([&] { return std::holds_alternative<QuizCategorySuccess>(page->cubit().state()); }));
  EXPECT_EQ(page->findChildren<TalvoSettingsRow*>(QStringLiteral("practice-quiz-row")).size(), 1);
  tap(find<QWidget>(QStringLiteral("practice-tab-1")));
  settle();
  EXPECT_EQ(page->tab(), 1);
  ASSERT_NE(find<QWidget>(QStringLiteral("practice-empty")), nullptr);
  tap(find<QWidget>(QStringLiteral("practice-tab-0")));
  settle();
  EXPECT_EQ(page->tab(), 0);
  // Counted after switching there and back, so a reload on either switch would show up as a second
  // request.
  EXPECT_EQ(requestsTo(kDetailRoute), 1);
}

TEST_F(PracticeTest, LockedCourseTapsOpenTheUnlockSheetAndADismissChangesNothing) {
  // The same steps run at two window sizes: at 700 wide the unlock form must open as a sheet, at
  // 1100 wide as a dialog.
  struct Case {
    QSize size;
    bool dialog;
  };
  for (const Case& c : {Case{{700, 900}, false}, Case{{1100, 800}, true}}) {
    // Both sizes share one backend, so without this the second round would also count the first
    // round's course request.
    backend_->clearRequestLog();
    auto* page = show<QuizCategoryScreen>([](QWidget* parent) { return new QuizCategoryScreen(2, parent); }, c.size);
    ASSERT_TRUE(waitFor([&] { return std::holds_alternative<QuizCategorySuccess>(page->cubit().state()); }));
    const auto rows = page->findChildren<TalvoSettingsRow*>(QStringLiteral("practice-quiz-row"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_NE(rows[0]->fields().trailing, nullptr);  // the lock
    rows[0]->fields().onTap();
    ASSERT_TRUE(waitFor([&] { return find<QuizUnlockSheet>(QStringLiteral("QuizUnlockSheet")) != nullptr; }));
    // Both route types are counted, so the test also fails if the form opens in the wrong one or
    // in both.
    EXPECT_EQ(routesOfType<AppDialogRoute>(navigator), c.dialog ? 1 : 0);
    EXPECT_EQ(routesOfType<AppSheetRoute>(navigator), c.dialog ? 0 : 1);
    EXPECT_EQ(textOf(find<QWidget>(QStringLiteral("unlock-price"))), QStringLiteral("150 EGP"));
    navigator->maybePop();
    // One route left means that the form is gone and the course page is alone again. The checks
    // below then show that closing without a code neither reloaded the course nor asked for the
    // hub's list.
    ASSERT_TRUE(waitFor([&] { return routeCount() == 1; }));
    EXPECT_EQ(page->loads(), 1);
    EXPECT_EQ(requestsTo(kDetailRoute), 1);
    EXPECT_EQ(requestsTo(kCategoriesRoute), 0);
    EXPECT_EQ(current<QuizCategoryScreen>(), page);
  }
}

// Takes one sheet through three tries in a row: a blank code, a refused one and a valid one. The
// request count is not reset in between, so each step's number includes the steps before it.
TEST_F(PracticeTest, UnlockSheetChecksTheCodeAndASuccessReloadsCourseAndHub) {
  auto* page = show<QuizCategoryScreen>([](QWidget* parent) { return new QuizCategoryScreen(2, parent); });
  ASSERT_TRUE(waitFor([&] { return std::holds_alternative<QuizCategorySuccess>(page->cubit().state()); }));
  // Leaves the default tab on purpose, so that the check after the reload can tell a kept tab from
  // one that was reset to 0.
  page->selectTab(1);
  const auto decks = page->findChildren<TalvoSettingsRow*>(QStringLiteral("practice-deck-row"));
  ASSERT_EQ(decks.size(), 1);
  decks[0]->fields().onTap();
  ASSERT_TRUE(waitFor([&] { return find<QuizUnlockSheet>(QStringLiteral("QuizUnlockSheet")) != nullptr; }));
  auto* sheet = find<QuizUnlockSheet>(QStringLiteral("QuizUnlockSheet"));

  // Spaces alone count as no code: the sheet shows its own message and no request is sent.
  sheet->field()->controller()->setText(QStringLiteral("   "));
  runTask(sheet->redeem());
  EXPECT_EQ(sheet->errorText(), quiz::text(QStringLiteral("please_enter_code")));
  EXPECT_EQ(requestsTo(kRedeemRoute), 0);

  // A refused code must leave the sheet open, no longer busy and with the text still in the field,
  // so the student can correct it. The count of 1 is this try alone, as the blank one sent
  // nothing.
  sheet->field()->controller()->setText(QStringLiteral("NOT-A-CODE"));
  runTask(sheet->redeem());
  EXPECT_EQ(sheet->errorText(), quiz::text(QStringLiteral("course_code_failed")));
  EXPECT_EQ(sheet->field()->controller()->text(), QStringLiteral("NOT-A-CODE"));
  EXPECT_FALSE(sheet->busy());
  EXPECT_EQ(requestsTo(kRedeemRoute), 1);
  ASSERT_EQ(find<QuizUnlockSheet>(QStringLiteral("QuizUnlockSheet")), sheet);

  sheet->field()->controller()->setText(QString::fromLatin1(fake_backend::demo::kQuizCode));
  tap(sheet->button());
  ASSERT_TRUE(waitFor([&] { return routeCount() == 1; }));
  // The sheet can be gone before the replies are in, so the end state is awaited as a whole: a
  // second load of the course, the course now unlocked, and one request for the hub's list.
  ASSERT_TRUE(waitFor([&] {
    const auto* success = std::get_if<QuizCategorySuccess>(&page->cubit().state());
    return page->loads() == 2 && success && success->detail.category.isUnlocked && requestsTo(kCategoriesRoute) == 1;
  }));
  EXPECT_EQ(page->tab(), 1);  // kept over the reload
  // The row is looked up again because the earlier list was taken before the reload. With the
  // course unlocked, the row has no trailing lock.
  EXPECT_EQ(page->findChildren<TalvoSettingsRow*>(QStringLiteral("practice-deck-row"))[0]->fields().trailing, nullptr);
}

// --- Quiz player -------------------------------------------------------------------------------

TEST_F(PracticeTest, FirstAnswerIsFinalAndTheGridShowsResults) {
  auto* player = playQuiz(1);  // correct options: 1, 2, 3
  using V = QuizOptionVisual;
  EXPECT_FALSE(player->previousButton()->isEnabledForTaps());
  EXPECT_EQ(visuals(player), (QList<V>{V::idle, V::idle, V::idle, V::idle}));
  // Cards count from 0 and options from 1, so this picks option 2 while option 1 is right. Both
  // get marked, and the two other options are dimmed.
  player->optionCards()[1]->tap();  // wrong
  settle();
  EXPECT_EQ(visuals(player), (QList<V>{V::correct, V::wrong, V::dimmed, V::dimmed}));
  // Tries to change the answer in two ways, by tapping the right card and by calling the cubit
  // directly. The stored answer must stay 2, so the rule has to hold in the cubit and not just in
  // the cards.
  player->optionCards()[0]->tap();
  player->cubit().select(1);
  EXPECT_EQ(*ready(player).answers.at(0), 2);

  // Started without waiting for it to finish, because the test has to act while the sheet is open.
  detach(player->openGrid(), QStringLiteral("grid"));
  ASSERT_TRUE(waitFor([&] { return find<QuestionGridSheet>(QStringLiteral("QuestionGridSheet")) != nullptr; }));
  auto* grid = find<QuestionGridSheet>(QStringLiteral("QuestionGridSheet"));
  EXPECT_EQ(grid->chip(0)->property("gridState").toInt(), int(QGridState::wrong));
  EXPECT_TRUE(grid->chip(0)->property("current").toBool());
  EXPECT_EQ(grid->chip(1)->property("gridState").toInt(), int(QGridState::unanswered));
  // Chips count from 0, so this jumps over question 2 to question 3 and closes the sheet. The two
  // routes left are the player and the page under it.
  tap(grid->chip(2));
  ASSERT_TRUE(waitFor([&] { return routeCount() == 2; }));
  EXPECT_EQ(ready(player).index, 2);
  // The third question's right option is 3, which is card 2. A right answer marks only that card
  // and dims the others.
  player->optionCards()[2]->tap();  // right
  settle();
  EXPECT_EQ(visuals(player), (QList<V>{V::dimmed, V::dimmed, V::correct, V::dimmed}));
  EXPECT_TRUE(player->previousButton()->isEnabledForTaps());
}

TEST_F(PracticeTest, ArrowKeysFollowTheDirectionStopAtTheEndsAndYieldToTextFields) {
  auto* player = playQuiz(1);
  // Qt gives keyboard focus only inside the active window, and the text field check at the end
  // depends on that focus.
  window->activateWindow();
  vexa::ui::testing::pressKey(player, Qt::Key_Left);
  EXPECT_EQ(ready(player).index, 0);
  vexa::ui::testing::pressKey(player, Qt::Key_Right);
  EXPECT_EQ(ready(player).index, 1);
  // From index 1 the first press reaches the last question at index 2, and the second has nowhere
  // left to go.
  vexa::ui::testing::pressKey(player, Qt::Key_Right);
  vexa::ui::testing::pressKey(player, Qt::Key_Right);
  settle();
  EXPECT_EQ(ready(player).index, 2);  // the key never finishes the run
  EXPECT_EQ(current<QuizPlayerScreen>(), player);

  // Arabic turns the layout right to left, which swaps the arrows: Left now moves on and Right
  // moves back.
  environment->setLocale(QStringLiteral("ar"));
  settle();
  ASSERT_EQ(player->layoutDirection(), Qt::RightToLeft);
  player->cubit().goTo(0);
  vexa::ui::testing::pressKey(player, Qt::Key_Left);
  EXPECT_EQ(ready(player).index, 1);
  vexa::ui::testing::pressKey(player, Qt::Key_Right);
  EXPECT_EQ(ready(player).index, 0);

  // The layout is still right to left here, so Left would move the player to index 1 if it took
  // the key. Staying at 0 shows that the focused field kept it.
  auto* edit = new QLineEdit(player);
  edit->show();
  edit->setFocus();
  settle();
  ASSERT_EQ(QApplication::focusWidget(), edit);
  vexa::ui::testing::pressKey(edit, Qt::Key_Left);
  EXPECT_EQ(ready(player).index, 0);
}

TEST_F(PracticeTest, BookmarkSendsOneRequestAtATimeAndAFailureRestoresTheIcon) {
  auto* player = playQuiz(1);
  // Copied rather than referenced, so the later checks ask about the same question whatever
  // happens to the player's state.
  const QuizQuestionModel first = ready(player).questions[0];
  const bool before = player->isBookmarked(first);
  // Both calls start before any reply is awaited. The second must do nothing while the first is
  // pending; had it counted, the bookmark would be back at its old value and a second request
  // would be in the log.
  auto one = vexa::ui::testing::observe(player->toggleBookmark());
  auto two = vexa::ui::testing::observe(player->toggleBookmark());
  // Checked before waiting, because the icon must change at once and not when the reply arrives.
  EXPECT_EQ(player->isBookmarked(first), !before);
  EXPECT_EQ(player->bookmarkButton()->property("bookmarked").toBool(), !before);
  ASSERT_TRUE(waitFor([&] { return one->done && two->done; }));
  EXPECT_EQ(requestsTo(kBookmarkRoute), 1);
  EXPECT_EQ(player->isBookmarked(first), !before);

  // The bookmark now stands at the opposite of its starting value. The toggle first shows the
  // starting value again, and the failed reply then puts back the value from just before this
  // toggle.
  backend_->scriptFailure(kBookmarkRoute, scriptedReply(500, ""));
  auto failed = vexa::ui::testing::observe(player->toggleBookmark());
  EXPECT_EQ(player->isBookmarked(first), before);
  ASSERT_TRUE(waitFor([&] { return failed->done; }));
  EXPECT_EQ(player->isBookmarked(first), !before);
  EXPECT_EQ(player->bookmarkButton()->property("bookmarked").toBool(), !before);
  EXPECT_EQ(player->bookmarkButton()->property("iconColor").value<QColor>(),
            !before ? QColor::fromRgba(0xFFE75936) : quiz::mutedColor(player));
}

TEST_F(PracticeTest, BackRequestsAskOnceAndKeepGoingKeepsTheRun) {
  auto* player = playQuiz(1);
  player->optionCards()[0]->tap();
  settle();
  // A true result means that the back request was handled; here it opens the question about
  // leaving instead of closing the player.
  EXPECT_TRUE(navigator->handleBackRequest());
  ASSERT_TRUE(waitFor([&] { return player->confirmingExit(); }));
  // A second request to leave while the dialog is open must not put another dialog on top of it.
  detach(player->confirmExit(), QStringLiteral("again"));
  settle();
  EXPECT_EQ(routesOfType<AppDialogRoute>(navigator), 1);

  auto actions = window->findChildren<AppDialogActions*>();
  ASSERT_EQ(actions.size(), 1);
  // The cancel button is the choice to keep going, after which the same player is on top with its
  // answer still stored.
  tap(actions[0]->cancelButton());
  ASSERT_TRUE(waitFor([&] { return !player->confirmingExit(); }));
  EXPECT_EQ(current<QuizPlayerScreen>(), player);
  EXPECT_EQ(*ready(player).answers.at(0), 1);

  detach(player->confirmExit(), QStringLiteral("leave"));
  ASSERT_TRUE(waitFor([&] { return window->findChildren<AppDialogActions*>().size() == 1; }));
  tap(window->findChildren<AppDialogActions*>()[0]->confirmButton());
  ASSERT_TRUE(waitFor([&] { return current<QuizPlayerScreen>() == nullptr; }));
  EXPECT_EQ(routeCount(), 1);
  // One question had been answered, yet leaving early sends no attempt.
  EXPECT_EQ(requestsTo(kAttemptsRoute), 0);
}

TEST_F(PracticeTest, FinishingWithSkippedQuestionsShowsResultsAndReloadsTheCourse) {
  auto* page = show<QuizCategoryScreen>([](QWidget* parent) { return new QuizCategoryScreen(1, parent); });
  ASSERT_TRUE(waitFor([&] { return std::holds_alternative<QuizCategorySuccess>(page->cubit().state()); }));
  // The run is started through the course page's own method, so the page can reload itself once
  // the run is finished.
  detach(page->_openQuiz(demoQuiz(1, "Drug receptors")), QStringLiteral("play"));
  settle();
  auto* player = current<QuizPlayerScreen>();
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(waitFor([&] { return std::holds_alternative<QuizPlayerReady>(player->cubit().state()); }));
  player->optionCards()[0]->tap();
  settle();
  // Two presses pass questions 2 and 3's start without an answer: the main button goes from index
  // 0 to 1 to 2, and skipping is allowed.
  tap(player->primaryButton());
  settle();
  tap(player->primaryButton());
  settle();
  ASSERT_TRUE(ready(player).isLast());
  EXPECT_EQ(player->primaryButton()->fields().label, quiz::text(QStringLiteral("Finish")));
  tap(player->primaryButton());
  settle();
  auto* results = current<QuizResultScreen>();
  ASSERT_NE(results, nullptr);
  // Of three questions one was answered correctly and two were left open, so the score is 1 and
  // the skipped count is 2.
  EXPECT_EQ(results->tally().score, 1);
  EXPECT_EQ(results->tally().skipped(), 2);
  // The first load came from opening the page, the second from finishing. It happens while the
  // results are still on top, so the course is fresh before the student goes back.
  ASSERT_TRUE(waitFor([&] { return page->loads() == 2 && requestsTo(kAttemptsRoute) == 1; }));
  EXPECT_EQ(current<QuizResultScreen>(), results);
  // Skipped questions are left out of the body instead of being sent as empty. The selected value
  // is the option's number counted from 1.
  EXPECT_EQ(Json::parse(requestsFor(kAttemptsRoute)[0].body),
            Json::parse(R"({"answers":[{"question_id":101,"selected":1}]})"));
}

TEST_F(PracticeTest, GivenListRunOpensImagesFullScreenAndFinishesWithoutSending) {
  show<QWidget>([](QWidget* parent) { return new QWidget(parent); });
  QuizQuestionModel pictured;
  pictured.id = 501;
  pictured.question = QStringLiteral("Which bone is shown?");
  // The address is on the test's own backend, so the run does not depend on an outside host.
  pictured.image = QString::fromStdString(backend_->origin()) + QStringLiteral("/no-such-picture.png");
  pictured.options = {QStringLiteral("Radius"), QStringLiteral("Ulna")};
  const QList<QuizQuestionModel> list{pictured};
  (void)navigator->push(std::make_unique<vexa::ui::PageRoute>([list](QWidget* parent) {
    return new QuizPlayerScreen(QuizPlayerScreen::forList(list, QStringLiteral("Saved review")), parent);
  }));
  settle();
  auto* player = current<QuizPlayerScreen>();
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->title(), QStringLiteral("Saved review"));
  tap(find<QWidget>(QStringLiteral("question-image")));
  settle();
  ASSERT_NE(current<QuizFullScreenImage>(), nullptr);
  tap(find<QWidget>(QStringLiteral("full-image-close")));
  settle();
  ASSERT_EQ(current<QuizPlayerScreen>(), player);

  // Finishes with the only question unanswered. A run over a given list still gets its results
  // page, but with a note instead of a submission.
  player->finish();
  settle();
  auto* results = current<QuizResultScreen>();
  ASSERT_NE(results, nullptr);
  EXPECT_FALSE(results->submitted());
  EXPECT_NE(find<QWidget>(QStringLiteral("result-local-note")), nullptr);
  // A request that is not sent cannot be awaited, so the loop runs for a while to give an unwanted
  // one time to reach the log.
  wait(300);
  EXPECT_EQ(requestsTo(kAttemptsRoute), 0);
}

// --- Results -----------------------------------------------------------------------------------

QList<QuizQuestionModel> threeQuestions() {
  QList<QuizQuestionModel> list;
  for (int i = 0; i < 3; ++i) {
    QuizQuestionModel q;
    // Gives ids 101, 102 and 103 with right options 1, 2 and 3, which the expected payloads and
    // review lines in the tests below rely on.
    q.id = 101 + i;
    q.question = QStringLiteral("Question ") + QString::number(i + 1);
    q.options = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    q.correctAnswer = i + 1;
    list.append(q);
  }
  return list;
}

TEST_F(PracticeTest, ResultsReviewWhatWasNotRightAndSendOnlyPublishedRuns) {
  struct Case {
    const char* name;
    bool published;
    QuizAnswers answers;
    bool perfect;
    QStringList yours;  // the review's "Your answer" texts
    // Null means that the run must not be sent at all, which is different from a published run
    // without answers: that one still sends an empty list.
    const char* payload;
  };
  // In the last case question 1 has answer 9 of three options, question 2 is right and question 3
  // is open. The review therefore has two lines, both showing a dash, while the payload still
  // carries the 9 as it was stored.
  const Case cases[] = {
      {"all right, given list", false, {{0, 1}, {1, 2}, {2, 3}}, true, {}, nullptr},
      {"no answers, published", true, {}, false, {QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-")},
       R"({"answers":[]})"},
      {"outside the options", true, {{0, 9}, {1, 2}}, false, {QStringLiteral("-"), QStringLiteral("-")},
       R"({"answers":[{"question_id":101,"selected":9},{"question_id":102,"selected":2}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backend_->clearRequestLog();
    QuizResultScreen::Args args;
    // Only a published run has a quiz to take again, so a given list has no retake button and Done
    // becomes the primary button.
    if (c.published) args.quiz = demoQuiz(1, "Drug receptors");
    args.questions = threeQuestions();
    args.answers = c.answers;
    args.heading = QStringLiteral("Drug receptors");
    args.submit = c.published;
    auto* results = show<QuizResultScreen>([args](QWidget* parent) { return new QuizResultScreen(args, parent); });
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(find<QWidget>(QStringLiteral("result-perfect")) != nullptr, c.perfect);
    EXPECT_EQ(find<QWidget>(QStringLiteral("result-review-heading")) != nullptr, !c.perfect);
    QStringList yours;
    // Keeps what follows the first colon and space, so "Your answer: -" becomes "-". A perfect run
    // has no such lines, which leaves the list empty as expected.
    for (QWidget* line : window->findChildren<QWidget*>(QStringLiteral("review-yours")))
      yours.append(textOf(line).section(QStringLiteral(": "), 1));
    EXPECT_EQ(yours, c.yours);
    EXPECT_EQ(find<QWidget>(QStringLiteral("result-local-note")) != nullptr, !c.published);
    EXPECT_EQ(results->retakeButton() != nullptr, c.published);
    EXPECT_EQ(results->doneButton()->fields().variant,
              c.published ? TalvoButtonVariant::ghost : TalvoButtonVariant::primary);
    if (c.payload) {
      ASSERT_TRUE(waitFor([&] { return requestsTo(kAttemptsRoute) == 1; }));
      EXPECT_EQ(Json::parse(requestsFor(kAttemptsRoute)[0].body), Json::parse(c.payload));
    } else {
      wait(300);  // nothing may leave meanwhile
      EXPECT_EQ(requestsTo(kAttemptsRoute), 0);
    }
  }
}

TEST_F(PracticeTest, RefusedAttemptIsQueuedAndTheNextHubLoadResendsIt) {
  backend_->scriptFailure(kAttemptsRoute, scriptedReply(500, ""));
  QuizResultScreen::Args args;
  args.quiz = demoQuiz(1, "Drug receptors");
  args.questions = threeQuestions();
  args.answers = {{0, 1}};
  args.submit = true;
  show<QWidget>([](QWidget* parent) { return new QWidget(parent); });
  (void)navigator->push(std::make_unique<vexa::ui::PageRoute>(
      [args](QWidget* parent) { return new QuizResultScreen(args, parent); }));
  settle();
  // A QPointer turns null when its object is destroyed, which lets the test prove that the page is
  // really gone and not just hidden.
  QPointer<QuizResultScreen> results = current<QuizResultScreen>();
  ASSERT_NE(results, nullptr);
  // The page closes at once; the submission goes on without it.
  navigator->pop();
  settle();
  EXPECT_TRUE(results.isNull());
  // The entry appears after the page was destroyed, so the refused submission is stored without
  // needing the page.
  ASSERT_TRUE(waitFor([&] { return AppBloc::pendingQuizAttempts().entries().size() == 1; }));
  const Json queued = Json::parse(AppBloc::pendingQuizAttempts().entries()[0].toStdString());
  // The stored entry is JSON text that holds the quiz id and an owner next to the answers, so it
  // can be sent later without the results page.
  EXPECT_EQ(queued, Json::parse(R"({"quiz_id":1,"answers":[{"question_id":101,"selected":1}],"owner":1})"));

  backend_->clearFailures();
  // Loading the categories is enough to trigger the resend; no hub page is built here. The queue
  // is checked right after the task, so the resend has to be finished by the time the load is.
  runTask(AppBloc::quizCategoriesCubit().onLoad());
  EXPECT_TRUE(AppBloc::pendingQuizAttempts().entries().isEmpty());
  // The refused first try plus the one from the queue.
  EXPECT_EQ(requestsTo(kAttemptsRoute), 2);
}

TEST_F(PracticeTest, ReplyWithAnUnreadableElementShowsTheErrorPanel) {
  // Status and success flag are fine and the first question is complete; only the second element
  // is broken. The player must refuse the whole reply and not go on with the one question it could
  // read.
  backend_->scriptFailure(kQuestionsRoute, scriptedReply(200, R"({"success":true,"data":[
      {"id":1,"question":"fine","options":["a","b"],"correct_answer":1},{"id":"two"}]})"));
  backend_->scriptFailure(kCardsRoute, scriptedReply(200, R"({"success":true,"data":[{"id":1},{"front":"x"}]})"));
  show<QWidget>([](QWidget* parent) { return new QWidget(parent); });
  const QuizSummaryModel quiz = demoQuiz(1, "Drug receptors");
  (void)navigator->push(std::make_unique<vexa::ui::PageRoute>(
      [quiz](QWidget* parent) { return new QuizPlayerScreen(QuizPlayerScreen::forQuiz(quiz), parent); }));
  settle();
  auto* shown = current<QuizPlayerScreen>();
  ASSERT_TRUE(waitFor([&] { return std::holds_alternative<QuizPlayerError>(shown->cubit().state()); }));
  EXPECT_NE(find<QWidget>(QStringLiteral("quiz-error")), nullptr);

  // The deck is pushed on top of the failed player and must treat its own reply with incomplete
  // cards in the same way.
  auto* cards = pushDeck();
  ASSERT_TRUE(waitFor([&] { return std::holds_alternative<FlashcardPlayerError>(cards->cubit().state()); }));
  EXPECT_NE(find<QWidget>(QStringLiteral("flashcards-error")), nullptr);
}

// --- Flashcards --------------------------------------------------------------------------------

class FlashcardTest : public PracticeTest {
 protected:
  // Opens the demo deck over a blank page and waits until its first pass has begun. The check is
  // an EXPECT because a fatal ASSERT cannot be used in a function that returns a value.
  FlashcardPlayerScreen* study(QSize size = {700, 900}) {
    show<QWidget>([](QWidget* parent) { return new QWidget(parent); }, size);
    auto* screen = pushDeck();
    EXPECT_TRUE(waitFor([screen] { return std::holds_alternative<FlashcardPlayerInProgress>(screen->cubit().state()); }));
    return screen;
  }
  // Null unless a pass is running. The pointer leads into the cubit's current state, so the tests
  // ask for it again after each move instead of keeping it.
  static const FlashcardPlayerInProgress* progress(FlashcardPlayerScreen* s) {
    return std::get_if<FlashcardPlayerInProgress>(&s->cubit().state());
  }
  // Null until the last card of the pass has been marked, so a non-null result also shows that the
  // pass has ended.
  static const FlashcardPlayerSummary* summary(FlashcardPlayerScreen* s) {
    return std::get_if<FlashcardPlayerSummary>(&s->cubit().state());
  }
};

TEST_F(FlashcardTest, PassesCountTheirOwnCardsAndRestartsStudyTheWholeDeck) {
  auto* screen = study();
  EXPECT_EQ(screen->positionText(), QStringLiteral("1 / 4"));
  EXPECT_DOUBLE_EQ(screen->progressBar()->shownValue(), 0.25);  // animations are off
  tap(screen->flipCard());
  settle();
  EXPECT_TRUE(progress(screen)->flipped);
  EXPECT_TRUE(screen->flipCard()->showsBack());  // at once without animations

  // Two cards marked as known lead from index 0 to 2. The first was turned over, so the check for
  // the front side shows that a new card does not inherit the flip.
  tap(find<QWidget>(QStringLiteral("flashcards-known")));
  tap(find<QWidget>(QStringLiteral("flashcards-known")));
  settle();
  ASSERT_EQ(progress(screen)->index, 2);
  EXPECT_FALSE(screen->flipCard()->showsBack());
  tap(screen->shuffleButton());  // mid-pass: back to 1 with zero counts
  settle();
  EXPECT_EQ(screen->positionText(), QStringLiteral("1 / 4"));
  EXPECT_EQ(progress(screen)->known, 0);

  // Alternating marks on four cards give two known and two missed, which sets the size of the next
  // pass.
  screen->cubit().markUnknown();
  screen->cubit().markKnown();
  screen->cubit().markUnknown();
  screen->cubit().markKnown();
  settle();
  ASSERT_NE(summary(screen), nullptr);
  EXPECT_EQ(summary(screen)->known, 2);
  ASSERT_NE(screen->missedButton(), nullptr);
  tap(screen->missedButton());
  settle();
  // The pass over the missed cards has its own length: the first of two cards gives 0.5 on the
  // bar, and its summary counts 2 cards, not the deck's 4.
  EXPECT_EQ(screen->positionText(), QStringLiteral("1 / 2"));
  EXPECT_DOUBLE_EQ(screen->progressBar()->shownValue(), 0.5);
  screen->cubit().markKnown();
  screen->cubit().markKnown();
  settle();
  ASSERT_NE(summary(screen), nullptr);
  EXPECT_EQ(summary(screen)->total, 2);
  EXPECT_EQ(summary(screen)->known, 2);
  EXPECT_EQ(screen->missedButton(), nullptr);  // all known
  // Restarting from the summary of the short pass must bring back all four cards, not just the two
  // that were last studied.
  tap(screen->restartButton());
  settle();
  EXPECT_EQ(screen->positionText(), QStringLiteral("1 / 4"));
}

// A long answer is not cut off: the face scrolls to its end, and a tap on it still flips.
TEST_F(FlashcardTest, ALongFaceScrollsAndATapOnItStillFlips) {
  auto* screen = study({700, 700});
  FlashcardModel longCard;
  longCard.id = 11;
  QStringList lines;
  // Forty lines make the text taller than the face in this low window. The check on the scroll
  // bar's maximum confirms that, since otherwise there would be nothing to scroll.
  for (int i = 0; i < 40; ++i) lines << QStringLiteral("Line %1 of a long answer").arg(i + 1);
  longCard.front = lines.join(QLatin1Char('\n'));
  screen->cubit().loadWith({longCard});
  settle();
  auto* scroll = screen->findChild<QScrollArea*>(QStringLiteral("flashcard-front-scroll"));
  ASSERT_NE(scroll, nullptr);
  ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0);
  scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
  settle();
  auto* text = scroll->findChild<QWidget*>(QStringLiteral("face-text"));
  ASSERT_NE(text, nullptr);
  // The lowest pixel row of the text in viewport coordinates, hence height minus 1. If it lies
  // inside the viewport after scrolling down, the end of the text can be reached.
  const QPoint end = text->mapTo(scroll->viewport(), QPoint(0, text->height() - 1));
  EXPECT_TRUE(scroll->viewport()->rect().contains(end));
  // The tap lands on the scroll area and not on the card itself, so it flips only if the scroll
  // area does not keep the tap to itself.
  tap(scroll->viewport());
  settle();
  EXPECT_TRUE(progress(screen)->flipped);
}

TEST_F(FlashcardTest, OneCardDeckEndsAtOnceAndSwipesMarkByDirection) {
  auto* screen = study();
  FlashcardModel only;
  only.id = 9;
  only.front = QStringLiteral("-mab");
  screen->cubit().loadWith({only});
  settle();
  // With a single card the first mark is also the last, so the pass goes straight to a summary of
  // 1 card and 0 known.
  screen->cubit().markUnknown();
  settle();
  ASSERT_NE(summary(screen), nullptr);
  EXPECT_EQ(summary(screen)->total, 1);
  EXPECT_EQ(summary(screen)->known, 0);

  struct Case {
    const char* locale;
    int sign;  // the drag's direction on screen: +1 to the right
    bool known;
  };
  // Known lies in the reading direction: to the right in English and to the left in Arabic. The
  // opposite drag means still learning, so each locale is tried both ways.
  for (const Case& c : {Case{"en", +1, true}, Case{"en", -1, false}, Case{"ar", -1, true}, Case{"ar", +1, false}}) {
    SCOPED_TRACE(std::string(c.locale) + (c.sign > 0 ? " right" : " left"));
    environment->setLocale(QString::fromLatin1(c.locale));
    screen->cubit().restartAll();
    settle();
    ASSERT_NE(screen->swipeArea(), nullptr);
    // The drag is as long as the area is wide, with the sign giving its side: at a width of 600, a
    // sign of -1 drags 600 to the left.
    screen->swipeArea()->swipeBy(c.sign * screen->swipeArea()->width());
    settle();
    ASSERT_NE(progress(screen), nullptr);
    EXPECT_EQ(progress(screen)->known, c.known ? 1 : 0);
    EXPECT_EQ(progress(screen)->unknown, c.known ? 0 : 1);
  }
}

}  // namespace
}  // namespace talvo::testing
