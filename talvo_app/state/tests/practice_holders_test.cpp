/*
 * The tests drive the state holders behind the practice pages: the quiz and flashcard players, the
 * quiz builder, the saved questions and the category lists. The plain tests hand a player a
 * made-up list through loadWith and need no server. The fixture tests talk to a fake backend with
 * a token it issued for the demo member. There a test may script a failure or a delay for a route,
 * run the holder's task to its end with runTask and then look at which alternative the state
 * variant holds. The backend's request log shows what was sent and in what order.
 */
#include "fake_backend/backend_state.h"
#include "fake_backend/demo_data.h"
#include "fake_backend/fake_backend.h"
#include "repository/quiz_repository.h"
#include "state/practice_cubits.h"
#include "state/practice_players.h"
#include "state/quiz_builder_cubit.h"
#include "storage/preferences.h"
#include "testing/backend_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace talvo {
namespace {

using testing::runTask;

// Option 2 is correct for every question, so a test can tell a right choice from a wrong one by
// the number alone: select(2) is right and select(1) is wrong.
QList<QuizQuestionModel> questions(int n) {
  QList<QuizQuestionModel> list;
  for (int i = 0; i < n; ++i) {
    QuizQuestionModel q;
    q.id = 100 + i;
    q.question = QStringLiteral("Q%1").arg(i);
    q.options = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    q.correctAnswer = 2;
    list.append(q);
  }
  return list;
}

// Ids count from 1 while positions count from 0, so the card at position 2 has id 3. The round
// test tells cards apart by these ids.
QList<FlashcardModel> cards(int n) {
  QList<FlashcardModel> list;
  for (int i = 0; i < n; ++i) {
    FlashcardModel card;
    card.id = i + 1;
    card.front = QStringLiteral("front %1").arg(i + 1);
    list.append(card);
  }
  return list;
}

// std::get throws when the player is in another state, so a test that expects questions fails
// there instead of reading on. Callers fetch the state again after each move, because a move can
// replace it.
const QuizPlayerReady& ready(const QuizPlayerCubit& player) {
  return std::get<QuizPlayerReady>(player.state());
}

// Runs four questions through one player. Choosing 2 and then 3 on the first question leaves 2,
// because a revealed answer can't be changed.
TEST(QuizPlayerTest, AnAnswerIsFinalAndMovesAreClamped) {
  QuizPlayerCubit player;
  player.select(1);  // no questions yet: ignored
  EXPECT_TRUE(std::holds_alternative<QuizPlayerLoading>(player.state()));
  player.loadWith(questions(4));
  player.select(2);
  player.select(3);  // the first answer stays
  EXPECT_EQ(ready(player).selected(), 2);
  EXPECT_TRUE(ready(player).revealed());
  EXPECT_EQ(ready(player).stateOf(0), QGridState::correct);
  player.next();
  player.select(1);
  EXPECT_EQ(ready(player).stateOf(1), QGridState::wrong);
  // The second of four questions is open and two are answered, so position and answers both give 2
  // / 4 = 0.5.
  EXPECT_DOUBLE_EQ(ready(player).progress(), 0.5);
  EXPECT_EQ(ready(player).stateOf(2), QGridState::unanswered);
  // Positions are clamped to 0..3 for four questions: -3 becomes 0 and 99 becomes 3. previous() at
  // the first question and next() at the last one stay where they are.
  player.goTo(-3);
  EXPECT_EQ(ready(player).index, 0);
  player.previous();
  EXPECT_EQ(ready(player).index, 0);
  player.goTo(99);
  EXPECT_EQ(ready(player).index, 3);
  EXPECT_TRUE(ready(player).isLast());
  // The open question shows as current while it has no answer; question 2 above was just as
  // unanswered but not open, so it showed as unanswered.
  EXPECT_EQ(ready(player).stateOf(3), QGridState::current);
  player.next();
  EXPECT_EQ(ready(player).index, 3);
}

// An empty list ends in the error state, since a ready state would have no question to show. Moves
// are ignored there, so next() can't bring the player out of it.
TEST(QuizPlayerTest, AnEmptyQuizIsAnError) {
  QuizPlayerCubit player;
  player.loadWith({});
  ASSERT_TRUE(std::holds_alternative<QuizPlayerError>(player.state()));
  EXPECT_EQ(std::get<QuizPlayerError>(player.state()).message,
            QStringLiteral("This quiz has no questions yet"));
  player.next();  // only in ready
  EXPECT_TRUE(std::holds_alternative<QuizPlayerError>(player.state()));
}

// Three cards marked unknown, known, unknown give a summary of 1 known out of 3, with cards 1 and
// 3 left for the next round. Marking the last card is what ends a round.
TEST(FlashcardPlayerTest, RoundsOverTheDeckThenOverTheUnknownCards) {
  FlashcardPlayerCubit player;
  player.loadWith(cards(3));
  player.flip();
  EXPECT_TRUE(std::get<FlashcardPlayerInProgress>(player.state()).flipped);
  player.markUnknown();  // card 1
  // Marking turns the next card back to its front, so its answer isn't given away.
  EXPECT_FALSE(std::get<FlashcardPlayerInProgress>(player.state()).flipped);
  player.markKnown();    // card 2
  player.markUnknown();  // card 3
  ASSERT_TRUE(std::holds_alternative<FlashcardPlayerSummary>(player.state()));
  // The summary is copied because the player's state is replaced by later calls. The in-progress
  // states below are taken by reference and read before the next call.
  const auto summary = std::get<FlashcardPlayerSummary>(player.state());
  EXPECT_EQ(summary.total, 3);
  EXPECT_EQ(summary.known, 1);
  ASSERT_EQ(summary.unknownCards.size(), 2);
  EXPECT_EQ(summary.unknownCards[1].id, 3);
  player.markKnown();  // nothing to mark in a summary
  EXPECT_TRUE(std::holds_alternative<FlashcardPlayerSummary>(player.state()));

  player.restartWithUnknown();
  const auto& again = std::get<FlashcardPlayerInProgress>(player.state());
  // The second round has just the two unknown cards, in deck order, so it opens with card 1 and
  // ends after two marks.
  EXPECT_EQ(again.total, 2);
  EXPECT_EQ(again.card.id, 1);
  player.markKnown();
  player.markKnown();
  const auto allKnown = std::get<FlashcardPlayerSummary>(player.state());
  EXPECT_TRUE(allKnown.unknownCards.isEmpty());
  player.restartWithUnknown();  // nothing unknown: stays in the summary
  EXPECT_TRUE(std::holds_alternative<FlashcardPlayerSummary>(player.state()));

  player.restartAll(true);
  const auto& whole = std::get<FlashcardPlayerInProgress>(player.state());
  // A full restart goes back to the whole deck of 3, not the 2 cards of the last round, and both
  // counters start from zero.
  EXPECT_EQ(whole.total, 3);
  EXPECT_EQ(whole.known, 0);
  EXPECT_EQ(whole.unknown, 0);
}

class PracticeHoldersTest : public testing::BackendTest {
 protected:
  // The token comes straight from the backend and goes into the session, so these tests need no
  // sign-in step of their own.
  void SetUp() override {
    BackendTest::SetUp();
    session_.token = QString::fromStdString(backend().issueToken(fake_backend::demo::kMemberId));
  }

