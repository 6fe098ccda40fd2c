/*
 * Exercises the profile page over the fake backend and the app's state holders: which fields the
 * card shows, which avatar texts are decoded, and what log out, account deletion, the information
 * rows and the settings row lead to. The page tests sign a member in first, then open the page,
 * tap a row and answer the dialog if one comes. The checks read both ends, the holders in the app
 * and the request log or member record in the backend. Scripted services take the place of the
 * browser and of the embedded web view.
 */
#include "api/http_manager.h"
#include "capabilities/platform_capabilities.h"
#include "design_system/app_dialogs.h"
#include "design_system/talvo_button.h"
#include "design_system/talvo_button_styles.h"
#include "design_system/talvo_settings.h"
#include "design_system/talvo_text.h"
#include "fake_backend/backend_state.h"
#include "fake_backend/demo_data.h"
#include "platform/signin_url_launcher.h"
#include "platform/web/page/web_page.h"
#include "platform/web/web_content.h"
#include "screens/auth/tests/page_host.h"
#include "screens/profile/profile_avatar_widget.h"
#include "screens/profile/profile_content.h"
#include "screens/profile/profile_screen.h"
#include "screens/routes/routes.h"
#include "screens/settings/setting_screen.h"
#include "state/login_cubit.h"
#include "state/user_cubit.h"
#include "testing/backend_fixture.h"
#include "design_system/talvo_form_text.h"
#include "utils/error_reporting.h"
#include "widgets/app_network_image.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>

