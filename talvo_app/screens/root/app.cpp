/*
 * Puts the running application together: App fills itself with the update gate, the root navigator
 * and a home page that follows the application state. AppState first starts the services (device
 * report, set-up, language, push) and then builds the widget tree. After that the holders drive
 * it: user states refresh the device report, language states reload the texts and rebuild the home
 * page, application states swap the page and close pushed ones. Coroutines and push callbacks can
 * outlast AppState, so they reach it through a QPointer and test it first.
 */
#include "screens/root/app.h"

#include "api/api.h"
#include "bootstrap/firebase_runtime_coordinator.h"
#include "bootstrap/push_notification_service.h"
#include "config/package_info.h"
#include "design_system/talvo_assets.h"
#include "localization/translate.h"
#include "models/shared_value_helper.h"
#include "storage/preferences.h"
#include "platform/device_registration.h"
#include "screens/inbox/notification_screen.h"
#include "screens/main_screen/quiz_screen/quiz_hub_screens.h"
#include "screens/routes/routes.h"
#include "screens/update/app_update_reminder_screen.h"
#include "state/app_bloc.h"
#include "theme/talvo_colors.h"
#include "theme/talvo_theme.h"
#include "theme/talvo_typography.h"
#include "utils/debug_log.h"
#include "utils/error_reporting.h"
#include "utils/json.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"
#include "vexa/ui/toasts.h"
#include "widgets/mobile_release_gate.h"

#include <QPointer>
#include <QSysInfo>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace talvo {

namespace {

constexpr qreal kMinTextScale = 0.8;
constexpr qreal kMaxTextScale = 1.4;
constexpr int kToastTextSize = 16;
constexpr int kNoticeMs = 8000;  // long enough to read a sentence that matters
constexpr int kErrorToastMs = 4000;

// AppState resolves this once, in its constructor; the device report, the update client and its
// publisher host all derive from that one value.
QString originOr(const QString& origin) {
  return origin.isEmpty() ? buildSettings().backendOrigin : origin;
}

// The major number of the running kernel: what this desktop reports as its OS version.
qint64 osMajorVersion() {
  const QString kernel = QSysInfo::kernelVersion();
  bool ok = false;
  // Takes the part before the first dot: "6.8.0-generic" gives 6. A part that is no number gives 0
  // instead of an error.
  const qint64 major = kernel.section(QLatin1Char('.'), 0, 0).toLongLong(&ok);
  return ok ? major : 0;
}

// The tokens are functions, asked again whenever a report is read, because they change while the
// app runs. The package and system values are fixed for the process and copied once. The timers
// pointer is borrowed, not owned.
DeviceReportSources reportSources(TimerFactory* timers) {
  DeviceReportSources sources;
  sources.userToken = [] { return AppBloc::userCubit().token(); };
  sources.deviceToken = []() -> std::optional<QString> {
    const std::optional<DeviceModel> device = ApplicationCubit::currentDevice();
    // An unknown device gives no token at all, which a reader can tell from an empty one.
    if (!device) return std::nullopt;
    return device->deviceToken;
  };
  const PackageInfo& package = packageInfo();
  sources.applicationId = package.packageName;
  sources.appVersion = package.version;
  sources.buildNumber = package.buildNumber;
  sources.osMajorVersion = osMajorVersion();
  sources.pushToken = [] { return currentPushToken(); };
  sources.timers = timers;
  return sources;
}

TalvoAppUpdateClient::Options updateClientOptions(const QString& origin) {
  TalvoAppUpdateClient::Options options;
  // The function holds its own copy of the origin, so the options can outlive the caller's string.
  options.apiBase = [origin] { return origin + QStringLiteral("/api/v2"); };
  // The bare host, without scheme, port or path.
  options.publisherHost = QUrl(origin).host();
  return options;
}

// The kinds share key, font, size and text colour and differ in background. Only an error sets a
// duration; the other three keep the default of ToastOptions.
vexa::ui::ToastOptions toastOptionsFor(ToastKind kind) {
  vexa::ui::ToastOptions options;
  options.key = QStringLiteral("talvo-toast");
  options.fontPixelSize = kToastTextSize;
  options.fontFamily = QString::fromLatin1(kTalvoFontFamily);
  options.foreground = QColor::fromRgba(TalvoColors::white);
  switch (kind) {
    case ToastKind::error:
      options.background = QColor::fromRgba(TalvoColors::error);
      options.durationMs = kErrorToastMs;  // time to read what went wrong
      break;
    case ToastKind::success:
      options.background = QColor::fromRgba(TalvoColors::positive);
      break;
    case ToastKind::warning:
      options.background = QColor::fromRgba(TalvoColors::statusAmber);
      break;
    case ToastKind::info:
      options.background = QColor::fromRgba(TalvoColors::infoBlue);
      break;
  }
  return options;
}

// A coroutine that takes the shared task by value, so its frame keeps the task alive until the
// closing is done.
QCoro::Task<void> awaitClosing(SharedTask<void> closing) { co_await closing; }

// Needs both a user and a token that is not empty; either one alone counts as signed out.
bool isSignedIn() {
  const std::optional<QString> token = AppBloc::userCubit().token();
  return AppBloc::userCubit().state().has_value() && token && !token->isEmpty();
}

class AppState;

// The first route: toasts and the page of the application state.
class HomeView final : public QWidget {
 public:
  HomeView(AppState& state, QWidget* parent);
  ~HomeView() override;

