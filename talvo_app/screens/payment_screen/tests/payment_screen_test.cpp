/*
 * Drives the checkout page with taps against a fake backend and checks what was sent and what
 * became of the cart, the address and the routes. The fixture's open() prepares the app-wide
 * holders, signs a member in, fills the cart and pushes the page above a blank one. A test scripts
 * any delay or refusal before the tap, then waits for the submission to end before it reads the
 * request log and the cart. Because the holders are shared by the whole program, state has to be
 * reset between tests.
 */
#include "design_system/talvo_button.h"
#include "design_system/talvo_form_text.h"
#include "fake_backend/demo_data.h"
#include "screens/auth/tests/page_host.h"
#include "screens/payment_screen/payment_screen.h"
#include "state/app_bloc.h"
#include "state/commerce_cubits.h"
#include "state/navigator_cubit.h"
#include "state/user_cubit.h"
#include "vexa/ui/toasts.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <chrono>

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
// Serves both as the key for scripted replies and as the route matched in the request log, so the
// two must stay the same text.
const std::string kPlaceOrder = "POST /api/v1/placeOrder";

// The price is text for one unit; two of these make the total of 240 that the tests expect.
Books workbook() {
  Books b;
  b.id = 2;
  b.name = QStringLiteral("Organic Reactions Workbook");
  b.price = QStringLiteral("120");
  return b;
}

class Checkout : public PageTest {
 protected:
  // Scripted replies are cleared before the base teardown, while the backend is still in use. The
  // address holder is app-wide, so an address left in it would reach the next test.
  void TearDown() override {
    backend_->clearFailures();
    PageTest::TearDown();
    resetAppAddressCubitForTesting();
  }

  // Issues a token on each call and waits for the user to be saved, so calling it again for the
  // same member starts another session.
  void signIn(qint64 member = fake_backend::demo::kMemberId) {
    UserModel user;
    user.id = member;
    user.name = QStringLiteral("Mariam Adel");
    user.token = QString::fromStdString(backend_->issueToken(member));
    runTask(AppBloc::userCubit().onSaveUser(user));
  }

  // The cart page below, the checkout above it, as the cart pushes it.
  PaymentScreen* open(QString address = QStringLiteral("12 Tahrir Street, Dokki")) {
    setUpHolders();
    resetAppAddressCubitForTesting();
    signIn();
    // A null address leaves the holder without one, while an empty or blank text is still stored;
    // that difference lets a test try an address of spaces.
    if (!address.isNull())
      appAddressCubit().updateAddress(GeoPoint(30.033333, 31.233334), QStringLiteral("Dokki"),
                                      QStringLiteral("Giza"), address);
    // Adding the same book twice gives one cart line with quantity 2, not two lines.
    AppBloc::cartCubit().addItem(workbook());
    AppBloc::cartCubit().addItem(workbook());
    // The blank page stands in for the cart page, so that the checkout has something to return to
    // when it closes.
    host([](QWidget* parent) { return new QWidget(parent); });
    (void)navigator->push(std::make_unique<vexa::ui::PageRoute>(
        [](QWidget* parent) { return new PaymentScreen(parent); }));
    settle();
    return current<PaymentScreen>();
  }

  // Looked up afresh on each call, so a rebuild of the page cannot leave a test holding an old
  // button. The result is null when no such button is shown.
  TalvoButton* confirm() { return window->findChild<TalvoButton*>(QStringLiteral("checkout-confirm")); }

  std::vector<std::string> orderBodies() const {
    std::vector<std::string> bodies;
    for (const auto& logged : backend_->requestLog())
      if (logged.route == kPlaceOrder) bodies.push_back(logged.body);
    return bodies;
  }

  // A successful order can close and delete the page while this waits. The guarded pointer then
  // turns null, which counts as settled, where a raw pointer would dangle. After a success the
  // caller must not use the page again.
  bool settled(PaymentScreen* page) {
    QPointer<PaymentScreen> watched(page);
    return waitFor([watched] { return !watched || !watched->submitting(); });
  }
};

TEST_F(Checkout, PlacesTheOrderThenEmptiesTheCartAndReturnsHome) {
  PaymentScreen* page = open();
  // Starts from the cart tab, so that finding page 0 at the end proves the order moved the user
  // there.
  AppBloc::navigatorCubit().changePage(NavigatorCubit::kCartPage);
  ASSERT_TRUE(confirm());
  EXPECT_EQ(confirm()->fields().label, talvoUiText(QStringLiteral("checkout_confirm_order")));
  EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("checkout-total"))->text(), QStringLiteral("240"));
  vexa::ui::testing::tap(confirm());
  ASSERT_TRUE(settled(page));
  vexa::ui::FrameScheduler::instance().pumpFrames();
  settle();

  ASSERT_EQ(orderBodies().size(), 1u);
  // The body carries the total with a decimal, 240.0, although the label shows 240, and each item
  // keeps its unit price as text beside its quantity. The location goes as latitude, then
  // longitude, with a comma between.
  EXPECT_EQ(orderBodies()[0],
            R"({"invoiceId":"01","address":"12 Tahrir Street, Dokki","latlng":"30.033333,31.233334",)"
            R"("totalPrice":"240.0","cartItems":[{"id":2,"quantity":2,"name":"Organic Reactions Workbook","price":"120"}]})");
  EXPECT_TRUE(AppBloc::cartCubit().items().isEmpty());
  EXPECT_EQ(pageOf(AppBloc::navigatorCubit().state()), 0);
  // One route left means the checkout was closed and the blank page remains.
  EXPECT_EQ(routeCount(), 1);
  EXPECT_EQ(takeSnackBars(window.get()), QStringList{talvoUiText(QStringLiteral("checkout_success"))});
}

