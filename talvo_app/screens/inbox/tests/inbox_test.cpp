/*
 * Runs the notification screen against the fake backend and checks both the page's widgets and the
 * backend's request log. A test that opens the page first fills the backend with serve() and
 * scripts delays or failures if it needs them, because the page is already loading when open()
 * returns. Loading is asynchronous, so loaded() comes before checks on the settled page. Pages the
 * screen asks for are collected in pushed instead of being shown.
 */
#include "design_system/talvo_button.h"
#include "design_system/talvo_empty_state.h"
#include "design_system/talvo_icon_button.h"
#include "design_system/talvo_settings.h"
#include "design_system/talvo_text.h"
#include "fake_backend/backend_state.h"
#include "fake_backend/demo_data.h"
#include "screens/auth/tests/page_host.h"
#include "screens/inbox/notification_card.h"
#include "screens/inbox/notification_screen.h"
#include "state/user_cubit.h"
#include "testing/backend_fixture.h"
#include "design_system/talvo_form_text.h"
#include "utils/error_reporting.h"
#include "vexa/ui/scroll_view.h"

#include <QLabel>

#include <chrono>

namespace talvo::testing {
namespace {

using vexa::ui::testing::tap;
using namespace std::chrono_literals;

// Both strings are compared with the backend's log as well as used for scripting, so {id} stays a
// literal pattern and one count covers reads of different notifications.
const std::string kInboxRoute = "GET /api/v1/notifications";
const std::string kReadRoute = "POST /api/v1/notifications/{id}/read";

fake_backend::Notification entry(std::string id, std::string dataType,
                                 std::optional<std::string> target,
                                 std::optional<std::string> readAt = std::nullopt,
                                 std::optional<int> orderId = std::nullopt) {
  fake_backend::Notification n;
  n.id = std::move(id);
  n.memberId = fake_backend::demo::kMemberId;
  n.type = "App\\Notifications\\Test";
  // id was moved into n above, so the texts have to be built from n.id.
  n.title = "Title " + n.id;
  n.body = "Body of " + n.id;
  n.dataType = std::move(dataType);
  n.orderId = orderId;
  n.targetId = std::move(target);
  n.readAt = std::move(readAt);
  n.createdAt = "2026-03-05T14:07:00.000Z";
  return n;
}

class Inbox : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // saved_ is static, so this lambda can fill it without a capture. TearDown() puts the list
    // back so that one test's entries don't stay in the backend state.
    backend_->withState([](fake_backend::BackendState& state) { saved_ = state.notifications; });
  }
  void TearDown() override {
    backend_->withState([](fake_backend::BackendState& state) { state.notifications = saved_; });
    PageTest::TearDown();
  }

  void serve(std::vector<fake_backend::Notification> list) {
    backend_->withState([&](fake_backend::BackendState& state) { state.notifications = list; });
  }

  NotificationScreen* open() {
    setUpHolders();
    UserModel user;
    user.id = fake_backend::demo::kMemberId;
    user.name = QStringLiteral("Mariam Adel");
    user.token = QString::fromStdString(backend_->issueToken(fake_backend::demo::kMemberId));
    // The user must be saved before the page is hosted, and the token is issued for the same
    // member that entry() gives its notifications to.
    runTask(AppBloc::userCubit().onSaveUser(user));
    host([this](QWidget* parent) {
      return new NotificationScreen(parent, [this](const NotificationPage& page) {
        pushed.push_back(page);
      });
    });
    return current<NotificationScreen>();
  }

  // True as soon as loading ends, whether it worked or not; a test that cares checks hasFailed()
  // or body() next.
  bool loaded(NotificationScreen* page) { return waitFor([page] { return !page->isLoading(); }); }

  int requestsTo(const std::string& route) const {
    int count = 0;
    for (const auto& logged : backend_->requestLog()) count += logged.route == route ? 1 : 0;
    return count;
  }

  // Null when no card shows the id. The tests dereference the result at once, so they must ask for
  // ids they have served.
  NotificationCard* card(NotificationScreen* page, const QString& id) {
    for (NotificationCard* c : page->cards()) {
      if (c->notification().id == id) return c;
    }
    return nullptr;
  }

  std::vector<NotificationPage> pushed;
  static inline std::vector<fake_backend::Notification> saved_;
};