  // Builds the page of the current state again (after a language change).
  void rebuild();
  QWidget* page() const { return page_; }

 private:
  void show(ApplicationState state);

  AppState& state_;
  QVBoxLayout* layout_;
  // A replaced page is deleted later by the event loop; this pointer turns null by itself if its
  // page goes.
  QPointer<QWidget> page_;
  // The state whose page is up. Empty before the first page, and emptied by rebuild so that show
  // does not take the unchanged state for a repeat.
  std::optional<ApplicationState> shown_;
  // The last state the listener saw. Routes are closed on a real change only, and after a sign-out
  // only when this was a signed-in state.
  ApplicationState previous_;
  Subscription application_;
  Subscription messages_;
};

// Lives as long as App and ties the services to the widgets. It owns the device report's client
// and sender; the navigator, the gate and the route environment are plain pointers, null until
// build has made them.
class AppState final : public QObject {
 public:
  AppState(App& app, FirebaseRuntimeCoordinator& runtime, App::Options options);
  ~AppState() override;

  void initState();
  void build();

  void _registerFcmToken(const QString& token);
  void _handlePushForeground(const PushMessage& message);
  void _handlePushOpened(const PushMessage& message);
  void didChangeAppLifecycleState(vexa::ui::AppLifecycleState state);

  void refreshRegistration();
  void showToast(const MessageEvent& event);
  void showSetAsideNotice();
  bool ready() const { return translationLoaded_; }
  HomeView* home() const { return home_; }

  App& app_;
  FirebaseRuntimeCoordinator& runtime_;
  App::Options options_;
  QString origin_;
  // Declared ahead of the sender and so destroyed after it; the sender's callbacks hold a plain
  // pointer to this client.
  std::unique_ptr<TalvoDeviceRegistrationClient> deviceClient_;
  std::unique_ptr<TalvoDeviceRegistration> deviceRegistration_;
  Subscription user_;
  Subscription language_;
  Subscription theme_;
  vexa::ui::Navigator* navigator_ = nullptr;
  TalvoMobileReleaseGate* gate_ = nullptr;
  // The environment the routes see: the global values, except that the text scale is clamped.
  vexa::ui::Environment* routeEnvironment_ = nullptr;
  QPointer<HomeView> home_;
  // While false, HomeView builds no page. It turns true when the first language load ends, even if
  // no texts could be read.
  bool translationLoaded_ = false;
  int localeGeneration_ = 0;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);

 private:
  void followGlobalEnvironment();
  void applyLocale(const Locale& locale);
  void pushNotificationPage(const NotificationPage& page);
};

// The pointer is tested after the wait, because the state may be destroyed while the set-up is
// still running.
QCoro::Task<void> setUpThenRefresh(QPointer<AppState> state) {
  co_await AppBloc::applicationCubit().onSetup();
  if (state) state->refreshRegistration();
}

