/*
 * Runs the whole shell for a signed-in student and checks that its parts agree: the page view, the
 * bottom bar or rail, the app bar, the cart badges and the nested navigators. Tests act by tapping
 * widgets, dragging content or calling a cubit, let events settle, then compare widgets with cubit
 * state. The window size given to openShell or resize decides which layout is tested. The bottom
 * bar is fetched again after a change instead of being kept, since the cart page shows one with
 * another object name.
 */
#include "design_system/talvo_adaptive_scaffold.h"
#include "screens/inbox/notification_card.h"
#include "screens/inbox/notification_screen.h"
#include "screens/main_screen/quiz_screen/quiz_hub_screens.h"
#include "screens/main_screen/shell_bottom_bar.h"
#include "screens/main_screen/tests/shell_host.h"
#include "screens/main_screen/widgets/home_cards.h"
#include "screens/main_screen/widgets/study_browse_kit.h"
#include "vexa/ui/frame_scheduler.h"
#include "vexa/ui/page_view.h"
#include "vexa/ui/scroll_view.h"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;

// The id is what tells books apart: the badge test adds book(1) three times and expects one cart
// line with quantity 3.
Books book(qint64 id) {
  Books b;
  b.id = id;
  b.name = QStringLiteral("Book %1").arg(id);
  b.price = QStringLiteral("100");
  return b;
}

TEST_F(ShellTest, TheSignedInStudentSeesHerHomeAndLibrary) {
  openShell();
  StudyHomeContent* content = homeContent();
  ASSERT_TRUE(content);
  EXPECT_TRUE(content->greetingText().endsWith(QStringLiteral(", Mona"))) << content->greetingText().toStdString();
  // The expected greeting is worked out from the same clock the shell was given, so the check
  // holds at whatever hour that clock shows.
  EXPECT_EQ(content->greetingText(),
            study::text(homeGreetingKey(clock.now().toLocalTime().time().hour())) + QStringLiteral(", Mona"));
  auto carousels = keyed<HomeBannerCarousel>(content, QStringLiteral("home-banner-carousel"));
  ASSERT_EQ(carousels.size(), 1);
  EXPECT_EQ(carousels[0]->bannerCount(), 2);
  EXPECT_EQ(content->inputs().academicYear, QStringLiteral("First Year"));
  EXPECT_EQ(content->gridCardCount(), 2);
  EXPECT_EQ(keyed(content, QStringLiteral("home-module")).size(), 2);
  // The continue card of her last book, and the shortcut tiles.
  EXPECT_EQ(keyed(content, QStringLiteral("study-resume-card")).size(), 1);
  EXPECT_EQ(keyed(content, QStringLiteral("home-downloads-tile")).size(), 1);

  selectPage(5);
  StudyLibraryScreen* page = library();
  ASSERT_TRUE(page);
  ASSERT_TRUE(waitFor([&] { return page->recent().has_value(); }));
  EXPECT_EQ(keyed(page, QStringLiteral("library-module")).size(), 2);
  EXPECT_EQ(keyed(page, QStringLiteral("library-destination")).size(), 2);
  EXPECT_EQ(keyed(page, QStringLiteral("library-recent")).size(), 1);
}

TEST_F(ShellTest, ThePrefetchStartsAfterTheFirstFrameAndStopsWithTheShell) {
  signIn();
  // Built directly instead of through openShell, so the test itself decides when the first frame
  // runs and can look at the counter before it.
  auto* alone = new MainScreen(nullptr, &clock, &connectivity);
  EXPECT_EQ(prefetch->starts, 0);
  vexa::ui::FrameScheduler::instance().pumpFrames();
  vexa::ui::testing::pumpEvents();
  EXPECT_EQ(prefetch->starts, 1);
  EXPECT_EQ(prefetch->stops, 0);
  // The destructor has to stop the prefetch, and it does so at once: no events are pumped before
  // the next check.
  delete alone;
  EXPECT_EQ(prefetch->stops, 1);
  // A shell gone before its first frame never starts it.
  auto* early = new MainScreen(nullptr, &clock, &connectivity);
  delete early;
  // This frame would run a start left over from the deleted shell. The count stays at 1, which
  // belongs to the first shell.
  vexa::ui::FrameScheduler::instance().pumpFrames();
  vexa::ui::testing::pumpEvents();
  EXPECT_EQ(prefetch->starts, 1);
}

