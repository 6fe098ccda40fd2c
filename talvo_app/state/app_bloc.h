#pragma once

#include "services/device_model.h"
#include "repository/pending_quiz_attempts.h"
#include "state/application_cubit.h"
#include "state/authentication_cubit.h"
#include "state/commerce_cubits.h"
#include "state/firebase_auth_cubit.h"
#include "state/folder_cubit.h"
#include "state/home_cubit.h"
#include "state/language_cubit.h"
#include "state/login_cubit.h"
#include "state/message_cubit.h"
#include "state/navigator_cubit.h"
#include "state/note_cubit.h"
#include "state/practice_cubits.h"
#include "state/signup_cubit.h"
#include "state/theme_cubit.h"
#include "state/user_cubit.h"
#include "utils/clock.h"
#include "vexa/ui/view_scope.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace talvo {

// A holder in the view tree. The provider is lazy: reading it answers the registry's instance,
// created on first read, so code that reaches a holder through the tree and code that reaches
// it through AppBloc share one object.
template <typename Holder>
struct HolderProvider {
  Holder& (*instance)() = nullptr;
};

// The holder the nearest provider above `widget` (or on it) answers; null outside the providers.
template <typename Holder>
Holder* readHolder(const QWidget* widget) {
  const auto* provider = vexa::ui::ScopedValue<HolderProvider<Holder>>::maybeOf(widget);
  return provider && provider->instance ? &provider->instance() : nullptr;
}

// The process-wide state holders, each created on first use and kept for the process.
class AppBloc {
 public:
  // What the holders reach outside the state layer; set by the bootstrap before the first
  // holder is created.
  struct Environment {
    std::shared_ptr<DevicePlatformService> device;  // the capabilities' device service
    // The capabilities' sign-in service; read when the sign-in holder is created.
    std::function<std::shared_ptr<AuthPlatformService>()> auth;
    // The update-required signal; TalvoAppUpdateSignals when unset.
    std::function<void()> updateRequired;
    TimerFactory* timers = nullptr;  // the system's when null
  };
  static void configure(Environment environment);

  static MessageCubit& messageCubit();
  static UserCubit& userCubit();
  static LoginCubit& loginCubit();
  static AuthenticationCubit& authenticateCubit();
  static ApplicationCubit& applicationCubit();
  static LanguageCubit& languageCubit();
  static ThemeCubit& themeCubit();
  static SignupCubit& signupCubit();
  // Throws StateError("PlatformCapabilitiesRegistry is not installed") without a sign-in
  // service.
  static FirebaseAuthCubit& firebaseAuthCubit();
  static NoteCubit& noteCubit();
  static QuizCategoriesCubit& quizCategoriesCubit();
  static AppbarCubit& appbarCubit();
  static HomeCubit& homeCubit();
  static SavedQuestionsCubit& savedQuestionsCubit();
  static FolderCubit& folderCubit();
  static PaymentCubit& paymentCubit();
  static CartCubit& cartCubit();
  static NavigatorCubit& navigatorCubit();

  // The quiz attempts waiting to be sent again, over the preferences (which must be open).
  static PendingQuizAttempts& pendingQuizAttempts();

  // One provider of `providers()`: the holder's name and how it is placed on a host widget.
  struct Provider {
    const char* holder;
    void (*provide)(QWidget* host);
  };
  // The root view's providers, in this order: application, authentication, message, user,
  // login, navigator, language, home, cart, payment, signup, app bar, note, folder, theme,
  // sign-in service, quiz categories, saved questions.
  static const std::vector<Provider>& providers();
  // Places every provider on `host`; nothing is created until a provider is read.
  static void provideAll(QWidget* host);

  // Connects the API client to these holders: the bearer token of the held user, the
  // device record, logout on a rejected session, the update signal and error toasts.
  static void installApiHooks();

  // Closes the application and folder holders (the root view's teardown).
  static SharedTask<void> dispose();

  // Drops every holder and the environment (tests only).
  static void resetForTesting();
};

}  // namespace talvo