// Loads the texts and then puts them in force. The parameters are taken by value, since the
// coroutine runs on after its caller has returned.
QCoro::Task<void> loadLanguage(QPointer<AppState> state, Locale locale, int generation,
                               std::shared_ptr<const vexa::AssetBundle> assets) {
  std::shared_ptr<Translate> translate;
  if (assets) {
    AppLocaleDelegate delegate(assets);
    try {
      translate = co_await delegate.load(locale);
    } catch (...) {
      // A missing or broken language file leaves every text showing as its key.
      debugLog(QStringLiteral("Language file not loaded: ") + locale.languageCode());
    }
  }
  // Drops a load that has been overtaken. If loads 4 and 5 are both under way and 4 ends last, it
  // finds 5 in the state and leaves, so the older language cannot replace the newer one.
  if (!state || state->localeGeneration_ != generation) co_return;
  // With no texts every screen still asks for one: a Translate without strings answers each key
  // with itself, where none at all would throw inside whatever slot asked.
  if (!translate) translate = std::make_shared<Translate>(locale, assets);
  // Comes before the locale is announced and the home page is rebuilt, because texts looked up
  // from then on must be in the new language.
  Translate::setCurrent(translate);
  const QString code = locale.languageCode();
  vexa::ui::Environment::global().setLocale(code);
  if (state->routeEnvironment_) state->routeEnvironment_->setLocale(code);
  // Set before the rebuild: show does nothing while ready() is false.
  state->translationLoaded_ = true;
  if (state->home_) state->home_->rebuild();
  state->showSetAsideNotice();
}

// Push callbacks built outside any coroutine; each reaches the state only while it exists.
PushCallbacks pushCallbacks(AppState* state) {
  QPointer<AppState> self(state);
  PushCallbacks callbacks;
  callbacks.onForegroundMessage = [self](const PushMessage& message) {
    if (self) self->_handlePushForeground(message);
  };
  callbacks.onMessageOpened = [self](const PushMessage& message) {
    if (self) self->_handlePushOpened(message);
  };
  callbacks.onToken = [self](const QString& token) {
    if (self) self->_registerFcmToken(token);
  };
  return callbacks;
}

// origin_ is computed from options_ after the argument has been moved there, so options_ has to
// stay declared before origin_ in the class.
AppState::AppState(App& app, FirebaseRuntimeCoordinator& runtime, App::Options options)
    : QObject(&app),
      app_(app),
      runtime_(runtime),
      options_(std::move(options)),
      origin_(originOr(options_.backendOrigin)) {}

// Runs before build, so the navigator, the gate and the home page do not exist yet and nothing
// started here may count on them.
void AppState::initState() {
  // 1. The device report's client and its de-duplicating sender.
  const QString apiBase = origin_ + QStringLiteral("/api/v1");
  deviceClient_ = std::make_unique<TalvoDeviceRegistrationClient>(
      [apiBase] { return apiBase; }, buildSettings().extraCaFile);
  // Captured as a plain pointer by the callbacks below; it holds because the destructor disposes
  // of the registration before the client.
  TalvoDeviceRegistrationClient* client = deviceClient_.get();
  TalvoDeviceRegistration::Collaborators registration;
  DeviceReportSources sources = reportSources(options_.timers);
  registration.readReport = [sources] { return readTalvoDeviceReport(sources); };
  registration.send = [client](TalvoDeviceReport report) { return client->send(std::move(report)); };
  registration.cancel = [client] { client->cancel(); };
  registration.clock = options_.clock;
  registration.timers = options_.timers;
  deviceRegistration_ = std::make_unique<TalvoDeviceRegistration>(std::move(registration));

  // 2. The application's lifecycle.
  connect(&vexa::ui::Environment::global(), &vexa::ui::Environment::lifecycleStateChanged, this,
          [this](vexa::ui::AppLifecycleState state) { didChangeAppLifecycleState(state); });

  // 3. Every user state refreshes the report.
  user_ = AppBloc::userCubit().listen([this](const std::optional<UserModel>&) {
    refreshRegistration();
  });

  // 4. The first screen's decision, then one more refresh.
  detach(setUpThenRefresh(QPointer<AppState>(this)), QStringLiteral("application set-up"));

  // 5. The stored language, English when there is none; the holder writes it back.
  AppBloc::languageCubit().onUpdate(
      LanguageCubit::storedLocale(SharedValueHelper::preferences().get()));

  // 6. Push messages (nothing happens in the degraded mode).
  detach(runtime_.initializeForegroundMessages(pushCallbacks(this)),
         QStringLiteral("push set-up"));
}

