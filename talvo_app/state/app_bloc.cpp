/*
 * Builds the application's state holders and wires them together. Each accessor creates its holder
 * on the first call, keeps it in one shared registry and returns the same object afterwards. The
 * callbacks given to the holders go back through the accessors when they run, so holders can refer
 * to one another without all being built at once. configure() has to come before the accessors
 * that read the environment, because a holder that exists is not rebuilt. The rest connects the
 * holders to widgets, to the HTTP session hooks and to the toast sink, and closes or drops them.
 */
#include "state/app_bloc.h"

#include "repository/account_repositories.h"
#include "repository/catalogue_repositories.h"
#include "repository/quiz_repository.h"
#include "api/api.h"
#include "models/shared_value_helper.h"
#include "models/user_session_store.h"
#include "services/app_update_signals.h"
#include "utils/error_reporting.h"

namespace talvo {

namespace {

// An empty slot means the holder has not been asked for yet. Slots are filled without a lock, so
// the accessors belong on one thread.
struct Registry {
  AppBloc::Environment environment;
  std::unique_ptr<MessageCubit> message;
  std::unique_ptr<UserCubit> user;
  std::unique_ptr<LoginCubit> login;
  std::unique_ptr<AuthenticationCubit> authenticate;
  std::unique_ptr<ApplicationCubit> application;
  std::unique_ptr<LanguageCubit> language;
  std::unique_ptr<ThemeCubit> theme;
  std::unique_ptr<SignupCubit> signup;
  std::unique_ptr<FirebaseAuthCubit> firebaseAuth;
  std::unique_ptr<NoteCubit> note;
  std::unique_ptr<QuizCategoriesCubit> quizCategories;
  std::unique_ptr<AppbarCubit> appbar;
  std::unique_ptr<HomeCubit> home;
  std::unique_ptr<SavedQuestionsCubit> savedQuestions;
  std::unique_ptr<FolderCubit> folder;
  std::unique_ptr<PaymentCubit> payment;
  std::unique_ptr<CartCubit> cart;
  std::unique_ptr<NavigatorCubit> navigator;
  std::unique_ptr<PendingQuizAttempts> pendingQuizAttempts;
};

Registry& registry() {
  // The object behind the static pointer is never deleted, so no holder's destructor runs during
  // static destruction, when Qt objects it relies on may already be gone.
  static Registry* instance = new Registry();  // holders live until the process ends
  return *instance;
}

// The environment holds only a pointer, so whoever configures a factory must keep it alive as long
// as the holders that were given it.
TimerFactory& timers() {
  auto* configured = registry().environment.timers;
  return configured ? *configured : systemTimerFactory();
}

// A task with no work, for a branch that must return the same type as a real sign-out.
QCoro::Task<void> nothing() { co_return; }

// Gives nullopt both when nobody is signed in and when the user carries no id.
std::optional<qint64> signedInAccount() {
  const std::optional<UserModel>& user = AppBloc::userCubit().state();
  return user ? user->id : std::nullopt;
}

}  // namespace

// Replaces the whole environment. Holders already built keep what they took from the old one,
// while callbacks that look into the registry when they run, such as the update hook, see the new
// one.
void AppBloc::configure(Environment environment) {
  registry().environment = std::move(environment);
}

MessageCubit& AppBloc::messageCubit() {
  auto& slot = registry().message;
  if (!slot) slot = std::make_unique<MessageCubit>(timers());
  return *slot;
}

UserCubit& AppBloc::userCubit() {
  auto& slot = registry().user;
  if (!slot) slot = std::make_unique<UserCubit>();
  return *slot;
}

AuthenticationCubit& AppBloc::authenticateCubit() {
  auto& slot = registry().authenticate;
  if (!slot) slot = std::make_unique<AuthenticationCubit>(userCubit());
  return *slot;
}

ApplicationCubit& AppBloc::applicationCubit() {
  auto& slot = registry().application;
  if (!slot) {
    ApplicationCubit::Dependencies deps;
    deps.packageInfoLoader = []() -> QCoro::Task<PackageInfo> { co_return packageInfo(); };
    deps.device = registry().environment.device;
    // These callbacks name the accessor instead of capturing a reference, so the authentication
    // holder is created only when one of them first runs.
    deps.sessionCheck = [] { return authenticateCubit().onCheck(); };
    deps.saveSession = [](UserModel user) { return authenticateCubit().onSave(std::move(user)); };
    // Looked up on each call, because the preferences may not exist yet when this holder is built.
    deps.preferences = [] { return SharedValueHelper::preferences().get(); };
    deps.sessionLocked = [] { return UserDataValue::instance().keyringLocked(); };
    deps.timers = &timers();
    // What the account queued before its session ended goes out once it is back.
    deps.signedIn = [] {
      // pendingQuizAttempts() requires the preferences, so it must not be reached without them.
      // The flush is started and not awaited here.
      if (!SharedValueHelper::preferences()) return;
      SharedTask<void> sending = QuizRepository::flushPendingAttempts(pendingQuizAttempts());
    };
    slot = std::make_unique<ApplicationCubit>(std::move(deps));
  }
  return *slot;
}

LoginCubit& AppBloc::loginCubit() {
  auto& slot = registry().login;
  if (!slot) {
    (void)applicationCubit();
    LoginCubit::Dependencies deps;
    // Queued attempts carry their account and wait for it through any sign-out; only those of
    // no known account, which nobody may send, go.
    deps.clearSession = [] {
      if (SharedValueHelper::preferences()) pendingQuizAttempts().dropFor(std::nullopt);
      return authenticateCubit().onClear();
    };
    // The account is read when this runs, so it must run while the user is still set. With user 7
    // signed in, the attempts of account 7 are dropped; after the user state is emptied the
    // argument would be nullopt, and account 7's attempts would stay.
    deps.forgetAccount = [] {
      if (SharedValueHelper::preferences()) pendingQuizAttempts().dropFor(signedInAccount());
    };
    deps.signOutService = [] {
      // Without a configured auth factory the Firebase holder is not even created, and sign-out
      // continues with a finished task.
      return registry().environment.auth ? firebaseAuthCubit().signOut() : nothing();
    };
    deps.deactivateAccount = [] { return UserRepository::deactivate(); };
    deps.afterLogout = [] { applicationCubit().onLogout(); };
    deps.login = [](QString email, QString password) {
      return UserRepository::login(std::move(email), std::move(password));
    };
    deps.saveSession = [](UserModel user) { return authenticateCubit().onSave(std::move(user)); };
    deps.logInSuccess = [] { applicationCubit().logInSuccess(); };
    slot = std::make_unique<LoginCubit>(std::move(deps));
  }
  return *slot;
}

LanguageCubit& AppBloc::languageCubit() {
  auto& slot = registry().language;
  // The preferences pointer is taken once, at creation, unlike the repeated lookup in
  // applicationCubit(). The same holds for themeCubit(), so load the preferences before the first
  // call to either.
  if (!slot) slot = std::make_unique<LanguageCubit>(SharedValueHelper::preferences().get());
  return *slot;
}

ThemeCubit& AppBloc::themeCubit() {
  auto& slot = registry().theme;
  if (!slot) slot = std::make_unique<ThemeCubit>(SharedValueHelper::preferences().get());
  return *slot;
}

SignupCubit& AppBloc::signupCubit() {
  auto& slot = registry().signup;
  if (!slot) slot = std::make_unique<SignupCubit>();
  return *slot;
}

FirebaseAuthCubit& AppBloc::firebaseAuthCubit() {
  auto& slot = registry().firebaseAuth;
  if (!slot) {
    auto& auth = registry().environment.auth;
    // The auth factory is called once, when the holder is built; with none configured the holder
    // gets a null pointer. A completed sign-in is handed to the application holder.
    slot = std::make_unique<FirebaseAuthCubit>(auth ? auth() : nullptr, [](UserModel user) {
      return applicationCubit().completeAuth(std::move(user));
    });
  }
  return *slot;
}

NoteCubit& AppBloc::noteCubit() {
  auto& slot = registry().note;
  if (!slot) {
    NoteCubit::Calls calls;
    calls.getAllNotes = &NoteRepository::getAllNotes;
    calls.openNote = &NoteRepository::openNote;
    calls.updateMetadata = &NoteRepository::updateMetadata;
    calls.createNewNote = &NoteRepository::createNewNote;
    // Worked out afresh on each call from the API base address and the current user, so the scope
    // follows a change of account.
    auto scope = [] {
      return NoteCubit::scopeOf(Api::httpManager().v2(QString()), userCubit().state());
    };
    slot = std::make_unique<NoteCubit>(std::move(calls), scope, userCubit());
  }
  return *slot;
}

PendingQuizAttempts& AppBloc::pendingQuizAttempts() {
  auto& slot = registry().pendingQuizAttempts;
  if (!slot) {
    // Needs loaded preferences, which is why the callbacks here check preferences() before calling
    // this accessor. signedInAccount is passed as a function, so the queue can ask for the account
    // of the moment and not the one present at creation.
    slot = std::make_unique<PendingQuizAttempts>(SharedValueHelper::requirePreferences(),
                                                 PendingQuizAttempts::Sender(), &signedInAccount);
  }
  return *slot;
}

QuizCategoriesCubit& AppBloc::quizCategoriesCubit() {
  auto& slot = registry().quizCategories;
  if (!slot) {
    QuizCategoriesCubit::Calls calls;
    // With no preferences the caller gets an already completed task and can await it like a real
    // flush.
    calls.flushPendingAttempts = [] {
      // Nothing can be queued without the preferences.
      if (!SharedValueHelper::preferences()) return SharedTask<void>::completed();
      return QuizRepository::flushPendingAttempts(pendingQuizAttempts());
    };
    slot = std::make_unique<QuizCategoriesCubit>(std::move(calls));
  }
  return *slot;
}

AppbarCubit& AppBloc::appbarCubit() {
  auto& slot = registry().appbar;
  if (!slot) slot = std::make_unique<AppbarCubit>();
  return *slot;
}

HomeCubit& AppBloc::homeCubit() {
  auto& slot = registry().home;
  if (!slot) slot = std::make_unique<HomeCubit>([] { return userCubit().state(); });
  return *slot;
}

SavedQuestionsCubit& AppBloc::savedQuestionsCubit() {
  auto& slot = registry().savedQuestions;
  if (!slot) slot = std::make_unique<SavedQuestionsCubit>();
  return *slot;
}

FolderCubit& AppBloc::folderCubit() {
  auto& slot = registry().folder;
  if (!slot) slot = std::make_unique<FolderCubit>();
  return *slot;
}

PaymentCubit& AppBloc::paymentCubit() {
  auto& slot = registry().payment;
  if (!slot) slot = std::make_unique<PaymentCubit>();
  return *slot;
}

CartCubit& AppBloc::cartCubit() {
  auto& slot = registry().cart;
  if (!slot) slot = std::make_unique<CartCubit>();
  return *slot;
}

NavigatorCubit& AppBloc::navigatorCubit() {
  auto& slot = registry().navigator;
  if (!slot) {
    // Page changes are passed on to the app bar holder, which is created at the first change if
    // nothing has asked for it before.
    slot = std::make_unique<NavigatorCubit>([](int page) { appbarCubit().selectPage(page); });
  }
  return *slot;
}

namespace {

// The accessor is a template argument, so each instantiation is a plain function taking only the
// host and fits the provider table. The host receives the accessor, not the holder: nothing here
// calls it, so providing does not itself build a holder.
template <typename Holder, Holder& (*Instance)()>
void provideHolder(QWidget* host) {
  vexa::ui::ScopedValue<HolderProvider<Holder>>::provide(host, HolderProvider<Holder>{Instance});
}

}  // namespace

const std::vector<AppBloc::Provider>& AppBloc::providers() {
  // Built once and walked in this order by provideAll(). A new holder that widgets should find
  // needs an entry here as well as its accessor; the pending attempts queue has none and is
  // reached through its accessor alone.
  static const std::vector<Provider> list = {
      {"ApplicationCubit", &provideHolder<ApplicationCubit, &AppBloc::applicationCubit>},
      {"AuthenticationCubit", &provideHolder<AuthenticationCubit, &AppBloc::authenticateCubit>},
      {"MessageCubit", &provideHolder<MessageCubit, &AppBloc::messageCubit>},
      {"UserCubit", &provideHolder<UserCubit, &AppBloc::userCubit>},
      {"LoginCubit", &provideHolder<LoginCubit, &AppBloc::loginCubit>},
      {"NavigatorCubit", &provideHolder<NavigatorCubit, &AppBloc::navigatorCubit>},
      {"LanguageCubit", &provideHolder<LanguageCubit, &AppBloc::languageCubit>},
      {"HomeCubit", &provideHolder<HomeCubit, &AppBloc::homeCubit>},
      {"CartCubit", &provideHolder<CartCubit, &AppBloc::cartCubit>},
      {"PaymentCubit", &provideHolder<PaymentCubit, &AppBloc::paymentCubit>},
      {"SignupCubit", &provideHolder<SignupCubit, &AppBloc::signupCubit>},
      {"AppbarCubit", &provideHolder<AppbarCubit, &AppBloc::appbarCubit>},
      {"NoteCubit", &provideHolder<NoteCubit, &AppBloc::noteCubit>},
      {"FolderCubit", &provideHolder<FolderCubit, &AppBloc::folderCubit>},
      {"ThemeCubit", &provideHolder<ThemeCubit, &AppBloc::themeCubit>},
      {"FirebaseAuthCubit", &provideHolder<FirebaseAuthCubit, &AppBloc::firebaseAuthCubit>},
      {"QuizCategoriesCubit", &provideHolder<QuizCategoriesCubit, &AppBloc::quizCategoriesCubit>},
      {"SavedQuestionsCubit", &provideHolder<SavedQuestionsCubit, &AppBloc::savedQuestionsCubit>},
  };
  return list;
}

void AppBloc::provideAll(QWidget* host) {
  for (const Provider& provider : providers()) provider.provide(host);
}

// The hooks read the holders each time they are called, so a request gets the device and token of
// that moment, not those present at installation.
void AppBloc::installApiHooks() {
  HttpSessionHooks hooks;
  hooks.device = []() -> std::optional<DeviceHeaderValues> {
    std::optional<DeviceModel> device = ApplicationCubit::currentDevice();
    // Until the device is known there are no device values to give, not a set of empty ones.
    if (!device) return std::nullopt;
    return DeviceHeaderValues{device->deviceId, device->deviceModel, device->deviceVersion,
                              device->type, device->deviceToken};
  };
  hooks.sessionToken = [] { return userCubit().token(); };
  hooks.logout = [] {
    // Said before the sign-in page comes up, so the student knows why it did.
    messageCubit().onShowHeld(QStringLiteral("session_refused_notice"), ToastKind::error);
    // The hook cannot wait for the logout, so the task is detached, with a label that names it.
    detach(loginCubit().onLogout(), QStringLiteral("logout after 401"));
  };
  hooks.updateRequired = [] {
    // A configured signal replaces the broadcast; the two are never both raised for one notice.
    if (auto& signal = registry().environment.updateRequired) {
      signal();
    } else {
      TalvoAppUpdateSignals::notifyRequired();
    }
  };
  Api::httpManager().setHooks(std::move(hooks));
  setToastSink(
      [](const QString& message, ToastKind kind) { messageCubit().onShow(message, kind); });
}

namespace {

// Waits for both tasks even if the first fails, then rethrows the first error caught. If both
// fail, the application's error is reported and the folder's is dropped. The tasks are taken by
// value so that the coroutine owns them while it is suspended.
QCoro::Task<void> closeBoth(SharedTask<void> application, SharedTask<void> folder) {
  std::exception_ptr first;
  try {
    co_await application;
  } catch (...) {
    first = std::current_exception();
  }
  try {
    co_await folder;
  } catch (...) {
    if (!first) first = std::current_exception();
  }
  if (first) std::rethrow_exception(first);
}

}  // namespace

SharedTask<void> AppBloc::dispose() {
  // Uses the slots directly, because the accessors would create a holder only to close it. Both
  // closes are started before either is awaited, and the closed holders stay in their slots.
  auto& application = registry().application;
  auto& folder = registry().folder;
  SharedTask<void> closingApplication =
      application ? application->close() : SharedTask<void>::completed();
  SharedTask<void> closingFolder = folder ? folder->close() : SharedTask<void>::completed();
  return SharedTask<void>(closeBoth(std::move(closingApplication), std::move(closingFolder)));
}

void AppBloc::resetForTesting() {
  // Holders go before those they were given: notes and authentication before the user holder, quiz
  // categories before the attempts queue. Keep that order when adding a slot, or a destructor may
  // touch a holder that is gone.
  Registry& r = registry();
  r.navigator.reset();
  r.cart.reset();
  r.payment.reset();
  r.folder.reset();
  r.savedQuestions.reset();
  r.home.reset();
  r.appbar.reset();
  r.quizCategories.reset();
  r.pendingQuizAttempts.reset();
  r.note.reset();
  r.firebaseAuth.reset();
  r.signup.reset();
  r.login.reset();
  r.application.reset();
  r.authenticate.reset();
  r.user.reset();
  r.language.reset();
  r.theme.reset();
  r.message.reset();
  // The environment is cleared after the holders, since some of them were built with its timers.
  r.environment = {};
  // The installed sink calls messageCubit(), so leaving it in place would let a late toast build a
  // new message holder after the reset.
  setToastSink({});
}

}  // namespace talvo
