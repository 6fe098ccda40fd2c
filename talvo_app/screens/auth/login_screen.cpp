/*
 * Builds the sign-in choice page and keeps its buttons in step with the sign-in cubit. The
 * constructor lays out the logo, heading, keyring notice and buttons; Apple, phone and Google are
 * created only when a sign-in service is available, e-mail in either case. Two subscriptions then
 * drive the page: the session store shows or hides the notice, and each cubit state goes through
 * rebuild, which sets the buttons' actions and busy flags. Apple and Google call the cubit
 * directly, while phone and e-mail push a further page.
 */
#include "screens/auth/login_screen.h"

#include "capabilities/platform_capabilities.h"
#include "design_system/talvo_form_text.h"
#include "design_system/talvo_text.h"
#include "models/user_session_store.h"
#include "screens/auth/auth_pieces.h"
#include "screens/auth/auth_provider_button.h"
#include "screens/auth/auth_scaffold.h"
#include "screens/auth/email_login_screen.h"
#include "screens/auth/phone_login_screen.h"
#include "screens/auth/talvo_auth_logo.h"
#include "state/app_bloc.h"
#include "theme/talvo_colors.h"

#include <vexa/ui/icons.h>
#include <vexa/ui/navigator.h>
#include <vexa/ui/route.h>

#include <QPointer>
#include <QVBoxLayout>