AppState::~AppState() {
  // Teardown: observer, subscription, the registration before its client, then the holders.
  disconnect(&vexa::ui::Environment::global(), nullptr, this, nullptr);
  user_.cancel();
  language_.cancel();
  theme_.cancel();
  if (deviceRegistration_) deviceRegistration_->dispose();
  if (deviceClient_) deviceClient_->dispose();
  // A destructor cannot await, so the holders close in a detached task, which keeps no pointer to
  // this object.
  detach(awaitClosing(AppBloc::dispose()), QStringLiteral("root view teardown"));
}

// Copies every value once and then follows the change signals, since signals alone would leave the
// routes at their defaults until something changed. The locale is copied but not followed:
// loadLanguage sets it on both environments itself, once the texts are in force. routeEnvironment_
// must exist before this is called.
void AppState::followGlobalEnvironment() {
  vexa::ui::Environment& global = vexa::ui::Environment::global();
  vexa::ui::Environment* routes = routeEnvironment_;
  routes->setWindowSize(global.windowSize());
  routes->setDevicePixelRatio(global.devicePixelRatio());
  routes->setReducedMotion(global.reducedMotion());
  routes->setTargetPlatform(global.targetPlatform());
  routes->setLifecycleState(global.lifecycleState());
  routes->setLocale(global.languageCode());
  routes->setTextScaleFactor(App::clampedTextScale(global.textScaleFactor()));
  // The route environment is the context of these connections, so they end with it and its plain
  // pointer is not used afterwards.
  connect(&global, &vexa::ui::Environment::windowMetricsChanged, routes, [routes, &global] {
    routes->setWindowSize(global.windowSize());
    routes->setDevicePixelRatio(global.devicePixelRatio());
  });
  connect(&global, &vexa::ui::Environment::reducedMotionChanged, routes,
          &vexa::ui::Environment::setReducedMotion);
  connect(&global, &vexa::ui::Environment::targetPlatformChanged, routes,
          &vexa::ui::Environment::setTargetPlatform);
  connect(&global, &vexa::ui::Environment::lifecycleStateChanged, routes,
          &vexa::ui::Environment::setLifecycleState);
  connect(&global, &vexa::ui::Environment::textScaleFactorChanged, routes,
          [routes](qreal factor) { routes->setTextScaleFactor(App::clampedTextScale(factor)); });
}

