/*
 * Runs the real App over the fake backend and checks how application state, language, push
 * messages, text scale and device reports change it; the start-up failure page is tested alone at
 * the end. RootView::start() makes the holders if needed, then the coordinator, the window and the
 * App, and waits for the first page. Flags and stored preferences therefore have to be set before
 * it. Push messages are played by calling the captured callbacks. Debounces move with the
 * hand-driven clock, while backend replies need the event loop, which is why most checks wait.
 */
#include "bootstrap/firebase_runtime_coordinator.h"
#include "bootstrap/push_notification_service.h"
#include "design_system/talvo_button.h"
#include "fake_backend/demo_data.h"
#include "platform/device_registration.h"
#include "screens/auth/login_screen.h"
#include "screens/main_screen/widgets/study_services.h"
#include "screens/auth/tests/page_host.h"
#include "screens/onboarding/profile_onboarding_screen.h"
#include "screens/onboarding/welcome_screen.h"
#include "screens/root/app.h"
#include "storage/preferences.h"
#include "screens/root/bootstrap_error_app.h"
#include "screens/main_screen/main_screen.h"
#include "screens/main_screen/quiz_screen/quiz_hub_screens.h"
#include "testing/backend_fixture.h"
#include "vexa/ui/testing/ui_test_support.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

namespace talvo::testing {
namespace {

using vexa::ui::testing::tap;

// A device identity the fake backend accepts in its device headers.
class DemoDeviceService final : public DevicePlatformService {
 public:
  // The optionals are dereferenced unchecked, so demoDevice() has to fill all four of these
  // values.
  QCoro::Task<std::optional<DeviceModel>> loadDeviceInfo() override {
    const DeviceHeaderValues headers = demoDevice();
    DeviceModel device;
    device.deviceId = *headers.deviceId;
    device.deviceModel = *headers.deviceModel;
    device.deviceVersion = *headers.deviceVersion;
    device.type = *headers.type;
    co_return device;
  }
  QCoro::Task<std::optional<QString>> loadDeviceToken() override {
    co_return demoDevice().deviceToken;
  }
};

// The shell's reader services stay out of these tests: they outlive the holders the tests
// reset between runs.
class NoRecentBooks final : public StudyRecentBooks {
 public:
  QCoro::Task<QList<StudyRecentEntry>> load() override { co_return QList<StudyRecentEntry>(); }
};

// The hooks for options, initialising and background messages do nothing real; only the callbacks
// matter. They are written through the pointer when push is initialised, so its target must
// outlive the coordinator.
FirebaseRuntimeCoordinator::Collaborators pushCapturing(PushCallbacks* captured) {
  FirebaseRuntimeCoordinator::Collaborators collaborators;
  collaborators.optionsProvider = [] { return DefaultFirebaseOptions{}; };
  collaborators.initializer = [](DefaultFirebaseOptions) -> QCoro::Task<void> { co_return; };
  collaborators.registerBackgroundHandler = [] {};
  collaborators.initializePush = [captured](PushCallbacks callbacks) -> QCoro::Task<void> {
    *captured = std::move(callbacks);
    co_return;
  };
  return collaborators;
}

// The root view over the real holders and the fake backend, in a shown (offscreen) window.
class RootView : public PageTest {
 protected:
  // Set before start(): it swaps in a device identity and configures the holders again around it.
  bool withDevice = false;

