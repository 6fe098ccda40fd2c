/*
 * Gives the practice page tests a signed-in student, a hosted page and a record of what the pages
 * asked the backend. A test first puts up a page through show(), which also hands the navigator to
 * the app; playQuiz() does this itself, while pushDeck() expects a page to be there. The test then
 * drives the page and waits for the result. Request counts and bodies are read from the backend's
 * log by route.
 */
#pragma once

// The practice pages' test host: the fake backend over HTTPS with the demo student signed in,
// the real holders, and the root navigator in a shown window.

#include "fake_backend/demo_data.h"
#include "screens/auth/tests/page_host.h"
#include "screens/main_screen/quiz_screen/flashcard_player_screen.h"
#include "screens/main_screen/quiz_screen/quiz_hub_screens.h"
#include "screens/main_screen/quiz_screen/quiz_player_screen.h"
#include "screens/main_screen/quiz_screen/quiz_result_screen.h"
#include "state/login_cubit.h"
#include "state/navigator_cubit.h"
#include "state/practice_cubits.h"
#include "state/user_cubit.h"
#include "vexa/ui/modal_routes.h"

#include <nlohmann/json.hpp>

namespace talvo::testing {

class PracticeTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    setUpHolders();
    // Login goes through the app's own holder, so the holders must be set up first.
    runTask(AppBloc::loginCubit().onLogin(QString::fromLatin1(fake_backend::demo::kEmail),
                                           QString::fromLatin1(fake_backend::demo::kPassword)));
    // A failed assertion in SetUp keeps the test body from running, so tests can rely on a user
    // being present.
    ASSERT_TRUE(AppBloc::userCubit().state().has_value());
    // The login's own requests are wiped, so a test counts just what it caused.
    backend_->clearRequestLog();
  }

  void TearDown() override {
    // Attempts outlive their pages; they finish before the holders they use go away.
    waitFor([] { return quizAttemptsInFlight() == 0; });
    PageTest::TearDown();
  }

  // Page appears only in the return type and cannot be deduced, so callers name it. It is the type
  // looked up, not the one built.
  template <typename Page>
  Page* show(std::function<QWidget*(QWidget*)> build, QSize size = {700, 900}) {
    host(std::move(build), size);
    // The navigator comes from host(), so it can be attached only afterwards.
    appNavigatorKey().attach(navigator);
    return current<Page>();
  }

  int requestsTo(const std::string& route) const {
    int count = 0;
    for (const auto& entry : backend_->requestLog())
      if (entry.route == route) ++count;
    return count;
  }
  std::vector<fake_backend::LoggedRequest> requestsFor(const std::string& route) const {
    // The entries are copied in the order they were logged, so an index picks the nth request to
    // that route.
    std::vector<fake_backend::LoggedRequest> found;
    for (const auto& entry : backend_->requestLog())
      if (entry.route == route) found.push_back(entry);
    return found;
  }

  static QuizSummaryModel demoQuiz(qint64 id, const char* name) {
    QuizSummaryModel quiz;
    quiz.id = id;
    quiz.name = QString::fromLatin1(name);
    return quiz;
  }

  // The ready player of a quiz of the demo data, pushed over a first page.
  QuizPlayerScreen* playQuiz(qint64 id = 1, QSize size = {700, 900}) {
    // The blank page gives the player something to return to when it is popped.
    show<QWidget>([](QWidget* parent) { return new QWidget(parent); }, size);
    // The name is the same for each id, so it says nothing about which quiz was loaded.
    const QuizSummaryModel quiz = demoQuiz(id, "Drug receptors");
    (void)navigator->push(std::make_unique<vexa::ui::PageRoute>(
        [quiz](QWidget* parent) { return new QuizPlayerScreen(QuizPlayerScreen::forQuiz(quiz), parent); }));
    settle();
    auto* player = current<QuizPlayerScreen>();
    // The questions load after the push. Callers may use ready() once this wait has succeeded.
    EXPECT_TRUE(waitFor([player] { return std::holds_alternative<QuizPlayerReady>(player->cubit().state()); }));
    return player;
  }

  // The flashcard player of demo deck 1, pushed on the current page.
  FlashcardPlayerScreen* pushDeck() {
    FlashcardDeckSummaryModel deck;
    deck.id = 1;
    deck.name = QStringLiteral("Common drug suffixes");
    (void)navigator->push(std::make_unique<vexa::ui::PageRoute>(
        [deck](QWidget* parent) { return new FlashcardPlayerScreen(deck, parent); }));
    settle();
    return current<FlashcardPlayerScreen>();
  }

  static const QuizPlayerReady& ready(QuizPlayerScreen* player) {
    // std::get throws when the player is in another state, such as still loading.
    return std::get<QuizPlayerReady>(player->cubit().state());
  }

  template <typename T>
  T* find(const QString& key) const {
    // The search starts at the window, not at the current page, so sheets shown above the page are
    // found too.
    return vexa::ui::testing::findByKey<T>(window.get(), key);
  }
};

// As inline constants these are one object each, even when several test files include this header.
inline const std::string kAttemptsRoute = "POST /api/v2/quiz/quizzes/{id}/attempts";
inline const std::string kQuestionsRoute = "GET /api/v2/quiz/quizzes/{id}/questions";
inline const std::string kCategoriesRoute = "GET /api/v2/quiz/categories";
inline const std::string kDetailRoute = "GET /api/v2/quiz/categories/{id}";
inline const std::string kRedeemRoute = "POST /api/v2/coupons/redeem";
inline const std::string kBookmarkRoute = "POST /api/v2/quiz/questions/{id}/bookmark";
inline const std::string kCardsRoute = "GET /api/v2/quiz/decks/{id}/cards";

}  // namespace talvo::testing