TEST_F(Checkout, ARefusedOrderShowsTheInlineErrorAndKeepsTheCart) {
  struct Case {
    const char* name;
    fake_backend::ScriptedFailure reply;
  };
  // A refusal can come as status 200 with an order id of 0, or as an error status with an empty
  // body; both must end in the same inline error.
  const Case cases[] = {
      {"order id 0", {.status = 200, .body = R"({"result":true,"message":"ok","data":{"id":0}})"}},
      {"422", {.status = 422, .body = ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backend_->scriptFailure(kPlaceOrder, c.reply);
    PaymentScreen* page = open();
    vexa::ui::testing::tap(confirm());
    ASSERT_TRUE(settled(page));
    EXPECT_EQ(page->errorKey(), QStringLiteral("checkout_order_failed"));
    EXPECT_NE(window->findChild<QWidget*>(QStringLiteral("checkout-error")), nullptr);
    ASSERT_EQ(AppBloc::cartCubit().items().size(), 1);
    EXPECT_EQ(AppBloc::cartCubit().items()[0].quantity, 2);
    EXPECT_EQ(current<PaymentScreen>(), page);
    backend_->clearFailures();
    // Restarts the fixture by hand between cases. If the cart carried over, open() would raise the
    // quantity from 2 to 4 and the check above would fail. The last SetUp is matched by the
    // framework's own TearDown.
    TearDown();
    SetUp();
  }
}

TEST_F(Checkout, TwoQuickTapsSendOneOrderAndALineAddedMeanwhileStays) {
  // The delay holds the reply back, so the second submission and the cart changes below happen
  // while the order is in flight.
  backend_->scriptFailure(kPlaceOrder, {.delay = 300ms});
  PaymentScreen* page = open();
  vexa::ui::testing::tap(confirm());
  (void)page->_submit();
  EXPECT_TRUE(page->submitting());
  Books other = workbook();
  other.id = 5;
  AppBloc::cartCubit().addItem(other);
  AppBloc::cartCubit().addItem(workbook());  // the ordered line grows to 3 meanwhile
  ASSERT_TRUE(settled(page));
  vexa::ui::FrameScheduler::instance().pumpFrames();
  settle();
  EXPECT_EQ(orderBodies().size(), 1u);
  // What was ordered is subtracted rather than the cart emptied: 3 of book 2 less the 2 ordered
  // leaves 1, and book 5, added after the tap, stays whole.
  const QList<CartItem>& left = AppBloc::cartCubit().items();
  ASSERT_EQ(left.size(), 2);
  EXPECT_EQ(left[0].book.id, 2);
  EXPECT_EQ(left[0].quantity, 1);
  EXPECT_EQ(left[1].book.id, 5);
}

// The order was sent under the earlier session, so its reply must not touch the new one: no error,
// no change to the cart, and the page stays open.
TEST_F(Checkout, AReplyAfterTheUserChangedIsDroppedSilently) {
  backend_->scriptFailure(kPlaceOrder, {.delay = 300ms});
  PaymentScreen* page = open();
  vexa::ui::testing::tap(confirm());
  signIn(fake_backend::demo::kMemberId);  // a new token: another session of the same id
  ASSERT_TRUE(settled(page));
  vexa::ui::FrameScheduler::instance().pumpFrames();
  settle();
  EXPECT_TRUE(page->errorKey().isEmpty());
  EXPECT_EQ(AppBloc::cartCubit().items().size(), 1);
  EXPECT_EQ(current<PaymentScreen>(), page);
}

TEST_F(Checkout, AnAddressOfSpacesCountsAsNone) {
  open(QStringLiteral("   "));
  ASSERT_TRUE(confirm());
  EXPECT_EQ(confirm()->fields().label, talvoUiText(QStringLiteral("checkout_address_to_continue")));
  EXPECT_NE(window->findChild<QWidget*>(QStringLiteral("checkout-address-missing")), nullptr);
  // The state before any address was chosen has none either.
  EXPECT_FALSE(checkoutHasAddress(InitalAddressState{}));
  EXPECT_TRUE(orderBodies().empty());
}

}  // namespace
}  // namespace talvo::testing