TEST_F(ShellTest, BadgesCountLinesOnTheLibraryAndQuantitiesOnTheCart) {
  openShell();
  auto* bar = qobject_cast<ShellBottomBar*>(shell->bottomBar());
  ASSERT_TRUE(bar);
  // With an empty cart the badge text is empty, not "0". Destination 1 is the library.
  EXPECT_EQ(bar->badgeText(1), QString());
  EXPECT_EQ(shell->appBar()->cartButton()->badgeText(), QString());

  CartCubit& cart = AppBloc::cartCubit();
  cart.addItem(book(1));
  cart.addItem(book(2));
  settle();
  bar = qobject_cast<ShellBottomBar*>(shell->bottomBar());
  EXPECT_EQ(bar->badgeText(1), QStringLiteral("2"));
  EXPECT_EQ(shell->appBar()->cartButton()->badgeText(), QStringLiteral("2"));

  cart.clearCart();
  // Adding the same book three times gives one line with quantity 3, so the two badges must now
  // differ: 1 on the library, 3 on the cart button. With two different books both showed 2 and
  // could not be told apart.
  for (int i = 0; i < 3; ++i) cart.addItem(book(1));
  settle();
  bar = qobject_cast<ShellBottomBar*>(shell->bottomBar());
  EXPECT_EQ(bar->badgeText(1), QStringLiteral("1"));
  EXPECT_EQ(shell->appBar()->cartButton()->badgeText(), QStringLiteral("3"));

  // The cart button moves to the cart page, which remembers home as where it came from.
  vexa::ui::testing::tap(shell->appBar()->cartButton());
  settle();
  EXPECT_EQ(pageOf(AppBloc::navigatorCubit().state()), 3);
  EXPECT_EQ(AppBloc::navigatorCubit().pageBeforeCart(), 0);
  EXPECT_EQ(shell->pageView()->currentPage(), 3);
  EXPECT_EQ(shell->bottomBar()->objectName(), QStringLiteral("cart-utility-nav"));
  bar = qobject_cast<ShellBottomBar*>(shell->bottomBar());
  EXPECT_FALSE(bar->selected());
  // The cart still holds three copies here, so the empty badges come from being on the cart page
  // and not from an empty cart.
  for (int d = 0; d < 4; ++d) EXPECT_EQ(bar->badgeText(d), QString()) << d;
  // Its entries select destinations as the bar does.
  vexa::ui::testing::tapAt(window.get(), bar->mapTo(window.get(), bar->destinationRect(1).center()));
  // destinationRect is in the bar's own coordinates, so its centre is mapped to the window before
  // the tap. Destination 1 opens page 5.
  settle();
  EXPECT_EQ(pageOf(AppBloc::navigatorCubit().state()), 5);
  EXPECT_EQ(shell->bottomBar()->objectName(), QStringLiteral("mobile-nav"));
}

TEST_F(ShellTest, RailFromTenTwentyFourExtendedFromFourteenForty) {
  openShell({1280, 800});
  EXPECT_TRUE(shell->scaffold()->isDesktopLayout());
  EXPECT_FALSE(shell->scaffold()->rail()->isExtended());
  EXPECT_EQ(shell->scaffold()->rail()->selectedIndex(), 0);
  resize({1440, 800});
  EXPECT_TRUE(shell->scaffold()->rail()->isExtended());
  resize({1023, 800});
  EXPECT_FALSE(shell->scaffold()->isDesktopLayout());
  // Returns to the rail layout, which the 1023 step had left; the checks below read the rail.
  resize({1280, 800});

  // Notebooks keep the library highlighted; the cart page highlights nothing and has no badge.
  AppBloc::cartCubit().addItem(book(1));
  selectPage(2);
  EXPECT_EQ(shell->scaffold()->rail()->selectedIndex(), 1);
  EXPECT_EQ(shell->scaffold()->rail()->badgeText(1), QStringLiteral("1"));
  selectPage(3);
  // The rail uses -1 for no highlighted destination, where the rules function gives an empty
  // optional.
  EXPECT_EQ(shell->scaffold()->rail()->selectedIndex(), -1);
  EXPECT_EQ(shell->scaffold()->rail()->badgeText(1), QString());
  // A rail tap on the library from the notebooks page lands on page 5.
  selectPage(2);
  // Destination 1 is already highlighted on the notebooks page, so the highlight alone proves
  // nothing. The tap must still act on a selected entry, and the move from page 2 to 5 shows that
  // it does.
  vexa::ui::testing::tapAt(window.get(), shell->scaffold()->rail()->mapTo(
                                             window.get(), shell->scaffold()->rail()->destinationRect(1).center()));
  settle();
  EXPECT_EQ(shell->pageView()->currentPage(), 5);
  EXPECT_EQ(shell->scaffold()->rail()->selectedIndex(), 1);
}

TEST_F(ShellTest, TheProfilePageHasNoAppBarInAnyWindowClass) {
  openShell({500, 900});
  for (QSize size : {QSize(500, 900), QSize(800, 900), QSize(1280, 900)}) {
    resize(size);
    selectPage(4);
    EXPECT_FALSE(shell->appBarSlot()->isVisible()) << size.width();
    // Going back to home in each round shows that the slot returns after the profile page, and
    // gives the next size a visible bar to start from.
    selectPage(0);
    EXPECT_TRUE(shell->appBarSlot()->isVisible()) << size.width();
  }
}