namespace talvo {
namespace {

// The installed check comes first, so current() is reached only when capabilities exist; without
// them the answer is false.
bool signInServiceAvailable() {
  return PlatformCapabilitiesRegistry::isInstalled() &&
         PlatformCapabilitiesRegistry::current().signInServiceAvailable;
}

// The sign-in holder when the capabilities carry a sign-in service; null otherwise.
FirebaseAuthCubit* authCubit() {
  // An exception from the accessor becomes null here, so the page can still be built and offer
  // e-mail sign-in.
  try {
    return &AppBloc::firebaseAuthCubit();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

LoginScreen::LoginScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("login-screen"));
  const QWidget* context = parent ? parent : this;
  FirebaseAuthCubit* cubit = authCubit();
  // Both conditions must hold: a cubit to call and capabilities that report the service. The next
  // line calls supportsApple only when this is true, so a null cubit is not dereferenced.
  available_ = cubit && signInServiceAvailable();
  apple_supported_ = available_ && cubit->supportsApple();

  auto* body = new QWidget;
  auto* column = authColumn(body);
  column->addWidget(new TalvoAuthLogo(148, body), 0, Qt::AlignHCenter);
  column->addSpacing(24);
  column->addWidget(authHeading(authText(QStringLiteral("auth_sign_in_title")),
                                authText(QStringLiteral("login_subtitle")), context));
  column->addSpacing(20);
  // A session kept in a locked keyring is not lost: the student is told it comes back by
  // itself once the keyring is unlocked, so signing in again is not needed.
  keyringNotice_ = new QWidget(body);
  keyringNotice_->setObjectName(QStringLiteral("login-keyring-locked"));
  auto* notice = new QVBoxLayout(keyringNotice_);
  notice->setContentsMargins(0, 0, 0, 16);
  notice->setSpacing(6);
  notice->addWidget(new TalvoText(authText(QStringLiteral("login_keyring_locked_title")),
                                  talvoStyle(16, 600, talvoBrandText(context)), keyringNotice_,
                                  Qt::AlignHCenter));
  notice->addWidget(new TalvoText(authText(QStringLiteral("login_keyring_locked_hint")),
                                  authBodyStyle(context, 14), keyringNotice_, Qt::AlignHCenter));
  column->addWidget(keyringNotice_);
  column->addSpacing(8);

  // Appends a button and a 12 pixel gap, so the order of the calls below is the order on the page.
  // The returned pointer is kept in a member for rebuild; a provider that is not offered leaves
  // its member null.
  auto add = [&](const char* key, AuthProviderButton::Fields fields) {
    auto* button = new AuthProviderButton(std::move(fields), body);
    button->setObjectName(QString::fromLatin1(key));
    column->addWidget(button);
    column->addSpacing(12);
    return button;
  };
  if (apple_supported_) {
    AuthProviderButton::Fields f;
    f.label = authText(QStringLiteral("Continue with Apple"));
    f.icon.svg = authAppleMark();
    // Inverted: a dark button with light text on the light theme, and the other way round.
    f.background = talvoByBrightness(context, TalvoColors::ink, TalvoColors::white);
    f.foreground = talvoByBrightness(context, TalvoColors::white, TalvoColors::ink);
    // The border takes the fill's colour, so no separate outline shows.
    f.border = f.background;
    apple_ = add("auth-apple", f);
  }
  if (available_) {
    AuthProviderButton::Fields phone;
    phone.label = authText(QStringLiteral("Continue with Phone"));
    phone.icon.entry = vexa::ui::findIcon(u"phone");
    phone_ = add("auth-phone", phone);
    AuthProviderButton::Fields google;
    google.label = authText(QStringLiteral("Continue with Google"));
    google.icon.svg = authGoogleMark();
    google_ = add("auth-google", google);
  }
  // Built outside the availability test, so the page has a way in even without a cubit. Its action
  // is set later, in rebuild.
  AuthProviderButton::Fields email;
  email.label = authText(QStringLiteral("Sign in with email"));
  email.icon.entry = vexa::ui::findIcon(u"mail");
  email.background = talvoByBrightness(context, TalvoColors::tint, TalvoColors::tintDark);
  email.foreground = talvoBrandText(context);
  email_ = add("auth-email", email);

  AuthScaffold::Fields frame;
  frame.body = body;
  scaffold_ = AuthScaffold::fill(this, frame);

  // Registered after keyringNotice_ exists, because showKeyringState uses it unchecked. The direct
  // call sets the first state and the listener follows later changes.
  session_ = UserDataValue::instance().addListener([this] { showKeyringState(); });
  showKeyringState();
  // Buttons get their actions only in rebuild, so it must run once in either branch. Without a
  // cubit a default state is passed in, which is what makes the e-mail button work.
  if (cubit) {
    subscription_ = cubit->listen([this](const FirebaseAuthState& state) { rebuild(state); });
    rebuild(cubit->state());
  } else {
    rebuild(FirebaseAuthState{});
  }
}

std::unique_ptr<vexa::ui::Route> LoginScreen::route() {
  auto build = [](QWidget* parent) -> QWidget* { return new LoginScreen(parent); };
  return std::make_unique<vexa::ui::PageRoute>(build, vexa::ui::RouteSettings{},
                                               vexa::ui::RouteTransition::fade);
}

// With no navigator above `context` the call does nothing and `page` is never run, so no widget is
// left without an owner.
void LoginScreen::_push(QWidget* context, std::function<QWidget*(QWidget* parent)> page) {
  auto* navigator = vexa::ui::Navigator::of(context);
  if (!navigator) return;
  (void)navigator->push(std::make_unique<vexa::ui::PageRoute>(std::move(page)));
}

void LoginScreen::showKeyringState() {
  keyringNotice_->setVisible(UserDataValue::instance().keyringLocked());
}

// While a sign-in is submitting, each button loses its action but only the matching one spins.
// With Google submitting, google_ gets busy = true, the others get false, and all have an empty
// onPressed. The next state that is not submitting puts the actions back.
void LoginScreen::rebuild(const FirebaseAuthState& state) {
  const bool busy = state.status == FirebaseAuthStatus::submitting;
  const auto spinning = [&](AuthProviderKind kind) {
    return busy && state.submittingProvider == kind;
  };
  // The actions are stored in the buttons and run after this call has returned, so they hold a
  // guarded pointer that turns null when the page is destroyed.
  QPointer<LoginScreen> self(this);
  auto update = [&](AuthProviderButton* button, std::function<void()> action, bool spins) {
    // Apple, phone and Google may not have been created.
    if (!button) return;
    // Starts from the button's current fields, so its label, icon and colours survive and only the
    // action and busy flag change.
    AuthProviderButton::Fields f = button->fields();
    f.onPressed = busy ? std::function<void()>() : std::move(action);
    f.busy = spins;
    button->setFields(std::move(f));
  };
  update(apple_, [] { (void)AppBloc::firebaseAuthCubit().signInWithApple(); },
         spinning(AuthProviderKind::apple));
  update(phone_,
         [self] {
           if (self) _push(self, [](QWidget* parent) { return new PhoneLoginScreen(parent); });
         },
         spinning(AuthProviderKind::phone));
  update(google_, [] { (void)AppBloc::firebaseAuthCubit().signInWithGoogle(); },
         spinning(AuthProviderKind::google));
  // Passes false for the spinner because this action only opens a page; the button still loses its
  // action while another provider is submitting.
  update(email_,
         [self] {
           if (self) _push(self, [](QWidget* parent) { return new EmailLoginScreen(parent); });
         },
         false);
}

}  // namespace talvo