namespace talvo::testing {
namespace {

using vexa::ui::testing::tap;

// Encodes a 6 by 4 picture in memory and wraps it as Base64 behind the data prefix, so the inline
// case has bytes that really decode, with no file on disk.
QString pngDataAddress() {
  QImage image(6, 4, QImage::Format_ARGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// Opens the information pages outside the app as the test says; remembers what it was asked.
class ScriptedLauncher final : public UrlLauncher {
 public:
  // Read at each launch, so a test can change it between two taps on the same page.
  bool answer = true;
  // Filled before the answer is given, so a refused launch is recorded as well.
  std::vector<QUrl> opened;
  QCoro::Task<bool> launch(QUrl url) override {
    opened.push_back(url);
    co_return answer;
  }
};

// Reports the embedded web view and no other feature, which sends an information row to the in-app
// page instead of the launcher.
class EmbeddedWebFeatures final : public PlatformFeatureService {
 public:
  bool supports(PlatformFeature feature) const override {
    return feature == PlatformFeature::embeddedWebView;
  }
};

// The web content service below the in-app page: records the request, makes no view.
class RecordingWebContent final : public WebContentPlatformService {
 public:
  // The test waits for this list to fill and then reads its first entry.
  std::vector<WebContentRequest> requests;
  QCoro::Task<WebContentResult> create(WebContentRequest request) override {
    requests.push_back(request);
    co_return WebContentResult::cancelled();
  }
};

// Fixture for the page tests. signIn fills the holders, open puts a page on the navigator,
// answerDialog settles the confirmation, and the small readers tell what reached the backend or
// the screen.
class Profile : public PageTest {
 protected:
  // A signed-in member with a real session on the backend and the given card fields.
  void signIn(std::optional<QString> email, std::optional<QString> year, QString avatar = {}) {
    // Holders are set up once; a test that signs in twice, as the loops below do, keeps them and
    // saves a new user over the old one.
    if (!manager) setUpHolders();
    UserModel user;
    user.id = fake_backend::demo::kMemberId;
    user.name = QStringLiteral("Mariam Adel");
    user.email = email;
    user.academicYear = year;
    user.avatar = avatar;
    // Issued by the backend for the same member id, so a request made with it acts on the member
    // that memberDeleted looks at.
    user.token = QString::fromStdString(backend_->issueToken(fake_backend::demo::kMemberId));
    user.profileCompleted = true;
    // The user is saved before the application state changes, so whoever reacts to the state finds
    // the user already in its holder.
    runTask(AppBloc::userCubit().onSaveUser(user));
    AppBloc::applicationCubit().logInSuccess();
  }

  ProfileScreen* open(std::shared_ptr<UrlLauncher> launcher = nullptr) {
    // Tall enough that every row is on screen for the taps.
    host([launcher](QWidget* parent) { return new ProfileScreen(parent, launcher); },
         QSize(900, 1200));
    // Needed before a tap that opens a named route, as the settings row does.
    navigator->setRouteFactory(&Routes::generateRoute);
    return current<ProfileScreen>();
  }

  // Waits for the dialog, then presses one of its two buttons. A failed ASSERT leaves this helper
  // only; the calling test is marked as failed but runs on.
  void answerDialog(bool confirm) {
    ASSERT_TRUE(waitFor([&] { return window->findChild<AppDialogActions*>() != nullptr; }));
    auto* actions = window->findChild<AppDialogActions*>();
    // Both branches are cast to QWidget* so that the conditional has one type, whatever the button
    // classes are.
    tap(confirm ? static_cast<QWidget*>(actions->confirmButton())
                : static_cast<QWidget*>(actions->cancelButton()));
    settle();
  }

  // Counts exact matches of method and path together, as in "POST /api/v1/delete-account".
  int requestsTo(const std::string& route) const {
    int count = 0;
    for (const auto& entry : backend_->requestLog()) count += entry.route == route ? 1 : 0;
    return count;
  }

  // Empty when there is no bar or no label in it, so it serves both to wait for a bar and to check
  // that none came.
  QString snackBarText() const {
    auto* bar = window->findChild<QWidget*>(QStringLiteral("vexa-snack-bar"));
    auto* label = bar ? bar->findChild<QLabel*>() : nullptr;
    return label ? label->text() : QString();
  }

  // Asks the backend's own record and not the app's holders, which tells a real deletion from a
  // mere sign-out. The lookup throws if the demo member is missing.
  bool memberDeleted() {
    bool deleted = false;
    backend_->withState([&](fake_backend::BackendState& state) {
      deleted = state.members.at(fake_backend::demo::kMemberId).deleted;
    });
    return deleted;
  }

  // Takes back the mark a confirmed deletion leaves on the demo member, so the outcome of a test
  // does not hang on the order in which the tests run.
  void TearDown() override {
    backend_->withState([](fake_backend::BackendState& state) {
      state.members.at(fake_backend::demo::kMemberId).deleted = false;
    });
    PageTest::TearDown();
  }
};

TEST_F(Profile, TheCardShowsOnlyTheFieldsTheUserHas) {
  struct Case {
    std::optional<QString> email, year;
    bool showsEmail, showsYear;
  };
  // The second case has an e-mail that is present but empty and a year that is absent. Both must
  // leave the widget out, so the accessors give null and not a blank text.
  for (const Case& c : {Case{QStringLiteral("mariam@talvo.test"), QStringLiteral("Year 3"), true, true},
                        Case{QString(), std::nullopt, false, false}}) {
    signIn(c.email, c.year);
    ProfileScreen* page = open();
    ASSERT_TRUE(page);
    ProfileContent* content = page->content();
    EXPECT_EQ(content->nameText()->text(), QStringLiteral("Mariam Adel"));
    EXPECT_EQ(content->emailText() != nullptr, c.showsEmail);
    EXPECT_EQ(content->academicYearRow() != nullptr, c.showsYear);
    EXPECT_TRUE(content->editButton()->isVisible());
    EXPECT_TRUE(page->findChild<ProfileAvatarWidget*>());
    // The window goes before the next round hosts its own, so no page of the previous user stays
    // up.
    window.reset();
  }
}

TEST_F(Profile, TheCardFollowsTheUserHolder) {
  signIn(QStringLiteral("mariam@talvo.test"), QStringLiteral("Year 3"));
  ProfileScreen* page = open();
  // The state is an optional; signIn has just filled it, so it can be dereferenced. The copy keeps
  // the id and the token, and only the name changes.
  UserModel renamed = *AppBloc::userCubit().state();
  renamed.name = QStringLiteral("Mariam A.");
  runTask(AppBloc::userCubit().onSaveUser(renamed));
  settle();
  // The content is asked for again after the save, so the check also holds if the page builds its
  // content anew.
  EXPECT_EQ(page->content()->nameText()->text(), QStringLiteral("Mariam A."));
}

// Builds the widget by itself, without a page, for each avatar text.
TEST_F(Profile, AvatarsDecodeInlineOnlyWhenWellFormedAndNeverFetchData) {
  struct Case {
    QString avatar;
    ProfileAvatarWidget::Shows shows;
  };
  const QString png = pngDataAddress();
  // The text with a '*' in it must be refused as a whole: the star is outside the Base64 alphabet,
  // and QByteArray's lenient default decoding would just skip it.
  for (const Case& c : {
           Case{png, ProfileAvatarWidget::Shows::inlineImage},
           Case{QStringLiteral("data:image/png;base64,iVBOR*w0KGgo"),
                ProfileAvatarWidget::Shows::placeholder},
           // Well-formed Base64 that is no picture.
           Case{QStringLiteral("data:image/png;base64,aGVsbG8gd29ybGQ="),
                ProfileAvatarWidget::Shows::placeholder},
           Case{QStringLiteral("data:image/png;base64,"), ProfileAvatarWidget::Shows::placeholder},
           // A data address without Base64 is not handed to the network either.
           Case{QStringLiteral("data:image/svg+xml,<svg/>"), ProfileAvatarWidget::Shows::placeholder},
           Case{QString(), ProfileAvatarWidget::Shows::placeholder},
       }) {
    if (!manager) setUpHolders();
    // Cleared in each round, so the empty log at the end speaks for this avatar alone.
    backend_->clearRequestLog();
    ProfileAvatarWidget avatar(c.avatar, 200, 200);
    avatar.show();
    // Gives a load started on show the chance to leave a trace before the checks look for one.
    vexa::ui::testing::pumpEvents();
    // Prints 40 characters at most on a failure; the encoded picture would flood the log.
    EXPECT_EQ(avatar.shows(), c.shows) << c.avatar.left(40).toStdString();
    EXPECT_EQ(avatar.findChild<AppNetworkImage*>(), nullptr);
    EXPECT_EQ(avatar.accessibleName(),
              c.shows == ProfileAvatarWidget::Shows::inlineImage ? QStringLiteral("Profile avatar")
                                                                 : QString());
    EXPECT_TRUE(backend_->requestLog().empty());
  }
}

TEST_F(Profile, InlineAvatarTextPastTheCapIsNotDecoded) {
  QString text = QStringLiteral("data:image/png;base64,");
  // The cap less 3, plus 3 more letters, is a text of exactly the allowed length, which must still
  // decode.
  text += QString(kMaxInlineAvatarBase64 - 3, QLatin1Char('A')) + QStringLiteral("AAA");
  EXPECT_TRUE(inlineAvatarBytes(text).has_value());
  // Four more letters leave the length's remainder modulo 4 unchanged, so the refusal comes from
  // the cap and not from a broken group.
  text += QStringLiteral("AAAA");
  EXPECT_FALSE(inlineAvatarBytes(text).has_value());
}

TEST_F(Profile, AnAddressIsShownThroughTheNetworkImage) {
  if (!manager) setUpHolders();
  ProfileAvatarWidget avatar(QStringLiteral("https://127.0.0.1:1/avatar.png"), 200, 200);
  // The choice is made from the text while the widget is built: it is checked before the widget is
  // shown and without waiting for a picture to load.
  EXPECT_EQ(avatar.shows(), ProfileAvatarWidget::Shows::network);
  ASSERT_TRUE(avatar.findChild<AppNetworkImage*>());
}

TEST_F(Profile, CancelInEitherDialogChangesNothing) {
  for (const char* row : {"Log out", "Delete your account"}) {
    signIn(QStringLiteral("mariam@talvo.test"), QStringLiteral("Year 3"));
    ProfileScreen* page = open();
    // Cleared once the page is open, so the count covers what the tap and the cancel cause.
    backend_->clearRequestLog();
    tap(page->content()->row(QString::fromLatin1(row)));
    answerDialog(false);
    EXPECT_TRUE(AppBloc::userCubit().state().has_value()) << row;
    EXPECT_EQ(AppBloc::applicationCubit().state(), ApplicationState::completed) << row;
    EXPECT_EQ(requestsTo("POST /api/v1/delete-account"), 0);
    EXPECT_FALSE(memberDeleted());
    window.reset();
  }
}

TEST_F(Profile, ConfirmedLogoutSignsOut) {
  signIn(QStringLiteral("mariam@talvo.test"), QStringLiteral("Year 3"));
  ProfileScreen* page = open();
  tap(page->content()->row(QStringLiteral("Log out")));
  answerDialog(true);
  // The sign-out runs on after the tap. The state change is what the test waits for, and the user
  // must be gone from the holder by then, as no further wait follows.
  ASSERT_TRUE(waitFor([] {
    return AppBloc::applicationCubit().state() == ApplicationState::unAuthurized;
  }));
  EXPECT_FALSE(AppBloc::userCubit().state().has_value());
  // Logging out leaves the account itself alone.
  EXPECT_FALSE(memberDeleted());
}

TEST_F(Profile, ConfirmedDeletionDeletesOnTheServerThenSignsOut) {
  signIn(QStringLiteral("mariam@talvo.test"), QStringLiteral("Year 3"));
  ProfileScreen* page = open();
  tap(page->content()->row(QStringLiteral("Delete your account")));
  answerDialog(true);
  ASSERT_TRUE(waitFor([] {
    return AppBloc::applicationCubit().state() == ApplicationState::unAuthurized;
  }));
  // Read as soon as the sign-out is seen, so a deletion that reached the server only later would
  // fail here.
  EXPECT_TRUE(memberDeleted());
  EXPECT_FALSE(AppBloc::userCubit().state().has_value());
}

TEST_F(Profile, ARefusedDeletionKeepsTheUser) {
  signIn(QStringLiteral("mariam@talvo.test"), QStringLiteral("Year 3"));
  // Scripted before the tap, so the deletion request meets a 422 with a message and the member
  // record stays unmarked.
  backend_->scriptFailure("POST /api/v1/delete-account",
                          scriptedReply(422, R"({"error": true, "message": "Settle your orders first."})"));
  ProfileScreen* page = open();
  tap(page->content()->row(QStringLiteral("Delete your account")));
  answerDialog(true);
  // Proves that the request was made; without this the checks below would also pass on a tap that
  // did nothing.
  ASSERT_TRUE(waitFor([&] { return requestsTo("POST /api/v1/delete-account") == 1; }));
  // A toast is the sign that the reply has been handled. Read earlier, the holders would show the
  // state from before the answer.
  waitFor([&] { return !shownToasts.empty(); });
  EXPECT_TRUE(AppBloc::userCubit().state().has_value());
  EXPECT_EQ(AppBloc::applicationCubit().state(), ApplicationState::completed);
  EXPECT_FALSE(memberDeleted());
}

TEST_F(Profile, WithEmbeddedWebViewsAnInformationPageOpensInAppOnItsOwnOrigin) {
  signIn(QStringLiteral("mariam@talvo.test"), QStringLiteral("Year 3"));
  auto service = std::make_shared<RecordingWebContent>();
  // The registry is emptied, refilled and only then is the page opened, so the page finds the
  // recording service and the embedded view feature whenever it looks.
  PlatformCapabilitiesRegistry::resetForTesting();
  auto capabilities = std::make_shared<PlatformCapabilities>();
  capabilities->features = std::make_shared<EmbeddedWebFeatures>();
  capabilities->webContent = service;
  PlatformCapabilitiesRegistry::install(capabilities);
  auto launcher = std::make_shared<ScriptedLauncher>();
  ProfileScreen* page = open(launcher);
  tap(page->content()->row(QStringLiteral("Terms & conditions")));
  ASSERT_TRUE(waitFor([&] { return !service->requests.empty(); }));
  Web* web = current<Web>();
  ASSERT_TRUE(web);
  const QString origin = QString::fromStdString(backend_->origin());
  EXPECT_EQ(web->model().title, talvoUiText(QStringLiteral("Terms & conditions")));
  const WebContentRequest& request = service->requests.front();
  EXPECT_EQ(request.uri, QUrl(origin + QStringLiteral("/tearms-conditions")));
  EXPECT_EQ(request.kind, WebFlowKind::profile);
  // One allowed origin, the backend's own, and no callback: an information page is read and has no
  // redirect to catch.
  EXPECT_EQ(request.allowedOrigins, QList<QUrl>{QUrl(origin)});
  EXPECT_TRUE(request.callbackUris.isEmpty());
  // The page was given this launcher, so its empty list shows that the browser was not opened as
  // well.
  EXPECT_TRUE(launcher->opened.empty());
  // The profile page and the web page above it.
  EXPECT_EQ(routeCount(), 2);
}

TEST_F(Profile, WithoutEmbeddedWebViewsTheBrowserOpensThePageAndARefusalIsShown) {
  signIn(QStringLiteral("mariam@talvo.test"), QStringLiteral("Year 3"));
  // No embedded view feature is installed in this test, so the rows turn to the launcher.
  auto launcher = std::make_shared<ScriptedLauncher>();
  ProfileScreen* page = open(launcher);
  const QString origin = QString::fromStdString(backend_->origin());
  tap(page->content()->row(QStringLiteral("About us")));
  ASSERT_TRUE(waitFor([&] { return launcher->opened.size() == 1; }));
  EXPECT_EQ(launcher->opened[0], QUrl(origin + QStringLiteral("/about-us")));
  EXPECT_EQ(snackBarText(), QString());
  // The browser opens outside the app, so no route is pushed.
  EXPECT_EQ(routeCount(), 1);

  // Same page, but the launcher now says no. The first tap left no bar, so a bar seen from here on
  // belongs to the second.
  launcher->answer = false;
  tap(page->content()->row(QStringLiteral("Privacy policy")));
  ASSERT_TRUE(waitFor([&] { return !snackBarText().isEmpty(); }));
  // The launcher records before it answers, so the refused address is already the second entry
  // when the bar appears.
  EXPECT_EQ(launcher->opened[1], QUrl(origin + QStringLiteral("/privacy-policy")));
  EXPECT_EQ(snackBarText(), talvoUiText(QStringLiteral("profile_link_failed")));
}

TEST_F(Profile, SettingsOpensItsRoute) {
  signIn(QStringLiteral("mariam@talvo.test"), QStringLiteral("Year 3"));
  ProfileScreen* page = open();
  tap(page->content()->row(QStringLiteral("Settings")));
  settle();
  // The name and the page are both checked, since the right name could still lead to a wrong page.
  EXPECT_EQ(navigator->currentRoute()->settings().name, QStringLiteral("/settingsScreen"));
  EXPECT_TRUE(current<SettingScreen>());
}

}  // namespace
}  // namespace talvo::testing