TEST_F(ShellTest, NarrowWindowsHideTheBarOnADragAndShowItOnEveryPageSwitch) {
  openShell({500, 420});
  // With reduced motion on, the scroll rule always answers "show" in a narrow window, and the bar
  // would never hide.
  environment->setReducedMotion(false);
  vexa::ui::ScrollView* scroll = homeContent()->scrollView();
  // The drags below need room to move. The low window of 420 makes the content overflow, and this
  // stops the test early if it no longer does.
  ASSERT_GT(scroll->maxScrollExtent(), 40);
  scroll->dragBy(-30);  // the content moves up past the first 8 pixels
  scroll->endDrag();
  EXPECT_FALSE(shell->chromeVisible());
  // chromeVisible changes at once, but the height follows an animation, so the timers are advanced
  // before it is measured.
  vexa::ui::testing::advance(uiTimers, 250ms);
  EXPECT_EQ(shell->appBarSlot()->height(), 0);
  EXPECT_TRUE(shell->appBarSlot()->testAttribute(Qt::WA_TransparentForMouseEvents));
  // This goes from offset 30 to about 25, still well past the first 8 pixels, so the bar returns
  // because of the direction and not because the top is near.
  scroll->dragBy(5);  // back up
  scroll->endDrag();
  EXPECT_TRUE(shell->chromeVisible());
  vexa::ui::testing::advance(uiTimers, 250ms);
  EXPECT_EQ(shell->appBarSlot()->height(), 56);

  scroll->dragBy(-30);
  scroll->endDrag();
  EXPECT_FALSE(shell->chromeVisible());
  // No scroll happens between hiding the bar and this call, so the page switch alone brings it
  // back.
  selectPage(1);
  EXPECT_TRUE(shell->chromeVisible());

  // A wide window never hides it.
  selectPage(0);
  resize({1280, 420});
  // Starts again from the top, so that the same drag that hid the bar in the narrow window is
  // repeated in the wide one.
  scroll->setScrollOffset(0);
  scroll->dragBy(-30);
  scroll->endDrag();
  EXPECT_TRUE(shell->chromeVisible());
}

TEST_F(ShellTest, BackPopsTheModuleOpenOnHomeAndDoesNothingOnPractice) {
  openShell();
  auto modules = keyed(homeContent(), QStringLiteral("home-module"));
  ASSERT_EQ(modules.size(), 2);
  EXPECT_FALSE(shell->appBar()->redeemButton());
  vexa::ui::testing::tap(modules[0]);
  settle();
  vexa::ui::Navigator* nested = home()->navigator();
  // Two routes are the home page itself and the module above it, both on the home page's own
  // navigator.
  ASSERT_EQ(nested->routes().size(), 2u);
  EXPECT_TRUE(nested->currentRoute()->widget()->objectName() == QStringLiteral("ModuleScreen"));
  EXPECT_EQ(AppBloc::appbarCubit().state(), AppbarState::moduleScreen);
  EXPECT_TRUE(shell->appBar()->redeemButton());

  // On the practice page the module stays where it is.
  selectPage(1);
  // False means that nobody took the request. The module is open but out of sight, and back must
  // not close a page the student cannot see.
  EXPECT_FALSE(navigator->handleBackRequest());
  EXPECT_EQ(nested->routes().size(), 2u);

  selectPage(0);
  EXPECT_TRUE(navigator->handleBackRequest());
  settle();
  // The pop and the app bar's update need not be finished when the request returns, so both are
  // awaited together.
  ASSERT_TRUE(waitFor([&] { return nested->routes().size() == 1u && !shell->appBar()->redeemButton(); }));
  EXPECT_EQ(AppBloc::appbarCubit().state(), AppbarState::init);
  EXPECT_FALSE(shell->handleBack());  // nothing left to pop
}

// The app bar's inbox opens what a notification leads to: the quiz of a quiz notification.
TEST_F(ShellTest, AQuizNotificationInTheAppBarsInboxOpensItsQuiz) {
  openShell();
  ASSERT_TRUE(shell->appBar()->inboxButton());
  vexa::ui::testing::tap(shell->appBar()->inboxButton());
  settle();
  NotificationScreen* inbox = nullptr;
  ASSERT_TRUE(waitFor([&] {
    inbox = navigator->findChild<NotificationScreen*>();
    // The screen can exist before its data does, so the wait also asks for the end of loading and
    // for at least one card.
    return inbox && !inbox->isLoading() && !inbox->cards().isEmpty();
  }));
  NotificationCard* quiz = nullptr;
  for (NotificationCard* card : inbox->cards()) {
    if (card->notification().data.type == QStringLiteral("quiz")) quiz = card;
  }
  ASSERT_TRUE(quiz);
  // Counting from here keeps the check independent of how many routes the inbox already needed;
  // exactly one more must appear.
  const size_t before = navigator->routes().size();
  vexa::ui::testing::tap(quiz);
  ASSERT_TRUE(waitFor([&] { return navigator->routes().size() == before + 1; }));
  settle();
  EXPECT_TRUE(navigator->findChild<QuizCategoryScreen*>());
}

}  // namespace
}  // namespace talvo::testing
