/*
 * Exercises the cart, payment, navigation and app bar holders, mostly by recording what their
 * listeners receive. The cart tests follow quantities, totals and the removal of ordered lines.
 * The navigation tests pass page requests through a callback to the app bar and push routes
 * through a root key that may have no navigator. Whether a repeated value reaches the listener
 * differs between the holders, so the recorded sequences matter as much as the final state.
 */
#include "state/commerce_cubits.h"
#include "state/navigator_cubit.h"
#include "testing/qt_test_support.h"

#include "vexa/ui/navigator.h"
#include "vexa/ui/page_view.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <vector>

TALVO_QT_TEST_APPLICATION(QApplication);

namespace talvo {
namespace {

// The price is free text as it would be displayed, not a number; the cart has to find the amount
// in it.
Books book(qint64 id, const char* price) {
  Books b;
  b.id = id;
  b.name = QStringLiteral("Book %1").arg(id);
  b.price = QString::fromUtf8(price);
  return b;
}

std::vector<int> quantities(const CartCubit& cart) {
  std::vector<int> result;
  for (const CartItem& line : cart.items()) result.push_back(line.quantity);
  return result;
}

// Three adds of one book make a single line of 3, and the third removal drops the line. An emptied
// cart remains in CartUpdatedState, and removing a book that has no line publishes nothing.
TEST(CartCubitTest, AddsAndRemovesOneUnitAtATime) {
  CartCubit cart;
  int emissions = 0;
  auto subscription = cart.listen([&emissions](const CartState&) { ++emissions; });
  const Books a = book(1, "120");
  for (int i = 0; i < 3; ++i) cart.addItem(a);
  EXPECT_EQ(quantities(cart), std::vector<int>{3});
  EXPECT_EQ(emissions, 3);
  for (int i = 0; i < 3; ++i) cart.removeItem(a);
  EXPECT_TRUE(cart.items().isEmpty());
  EXPECT_TRUE(std::holds_alternative<CartUpdatedState>(cart.state()));
  EXPECT_EQ(emissions, 6);
  cart.removeItem(a);  // no line of that book
  EXPECT_EQ(emissions, 6);
}

// The dot in EGP.120 belongs to the currency and the dots after 120 are not decimals either, while
// 120.50 keeps its fraction. Free counts as 0, so the total is 120 + 240 + 0 + 120.5 = 480.5.
TEST(CartCubitTest, TotalsReadTheNumberOfEachPriceText) {
  CartCubit cart;
  cart.addItem(book(1, "EGP.120"));
  cart.addItem(book(2, "120 \u062c.\u0645."));
  cart.addItem(book(2, "120 \u062c.\u0645."));
  cart.addItem(book(3, "120.50 EGP"));
  cart.addItem(book(4, "Free"));
  EXPECT_DOUBLE_EQ(cart.totalPrice(), 120 + 2 * 120 + 120.5);
  const Json lines = cart.toJson();
  // The line without a numeric price is still listed, and each line carries the original price
  // text.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1].dump(), R"({"id":2,"quantity":2,"name":"Book 2","price":"120 ج.م."})");
  cart.clearCart();
  EXPECT_TRUE(std::holds_alternative<CartInitState>(cart.state()));
  EXPECT_DOUBLE_EQ(cart.totalPrice(), 0);
}

TEST(CartCubitTest, OrderedLinesLeaveWhatWasAddedMeanwhile) {
  CartCubit cart;
  const Books a = book(1, "10"), b = book(2, "20"), c = book(3, "30");
  cart.addItem(a);
  cart.addItem(a);
  cart.addItem(b);
  // Has to be a copy: the units added afterwards must not appear in the order.
  const QList<CartItem> ordered = cart.items();  // a x2, b x1 went out with the order
  cart.addItem(a);                               // added while the order was sent
  cart.addItem(c);
  // A later line of one id replaces an earlier one; more than the line holds removes it.
  QList<CartItem> sent = ordered;
  sent.append(CartItem{b, 5});
  // The cart holds a x3, b x1 and c x1. The order takes 2 of a and leaves 1; for b the later line
  // of 5 counts, which exceeds 1 and removes it; c was not ordered and stays.
  cart.removeOrderedItems(sent);
  ASSERT_EQ(cart.items().size(), 2);
  EXPECT_EQ(cart.items()[0].book.id, 1);
  EXPECT_EQ(cart.items()[0].quantity, 1);
  EXPECT_EQ(cart.items()[1].book.id, 3);
  EXPECT_EQ(cart.items()[1].quantity, 1);
}

TEST(CartCubitTest, DeleteItemRemovesTheWholeLine) {
  CartCubit cart;
  cart.addItem(book(1, "10"));
  cart.addItem(book(1, "10"));
  cart.addItem(book(2, "10"));
  // Takes the book's id and drops both units at once, unlike removeItem, which takes one.
  cart.deleteItem(1);
  EXPECT_EQ(quantities(cart), std::vector<int>{1});
  EXPECT_EQ(cart.items()[0].book.id, 2);
}

// The same failure twice is delivered twice, so a second failed payment is not swallowed as an
// unchanged state.
TEST(PaymentCubitTest, EveryOutcomeReachesTheListener) {
  PaymentCubit payment;
  std::vector<PaymentStateEnum> seen;
  auto subscription = payment.listen([&seen](const PaymentState& state) {
    seen.push_back(std::get<PaymentChangeState>(state).state);
  });
  payment.change({PaymentStateEnum::fail, {}});
  payment.change({PaymentStateEnum::fail, {}});
  payment.change({PaymentStateEnum::success, QStringLiteral("ref-7")});
  EXPECT_EQ(seen, (std::vector<PaymentStateEnum>{PaymentStateEnum::fail, PaymentStateEnum::fail,
                                                 PaymentStateEnum::success}));
  EXPECT_EQ(toString(PaymentStateEnum::success), QStringLiteral("PaymentStateEnum.success"));
}

// Member order matters: the navigator's callback uses appbar and the navigator is given root, so
// both are built before it and destroyed after it. The callback captures this, so a Shell must not
// be moved.
struct Shell {
  AppbarCubit appbar;
  NavigatorKey root;
  NavigatorCubit navigator{[this](int page) { appbar.selectPage(page); }, root};
};

// From page 1 the first cart request records 1 as the way back. The second arrives while the cart
// is already current and must not record 3, or going back would lead to the cart again.
TEST(NavigatorCubitTest, OpeningTheCartTwiceKeepsWhereTheUserCameFrom) {
  Shell shell;
  std::vector<int> pages;
  auto subscription = shell.navigator.listen(
      [&pages](const NavegatorState& state) { pages.push_back(pageOf(state)); });
  shell.navigator.changePage(1);
  shell.navigator.changePage(NavigatorCubit::kCartPage);
  shell.navigator.changePage(NavigatorCubit::kCartPage);
  EXPECT_EQ(shell.navigator.pageBeforeCart(), 1);
  // Each request is new, so the shell hears the second cart request too.
  EXPECT_EQ(pages, (std::vector<int>{1, 3, 3}));
  EXPECT_EQ(shell.appbar.page(), 3);
  EXPECT_EQ(shell.navigator.pageController().page(), 0);
}

TEST(NavigatorCubitTest, PushMainNeedsTheRootNavigator) {
  Shell shell;
  int built = 0;
  auto page = [&built](QWidget* parent) {
    ++built;
    return new QLabel(QStringLiteral("page"), parent);
  };
  shell.navigator.pushMain(page);  // nothing attached yet
  EXPECT_EQ(built, 0);
  {
    vexa::ui::Navigator navigator;
    navigator.resize(400, 300);
    // The first route is the home page, so one pushMain brings the count to 2.
    navigator.push(std::make_unique<vexa::ui::PageRoute>(
        [](QWidget* parent) { return new QLabel(QStringLiteral("home"), parent); }));
    shell.root.attach(&navigator);
    shell.navigator.pushMain(page);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(navigator.routes().size(), 2u);
    // Ends the push animation before the navigator goes out of scope at the end of this block.
    navigator.finishAnimations();
  }
  // The key must forget a destroyed navigator; the push below then builds no page, where a stale
  // pointer would be used after its end.
  EXPECT_EQ(shell.root.navigator(), nullptr);  // the navigator is gone
  shell.navigator.pushMain(page);
  EXPECT_EQ(built, 1);
}

// Each page remembers its own module and subject. A module alone gives moduleScreen, a module with
// a subject gives subjectScreen, and a page without a context gives init.
TEST(AppbarCubitTest, FollowsThePageAndItsBrowseContext) {
  AppbarCubit appbar;
  std::vector<AppbarState> seen;
  auto subscription = appbar.listen([&seen](AppbarState state) { seen.push_back(state); });
  appbar.setBrowseContext(2, 5);  // another page: nothing visible changes
  EXPECT_TRUE(seen.empty());
  appbar.selectPage(2);
  EXPECT_EQ(appbar.state(), AppbarState::moduleScreen);
  EXPECT_EQ(appbar.moduleId(), 5);
  appbar.setBrowseContext(2, 5, 9);  // the current page: shown at once
  EXPECT_EQ(appbar.state(), AppbarState::subjectScreen);
  EXPECT_EQ(appbar.subjectId(), 9);
  appbar.setBrowseContext(1, 4);
  appbar.selectPage(1);  // moduleScreen again: ids change, the state is not delivered again
  EXPECT_EQ(appbar.moduleId(), 4);
  EXPECT_EQ(appbar.subjectId(), 0);
  // Page 0 has no context, so this publishes init. The reset and the later selectPage(2) arrive at
  // init again and are not delivered, which leaves four entries in seen.
  appbar.selectPage(0);
  appbar.reset();
  EXPECT_EQ(appbar.page(), 0);
  EXPECT_EQ(appbar.state(), AppbarState::init);
  appbar.selectPage(2);  // reset forgot every context
  EXPECT_EQ(appbar.state(), AppbarState::init);
  EXPECT_EQ(seen, (std::vector<AppbarState>{AppbarState::moduleScreen, AppbarState::subjectScreen,
                                            AppbarState::moduleScreen, AppbarState::init}));
  EXPECT_EQ(toString(AppbarState::subjectScreen), QStringLiteral("AppbarState.subjectScreen"));
}

}  // namespace
}  // namespace talvo