// The order matters: holders, assets and theme are provided before the first route, whose page
// looks them up, and the language is applied last, when the route environment is there to receive
// it.
void AppState::build() {
  // 1. The holders, each read lazily from the tree.
  AppBloc::provideAll(&app_);
  if (options_.assets) provideAssetBundle(&app_, *options_.assets);

  // 2. Rebuilt on every language and theme state; the theme is always the light one.
  Theme::provide(&app_, myThemeData());
  theme_ = AppBloc::themeCubit().listen([this](ThemeMode) { Theme::provide(&app_, myThemeData()); });

  // 3. The root navigator with the named routes, on the app's key.
  navigator_ = new vexa::ui::Navigator();
  navigator_->setObjectName(QStringLiteral("root-navigator"));
  navigator_->setRouteFactory(&Routes::generateRoute);
  // From here on, code without a widget at hand reaches the navigator through the key. An opened
  // push message that comes before this is dropped.
  App::navigatorKey().attach(navigator_);

  // 4. Around every route: the clamped text scale, then the update gate.
  TalvoMobileReleaseGate::Options gate;
  gate.client = updateClientOptions(origin_);
  gate.preferences = SharedValueHelper::preferences().get();
  gate.launcher = options_.launcher;
  gate.clock = options_.clock;
  gate.timers = options_.timers;
  gate.frames = options_.frames;
  gate_ = new TalvoMobileReleaseGate(navigator_, std::move(gate), &app_);
  gate_->setObjectName(QStringLiteral("release-gate"));
  routeEnvironment_ = new vexa::ui::Environment(&app_);
  followGlobalEnvironment();
  // Scoped to the gate after it has been filled, so the widgets below do not start out with
  // default values.
  routeEnvironment_->setScope(gate_);
  auto* layout = new QVBoxLayout(&app_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(gate_);

  // 5. and 6. The home: toasts and the page of the application state.
  QPointer<AppState> self(this);
  vexa::ui::PageRoute::Builder homeBuilder = [self](QWidget* parent) -> QWidget* {
    // The route keeps this builder. Called after the state is gone, it still has to return a
    // widget, so it gives an empty one.
    if (!self) return new QWidget(parent);
    auto* home = new HomeView(*self, parent);
    // Lets loadLanguage find the home page. A HomeView built before the texts are ready stays
    // empty until a rebuild comes through this pointer.
    self->home_ = home;
    return home;
  };
  (void)navigator_->push(std::make_unique<vexa::ui::PageRoute>(
      std::move(homeBuilder), vexa::ui::RouteSettings{QStringLiteral("/"), {}},
      vexa::ui::RouteTransition::fade));

  language_ = AppBloc::languageCubit().listen([this](const Locale& locale) { applyLocale(locale); });
  // initState set the language before anyone here was listening, so the current one is applied by
  // hand. A repeated request does no harm, as only the latest generation takes effect.
  applyLocale(AppBloc::languageCubit().state());
}

void AppState::applyLocale(const Locale& locale) {
  detach(loadLanguage(QPointer<AppState>(this), locale, ++localeGeneration_, options_.assets),
         QStringLiteral("language"));
}

// User changes, the end of the set-up, a return to the foreground and a new push token all lead
// here. The refresh runs detached, so callers do not wait for the report.
void AppState::refreshRegistration() {
  if (deviceRegistration_) {
    detach(deviceRegistration_->refresh(), QStringLiteral("device report"));
  }
}

void AppState::didChangeAppLifecycleState(vexa::ui::AppLifecycleState state) {
  if (state == vexa::ui::AppLifecycleState::resumed) refreshRegistration();
}

void AppState::_registerFcmToken(const QString& token) {
  // Stored before the refresh, because the report reads the current push token from there. This
  // happens with nobody signed in too; only the request to the account further down needs a user.
  setCurrentPushToken(token);
  refreshRegistration();
  if (!isSignedIn()) return;
  Json body = Json::object();
  body["fcm_token"] = token.toStdString();
  const std::optional<DeviceModel> device = ApplicationCubit::currentDevice();
  // Sent as JSON null while the device is not known, so the field is present either way.
  body["device_id"] = device ? Json(device->deviceId.toStdString()) : Json(nullptr);
  detach(Api::requestRegisterFcmToken(std::move(body)), QStringLiteral("push token"));
}

// Goes through the message holder, so HomeView shows it like the app's other messages. A push
// without a foreground text shows nothing.
void AppState::_handlePushForeground(const PushMessage& message) {
  if (const std::optional<QString> text = foregroundToastText(message)) {
    AppBloc::messageCubit().onShow(*text, ToastKind::info);
  }
}

// Either data value may be missing; both go on as optionals, and openNotificationTarget settles
// which page to ask for. A pusher given in the options takes the place of the app's own.
void AppState::_handlePushOpened(const PushMessage& message) {
  if (!App::navigatorKey().navigator()) return;
  const std::optional<QString> type = message.dataValue(QStringLiteral("type"));
  const std::optional<QString> targetId = message.dataValue(QStringLiteral("target_id"));
  QPointer<AppState> self(this);
  NotificationPagePusher pusher = options_.pagePusher;
  if (!pusher) {
    pusher = [self](const NotificationPage& page) {
      if (self) self->pushNotificationPage(page);
    };
  }
  openNotificationTarget(pusher, targetId, type);
}

void AppState::pushNotificationPage(const NotificationPage& page) {
  vexa::ui::Navigator* navigator = App::navigatorKey().navigator();
  if (!navigator) return;
  switch (page.kind) {
    case NotificationPage::Kind::updateReminder: {
      TalvoAppUpdateReminderScreen::Options reminder;
      reminder.client = updateClientOptions(origin_);
      reminder.launcher = options_.launcher;
      (void)navigator->push(TalvoAppUpdateReminderScreen::route(std::move(reminder)));
      return;
    }
    case NotificationPage::Kind::inbox: {
      QPointer<AppState> self(this);
      // A page opened from within the inbox comes back to this same function, so it gets the same
      // route as one opened from a push message.
      NotificationPagePusher pusher = [self](const NotificationPage& next) {
        if (self) self->pushNotificationPage(next);
      };
      vexa::ui::PageRoute::Builder build = [pusher](QWidget* parent) -> QWidget* {
        return new NotificationScreen(parent, pusher);
      };
      (void)navigator->push(std::make_unique<vexa::ui::PageRoute>(std::move(build)));
      return;
    }
    case NotificationPage::Kind::quizCategory: {
      // Copied out, because the builder runs later and must not hold on to the caller's page. A
      // missing category becomes 0 and the screen is opened all the same.
      const qint64 id = page.quizCategoryId.value_or(0);
      vexa::ui::PageRoute::Builder build = [id](QWidget* parent) -> QWidget* {
        return new QuizCategoryScreen(id, parent);
      };
      (void)navigator->push(std::make_unique<vexa::ui::PageRoute>(std::move(build)));
      return;
    }
  }
}

void AppState::showToast(const MessageEvent& event) {
  if (event.message.isEmpty()) return;
  // Client-side messages are keys of the language files ("Unable to connect to server. ...");
  // a server's own message has no entry and stays as it came.
  detach(
      vexa::ui::ToastHost::of(&app_).showToast(getLang(event.message), toastOptionsFor(event.type)),
      QStringLiteral("toast"));
}

// Called at the end of a language load, because getLang needs the texts in force to word the
// notice.
void AppState::showSetAsideNotice() {
  const std::shared_ptr<PreferencesStore> preferences = SharedValueHelper::preferences();
  if (!preferences) return;
  const bool unread = preferences->takeReadFailure();
  // The set-aside call stands first in the condition, so it is made even when unread is already
  // true. If both hold, the unread notice is the one shown.
  if (!preferences->takeSetAsideCopy() && !unread) return;
  vexa::ui::SnackBarOptions bar;
  bar.message = getLang(unread ? QStringLiteral("preferences_unread_notice")
                               : QStringLiteral("preferences_reset_notice"));
  bar.durationMs = kNoticeMs;
  bar.key = QStringLiteral("preferences-reset-notice");
  (void)vexa::ui::ToastHost::of(&app_).showSnackBar(std::move(bar));
}

// At a sign-out the pages pushed above the sign-in page close, each asked as back asks it: one
// that saves before it goes (a reader) refuses, saves and closes itself, and the page below is
// asked once it is gone. A page that answers with a question of its own (leave the quiz?), or
// one still there after its allowance, goes with everything above the first route: nobody is
// signed in to answer. A sign-in meanwhile ends the closing (it closes the pages itself).
void closePushedPages(vexa::ui::Navigator* navigator) {
  // The first page is asked at 0, 2, 4, 6 and 8 seconds; the tick at 10 makes a sixth and removes
  // everything. A later page joins the timer while it runs, so its allowance can be up to two
  // seconds shorter.
  constexpr int kAskEveryMs = 2000;
  constexpr int kAsks = 5;
  struct Closing {
    // The routes above the first at the moment of the sign-out. They are held weakly, as a page
    // may close itself. A route pushed later is not in here, which is how a page's own question is
    // recognised.
    std::vector<QPointer<vexa::ui::Route>> pages;
    QPointer<vexa::ui::Route> asked;
    int asks = 0;
  };
  // Context of the connections and parent of the timer, so deleting it ends both. As a child of
  // the navigator it cannot outlast it.
  auto* closer = new QObject(navigator);
  auto closing = std::make_shared<Closing>();
  for (vexa::ui::Route* route : navigator->routes())
    if (!route->isFirst()) closing->pages.emplace_back(route);
  const auto removeAll = [navigator, closer] {
    // The list is read afresh after each removal, since a removal changes it, and the loop ends
    // when one route is left.
    for (std::vector<vexa::ui::Route*> routes = navigator->routes(); routes.size() > 1;
         routes = navigator->routes())
      navigator->removeRoute(routes.back());
    closer->deleteLater();
  };
  const auto step = [navigator, closer, closing, removeAll](bool again) {
    if (AppBloc::applicationCubit().state() != ApplicationState::unAuthurized ||
        !navigator->canPop()) {
      closer->deleteLater();
      return;
    }
    vexa::ui::Route* top = navigator->currentRoute();
    const bool ours =
        std::any_of(closing->pages.begin(), closing->pages.end(),
                    [top](const QPointer<vexa::ui::Route>& page) { return page == top; });
    if (!ours) return removeAll();
    // A stack change that leaves the same page on top does not ask it again; only the timer does,
    // so the count measures time.
    if (closing->asked == top && !again) return;  // still saving
    // A new page on top starts with its own full number of asks.
    if (closing->asked != top) closing->asks = 0;
    if (++closing->asks > kAsks) return removeAll();
    closing->asked = top;
    navigator->maybePop();
  };
  // Queued, so that step runs after the navigator has finished changing its stack and not from
  // inside maybePop or removeRoute.
  QObject::connect(
      navigator, &vexa::ui::Navigator::stackChanged, closer, [step] { step(false); },
      Qt::QueuedConnection);
  auto* timer = new QTimer(closer);
  QObject::connect(timer, &QTimer::timeout, closer, [step] { step(true); });
  timer->start(kAskEveryMs);
  // The first page is asked at once, without waiting for the first tick.
  step(false);
}

HomeView::HomeView(AppState& state, QWidget* parent)
    : QWidget(parent),
      state_(state),
      layout_(new QVBoxLayout(this)),
      previous_(AppBloc::applicationCubit().state()) {
  setObjectName(QStringLiteral("talvo-home"));
  layout_->setContentsMargins(0, 0, 0, 0);
  messages_ = AppBloc::messageCubit().listen([this](const std::optional<MessageEvent>& event) {
    if (event) state_.showToast(*event);
  });
  application_ = AppBloc::applicationCubit().listen([this](ApplicationState next) {
    // The old state is kept aside and previous_ moved on before the page is shown, so a further
    // change set off from there compares with the right state.
    const ApplicationState before = previous_;
    previous_ = next;
    show(next);
    // Signing in closes the e-mail, phone and code pages pushed above the sign-in choice.
    if (next != before &&
        (next == ApplicationState::completed || next == ApplicationState::profileIncomplete)) {
      if (vexa::ui::Navigator* navigator = App::navigatorKey().navigator()) {
        // Runs after show, so the signed-in page already stands on the first route when the pages
        // above it close.
        navigator->popUntil([](vexa::ui::Route* route) { return route->isFirst(); });
      }
    }
    // Only leaving a signed-in state closes pages; reaching the sign-in choice at start-up does
    // not.
    if (next != before && next == ApplicationState::unAuthurized &&
        (before == ApplicationState::completed || before == ApplicationState::profileIncomplete)) {
      if (vexa::ui::Navigator* navigator = App::navigatorKey().navigator())
        closePushedPages(navigator);
    }
  });
  // If the texts are not loaded yet, the widget stays empty and loadLanguage calls rebuild when
  // they are.
  if (state_.ready()) show(previous_);
}

HomeView::~HomeView() = default;

void HomeView::rebuild() {
  shown_.reset();
  show(AppBloc::applicationCubit().state());
}

// A repeat of the state on show changes nothing, so the page and whatever it holds stay as they
// are.
void HomeView::show(ApplicationState state) {
  if (!state_.ready() || shown_ == state) return;
  shown_ = state;
  if (page_) {
    // Hidden now and deleted later: the change may have been set off by this very page, which must
    // not be destroyed while its own code is still running. Once hidden it takes no room in the
    // layout beside the new page.
    page_->hide();
    page_->deleteLater();
  }
  page_ = homePageFor(state, this);
  layout_->addWidget(page_);
  page_->show();
}

}  // namespace

