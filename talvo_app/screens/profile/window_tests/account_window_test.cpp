// The account pages in a real window under Xvfb, in English and Arabic (right to left), over
// the fake backend and the real holders: the profile, settings, language and inbox pages, the
// screenshots landing in the build folder for a person to look at.
#include "fake_backend/backend_state.h"
#include "fake_backend/demo_data.h"
#include "screens/auth/tests/page_host.h"
#include "screens/inbox/notification_screen.h"
#include "screens/profile/profile_screen.h"
#include "screens/routes/routes.h"
#include "screens/settings/language_setting.h"
#include "screens/settings/setting_screen.h"
#include "state/language_cubit.h"
#include "state/user_cubit.h"
#include "theme/talvo_fonts.h"
#include "widgets/app_update_scopes.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPainter>

namespace talvo::testing {
namespace {

// Runs the event loop for at least the given time instead of sleeping, so transitions, timers and
// repaints go on meanwhile.
void wait(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Paints a simple figure and returns it as inline data, so the screenshots show a picture with no
// file and no network.
QString drawnAvatar() {
  QImage image(96, 96, QImage::Format_ARGB32);
  image.fill(QColor(0xEC, 0xE3, 0xF3));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x4E, 0x2A, 0x6A));
  painter.drawEllipse(QPointF(48, 38), 18, 18);
  // Reaches from y 60 to 110 on a picture 96 high, so its lower part is cut off and it reads as
  // shoulders.
  painter.drawEllipse(QRectF(18, 60, 60, 50));
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// Answers a manual check at once, so the settings page has one to offer without a request.
QCoro::Task<std::optional<TalvoAppUpdateDecision>> noUpdate() {
  co_return TalvoAppUpdateDecision::none;
}

// Runs the whole walk once per language code, which arrives as the test parameter. The walk
// rewrites and then clears the backend's notifications, so they are kept at set-up and put back at
// teardown.
class AccountWindow : public PageTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    locale = QString::fromLatin1(GetParam());
    loadTalvoFonts(*bundle);
    backend_->withState([](fake_backend::BackendState& state) { saved_ = state.notifications; });
  }
  void TearDown() override {
    backend_->withState([](fake_backend::BackendState& state) { state.notifications = saved_; });
    PageTest::TearDown();
  }

  void signIn() {
    setUpHolders();
    const bool arabic = locale == QLatin1String("ar");
    UserModel user;
    user.id = fake_backend::demo::kMemberId;
    user.name = arabic ? QString::fromUtf8("مريم عادل") : QStringLiteral("Mariam Adel");
    user.email = QStringLiteral("student@talvo.test");
    user.academicYear = arabic ? QString::fromUtf8("الفرقة الثالثة") : QStringLiteral("Third year");
    user.avatar = drawnAvatar();
    user.token = QString::fromStdString(backend_->issueToken(fake_backend::demo::kMemberId));
    runTask(AppBloc::userCubit().onSaveUser(user));
    // Set before a page is hosted, so the window starts in the right direction; open checks this.
    AppBloc::languageCubit().onUpdate(Locale(locale));
    runTask(AppBloc::applicationCubit().onSetup());
  }

  // The page on a navigator with the app's routes and an update scope above it.
  void open(std::function<QWidget*(QWidget*)> build) {
    // The scope is provided from inside the builder: host makes the window, so there is none to
    // attach to earlier, and it must be there before the page is built.
    host([this, build](QWidget* parent) {
      TalvoAppUpdateScope scope;
      scope.manualCheck = [] { return noUpdate(); };
      TalvoAppUpdateScope::provide(window.get(), scope);
      return build(parent);
    }, QSize(900, 760));
    navigator->setRouteFactory(&Routes::generateRoute);
    EXPECT_EQ(window->layoutDirection(),
              locale == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
  }

  // Saves the window under the page's name and language: "profile" in Arabic becomes
  // profile_ar.png. The 200 ms let transitions settle first.
  void shoot(const QString& name) {
    wait(200);
    const QString path = QStringLiteral(TALVO_SCREENSHOT_DIR "/") + name + u'_' + locale +
                         QStringLiteral(".png");
    const QImage image = vexa::ui::testing::screenshot(window.get(), path);
    EXPECT_FALSE(image.isNull()) << name.toStdString();
    // Checked besides the image, because a picture can be taken and still not reach the disk.
    EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
  }

  // Static because the callbacks in SetUp and TearDown capture nothing, and such a lambda can name
  // a static member but not an ordinary one.
  static inline std::vector<fake_backend::Notification> saved_;
};

TEST_P(AccountWindow, ProfileSettingsLanguageAndInbox) {
  signIn();
  // Until the main shell lands, the profile page opens on the root navigator.
  open([](QWidget* parent) { return new ProfileScreen(parent); });
  ASSERT_TRUE(current<ProfileScreen>());
  shoot(QStringLiteral("profile"));

  (void)navigator->pushNamed(QStringLiteral("/settingsScreen"));
  settle();
  ASSERT_TRUE(current<SettingScreen>());
  ASSERT_TRUE(current<SettingScreen>()->updateRow());
  shoot(QStringLiteral("settings"));

  (void)navigator->pushNamed(QStringLiteral("/changeLanguage"));
  settle();
  auto* language = current<LanguageSetting>();
  ASSERT_TRUE(language);
  shoot(QStringLiteral("language"));
  // The stacked pages go with their window; the inbox is then hosted on a fresh one, as its first
  // route.
  window.reset();

  const bool arabic = locale == QLatin1String("ar");
  backend_->withState([arabic](fake_backend::BackendState& state) {
    // Only texts change, chosen by data type, and only for Arabic. The number of entries stays as
    // it was, which the count of three cards below relies on.
    for (auto& n : state.notifications) {
      if (!arabic) continue;
      if (n.dataType == "order") {
        n.title = "تم توصيل الطلب";
        n.body = "تم توصيل طلبك رقم 1.";
      } else if (n.dataType == "quiz") {
        n.title = "اختبار جديد";
        n.body = "اختبار الأدوية الذاتية جاهز للتدريب.";
      } else {
        n.title = "كتاب جديد";
        n.body = "أصبح لمادة الكيمياء العضوية كتاب تمارين جديد.";
      }
    }
  });
  open([](QWidget* parent) { return new NotificationScreen(parent); });
  auto* inbox = current<NotificationScreen>();
  ASSERT_TRUE(inbox);
  // The cards can be counted once loading has ended; before that, an empty list would mean
  // nothing.
  ASSERT_TRUE(waitFor([inbox] { return !inbox->isLoading(); }));
  ASSERT_EQ(inbox->cards().size(), 3);
  shoot(QStringLiteral("inbox"));
  window.reset();

  // Emptied before the page opens, so the page loads an empty inbox instead of having one cleared
  // under it.
  backend_->withState([](fake_backend::BackendState& state) { state.notifications.clear(); });
  open([](QWidget* parent) { return new NotificationScreen(parent); });
  inbox = current<NotificationScreen>();
  ASSERT_TRUE(waitFor([inbox] { return !inbox->isLoading(); }));
  ASSERT_TRUE(inbox->cards().isEmpty());
  shoot(QStringLiteral("inbox_empty"));
}

// The code picks the member's texts, the layout direction and the ending of the screenshot names.
INSTANTIATE_TEST_SUITE_P(Languages, AccountWindow, ::testing::Values("en", "ar"));

}  // namespace
}  // namespace talvo::testing
