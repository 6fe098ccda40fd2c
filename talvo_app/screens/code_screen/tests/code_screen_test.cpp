// The course code page against the fake backend over HTTPS, offscreen: what is sent, the
// reload of the home data before the page closes, and what stays on a refusal.
#include "design_system/talvo_button.h"
#include "fake_backend/demo_data.h"
#include "design_system/talvo_text_field.h"
#include "screens/auth/tests/page_host.h"
#include "screens/code_screen/code_screen.h"
#include "state/app_bloc.h"
#include "state/message_cubit.h"
#include "state/navigator_cubit.h"
#include "state/user_cubit.h"
#include "utils/json.h"
#include "vexa/ui/text_field.h"

#include <QTest>

#include <gtest/gtest.h>

namespace talvo::testing {
namespace {

using vexa::ui::testing::tap;

// Fixture for the code page tests, which start with open(). The page sits on a second route above
// a plain widget, so routeCount() is 2 while it is shown and 1 once it has closed itself.
class CodePage : public PageTest {
 protected:
  // Drops the delays and lost connections a test has scripted before the base fixture shuts down,
  // so they do not outlast that test.
  void TearDown() override {
    backend_->clearFailures();
    PageTest::TearDown();
  }

  // Stores a user whose token the fake backend itself issued. The id and the token must name the
  // same demo member.
  void signIn() {
    UserModel user;
    user.id = fake_backend::demo::kMemberId;
    user.name = QStringLiteral("Mariam Adel");
    user.facilityId = 1;  // the demo student's faculty and year, for the home request
    user.academicYearId = 1;
    user.token = QString::fromStdString(backend_->issueToken(fake_backend::demo::kMemberId));
    runTask(AppBloc::userCubit().onSaveUser(user));
  }

  // The home page below, the code page above it, as the app bar pushes it.
  CodeScreen* open() {
    // signIn() goes through AppBloc's user cubit, so the holders are set up first, and the user is
    // stored before the page is built.
    setUpHolders();
    signIn();
    host([](QWidget* parent) { return new QWidget(parent); });
    (void)navigator->push(std::make_unique<vexa::ui::PageRoute>(
        [](QWidget* parent) { return new CodeScreen(parent); }));
    settle();
    // Requests made while the pages were opening are dropped here, which lets the tests count and
    // order only what follows from their own input.
    backend_->clearRequestLog();
    return current<CodeScreen>();
  }

  // Sends key events, so the field's change handling runs as it does for a student. Selecting all
  // first makes the new text replace whatever was there.
  void type(CodeScreen* page, const QString& text) {
    vexa::ui::TextField* input = page->codeField()->controller();
    input->setFocus();
    input->selectAll();
    QTest::keyClicks(input, text);
    settle();
  }

