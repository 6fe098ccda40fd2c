/*
 * Tests push set-up, message text and notification routing without a messaging service. A scripted
 * source keeps the callbacks the service registers, so a test can deliver messages and token
 * refreshes itself, and an event list shows in which order the callbacks ran. The push token is
 * process-wide, so the tests that read it clear it first.
 */
#include "bootstrap/notification_target.h"
#include "bootstrap/push_notification_service.h"
#include "utils/exceptions.h"
#include "testing/qt_test_support.h"

#include <gtest/gtest.h>
#include <QApplication>

#include <vector>

namespace talvo {
namespace {

TALVO_QT_TEST_APPLICATION(QApplication);

// A push source the test drives; `failAt` makes that step throw.
class ScriptedPushSource final : public PushSource {
 public:
  QCoro::Task<void> requestPermission() override {
    // Counted before the throw, so failed attempts are included and a retry could not go
    // unnoticed.
    ++permissionRequests;
    if (failAt == 1) throw UnsupportedError(QStringLiteral("no push"));
    co_return;
  }
  QCoro::Task<void> setForegroundPresentationOptions() override { co_return; }
  void listen(std::function<void(const PushMessage&)> foreground,
              std::function<void(const PushMessage&)> opened,
              std::function<void(const QString&)> refresh) override {
    this->foreground = std::move(foreground);
    this->opened = std::move(opened);
    this->refresh = std::move(refresh);
  }
  QCoro::Task<std::optional<PushMessage>> initialMessage() override { co_return launching; }
  QCoro::Task<std::optional<QString>> token() override { co_return currentToken; }

  int failAt = 0;
  int permissionRequests = 0;
  std::optional<PushMessage> launching;
  std::optional<QString> currentToken;
  std::function<void(const PushMessage&)> foreground, opened;
  std::function<void(const QString&)> refresh;
};

TEST(PushNotificationService, SetsUpOnceAndDeliversLaunchMessageTokensAndMessages) {
  clearPushTokenForTesting();
  auto source = std::make_shared<ScriptedPushSource>();
  source->launching = PushMessage{QStringLiteral("t"), {}, {{"type", "quiz"}}};
  source->currentToken = QStringLiteral("token-1");
  PushNotificationService service(source);
  std::vector<QString> events;
  PushCallbacks callbacks;
  callbacks.onForegroundMessage = [&](const PushMessage& m) { events.push_back("fg " + *m.body); };
  callbacks.onMessageOpened = [&](const PushMessage& m) {
    events.push_back("opened " + m.dataValue("type").value_or("-"));
  };
  callbacks.onToken = [&](const QString& t) { events.push_back("token " + t); };
  testing::runTask(service.initialize(callbacks));
  // The launch message comes before the token, and the listeners have delivered nothing yet.
  EXPECT_EQ(events, (std::vector<QString>{"opened quiz", "token token-1"}));
  EXPECT_EQ(currentPushToken(), QStringLiteral("token-1"));

  // A refresh replaces the stored token through the registered listener, with no new call to
  // initialize.
  source->refresh(QStringLiteral("token-2"));
  source->foreground(PushMessage{{}, QStringLiteral("hello"), {}});
  EXPECT_EQ(currentPushToken(), QStringLiteral("token-2"));
  EXPECT_EQ(events.back(), "fg hello");

  testing::runTask(service.initialize(callbacks));
  // The second initialize returned at the flag, so permission was asked for only once.
  EXPECT_EQ(source->permissionRequests, 1);
}

TEST(PushNotificationService, AFailedSetUpIsSkippedAndNeverRetried) {
  clearPushTokenForTesting();
  auto source = std::make_shared<ScriptedPushSource>();
  source->failAt = 1;
  // This value would reach the token slot if set-up went on past the failed step.
  source->currentToken = QStringLiteral("never");
  PushNotificationService service(source);
  testing::runTask(service.initialize({}));
  // The flag means that set-up was attempted, not that it worked.
  EXPECT_TRUE(service.initialized());
  // The source would now succeed, so the unchanged count shows that the second call never reached
  // it.
  source->failAt = 0;
  testing::runTask(service.initialize({}));
  EXPECT_EQ(source->permissionRequests, 1);
  EXPECT_FALSE(currentPushToken());

  // The platform's own source has no push service: set-up is skipped the same way.
  PushNotificationService platform(std::make_shared<UnavailablePushSource>());
  testing::runTask(platform.initialize({}));
  EXPECT_TRUE(platform.initialized());
}

TEST(PushMessages, AForegroundMessageShowsItsBodyOrElseItsTitle) {
  struct Case {
    std::optional<QString> title, body, toast;
  } cases[] = {
      {QStringLiteral("Title"), QStringLiteral("Body"), QStringLiteral("Body")},
      {QStringLiteral("Title"), std::nullopt, QStringLiteral("Title")},
      {QStringLiteral("Title"), QString(), QStringLiteral("Title")},
      {std::nullopt, std::nullopt, std::nullopt},
      {QString(), QString(), std::nullopt},
  };
  // A missing body and an empty one are different optionals, but both must fall back to the title;
  // when the title is missing or empty too, no toast is due.
  for (const Case& c : cases) {
    EXPECT_EQ(foregroundToastText(PushMessage{c.title, c.body, {}}), c.toast)
        << c.title.value_or("<none>").toStdString();
  }
}

TEST(NotificationTargets, TypesMapExactlyAndQuizzesNeedADecimalId) {
  using K = NotificationPage::Kind;
  // Destination and page are checked apart because they can differ: a quiz with target "x12" keeps
  // the quiz destination but opens the inbox, and so does "12" with a trailing newline. "Quiz"
  // with a capital is not a known type at all.
  struct Case {
    std::optional<QString> type, target;
    NotificationDestination destination;
    NotificationPage page;
  } cases[] = {
      {"app_update", "5", NotificationDestination::appUpdate, {K::updateReminder, {}}},
      {"quiz", "12", NotificationDestination::quiz, {K::quizCategory, 12}},
      {"quiz", "x12", NotificationDestination::quiz, {K::inbox, {}}},
      {"quiz", "12\n", NotificationDestination::quiz, {K::inbox, {}}},
      {"quiz", std::nullopt, NotificationDestination::quiz, {K::inbox, {}}},
      {"subject", "3", NotificationDestination::subject, {K::inbox, {}}},
      {"order", "9", NotificationDestination::order, {K::inbox, {}}},
      {"Quiz", "12", NotificationDestination::inbox, {K::inbox, {}}},
      {std::nullopt, "12", NotificationDestination::inbox, {K::inbox, {}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(notificationDestinationFor(c.type), c.destination)
        << c.type.value_or("<none>").toStdString();
    std::vector<NotificationPage> pushed;
    openNotificationTarget([&](const NotificationPage& p) { pushed.push_back(p); }, c.target,
                           c.type);
    // One page is pushed in every case, even for an unknown type, so index 0 below is valid.
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0], c.page) << c.type.value_or("<none>").toStdString();
  }
}

TEST(PushMessages, TheBackgroundHandlerStartsTheCoreAndSwallowsItsFailure) {
  int starts = 0;
  testing::runTask(pushBackgroundHandler({}, [&] { ++starts; }));
  EXPECT_EQ(starts, 1);
  // The handler catches what ensureCore throws, so a core that cannot start does not fail the
  // background task.
  EXPECT_NO_THROW(testing::runTask(
      pushBackgroundHandler({}, [] { throw StateError(QStringLiteral("no options")); })));
}

}  // namespace
}  // namespace talvo