  // Gives the logged routes in order of arrival. They are templates such as quizzes/{id}, so a
  // comparison doesn't depend on the id that was requested.
  std::vector<std::string> routesSeen() const {
    std::vector<std::string> routes;
    for (const auto& entry : backend().requestLog()) routes.push_back(entry.route);
    return routes;
  }
};

// Categories are toggled 3, 1, 2, 2. The second toggle of 2 takes it out again, which leaves 3, 1
// in the order they were chosen, not sorted.
TEST_F(PracticeHoldersTest, BuilderSendsIdsInSelectionOrderOnlyForContent) {
  QuizBuilderCubit builder;
  builder.setCount(15);  // not offered
  EXPECT_EQ(builder.state().count, 10);
  builder.toggleCategory(3);
  builder.toggleCategory(1);
  builder.toggleCategory(2);
  builder.toggleCategory(2);  // deselected
  builder.toggleQuiz(2);
  builder.setCount(0);  // all questions
  EXPECT_EQ(builder.state().count, 0);
  auto built = runTask(builder.build());
  ASSERT_TRUE(built);
  EXPECT_FALSE(built->isEmpty());
  EXPECT_FALSE(builder.state().building);
  // The bodies are compared as text, so the order of the keys and ids counts as well as their
  // values.
  EXPECT_EQ(Json::parse(lastRequest().body).dump(),
            R"({"source":"content","category_ids":[3,1],"quiz_ids":[2],"count":0})");

  builder.setSource(QuizBuilderSource::saved);
  builder.setCount(20);
  (void)runTask(builder.build());
  EXPECT_EQ(Json::parse(lastRequest().body).dump(), R"({"source":"saved","count":20})");
  // The saved source leaves the ids out of the request, but the selection itself stays in the
  // state.
  EXPECT_EQ(builder.state().selectedCategoryIds.values(), (std::vector<qint64>{3, 1}));
}

// The second load gets a 500. The list from the first load must stay, and the loading flag must
// still be cleared.
TEST_F(PracticeHoldersTest, BuilderKeepsItsCategoriesWhenLoadingFails) {
  QuizBuilderCubit builder;
  runTask(builder.loadCategories());
  const auto loaded = builder.state().categories;
  ASSERT_FALSE(loaded.isEmpty());
  backend().scriptFailure("GET /api/v2/quiz/categories", testing::scriptedReply(500, ""));
  runTask(builder.loadCategories());
  EXPECT_EQ(builder.state().categories, loaded);
  EXPECT_FALSE(builder.state().loadingCategories);
}

// A removal shows at once, before the server has answered, and is undone if the server refuses.
TEST_F(PracticeHoldersTest, RefusedBookmarkRemovalPutsTheQuestionBackInPlace) {
  backend().withState([](fake_backend::BackendState& state) {
    state.members.at(fake_backend::demo::kMemberId).bookmarks = {101, 102, 103};
  });
  SavedQuestionsCubit saved;
  runTask(saved.onLoad());
  ASSERT_TRUE(std::holds_alternative<SavedSuccess>(saved.state()));
  const auto before = std::get<SavedSuccess>(saved.state()).questions;
  ASSERT_EQ(before.size(), 3);

  std::vector<int> sizes;
  // The listener records the list size at each change and expects a success state each time, so a
  // refusal must not pass through an error state.
  auto subscription = saved.listen([&sizes](const SavedQuestionsState& state) {
    sizes.push_back(static_cast<int>(std::get<SavedSuccess>(state).questions.size()));
  });
  backend().scriptFailure("POST /api/v2/quiz/questions/{id}/bookmark",
                          testing::scriptedReply(500, ""));
  runTask(saved.removeBookmark(102));
  // Size 2 is the immediate removal and size 3 the return of question 102. Comparing with the
  // earlier list below also proves that it came back between 101 and 103, not at the end.
  EXPECT_EQ(sizes, (std::vector<int>{2, 3}));
  EXPECT_EQ(std::get<SavedSuccess>(saved.state()).questions, before);

  backend().clearFailures();
  runTask(saved.removeBookmark(102));
  const auto after = std::get<SavedSuccess>(saved.state()).questions;
  ASSERT_EQ(after.size(), 2);
  EXPECT_EQ(after[0].id, 101);
  EXPECT_EQ(after[1].id, 103);
}

// One attempt waits in the queue when the categories load. The load must post it first and then
// ask for the categories.
TEST_F(PracticeHoldersTest, CategoriesSendQueuedAttemptsFirst) {
  MemoryPreferencesStore store;
  PendingQuizAttempts queue(store);
  queue.queue(1, Json::array({Json{{"question_id", 101}, {"selected", 1}}}));
  QuizCategoriesCubit::Calls calls;
  // Just the resend is replaced, to use this test's queue; the categories still come from the fake
  // backend. The queue is captured by reference and is declared before the holder, so it outlives
  // it.
  calls.flushPendingAttempts = [&queue] { return QuizRepository::flushPendingAttempts(queue); };
  QuizCategoriesCubit categories(std::move(calls));
  backend().clearRequestLog();
  runTask(categories.onLoad());
  EXPECT_EQ(routesSeen(), (std::vector<std::string>{"POST /api/v2/quiz/quizzes/{id}/attempts",
                                                    "GET /api/v2/quiz/categories"}));
  EXPECT_TRUE(queue.entries().isEmpty());
  ASSERT_TRUE(std::holds_alternative<QuizCategoriesSuccess>(categories.state()));

  // Unlike the builder, this holder gives up its loaded list and shows an error when a reload
  // fails.
  backend().scriptFailure("GET /api/v2/quiz/categories", testing::scriptedReply(500, ""));
  runTask(categories.onLoad());
  EXPECT_TRUE(std::holds_alternative<QuizCategoriesError>(categories.state()));
}

// The resend fails before any categories are asked for. The load has to absorb that error and go
// on, or a student with a stuck attempt would see no categories.
TEST_F(PracticeHoldersTest, AFailedResendDoesNotKeepTheCategoriesAway) {
  QuizCategoriesCubit::Calls calls;
  calls.flushPendingAttempts = [] {
    return SharedTask<void>::fromError(std::make_exception_ptr(std::runtime_error("offline")));
  };
  QuizCategoriesCubit categories(std::move(calls));
  runTask(categories.onLoad());
  EXPECT_TRUE(std::holds_alternative<QuizCategoriesSuccess>(categories.state()));
}

TEST_F(PracticeHoldersTest, PlayersLoadFromTheServer) {
  QuizPlayerCubit player;
  runTask(player.load(1));
  ASSERT_TRUE(std::holds_alternative<QuizPlayerReady>(player.state()));
  EXPECT_EQ(ready(player).questions.size(), 3);

  backend().scriptFailure("GET /api/v2/quiz/quizzes/{id}/questions",
                          testing::scriptedReply(500, ""));
  // The same player is loaded again, so the failure has to replace the questions it already held.
  // The message is the holder's own, as the scripted reply has an empty body.
  runTask(player.load(1));
  ASSERT_TRUE(std::holds_alternative<QuizPlayerError>(player.state()));
  EXPECT_EQ(std::get<QuizPlayerError>(player.state()).message,
            QStringLiteral("Could not load questions"));

  FlashcardPlayerCubit flashcards;
  runTask(flashcards.load(1));
  EXPECT_TRUE(std::holds_alternative<FlashcardPlayerInProgress>(flashcards.state()));

  QuizCategoryCubit category;
  runTask(category.onLoad(1));
  ASSERT_TRUE(std::holds_alternative<QuizCategorySuccess>(category.state()));
  EXPECT_EQ(std::get<QuizCategorySuccess>(category.state()).detail.category.id, 1);
}

// The reply is held back for 300 ms, so the player is destroyed while its request is still out.
TEST_F(PracticeHoldersTest, APageHolderClosedMeanwhileIgnoresTheReply) {
  fake_backend::ScriptedFailure slow;
  slow.delay = std::chrono::milliseconds(300);
  backend().scriptFailure("GET /api/v2/quiz/quizzes/{id}/questions", slow);
  auto player = std::make_unique<QuizPlayerCubit>();
  // The task is held apart from the player, so it can still be run to its end after the player is
  // gone.
  SharedTask<void> loading(player->load(1));
  player.reset();  // the page closed
  runTask(loading);
  // No state is left to check; the test passes if the late reply is handled without a crash.
  SUCCEED();
}

}  // namespace
}  // namespace talvo