  // Toasts show after the message holder's debounce, on the virtual clock.
  bool toastShown() {
    clock.advance(MessageCubit::kDebounce);
    return waitFor([&] { return !shownToasts.empty(); });
  }
};

TEST_F(CodePage, ACodeIsSentTrimmedWithTheContextAndTheHomeReloadsBeforeThePageCloses) {
  CodeScreen* page = open();
  ASSERT_TRUE(page);
  // Opened from the app bar inside module 1, subject 2 (the demo code's subject).
  AppBloc::appbarCubit().setBrowseContext(AppBloc::appbarCubit().page(), 1, 2);
  type(page, QStringLiteral("  ANALYTCHEM-2026 "));
  tap(page->applyButton());
  // One route left means the code page has popped itself; the order of the two requests is
  // compared only after that.
  ASSERT_TRUE(waitFor([&] { return routeCount() == 1; }));

  const auto log = backend_->requestLog();
  std::vector<std::string> routes;
  // routes keeps the order of log, so an index found in one is valid in the other; the body below
  // is looked up that way.
  for (const auto& request : log) routes.push_back(request.route);
  const auto coupon = std::find(routes.begin(), routes.end(), "POST /api/v1/useCoupon");
  const auto home = std::find(routes.begin(), routes.end(), "GET /api/v2/home");
  ASSERT_NE(coupon, routes.end());
  ASSERT_NE(home, routes.end());
  EXPECT_LT(coupon - routes.begin(), home - routes.begin());
  const Json body = parseJson(log[coupon - routes.begin()].body);
  // The two spaces before and the one after the typed code are gone, and the ids 1 and 2 travel as
  // JSON strings.
  EXPECT_EQ(writeJson(body), R"({"module_id":"1","subject_id":"2","code":"ANALYTCHEM-2026"})");
  ASSERT_TRUE(toastShown());
  EXPECT_TRUE(shownToasts.back().contains(QStringLiteral("unlocked")));
}

TEST_F(CodePage, WithNothingOpenTheBodyCarriesZerosAndARefusalKeepsThePage) {
  CodeScreen* page = open();
  ASSERT_TRUE(page);
  AppBloc::appbarCubit().setBrowseContext(AppBloc::appbarCubit().page(), 0, 0);
  type(page, QStringLiteral("Mixed-Case-9"));
  tap(page->applyButton());
  // busy() is also false before a request starts, so the wait asks for a logged request as well.
  ASSERT_TRUE(waitFor([&] { return !page->busy() && !backend_->requestLog().empty(); }));
  const auto log = backend_->requestLog();
  // A single entry shows that a refused code does not reload the home data.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(writeJson(parseJson(log[0].body)),
            R"({"module_id":"0","subject_id":"0","code":"Mixed-Case-9"})");
  // The server's refusal is the toast; the page stays with the code.
  EXPECT_EQ(routeCount(), 2);
  EXPECT_EQ(page->codeField()->controller()->text(), QStringLiteral("Mixed-Case-9"));
  ASSERT_TRUE(toastShown());
  EXPECT_EQ(shownToasts.back(), QStringLiteral("This code is not valid."));
  EXPECT_FALSE(page->busy());
  EXPECT_TRUE(page->applyButton()->isEnabledForTaps());
}

TEST_F(CodePage, ABlankCodeShowsItsErrorKeepsTheFocusAndSendsNothingUntilTyped) {
  CodeScreen* page = open();
  ASSERT_TRUE(page);
  // Three spaces trim down to an empty code, which is stopped before any request.
  type(page, QStringLiteral("   "));
  tap(page->applyButton());
  settle();
  EXPECT_EQ(page->errorKey(), QStringLiteral("please_enter_code"));
  EXPECT_TRUE(page->codeField()->showsError());
  EXPECT_TRUE(page->codeField()->controller()->hasFocus());
  EXPECT_TRUE(backend_->requestLog().empty());

  // One typed character is enough to clear the error, without another tap on the button.
  QTest::keyClicks(page->codeField()->controller(), QStringLiteral("A"));
  settle();
  EXPECT_TRUE(page->errorKey().isEmpty());
  EXPECT_FALSE(page->codeField()->showsError());
}

TEST_F(CodePage, TheButtonAndTheEnterKeyTogetherSendOneRequest) {
  CodeScreen* page = open();
  ASSERT_TRUE(page);
  // The 300 ms delay keeps the first request unanswered while Return and the second tap arrive, so
  // the page itself has to turn them away.
  backend_->scriptFailure("POST /api/v1/useCoupon", {.delay = std::chrono::milliseconds(300)});
  type(page, QStringLiteral("ANALYTCHEM-2026"));
  tap(page->applyButton());
  QTest::keyClick(page->codeField()->controller(), Qt::Key_Return);
  tap(page->applyButton());
  ASSERT_TRUE(waitFor([&] { return !page->busy() && !backend_->requestLog().empty(); }));
  EXPECT_EQ(backend_->requestLog().size(), 1u);
}

TEST_F(CodePage, ADroppedConnectionKeepsThePageWithTheCodeAndTheFailureToast) {
  CodeScreen* page = open();
  ASSERT_TRUE(page);
  backend_->scriptFailure("POST /api/v1/useCoupon", {.dropConnection = true});
  type(page, QStringLiteral("ANALYTCHEM-2026"));
  tap(page->applyButton());
  ASSERT_TRUE(waitFor([&] { return !page->busy(); }));
  ASSERT_TRUE(toastShown());
  // Two routes mean the page is still open above the home page, so the student can try again with
  // the same text.
  EXPECT_EQ(routeCount(), 2);
  EXPECT_EQ(page->codeField()->controller()->text(), QStringLiteral("ANALYTCHEM-2026"));
}

TEST_F(CodePage, TheCodeReadsLeftToRightInArabicWithItsSpacing) {
  // Set before open(), because the page is built in there.
  locale = QStringLiteral("ar");
  CodeScreen* page = open();
  ASSERT_TRUE(page);
  vexa::ui::TextField* input = page->codeField()->controller();
  // The app language runs right to left, but the code field keeps its own direction.
  EXPECT_EQ(input->layoutDirection(), Qt::LeftToRight);
  EXPECT_DOUBLE_EQ(input->font().letterSpacing(), 1.5);
  EXPECT_TRUE(input->inputMethodHints() & Qt::ImhNoPredictiveText);
}

}  // namespace
}  // namespace talvo::testing