  void start() {
    // A test that stores preferences first has already called setUpHolders(); making the holders
    // again would lose what it stored.
    if (!manager) setUpHolders();
    // Both study services are replaced before the App exists, so the pages it builds find these
    // instances.
    StudyRecentBooks::setInstance(std::make_shared<NoRecentBooks>());
    StudyPrefetch::setInstance(std::make_shared<StudyPrefetch>());
    if (withDevice) {
      // The device identity is read by the application holder on its set-up.
      PlatformCapabilitiesRegistry::resetForTesting();
      auto capabilities = std::make_shared<PlatformCapabilities>();
      capabilities->auth = auth;
      capabilities->device = std::make_shared<DemoDeviceService>();
      capabilities->signInServiceAvailable = true;
      PlatformCapabilitiesRegistry::install(capabilities);
      // The holders are reset and configured again so that they work with the device service just
      // installed; the API hooks follow the new configuration.
      AppBloc::resetForTesting();
      AppBloc::Environment environment;
      environment.timers = &clock;
      environment.updateRequired = [] {};
      // A local copy is captured rather than the fixture, so the environment keeps the sign-in
      // service alive by itself.
      std::shared_ptr<ScriptedSignIn> service = auth;
      environment.auth = [service] { return service; };
      environment.device = capabilities->device;
      AppBloc::configure(std::move(environment));
      AppBloc::installApiHooks();
    }
    Translate::setCurrent(nullptr);  // the root view loads its own language
    runtime = std::make_unique<FirebaseRuntimeCoordinator>(FirebaseRuntimeMode::full,
                                                           pushCapturing(&push));
    App::Options options;
    options.backendOrigin = QString::fromStdString(backend_->origin());
    options.assets = appAssets ? appAssets : bundle;
    // One object is both clock and timer source, so a single advance() moves the time read and the
    // timers due together.
    options.clock = &clock;
    options.timers = &clock;
    if (capturePages) options.pagePusher = [this](const NotificationPage& page) { pushed.push_back(page); };
    window = std::make_unique<QWidget>();
    window->resize(900, 800);
    vexa::ui::Environment::global().setReducedMotion(true);
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(0, 0, 0, 0);
    // The window owns the App; app and navigator are plain pointers, valid until the window is
    // reset.
    app = new App(*runtime, std::move(options), window.get());
    column->addWidget(app);
    navigator = app->navigator();
    window->show();
    // home() stays null until the language is loaded, so tests can use the first page after this.
    ASSERT_TRUE(waitFor([this] { return app->home() != nullptr; }));
  }

  template <typename Page>
  bool homeIs() const {
    // False as well when there is no home yet, which makes it fit for polling with waitFor.
    return app->home() && qobject_cast<Page*>(app->home()) != nullptr;
  }

  // Succeeds once the user holder has a token, which is what the tests take as being signed in.
  bool signInAsDemo() {
    runTask(AppBloc::loginCubit().onLogin(QString::fromLatin1(fake_backend::demo::kEmail),
                                          QString::fromLatin1(fake_backend::demo::kPassword)));
    return waitFor([] { return AppBloc::userCubit().token().has_value(); });
  }