App::App(FirebaseRuntimeCoordinator& firebaseRuntime, Options options, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("TalvoApp"));
  auto* state = new AppState(*this, firebaseRuntime, std::move(options));
  // Stored before initState and build, because the accessors below go through it. What they return
  // stays null until build has made it.
  state_ = state;
  state->initState();
  state->build();
}

// Deleted here instead of being left to Qt's clean-up of children, which runs when App's own part
// is already gone, while AppState still holds a reference to it.
App::~App() { delete state_; }

NavigatorKey& App::navigatorKey() { return appNavigatorKey(); }

qreal App::clampedTextScale(qreal factor) {
  // Written as a negation so that NaN is caught along with zero and negative factors. Then 2.0
  // becomes 1.4 and 0.5 becomes 0.8.
  if (!(factor > 0)) factor = 1.0;  // unspecified: no scaling
  return std::clamp(factor, kMinTextScale, kMaxTextScale);
}

// The cast relies on the constructor, which puts an AppState into state_.
vexa::ui::Navigator* App::navigator() const { return static_cast<AppState*>(state_)->navigator_; }

TalvoMobileReleaseGate* App::gate() const { return static_cast<AppState*>(state_)->gate_; }

vexa::ui::Environment* App::routeEnvironment() const {
  return static_cast<AppState*>(state_)->routeEnvironment_;
}

// Null until the home route is built, and also while that route has no page because the texts are
// still loading.
QWidget* App::home() const {
  HomeView* home = static_cast<AppState*>(state_)->home();
  return home ? home->page() : nullptr;
}

}  // namespace talvo
