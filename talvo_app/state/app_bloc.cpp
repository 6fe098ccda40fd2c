#include "state/app_bloc.h"

#include "repository/account_repositories.h"
#include "api/api.h"
#include "models/shared_value_helper.h"
#include "services/app_update_signals.h"
#include "utils/error_reporting.h"

namespace talvo {

namespace {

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
};

Registry& registry() {
  static Registry* instance = new Registry();  // holders live until the process ends
  return *instance;
}

TimerFactory& timers() {
  auto* configured = registry().environment.timers;
  return configured ? *configured : systemTimerFactory();
}

QCoro::Task<void> nothing() { co_return; }

}  // namespace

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
    deps.sessionCheck = [] { return authenticateCubit().onCheck(); };
    deps.saveSession = [](UserModel user) { return authenticateCubit().onSave(std::move(user)); };
    deps.preferences = [] { return SharedValueHelper::preferences().get(); };
    slot = std::make_unique<ApplicationCubit>(std::move(deps));
  }
  return *slot;
}

LoginCubit& AppBloc::loginCubit() {
  auto& slot = registry().login;
  if (!slot) {
    (void)applicationCubit();
    LoginCubit::Dependencies deps;
    deps.clearSession = [] { return authenticateCubit().onClear(); };
    deps.signOutService = [] {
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
    slot = std::make_unique<FirebaseAuthCubit>(auth ? auth() : nullptr, [](UserModel user) {
      return applicationCubit().completeAuth(std::move(user));
    });
  }
  return *slot;
}

void AppBloc::installApiHooks() {
  HttpSessionHooks hooks;
  hooks.device = []() -> std::optional<DeviceHeaderValues> {
    std::optional<DeviceModel> device = ApplicationCubit::currentDevice();
    if (!device) return std::nullopt;
    return DeviceHeaderValues{device->deviceId, device->deviceModel, device->deviceVersion,
                              device->type, device->deviceToken};
  };
  hooks.sessionToken = [] { return userCubit().token(); };
  hooks.logout = [] { detach(loginCubit().onLogout(), QStringLiteral("logout after 401")); };
  hooks.updateRequired = [] {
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

SharedTask<void> AppBloc::dispose() {
  auto& slot = registry().application;
  return slot ? slot->close() : SharedTask<void>::completed();
}

void AppBloc::resetForTesting() {
  Registry& r = registry();
  r.firebaseAuth.reset();
  r.signup.reset();
  r.login.reset();
  r.application.reset();
  r.authenticate.reset();
  r.user.reset();
  r.language.reset();
  r.theme.reset();
  r.message.reset();
  r.environment = {};
  setToastSink({});
}

}  // namespace talvo
