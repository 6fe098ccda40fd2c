/*
 * Connects the signed-in user's state to the account page and carries out the page's actions. Each
 * user change calls rebuild(), which makes a fresh ProfileContent with new callbacks and retires
 * the old one. The callbacks push a route directly or start one of the coroutines for web pages,
 * logout and deletion. Those can outlast the screen, so callbacks and coroutines hold it through a
 * QPointer and test that before using it again.
 */
#include "screens/profile/profile_screen.h"

#include "api/api.h"
#include "api/http_manager.h"
#include "capabilities/platform_capabilities.h"
#include "design_system/app_dialogs.h"
#include "design_system/talvo_form_text.h"
#include "platform/signin_url_launcher.h"
#include "platform/web/web_view_model.h"
#include "screens/profile/profile_avatar_widget.h"
#include "screens/profile/profile_content.h"
#include "state/app_bloc.h"
#include "state/login_cubit.h"
#include "state/user_cubit.h"
#include "utils/error_reporting.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/toasts.h"

#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

namespace talvo {

namespace {

constexpr qreal kAvatarBox = 200;

// The registry is asked for its current entry only once it reports being installed. A missing
// registry, missing features or an unsupported view all give false, which sends _openWeb to the
// outside launcher.
bool embeddedWebViewSupported() {
  if (!PlatformCapabilitiesRegistry::isInstalled()) return false;
  const auto& features = PlatformCapabilitiesRegistry::current().features;
  return features && features->supports(PlatformFeature::embeddedWebView);
}

// The page's own origin only: scheme, host and the port when the address names one.
QUrl originOf(const QUrl& address) {
  QUrl origin;
  origin.setScheme(address.scheme());
  origin.setHost(address.host());
  if (address.port() != -1) origin.setPort(address.port());
  return origin;
}

// The allowed origins hold a single entry, derived from the page's own address, so the two can't
// drift apart when an address changes.
WebViewModel informationPage(const QString& address, const QString& title) {
  WebViewModel model;
  model.url = address;
  model.kind = WebFlowKind::profile;
  model.allowedOrigins = {originOf(QUrl(address))};
  model.title = title;
  return model;
}

void showLinkFailed(QWidget* page) {
  vexa::ui::SnackBarOptions bar;
  bar.message = talvoUiText(QStringLiteral("profile_link_failed"));
  (void)vexa::ui::ToastHost::of(page).showSnackBar(bar);
}

// Without a navigator above the page this does nothing and shows no message.
void pushInformationPage(QWidget* page, const QString& address, const QString& title) {
  if (vexa::ui::Navigator* navigator = vexa::ui::Navigator::of(page)) {
    (void)navigator->pushNamed(QStringLiteral("/webView"),
                               QVariant::fromValue(informationPage(address, title)));
  }
}

// The dialogs are built outside the coroutines (their texts are temporaries).
QCoro::Task<std::optional<bool>> askLogout(QWidget* page) {
  return AppDialogs::showConfirm(page, talvoUiText(QStringLiteral("Cancel")),
                                 talvoUiText(QStringLiteral("Log out")),
                                 vexa::ui::findIcon(u"logout"),
                                 talvoUiText(QStringLiteral("Are you sure you want to log out?")),
                                 talvoUiText(QStringLiteral("Log out")));
}

QCoro::Task<std::optional<bool>> askDelete(QWidget* page) {
  return AppDialogs::showDelete(
      page, talvoUiText(QStringLiteral("Cancel")), talvoUiText(QStringLiteral("Delete")),
      talvoUiText(QStringLiteral(
          "Are you sure you want to delete your account? This action cannot be undone.")),
      talvoUiText(QStringLiteral("Delete your account")));
}

// The launcher and the address are taken by value, so the coroutine keeps both alive even if the
// screen is destroyed while the launch is pending. An exception is turned into false, leaving the
// caller one failure case to handle.
QCoro::Task<bool> launchOutside(std::shared_ptr<UrlLauncher> launcher, QUrl address) {
  try {
    auto launching = launcher->launch(std::move(address));
    const bool opened = co_await std::move(launching);
    co_return opened;
  } catch (...) {
    co_return false;
  }
}

}  // namespace

// The two parts are simply joined, so the path has to bring its own leading slash.
QString ProfileScreen::informationAddress(const QString& path) {
  return Api::httpManager().origin() + path;
}

ProfileScreen::ProfileScreen(QWidget* parent, std::shared_ptr<UrlLauncher> launcher)
    : QWidget(parent), launcher_(std::move(launcher)) {
  setObjectName(QStringLiteral("profile-screen"));
  if (!launcher_) launcher_ = std::make_shared<DesktopUrlLauncher>();
  // The layout must exist before the first rebuild(), which adds the content to it.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  user_ = AppBloc::userCubit().listen([this](const std::optional<UserModel>&) { rebuild(); });
  rebuild();
}

// The listener captures a bare this, so it is cancelled before the screen goes away. A later user
// change would otherwise call rebuild() on a destroyed object.
ProfileScreen::~ProfileScreen() { user_.cancel(); }

void ProfileScreen::rebuild() {
  const std::optional<UserModel>& user = AppBloc::userCubit().state();
  // A missing user and an unset field both become an empty string. ProfileContent then leaves out
  // the email or year line, and the avatar widget shows its placeholder.
  auto text = [&user](std::optional<QString> UserModel::*field) {
    return user ? (*user.*field).value_or(QString()) : QString();
  };
  QPointer<ProfileScreen> self(this);
  // Takes a pointer to a member coroutine and returns a click callback that starts it. The task is
  // handed to detach() because a click handler can't await it.
  auto run = [self](QCoro::Task<void> (ProfileScreen::*step)()) {
    return [self, step] {
      if (self) detach((self.data()->*step)(), QStringLiteral("profile action"));
    };
  };
  auto open = [self](const QString& path, const QString& titleKey) {
    return [self, path, titleKey] {
      if (self) {
        detach(self->_openWeb(informationAddress(path), talvoUiText(titleKey)),
               QStringLiteral("information page"));
      }
    };
  };
  auto push = [self](const QString& name) {
    return [self, name] {
      if (!self) return;
      if (vexa::ui::Navigator* navigator = vexa::ui::Navigator::of(self)) {
        (void)navigator->pushNamed(name);
      }
    };
  };

  // The avatar is created without a parent, and ProfileContent takes it over. The 200 by 200 box
  // is what a network image is given, although the card later fixes the widget at 68 by 68.
  auto* avatar = new ProfileAvatarWidget(text(&UserModel::avatar), kAvatarBox, kAvatarBox);
  // The shared-element tag the shell's app bar avatar carries too.
  avatar->setProperty("heroTag", QStringLiteral("profile_image"));
  ProfileContent::Fields fields;
  fields.name = text(&UserModel::name);
  fields.email = text(&UserModel::email);
  fields.academicYear = text(&UserModel::academicYear);
  fields.avatar = avatar;
  fields.onEditProfile = push(QStringLiteral("/editProfile"));
  fields.onSettings = push(QStringLiteral("/settingsScreen"));
  fields.onAboutUs = open(QStringLiteral("/about-us"), QStringLiteral("About us"));
  fields.onTerms = open(QStringLiteral("/tearms-conditions"), QStringLiteral("Terms & conditions"));
  fields.onPrivacy = open(QStringLiteral("/privacy-policy"), QStringLiteral("Privacy policy"));
  fields.onLogout = run(&ProfileScreen::_onLogout);
  fields.onDeleteAccount = run(&ProfileScreen::_onDeleteAccount);

  if (content_) {
    // Hiding takes the old page out of the layout's space at once, since its deletion comes later.
    // Deletion is deferred because a rebuild may be triggered from a callback of a button or row
    // inside that page. Pointers obtained from content() go stale after this.
    content_->hide();
    content_->deleteLater();
  }
  content_ = new ProfileContent(std::move(fields), this);
  layout()->addWidget(content_);
}

QCoro::Task<void> ProfileScreen::_openWeb(QString address, QString title) {
  if (embeddedWebViewSupported()) {
    pushInformationPage(this, address, title);
    co_return;
  }
  // The wait may outlast the screen, so the failure message is shown only if the page still
  // exists.
  QPointer<ProfileScreen> self(this);
  auto launching = launchOutside(launcher_, QUrl(address));
  const bool opened = co_await std::move(launching);
  if (!opened && self) showLinkFailed(self);
}

QCoro::Task<void> ProfileScreen::_onLogout() {
  QPointer<ProfileScreen> self(this);
  auto asking = askLogout(this);
  const std::optional<bool> answer = co_await std::move(asking);
  // The answer has three states: true, false and no answer. Comparing with true lets only an
  // explicit confirmation through. The screen is checked as well, so a page destroyed while the
  // dialog was open doesn't log the user out.
  if (!self || answer != true) co_return;
  // The selection click is a no-op on this desktop.
  auto logout = AppBloc::loginCubit().onLogout();
  // Nothing after this point touches the screen, so it may disappear while the logout is running.
  co_await std::move(logout);
}

QCoro::Task<void> ProfileScreen::_onDeleteAccount() {
  QPointer<ProfileScreen> self(this);
  auto asking = askDelete(this);
  const std::optional<bool> answer = co_await std::move(asking);
  // The same guard as for logout: deletion starts only after an explicit yes and while the screen
  // still exists.
  if (!self || answer != true) co_return;
  auto deleting = AppBloc::loginCubit().onDeactivate();
  co_await std::move(deleting);
}

}  // namespace talvo