TEST_F(Inbox, ListsTheServersNotificationsInItsOrderWithTheirKinds) {
  serve({entry("n1", "quiz", "12"), entry("n2", "order", std::nullopt, "2026-03-05T15:00:00Z", 4),
         entry("n3", "subject", "1")});
  NotificationScreen* page = open();
  ASSERT_TRUE(loaded(page));
  EXPECT_EQ(page->body(), NotificationScreen::Body::list);
  const QList<NotificationCard*> cards = page->cards();
  ASSERT_EQ(cards.size(), 3);
  EXPECT_EQ(card(page, "n1")->iconName(), QStringLiteral("quiz"));
  EXPECT_EQ(card(page, "n2")->iconName(), QStringLiteral("order"));
  EXPECT_EQ(card(page, "n3")->iconName(), QStringLiteral("notifications"));
  EXPECT_TRUE(card(page, "n1")->unreadDot());
  EXPECT_FALSE(card(page, "n2")->unreadDot());
  // Weight 600 goes with the unread n1 and 500 with n2, which has a readAt.
  EXPECT_EQ(card(page, "n1")->titleText()->style().weight, 600);
  EXPECT_EQ(card(page, "n2")->titleText()->style().weight, 500);
}

TEST_F(Inbox, TimesShowInLocalTimeAsAbbreviatedDateAndHoursMinutes) {
  qputenv("TZ", "Africa/Cairo");
  // The C library keeps the zone it has read, so a changed TZ counts after tzset(). Cairo is two
  // hours ahead of UTC on this date: 14:07 becomes 16:07, shown as 4:07 PM.
  tzset();
  const QDateTime utc = QDateTime(QDate(2026, 3, 5), QTime(14, 7), Qt::UTC);
  EXPECT_EQ(notificationTimeText(utc, QStringLiteral("en")), QStringLiteral("Mar 5, 2026 · 4:07 PM"));
  const QString arabic = notificationTimeText(utc, QStringLiteral("ar"));
  EXPECT_TRUE(arabic.contains(QStringLiteral(" · ")));
  EXPECT_TRUE(arabic.contains(QLocale(QStringLiteral("ar")).monthName(3, QLocale::ShortFormat)));
  // A failed EXPECT doesn't leave the test, so the reset still runs and the Cairo zone doesn't
  // reach later tests.
  qunsetenv("TZ");
  tzset();
}

TEST_F(Inbox, OpeningACardTwiceQuicklySendsOneReadRequestAndTurnsItRead) {
  serve({entry("n1", "order", std::nullopt, std::nullopt, 4)});
  NotificationScreen* page = open();
  ASSERT_TRUE(loaded(page));
  fake_backend::ScriptedFailure slow;
  // The delay holds the read request open so that the second tap lands while the first opening is
  // still running.
  slow.delay = 300ms;
  backend_->scriptFailure(kReadRoute, slow);
  backend_->clearRequestLog();
  tap(card(page, "n1"));
  vexa::ui::testing::pumpEvents();
  ASSERT_TRUE(card(page, "n1")->isOpening());
  EXPECT_TRUE(card(page, "n1")->progressBar());
  tap(card(page, "n1"));
  // Calls the page directly, past the card, so the page itself must refuse a second opening too.
  detach(page->_open(page->items().front()), QStringLiteral("second open"));
  ASSERT_TRUE(waitFor([&] { return !card(page, "n1")->isOpening(); }));
  EXPECT_EQ(requestsTo(kReadRoute), 1);
  EXPECT_FALSE(card(page, "n1")->isUnread());
  EXPECT_TRUE(pushed.empty());
}

