/*
 * Turns an application state into a newly made first screen owned by the given parent; with a null
 * parent the caller owns it.
 */
#include "screens/root/app.h"

#include "screens/auth/login_screen.h"
#include "screens/onboarding/profile_onboarding_screen.h"
#include "screens/onboarding/splash_screen.h"
#include "screens/onboarding/welcome_screen.h"
#include "screens/main_screen/main_screen.h"

namespace talvo {

QWidget* homePageFor(ApplicationState state, QWidget* parent) {
  switch (state) {
    case ApplicationState::loading:
      return new SplashScreen(parent);
    case ApplicationState::intro:
      return new WelcomeScreen(parent);
    case ApplicationState::unAuthurized:
      return new LoginScreen(parent);
    case ApplicationState::profileIncomplete:
      return new ProfileOnboardingScreen(parent);
    case ApplicationState::completed:
      return new MainScreen(parent);
  }
  // Reached only by a value outside the listed cases. Without a default label, compilers can warn
  // about an unhandled new state.
  return new SplashScreen(parent);
}

}  // namespace talvo
