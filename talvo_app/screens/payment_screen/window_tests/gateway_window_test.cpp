// The gateway's page over the real web engine under Xvfb, on the fake backend playing the
// gateway: its return pages record the outcome once in the payment state holder.
#include "fake_backend/fake_backend.h"
#include "localization/translate.h"
#include "platform/web/page/window_tests/web_engine_window_test.h"
#include "platform/web/page/web_page.h"
#include "platform/web/web_content.h"
#include "platform/web/web_runtime.h"
#include "screens/payment_screen/fawaterak_payment.h"
#include "state/commerce_cubits.h"
#include "testing/qt_test_support.h"
#include "utils/shared_task.h"
#include "vexa/asset_bundle.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"
#include "vexa/ui/testing/ui_test_support.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <cstdlib>

namespace talvo {
namespace {

using talvo::testing::pumpFor;

// Opens the gateway page in a real web view and gathers the outcomes that reach the payment state
// holder. SetUp starts listening before any page is opened, so that a quick return cannot be
// missed.
class GatewayWindow : public testing::WebEngineWindowTest {
 protected:
  static void SetUpTestSuite() { startSuite("talvo-gateway-window-test"); }

  void SetUp() override {
    WebEngineWindowTest::SetUp();
    translate = std::make_shared<Translate>(Locale(locale), bundle);
    // A failed load stops SetUp, and the test body is then skipped.
    ASSERT_TRUE(testing::runTask(translate->load()));
    Translate::setCurrent(translate);
    listening = payments.listen([this](const PaymentState& state) {
      if (const auto* changed = std::get_if<PaymentChangeState>(&state)) outcomes.push_back(*changed);
    });
  }
  // The current translation is global, so it is cleared for the next test, after the base
  // teardown.
  void TearDown() override {
    WebEngineWindowTest::TearDown();
    Translate::setCurrent(nullptr);
  }

  // Builds a navigator with a blank page and the gateway page above it. The query tells the fake
  // gateway which return page to go to and by what means, for example
  // return=fail&via=script&then=success. The page belongs to its parent widget; the pointer
  // returned here is borrowed.
  FawaterakPayment* open(const QString& gatewayQuery) {
    navigator = std::make_unique<vexa::ui::Navigator>();
    navigator->setLayoutDirection(locale == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
    navigator->resize(900, 700);
    navigator->push(std::make_unique<vexa::ui::PageRoute>([](QWidget* p) { return new QWidget(p); }));
    const QString url = origin() + QStringLiteral("/payments/fawaterak/gateway?") + gatewayQuery;
    (void)navigator->push(std::make_unique<vexa::ui::PageRoute>([this, url](QWidget* parent) {
      WindowsWebContentService::Operations operations;
      // Replaces the runtime's start-up with a task that is already complete, so the page has
      // nothing to wait for before it shows its content.
      operations.ensureInitialized = [] { return SharedTask<void>::completed(); };
      // Set by the route's builder, so it holds the page only once the navigator has built that
      // route. The origin passed here is the one the return addresses are compared with.
      page = new FawaterakPayment(url, payments, origin(),
                                  std::make_shared<WindowsWebContentService>(operations), parent);
      return page;
    }));
    navigator->show();
    navigator->finishAnimations();
    return page;
  }

  // Waits until the view shows `path` and settles a moment for any later navigation.
  bool reach(const QString& path) {
    auto* view = page->findChild<QWebEngineView*>();
    const bool reached = testing::pumpUntil(
        [&] {
          // Looked up again on each poll, since the view may not exist yet when the wait begins.
          view = page->findChild<QWebEngineView*>();
          return view && view->url().path() == path;
        },
        std::chrono::seconds(30));
    // The extra wait gives a late navigation or a second record time to appear, so the counts
    // checked afterwards are not taken too early. The result is still the one from before this
    // wait.
    pumpFor(std::chrono::milliseconds(1200));
    return reached;
  }

  std::shared_ptr<Translate> translate;
  PaymentCubit payments;
  std::vector<PaymentChangeState> outcomes;
  Subscription listening;
  FawaterakPayment* page = nullptr;
};

TEST_P(GatewayWindow, ASuccessReturnIsRecordedOnce) {
  open(QStringLiteral("return=success&via=redirect"));
  ASSERT_TRUE(reach(QStringLiteral("/payments/fawaterak/success")));
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].state, PaymentStateEnum::success);
  const QString path = QStringLiteral(TALVO_SCREENSHOT_DIR "/gateway_return_") + locale +
                       QStringLiteral(".png");
  EXPECT_FALSE(vexa::ui::testing::screenshot(navigator.get(), path).isNull());
  EXPECT_TRUE(QFileInfo::exists(path));
}

// Waiting for the success page ensures that both returns have gone by before the check. The view
// ends on success, yet the recorded outcome stays fail because the first return wins.
TEST_P(GatewayWindow, AFailThenARedirectToSuccessRecordsOnlyTheFail) {
  open(QStringLiteral("return=fail&via=script&then=success"));
  ASSERT_TRUE(reach(QStringLiteral("/payments/fawaterak/success")));
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].state, PaymentStateEnum::fail);
}

// The pending page is a return like the others, but it has no outcome of its own here and is
// recorded as fail.
TEST_P(GatewayWindow, APendingReturnCountsAsFailed) {
  open(QStringLiteral("return=pending&via=redirect"));
  ASSERT_TRUE(reach(QStringLiteral("/payments/fawaterak/pending")));
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].state, PaymentStateEnum::fail);
}

// Each test runs in both languages; the code also sets the layout direction and the screenshot's
// name.
INSTANTIATE_TEST_SUITE_P(Languages, GatewayWindow, ::testing::Values("en", "ar"));

}  // namespace
}  // namespace talvo

// Hands start-up to the web engine test runner in place of the test framework's stock main, and
// its result becomes the exit code.
int main(int argc, char** argv) { return talvo::testing::runWebEngineWindowTests(argc, argv); }