TEST_F(Inbox, OnlyAQuizWithAnIntegerTargetLeavesTheInbox) {
  struct Case {
    const char* type;
    std::optional<std::string> target;
    std::optional<std::string> readAt;
    int readRequests;
    std::optional<qint64> category;
  };
  // Marking as read and leaving are independent: an unread quiz with target 12 sends one request
  // and pushes category 12, target abc sends one and pushes nothing, and a quiz already read with
  // target 7 sends none but still pushes 7.
  const Case cases[] = {
      {"quiz", "12", std::nullopt, 1, 12},
      {"quiz", "abc", std::nullopt, 1, std::nullopt},
      {"app_update", std::nullopt, std::nullopt, 1, std::nullopt},
      {"subject", "3", "2026-03-05T15:00:00Z", 0, std::nullopt},
      {"quiz", "7", "2026-03-05T15:00:00Z", 0, 7},
  };
  for (const Case& c : cases) {
    serve({entry("n1", c.type, c.target, c.readAt)});
    pushed.clear();
    NotificationScreen* page = open();
    ASSERT_TRUE(loaded(page));
    backend_->clearRequestLog();
    tap(card(page, "n1"));
    ASSERT_TRUE(waitFor([&] { return !card(page, "n1")->isOpening(); }));
    EXPECT_EQ(requestsTo(kReadRoute), c.readRequests) << c.type;
    EXPECT_FALSE(card(page, "n1")->isUnread());
    if (c.category) {
      ASSERT_EQ(pushed.size(), 1u) << c.type;
      EXPECT_EQ(pushed[0].kind, NotificationPage::Kind::quizCategory);
      EXPECT_EQ(pushed[0].quizCategoryId, c.category);
    } else {
      EXPECT_TRUE(pushed.empty()) << c.type;
    }
    // Drops this case's window so that the next open() starts with a new page.
    window.reset();
  }
}

TEST_F(Inbox, APullWhileLoadingStartsNoSecondRequest) {
  serve({entry("n1", "order", std::nullopt)});
  fake_backend::ScriptedFailure slow;
  // With the reply held back, the pull and the direct _refresh() both arrive during the first
  // load.
  slow.delay = 400ms;
  backend_->scriptFailure(kInboxRoute, slow);
  NotificationScreen* page = open();
  ASSERT_TRUE(page->isLoading());
  EXPECT_FALSE(page->refreshButton()->isEnabled() && page->refreshButton()->fields().onPressed);
  detach(page->refreshIndicator()->trigger(), QStringLiteral("pull"));
  (void)page->_refresh();
  ASSERT_TRUE(loaded(page));
  EXPECT_EQ(requestsTo(kInboxRoute), 1);

  // Once loaded, a pull loads again.
  backend_->clearFailures();
  runTask(page->refreshIndicator()->trigger());
  // The log was not cleared, so 2 is the first load plus this one.
  EXPECT_EQ(requestsTo(kInboxRoute), 2);
}

TEST_F(Inbox, AFailedLoadShowsThePanelOrTheRowAboveItemsAlreadyShown) {
  serve({entry("n1", "order", std::nullopt)});
  // Status 200 with result false must count as a failure too; with no items yet, the error panel
  // takes the whole body.
  backend_->scriptFailure(kInboxRoute, scriptedReply(200, R"({"notifications": [], "result": false})"));
  NotificationScreen* page = open();
  ASSERT_TRUE(loaded(page));
  EXPECT_TRUE(page->hasFailed());
  ASSERT_EQ(page->body(), NotificationScreen::Body::error);
  auto* error = page->findChild<TalvoErrorState*>(QStringLiteral("inbox-error"));
  ASSERT_TRUE(error && error->actionButton());
  EXPECT_EQ(error->actionButton()->fields().label, talvoUiText(QStringLiteral("Try again")));

  backend_->clearFailures();
  tap(error->actionButton());
  ASSERT_TRUE(waitFor([&] { return !page->isLoading() && page->body() == NotificationScreen::Body::list; }));
  EXPECT_EQ(page->cards().size(), 1);
  EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("inbox-failed-row")), nullptr);

  // One item is on screen now, so a 500 must leave the list in place and just add the row.
  backend_->scriptFailure(kInboxRoute, scriptedReply(500, ""));
  tap(page->refreshButton());
  ASSERT_TRUE(waitFor([&] { return page->hasFailed() && !page->isLoading(); }));
  EXPECT_EQ(page->body(), NotificationScreen::Body::list);
  EXPECT_EQ(page->cards().size(), 1);
  auto* row = page->findChild<TalvoSettingsRow*>(QStringLiteral("inbox-failed-row"));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->fields().title, talvoUiText(QStringLiteral("inbox_load_failed")));
}

TEST_F(Inbox, AnEmptyInboxShowsItsIllustration) {
  serve({});
  NotificationScreen* page = open();
  ASSERT_TRUE(loaded(page));
  auto* empty = page->findChild<TalvoEmptyState*>(QStringLiteral("inbox-empty"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->illustration());
  // The expected height works out to 480.
  EXPECT_EQ(empty->height(), int(800 * 0.6));
}

}  // namespace
}  // namespace talvo::testing
