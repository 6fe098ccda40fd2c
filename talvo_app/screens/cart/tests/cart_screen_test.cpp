/*
 * Drives the cart page through its own buttons and checks both the widgets it shows and the
 * app-wide cubits it changes. Each test calls setUpHolders first and prepares the cart or the page
 * history before opening the page, so the first build already sees them. Widgets are looked up by
 * object name, and after a tap or a change of direction settle() runs before the next look,
 * because the page swaps its content instead of editing it in place.
 */
#include "screens/auth/tests/page_host.h"
#include "screens/cart/cart_screen.h"
#include "design_system/talvo_icon_button.h"
#include "design_system/talvo_surface.h"
#include "theme/talvo_typography.h"
#include "screens/main_screen/book_view_screen/haptic_feedback.h"
#include "state/app_bloc.h"
#include "state/commerce_cubits.h"
#include "state/navigator_cubit.h"

#include <QLabel>
#include <QScrollArea>

#include <gtest/gtest.h>

namespace talvo::testing {
namespace {

using vexa::ui::testing::tap;

Books book(qint64 id, const QString& price, const QString& description = {}) {
  Books b;
  b.id = id;
  b.name = QStringLiteral("Book %1").arg(id);
  b.price = price;
  b.description = description;
  return b;
}

class Cart : public PageTest {
 protected:
  // An empty `checkout` is passed on as it is, which is enough for the tests that don't continue
  // to checkout.
  CartScreen* open(CartScreen::CheckoutPage checkout = {}) {
    host([checkout](QWidget* parent) { return new CartScreen(parent, checkout); });
    return current<CartScreen>();
  }
  template <typename T = QWidget>
  T* find(const QString& name) {
    // Gives null when no such widget is in the window; the tests read that as "not shown".
    return window->findChild<T*>(name);
  }
  // Looked up afresh for each step, since a card pointer kept across a rebuild may point to a
  // deleted widget.
  QWidget* card(qint64 id) { return find(QStringLiteral("cart-book-%1").arg(id)); }
  QString totalText() {
    auto* total = find<QLabel>(QStringLiteral("cart-total"));
    // Without a total label this is an empty string, so a comparison fails with a message and
    // nothing is dereferenced.
    return total ? total->text() : QString();
  }
};

TEST_F(Cart, LinesChangeByTheCardsButtonsAndTheLastOneBringsTheEmptyState) {
  setUpHolders();
  CartCubit& cart = AppBloc::cartCubit();
  // Adding book 1 twice gives one line with quantity 2, so the total is 2 x 150 + 50 = 350.
  cart.addItem(book(1, QStringLiteral("150 EGP")));
  cart.addItem(book(1, QStringLiteral("150 EGP")));
  cart.addItem(book(2, QStringLiteral("50 EGP")));
  open();
  EXPECT_EQ(totalText(), QStringLiteral("350 EGP"));
  ASSERT_NE(find(QStringLiteral("cart-clear")), nullptr);

  // Drops what was recorded so far, so the check below sees the feedback of this one tap.
  HapticFeedback::clearRecorded();
  tap(card(2)->findChild<QWidget*>(QStringLiteral("cart-increase")));
  settle();
  EXPECT_EQ(totalText(), QStringLiteral("400 EGP"));
  EXPECT_EQ(HapticFeedback::recorded(), std::vector{HapticFeedback::Kind::selection});

  // At 2, decrease takes one off; at 1 it takes the line away.
  tap(card(1)->findChild<QWidget*>(QStringLiteral("cart-decrease")));
  // The second tap must land on the rebuilt card, which now stands at quantity 1.
  settle();
  tap(card(1)->findChild<QWidget*>(QStringLiteral("cart-decrease")));
  settle();
  EXPECT_EQ(card(1), nullptr);
  // Book 2 is left with quantity 2 from the earlier increase: 2 x 50 = 100.
  EXPECT_EQ(totalText(), QStringLiteral("100 EGP"));

  // Remove takes the whole line at once, though its quantity is 2.
  tap(card(2)->findChild<QWidget*>(QStringLiteral("cart-remove")));
  settle();
  EXPECT_TRUE(cart.items().isEmpty());
  EXPECT_NE(find(QStringLiteral("cart-empty")), nullptr);
  EXPECT_EQ(find(QStringLiteral("cart-footer")), nullptr);
  EXPECT_EQ(find(QStringLiteral("cart-clear")), nullptr);
}

// The page is built of the design system's pieces: cards, round step buttons, its family, and
// a list that shows the page behind it rather than the toolkit's grey.
TEST_F(Cart, TheCardsStepsAndTextsAreTheDesignSystems) {
  setUpHolders();
  AppBloc::cartCubit().addItem(book(1, QStringLiteral("150 EGP")));
  open();
  EXPECT_NE(qobject_cast<TalvoCard*>(card(1)), nullptr);
  for (const char* step : {"cart-increase", "cart-decrease"}) {
    EXPECT_NE(card(1)->findChild<TalvoIconButton*>(QString::fromLatin1(step)), nullptr) << step;
  }
  for (const char* name : {"cart-total", "cart-count", "cart-book-price"}) {
    auto* text = find<QLabel>(QString::fromLatin1(name));
    ASSERT_NE(text, nullptr) << name;
    EXPECT_EQ(text->font().family(), QString::fromLatin1(kTalvoFontFamily)) << name;
  }
  // In a right-to-left window an English name and price sit at the row's start, the right.
  window->setLayoutDirection(Qt::RightToLeft);
  settle();
  for (const char* name : {"cart-total", "cart-book-price"}) {
    auto* text = find<QLabel>(QString::fromLatin1(name));
    ASSERT_NE(text, nullptr) << name;
    // Both bits are compared because Qt mirrors a plain AlignRight in a right-to-left widget,
    // which would put the text at the left; AlignAbsolute stops that.
    EXPECT_EQ(text->alignment() & (Qt::AlignRight | Qt::AlignAbsolute), Qt::AlignRight | Qt::AlignAbsolute) << name;
  }
  auto* list = find<QScrollArea>(QStringLiteral("cart-book-list"));
  ASSERT_NE(list, nullptr);
  // The viewport and the content widget are separate layers, and a fill in either would cover the
  // page behind.
  EXPECT_FALSE(list->viewport()->autoFillBackground());
  EXPECT_FALSE(list->widget()->autoFillBackground());
}

TEST_F(Cart, BackReturnsToThePageBeforeTheCartBrowseAndHomeSelectTheirPages) {
  setUpHolders();
  NavigatorCubit& navigator = AppBloc::navigatorCubit();
  // Page 2 is visited before the cart so that back has a page to return to.
  navigator.changePage(2);
  navigator.changePage(NavigatorCubit::kCartPage);
  open();
  struct Case {
    QString button;
    int page;
  };
  for (const Case& c : {Case{"cart-back", 2}, Case{"cart-back-home", 0}}) {
    // The case before has left the cart, so each round enters it again.
    navigator.changePage(NavigatorCubit::kCartPage);
    ASSERT_TRUE(tap(find(c.button))) << c.button.toStdString();
    settle();
    EXPECT_EQ(pageOf(navigator.state()), c.page) << c.button.toStdString();
  }
  current<CartScreen>()->_select(5);
  EXPECT_EQ(pageOf(navigator.state()), 5);
}

TEST_F(Cart, OnlyAShortPlainDoctorsDescriptionIsShown) {
  setUpHolders();
  // 4 + 117 = 121 characters with an accepted title and no markup, so its length alone is what
  // keeps it hidden.
  const QString longText = QStringLiteral("Dr. ") + QString(117, QLatin1Char('a'));
  const std::vector<std::pair<QString, bool>> cases = {
      {"  Dr. Hany Saleh  ", true}, {"د. هاني صالح", true},
      {"Prof. Hany Saleh", false},  {"Dr. <b>Hany</b>", false},
      {longText, false},
  };
  qint64 id = 1;
  // Ids follow the order of the cases from 1, which lets the second loop find each case's card by
  // counting again.
  for (const auto& c : cases) AppBloc::cartCubit().addItem(book(id++, QStringLiteral("10"), c.first));
  open();
  id = 1;
  for (const auto& [description, shown] : cases) {
    EXPECT_EQ(card(id++)->findChild<QLabel*>(QStringLiteral("cart-book-description")) != nullptr, shown)
        << description.toStdString();
  }
  ASSERT_EQ(longText.size(), 121);
}

TEST_F(Cart, ContinueOpensOneCheckoutAndIsDisabledUntilItCloses) {
  setUpHolders();
  int built = 0;
  AppBloc::cartCubit().addItem(book(1, QStringLiteral("120")));
  CartScreen* page = open([&built](QWidget* parent) {
    ++built;
    return new QWidget(parent);
  });
  (void)page->_goToPayment();
  (void)page->_goToPayment();
  // Both calls are made before the event loop settles, so the second arrives while the first is
  // still opening the page.
  settle();
  EXPECT_EQ(built, 1);
  EXPECT_TRUE(page->openingCheckout());
  // The cart's own route and one checkout on top of it.
  EXPECT_EQ(routeCount(), 2);
  // Closing the checkout is what lets the waiting _goToPayment finish and clear the flag.
  navigator->pop();
  settle();
  EXPECT_FALSE(page->openingCheckout());
}

}  // namespace
}  // namespace talvo::testing