  // Long enough for a request that was wrongly started to reach the server.
  void letRequestsArrive() {
    // Measures real time, not the fixture's clock, because the requests travel in real time.
    // Events are processed throughout the 600 ms, so a request that was queued does get sent.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 600) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }

  // Compares the whole path and counts a request whatever its status was.
  int requestsTo(const std::string& path) const {
    int count = 0;
    for (const auto& entry : backend_->requestLog()) {
      if (entry.path == path) ++count;
    }
    return count;
  }

  // Some tests call this and SetUp() themselves to start twice, so it also has to work when
  // start() never ran and window and runtime are empty. The window goes before the coordinator,
  // which the App was given by reference.
  void TearDown() override {
    window.reset();  // the root view disposes the holders
    vexa::ui::testing::pumpEvents();
    runtime.reset();
    StudyRecentBooks::setInstance(nullptr);
    StudyPrefetch::setInstance(nullptr);
    // Push token and text scale are process-wide; left as they are, they would leak into the next
    // test.
    setCurrentPushToken(QString());
    vexa::ui::Environment::global().setTextScaleFactor(1.0);
    PageTest::TearDown();
  }

  std::unique_ptr<FirebaseRuntimeCoordinator> runtime;
  PushCallbacks push;
  std::vector<NotificationPage> pushed;
  bool capturePages = true;  // false: opened notifications push their real pages
  std::shared_ptr<const vexa::AssetBundle> appAssets;  // the root view's own, when not the pages'
  App* app = nullptr;
};

TEST_F(RootView, EachApplicationStateShowsItsHome) {
  start();
  // A first start of this version shows the intro once the set-up decided.
  ASSERT_TRUE(waitFor([this] { return homeIs<WelcomeScreen>(); }));
  // From here on each step changes the application state directly, and the home has to follow
  // without a new start.
  runTask(AppBloc::applicationCubit().onCompletedIntro());
  ASSERT_TRUE(waitFor([this] { return homeIs<LoginScreen>(); }));
  AppBloc::applicationCubit().needsOnboarding();
  ASSERT_TRUE(waitFor([this] { return homeIs<ProfileOnboardingScreen>(); }));
  AppBloc::applicationCubit().logInSuccess();
  ASSERT_TRUE(waitFor([this] { return homeIs<MainScreen>(); }));
  // The intro was completed above, so logging out leads to the sign-in page and not back to the
  // intro.
  AppBloc::applicationCubit().onLogout();
  EXPECT_TRUE(waitFor([this] { return homeIs<LoginScreen>(); }));
}

TEST_F(RootView, SigningInPopsThePagesPushedOverTheSignInChoice) {
  // Both outcomes of a sign-in, a complete profile and one still to be filled in, have to clear
  // the pushed pages.
  for (const bool completed : {true, false}) {
    SCOPED_TRACE(completed ? "completed" : "profile incomplete");
    start();
    runTask(AppBloc::applicationCubit().onCompletedIntro());
    ASSERT_TRUE(waitFor([this] { return homeIs<LoginScreen>(); }));
    (void)navigator->push(std::make_unique<vexa::ui::PageRoute>(
        [](QWidget* parent) { return new QWidget(parent); }));
    (void)navigator->push(std::make_unique<vexa::ui::PageRoute>(
        [](QWidget* parent) { return new QWidget(parent); }));
    settle();
    // The home and the two plain pages pushed above it.
    ASSERT_EQ(routeCount(), 3);
    if (completed) {
      AppBloc::applicationCubit().logInSuccess();
    } else {
      AppBloc::applicationCubit().needsOnboarding();
    }
    EXPECT_TRUE(waitFor([this] { return routeCount() == 1; }));
    // Gives the second round a fresh fixture. After the last round the framework's own TearDown
    // meets a fixture that was set up but not started.
    TearDown();
    SetUp();
  }
}

// A page that saves before it goes (as the reader does) refuses the pop, saves and closes
// itself; the page below it is asked only then.
TEST_F(RootView, SigningOutClosesThePushedPagesAReaderSavingFirst) {
  start();
  runTask(AppBloc::applicationCubit().onCompletedIntro());
  AppBloc::applicationCubit().logInSuccess();
  ASSERT_TRUE(waitFor([this] { return homeIs<MainScreen>(); }));
  (void)navigator->push(
      std::make_unique<vexa::ui::PageRoute>([](QWidget* parent) { return new QWidget(parent); }));
  auto reader =
      std::make_unique<vexa::ui::PageRoute>([](QWidget* parent) { return new QWidget(parent); });
  // The navigator takes the route over in push(), so a plain pointer is kept for the handler.
  vexa::ui::Route* saving = reader.get();
  int asked = 0;
  bool saved = false;
  saving->setCanPop(false);
  saving->setOnPopInvoked([&, saving](bool didPop, const QVariant&) {
    // The handler also hears of a pop that went through; returning here makes asked count refusals
    // only.
    if (didPop) return;
    ++asked;
    // The 50 ms let the save end in a later turn of the event loop. With the route as context
    // object, the timer is dropped if the route is destroyed first.
    QTimer::singleShot(50, saving, [&, saving] {
      saved = true;
      saving->setCanPop(true);
      saving->close();
    });
  });
  (void)navigator->push(std::move(reader));
  settle();
  ASSERT_EQ(routeCount(), 3);
  AppBloc::applicationCubit().onLogout();
  ASSERT_TRUE(waitFor([this] { return homeIs<LoginScreen>(); }));
  EXPECT_TRUE(waitFor([this] { return routeCount() == 1; })) << "pushed pages stayed above sign-in";
  // Sign-out must ask once and then wait for the page to close itself, without asking again while
  // the save is running.
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(saved);
}

TEST_F(RootView, TheStoredLanguageDecidesTheFirstLocale) {
  start();
  ASSERT_TRUE(waitFor([this] { return homeIs<WelcomeScreen>(); }));
  // Nothing was stored before this start, so the default has to be written as well as used.
  EXPECT_EQ(SharedValueHelper::preferences()->getString(QStringLiteral("language")),
            QStringLiteral("en"));
  EXPECT_FALSE(app->routeEnvironment()->isRightToLeft());
  TearDown();
  SetUp();

  // Made here, before start(), so that the language can be stored in the preferences the App will
  // read.
  setUpHolders();
  SharedValueHelper::preferences()->setString(QStringLiteral("language"), QStringLiteral("ar"));
  start();
  ASSERT_TRUE(waitFor([this] { return homeIs<WelcomeScreen>(); }));
  EXPECT_EQ(app->routeEnvironment()->languageCode(), QStringLiteral("ar"));
  EXPECT_TRUE(app->routeEnvironment()->isRightToLeft());
  // The start must keep a stored choice and not write its default over it.
  EXPECT_EQ(SharedValueHelper::preferences()->getString(QStringLiteral("language")),
            QStringLiteral("ar"));
}

TEST_F(RootView, AToastOfAClientMessageShowsInTheAppsLanguage) {
  setUpHolders();
  SharedValueHelper::preferences()->setString(QStringLiteral("language"), QStringLiteral("ar"));
  start();
  ASSERT_TRUE(waitFor([this] { return homeIs<WelcomeScreen>(); }));
  struct Case {
    QString message;
    QString shown;
  };
  // The first two are client messages that have an Arabic text. The German one has none, so it has
  // to appear exactly as it came.
  const Case cases[] = {
      {QStringLiteral("Unable to connect to server. Please check your internet connection."),
       QStringLiteral("تعذّر الاتصال بالخادم. يرجى التحقق من اتصالك بالإنترنت.")},
      {QStringLiteral("The server's reply is too large."), QStringLiteral("ردّ الخادم كبير جدًا.")},
      {QStringLiteral("Kein Zugriff auf dieses Buch"),
       QStringLiteral("Kein Zugriff auf dieses Buch")},
  };
  for (const Case& c : cases) {
    AppBloc::messageCubit().onShow(c.message, ToastKind::error);
    clock.advance(std::chrono::seconds(1));  // the message holder's debounce
    EXPECT_TRUE(waitFor([&] {
      // The toast is found by its text among all labels in the window, so the check does not
      // depend on how a toast is built.
      for (QLabel* label : window->findChildren<QLabel*>()) {
        if (label->text() == c.shown) return true;
      }
      return false;
    })) << c.message.toStdString();
  }
}

// A bundle without its language files (a build that left them out): every text shows as its key
// and a toast raised from a reply's handler shows, where the handler used to end the program.
TEST_F(RootView, WithoutALanguageFileTextsShowTheirKeys) {
  for (const char* language : {"en", "ar"}) {
    SCOPED_TRACE(language);
    setUpHolders();
    SharedValueHelper::preferences()->setString(QStringLiteral("language"),
                                                QString::fromLatin1(language));
    // Holds no files at all. Only the App is given it; the fixture's own bundle is unchanged.
    appAssets = std::make_shared<vexa::InMemoryAssetBundle>();
    start();
    ASSERT_TRUE(waitFor([this] { return homeIs<WelcomeScreen>(); }));
    // Expected word for word in both rounds: without a language file the Arabic setting changes
    // nothing about the text.
    const QString message =
        QStringLiteral("Unable to connect to server. Please check your internet connection.");
    AppBloc::messageCubit().onShow(message, ToastKind::error);
    clock.advance(std::chrono::seconds(1));  // the message holder's debounce
    EXPECT_TRUE(waitFor([&] {
      for (QLabel* label : window->findChildren<QLabel*>()) {
        if (label->text() == message) return true;
      }
      return false;
    })) << "no toast showing the message's key";
    EXPECT_EQ(getLang(QStringLiteral("offline_empty_title")),
              QStringLiteral("offline_empty_title"));
    TearDown();
    SetUp();
  }
}

// A preferences file set aside at start: the notice shows once, in the app's language.
class RootViewAfterASetAside : public RootView {
 protected:
  // Starts the App over a damaged preferences file, then checks that the notice appears in the
  // given language and is not repeated after a language change.
  void expectNotice(const QString& language, const QString& shown) {
    setUpHolders();
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("preferences.json"));
    {
      // The inner block closes the file, so its bytes are written out before the store opens it.
      QFile damaged(file);
      ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
      // JSON cut off after the key, so it cannot be parsed.
      damaged.write("{\"language\":");
    }
    auto preferences = std::make_shared<FilePreferencesStore>(file);
    // Stored after the damage, so that each test chooses the language its notice must appear in.
    preferences->setString(QStringLiteral("language"), language);
    // Takes the place of the preferences that setUpHolders() made, and so has to come after it and
    // before start().
    SharedValueHelper::init(preferences, std::make_shared<MemorySecureStorage>());
    start();
    const auto notices = [this] {
      return window->findChildren<QWidget*>(QStringLiteral("preferences-reset-notice"));
    };
    EXPECT_TRUE(waitFor([&] {
      for (QWidget* bar : notices()) {
        auto* text = bar->findChild<QLabel*>();
        // A bar that exists but is hidden, or that shows another text, does not count as the
        // notice.
        if (bar->isVisible() && text && text->text() == shown) return true;
      }
      return false;
    }));
    // Another language load does not show it again.
    AppBloc::languageCubit().onUpdate(
        Locale(language == QStringLiteral("en") ? QStringLiteral("ar") : QStringLiteral("en")));
    letRequestsArrive();
    // Counts bars by object name, hidden ones included, so a second notice would be seen even if
    // it were not visible.
    EXPECT_EQ(notices().size(), 1);
  }
  QTemporaryDir folder;
};

TEST_F(RootViewAfterASetAside, TheNoticeShowsOnceInEnglish) {
  expectNotice(QStringLiteral("en"), QStringLiteral("Your saved settings could not be read, so "
                                                    "Talvo started with fresh settings."));
}

TEST_F(RootViewAfterASetAside, TheNoticeShowsOnceInArabic) {
  expectNotice(QStringLiteral("ar"),
               QStringLiteral("تعذّرت قراءة إعداداتك المحفوظة، فبدأ Talvo بإعدادات جديدة."));
}

TEST_F(RootView, RoutesSeeTheTextScaleWithinItsBounds) {
  struct Case {
    qreal system;
    qreal routes;
  };
  // 2.0 is cut to 1.4, 0.5 is raised to 0.8 and 1.2 passes unchanged. 0.0 gives 1.0 and not the
  // lower bound 0.8, so zero is not simply clamped.
  for (const Case c : {Case{2.0, 1.4}, Case{0.5, 0.8}, Case{1.2, 1.2}, Case{0.0, 1.0}}) {
    EXPECT_DOUBLE_EQ(App::clampedTextScale(c.system), c.routes) << c.system;
  }
  start();
  // Changed while the App is running and read back at once: the route environment has to follow
  // the global one without waiting for events.
  vexa::ui::Environment::global().setTextScaleFactor(2.0);
  EXPECT_DOUBLE_EQ(app->routeEnvironment()->textScaleFactor(), 1.4);
  vexa::ui::Environment::global().setTextScaleFactor(1.2);
  EXPECT_DOUBLE_EQ(app->routeEnvironment()->textScaleFactor(), 1.2);
}

TEST_F(RootView, PushMessagesToastAndOpenTheirTargets) {
  start();
  // The callbacks arrive when push is initialised; calling an empty one would throw.
  ASSERT_TRUE(waitFor([this] { return push.onForegroundMessage != nullptr; }));
  PushMessage titleOnly;
  // There is no body, so the toast is the bare title.
  titleOnly.title = QStringLiteral("New quiz");
  push.onForegroundMessage(titleOnly);
  clock.advance(std::chrono::seconds(1));  // the message holder's debounce
  ASSERT_TRUE(waitFor([this] { return !shownToasts.empty(); }));
  EXPECT_EQ(shownToasts.back(), QStringLiteral("New quiz"));

  PushMessage quiz;
  quiz.data = {{QStringLiteral("type"), QStringLiteral("quiz")},
               {QStringLiteral("target_id"), QStringLiteral("12")}};
  push.onMessageOpened(quiz);
  // Read without waiting: the opened message has to reach the page pusher within the call. Type
  // quiz with target_id "12" becomes a quizCategory page with the number 12.
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(pushed[0].kind, NotificationPage::Kind::quizCategory);
  EXPECT_EQ(pushed[0].quizCategoryId, 12);
}

TEST_F(RootView, AnOpenedQuizPushShowsItsCoursePage) {
  // Leaves pagePusher unset, so the page goes to the root navigator and can be inspected there.
  capturePages = false;
  start();
  ASSERT_TRUE(waitFor([this] { return push.onMessageOpened != nullptr; }));
  PushMessage quiz;
  quiz.data = {{QStringLiteral("type"), QStringLiteral("quiz")},
               {QStringLiteral("target_id"), QStringLiteral("2")}};
  push.onMessageOpened(quiz);
  ASSERT_TRUE(waitFor([this] {
    vexa::ui::Route* route = navigator->currentRoute();
    return route && qobject_cast<QuizCategoryScreen*>(route->widget());
  }));
  auto* page = qobject_cast<QuizCategoryScreen*>(navigator->currentRoute()->widget());
  EXPECT_EQ(page->categoryId(), 2);
}

TEST_F(RootView, APushTokenIsSentOnlyForASignedInMember) {
  start();
  ASSERT_TRUE(waitFor([this] { return push.onToken != nullptr; }));
  push.onToken(QStringLiteral("token-signed-out"));
  // Without a member the token is still remembered in the process; only sending it is held back.
  EXPECT_EQ(currentPushToken(), QStringLiteral("token-signed-out"));
  letRequestsArrive();
  EXPECT_EQ(requestsTo("/api/v1/devices/fcm-token"), 0);

  ASSERT_TRUE(signInAsDemo());
  push.onToken(QStringLiteral("token-signed-in"));
  // The path must have been requested once in total, which also shows that the signed-out token
  // was not sent earlier.
  EXPECT_TRUE(waitFor([this] { return requestsTo("/api/v1/devices/fcm-token") == 1; }));
}

TEST_F(RootView, DeviceReportsFollowSignInNewTokensAndResuming) {
  // The reports need a device identity, which the fixture does not install unless asked.
  withDevice = true;
  start();
  const std::string report = "/api/v1/devices/app-version";
  letRequestsArrive();
  EXPECT_EQ(requestsTo(report), 0);  // nobody signed in: nothing to report

  ASSERT_TRUE(signInAsDemo());
  // Signing in alone triggers the first report. The counts below are running totals, so each later
  // step expects one more.
  ASSERT_TRUE(waitFor([&] { return requestsTo(report) == 1; }));
  for (const auto& entry : backend_->requestLog()) {
    if (entry.path == report) {
      // Status 200 shows that the backend accepted the report and did not merely receive it.
      EXPECT_EQ(entry.status, 200);
    }
  }

  // A new push token changes the report.
  ASSERT_TRUE(waitFor([this] { return push.onToken != nullptr; }));
  push.onToken(QStringLiteral("token-a"));
  ASSERT_TRUE(waitFor([&] { return requestsTo(report) == 2; }));

  // An unchanged report goes out again on resuming once the quiet time passed.
  clock.advance(TalvoDeviceRegistration::kResendAfter + std::chrono::seconds(1));
  // Resuming has to be a change of state, so the app is made inactive first.
  vexa::ui::Environment::global().setLifecycleState(vexa::ui::AppLifecycleState::inactive);
  vexa::ui::Environment::global().setLifecycleState(vexa::ui::AppLifecycleState::resumed);
  EXPECT_TRUE(waitFor([&] { return requestsTo(report) == 3; }));
}

// Compares addresses, not values: pages reading through the tree and code calling AppBloc directly
// must share one object, or a change made by one would be missed by the other.
TEST_F(RootView, EveryHolderReadThroughTheProvidersIsAppBlocsInstance) {
  start();
  QWidget* page = app->home();
  ASSERT_TRUE(page);
  EXPECT_EQ(readHolder<ApplicationCubit>(page), &AppBloc::applicationCubit());
  EXPECT_EQ(readHolder<UserCubit>(page), &AppBloc::userCubit());
  EXPECT_EQ(readHolder<LanguageCubit>(page), &AppBloc::languageCubit());
  EXPECT_EQ(readHolder<HomeCubit>(page), &AppBloc::homeCubit());
  EXPECT_EQ(readHolder<NavigatorCubit>(page), &AppBloc::navigatorCubit());
  EXPECT_EQ(readHolder<CartCubit>(page), &AppBloc::cartCubit());
  EXPECT_EQ(readHolder<NoteCubit>(page), &AppBloc::noteCubit());
  EXPECT_EQ(readHolder<FolderCubit>(page), &AppBloc::folderCubit());
  EXPECT_EQ(readHolder<SavedQuestionsCubit>(page), &AppBloc::savedQuestionsCubit());
  // The number of provided holders; adding or removing one means changing it here.
  EXPECT_EQ(AppBloc::providers().size(), 18u);
}

// The failure app's retry stays busy until the start it runs has ended.
TEST(StartupFailureApp, ShowsTheSupportCodeAndRetriesOnceAtATime) {
  vexa::ui::testing::ensureApplication();
  // Keeps the retry pending until finish() is called, so the test decides how long the start
  // takes.
  QPromise<void> start;
  start.start();
  int retries = 0;
  QFuture<void> started = start.future();
  auto retry = [&retries, started]() -> QCoro::Task<void> {
    ++retries;
    // A local copy in the coroutine's frame, so the wait does not depend on the closure's captured
    // future.
    QFuture<void> wait = started;
    co_await wait;
  };
  BootstrapErrorApp page(BootstrapFailure{QStringLiteral("backend_environment_mismatch"), {}},
                         retry);
  page.resize(600, 500);
  page.show();
  vexa::ui::testing::pumpEvents();
  ASSERT_TRUE(page.supportCode());
  EXPECT_EQ(page.supportCode()->text(),
            QStringLiteral("Support code: backend_environment_mismatch"));
  EXPECT_TRUE(page.supportCode()->textInteractionFlags() & Qt::TextSelectableByMouse);
  // This failure code is not webview2_missing, so no install button was made.
  EXPECT_FALSE(page.installButton());

  tap(page.retryButton());
  vexa::ui::testing::pumpEvents();
  EXPECT_TRUE(page.retrying());
  tap(page.retryButton());
  vexa::ui::testing::pumpEvents();
  // The second tap came while the first retry was pending and must not have started another.
  EXPECT_EQ(retries, 1);

  start.finish();
  vexa::ui::testing::pumpEvents();
  EXPECT_FALSE(page.retrying());
  // The future has finished by now, so this retry ends by itself; it shows that the button got its
  // handler back.
  tap(page.retryButton());
  vexa::ui::testing::pumpEvents();
  EXPECT_EQ(retries, 2);
}

TEST(StartupFailureApp, OffersTheRuntimeInstallOnlyWhenItIsMissing) {
  vexa::ui::testing::ensureApplication();
  auto retry = []() -> QCoro::Task<void> { co_return; };
  QUrl opened;
  // Records the address instead of opening a browser, which lets the test compare it with the
  // fixed one.
  auto open = [&opened](QUrl url) -> QCoro::Task<bool> {
    opened = url;
    co_return true;
  };
  BootstrapErrorApp page(BootstrapFailure{QStringLiteral("webview2_missing"), {}}, retry, open);
  page.show();
  vexa::ui::testing::pumpEvents();
  ASSERT_TRUE(page.installButton());
  tap(page.installButton());
  vexa::ui::testing::pumpEvents();
  EXPECT_EQ(opened, BootstrapErrorApp::webView2InstallerUri());
}

}  // namespace
}  // namespace talvo::testing
