// The edit page in a real window under Xvfb, in English and Arabic (right to left), reached
// from the profile page over the fake backend and the real holders, with a photo on its way up;
// the screenshots land in the build folder for a person to look at.
#include "api/api.h"
#include "capabilities/platform_capabilities.h"
#include "design_system/talvo_button.h"
#include "fake_backend/backend_state.h"
#include "fake_backend/demo_data.h"
#include "platform/files/tests/file_test_support.h"
#include "repository/account_repositories.h"
#include "repository/pending_quiz_attempts.h"
#include "screens/auth/tests/page_host.h"
#include "screens/edit_profile/app_upload_image.h"
#include "screens/edit_profile/edit_profile.h"
#include "screens/profile/profile_content.h"
#include "screens/profile/profile_screen.h"
#include "screens/routes/routes.h"
#include "state/home_cubit.h"
#include "state/language_cubit.h"
#include "state/user_cubit.h"
#include "testing/backend_fixture.h"
#include "theme/talvo_fonts.h"
#include "utils/json.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

namespace talvo::testing {
namespace {

// Runs the event loop in short slices for the given time instead of sleeping, so timers, repaints
// and queued replies go on while the test waits.
void wait(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Each test of this fixture runs once per language: the parameter is the bare language code, which
// signIn() turns into names and a locale and shoot() into a file name suffix.
class EditProfileWindow : public PageTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    locale = QString::fromLatin1(GetParam());
    loadTalvoFonts(*bundle);
  }
  // The upload leaves an avatar on the demo member in the backend's state. It is cleared here so
  // that a later run against the same state starts without a photo.
  void TearDown() override {
    backend_->withState([](fake_backend::BackendState& state) {
      state.members.at(fake_backend::demo::kMemberId).avatar.clear();
    });
    PageTest::TearDown();
  }

  // Puts a signed-in user, the language and the platform services in place. The test calls it
  // before hosting a page, because the pages read the user and the language from the holders.
  void signIn() {
    setUpHolders();
    const bool arabic = locale == QLatin1String("ar");
    UserModel user;
    user.id = fake_backend::demo::kMemberId;
    user.firstName = arabic ? QString::fromUtf8("منى") : QStringLiteral("Mona");
    user.lastName = arabic ? QString::fromUtf8("عادل") : QStringLiteral("Adel");
    user.name = arabic ? QString::fromUtf8("منى عادل") : QStringLiteral("Mona Adel");
    user.email = QString::fromLatin1(fake_backend::demo::kEmail);
    user.phone = QStringLiteral("+201000000001");
    user.universityId = QStringLiteral("PH-2026-0142");
    user.facilityId = 1;
    user.academicYearId = 1;
    user.academicYear = QStringLiteral("First Year");
    // The backend itself issues the token for the same member id the user carries; with an
    // invented string the requests of the test would be refused.
    user.token = QString::fromStdString(backend_->issueToken(fake_backend::demo::kMemberId));
    user.profileCompleted = true;
    runTask(AppBloc::userCubit().onSaveUser(user));
    AppBloc::languageCubit().onUpdate(Locale(locale));
    // The registry is emptied before the new record goes in. The file service in that record wraps
    // the fixture's picker port, which lets the test play the part of the person choosing a photo.
    PlatformCapabilitiesRegistry::resetForTesting();
    auto record = std::make_shared<PlatformCapabilities>();
    record->auth = auth;
    record->device = std::make_shared<NoDeviceService>();
    record->files = std::make_shared<DefaultFilePlatformService>(port);
    PlatformCapabilitiesRegistry::install(record);
  }

  void shoot(const QString& name) {
    // Gives running transitions time to finish. The pause has to stay well below the 1500 ms reply
    // delay of the upload test, or the ring would be gone before the shot.
    wait(200);
    const QString path = QStringLiteral(TALVO_SCREENSHOT_DIR "/") + name + u'_' + locale +
                         QStringLiteral(".png");
    const QImage image = vexa::ui::testing::screenshot(window.get(), path);
    EXPECT_FALSE(image.isNull()) << name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
  }

  // Draws a 160 by 160 picture of a head and shoulders and returns the path of its PNG. The lower
  // ellipse spans y 100 to 190, so the image edge cuts it off at 160 and it reads as shoulders.
  QString portrait() {
    QImage image(160, 160, QImage::Format_ARGB32);
    image.fill(QColor(0xFF, 0xE9, 0xE1));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xE7, 0x59, 0x36));
    painter.drawEllipse(QPointF(80, 62), 30, 30);
    painter.drawEllipse(QRectF(30, 100, 100, 90));
    painter.end();
    const QString path = dir.filePath(QStringLiteral("portrait.png"));
    image.save(path, "PNG");
    return path;
  }

  // Lives as long as the fixture, so the picture still exists while the upload reads it, and is
  // removed afterwards.
  QTemporaryDir dir;
  // Shared with the file service made in signIn(): the test sees the picker request in `pending`
  // and replies through answer().
  std::shared_ptr<FakePickerPort> port = std::make_shared<FakePickerPort>();
};

TEST_P(EditProfileWindow, TheFormAndAnUploadInProgress) {
  signIn();
  host([](QWidget* parent) { return new ProfileScreen(parent); }, QSize(900, 1000));
  navigator->setRouteFactory(&Routes::generateRoute);
  EXPECT_EQ(window->layoutDirection(),
            locale == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
  vexa::ui::testing::tap(current<ProfileScreen>()->content()->editButton());
  settle();
  EditProfile* page = current<EditProfile>();
  ASSERT_TRUE(page);
  // The form itself is shot on the app driver's road; here the photo goes up.
  ASSERT_TRUE(waitFor([page] { return page->yearRow() != nullptr; }));

  // The delayed reply keeps the upload in progress for 1.5 seconds, long enough to see the ring
  // and photograph it.
  fake_backend::ScriptedFailure slow;
  slow.delay = std::chrono::milliseconds(1500);
  backend_->scriptFailure("POST /api/v1/update/avatar", slow);
  ASSERT_TRUE(vexa::ui::testing::tapKey(page, QStringLiteral("profile-image-picker")));
  settle();
  // The source choice is looked up from the window, not from the page as the picker button was.
  ASSERT_TRUE(vexa::ui::testing::tapKey(window.get(), QStringLiteral("image-source-device")));
  settle();
  // The picker must have asked before it can be answered, so this check stops the test when the
  // tap did not reach the port.
  ASSERT_TRUE(port->pending);
  port->answer(std::vector<std::optional<QString>>{portrait()});
  AppUploadImage* photo = page->uploadImage();
  ASSERT_TRUE(waitFor([photo] { return photo->ringFraction().has_value(); }));
  shoot(QStringLiteral("edit_profile_upload"));
  // Waits out the rest of the scripted delay; busy() ending says nothing about success, which
  // done() checks next.
  ASSERT_TRUE(waitFor([photo] { return !photo->busy(); }));
  EXPECT_TRUE(photo->done());
  // Lifts the delay, so the requests from here on are answered at normal speed.
  backend_->clearFailures();

  // The avatar reply carries no token; the session goes on under its own: the save and the
  // library after it are answered, also from the stored session a restart reads.
  const std::optional<QString> token = AppBloc::userCubit().token();
  ASSERT_TRUE(token);
  // Emptied so that the check for 401 at the end covers the requests from the save onward and no
  // earlier ones.
  backend_->clearRequestLog();
  vexa::ui::testing::tap(page->saveButton());
  // One route left means the edit page was popped and the profile page shows again. `page` and
  // `photo` belong to the closed page and are not used after this point.
  ASSERT_TRUE(waitFor([this] { return routeCount() == 1; })) << "the save did not close the page";
  EXPECT_EQ(AppBloc::userCubit().token(), token);
  // Read through the repository rather than the cubit, since a token kept in memory could hide one
  // lost from storage.
  const std::optional<UserModel> stored = runTask(UserRepository::loadUser());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->token, token);
  runTask(AppBloc::homeCubit().onLoad());
  EXPECT_TRUE(std::holds_alternative<HomeSuccess>(AppBloc::homeCubit().state()));
  EXPECT_FALSE(AppBloc::homeCubit().modules().isEmpty());
  const Json books = runTask(Api::requestSubjectBooks(1));
  EXPECT_FALSE(replyIsError(books)) << writeJson(books);
  for (const auto& entry : backend_->requestLog()) EXPECT_NE(entry.status, 401) << entry.route;
  shoot(QStringLiteral("edit_profile_after_photo_saved"));
}

INSTANTIATE_TEST_SUITE_P(Languages, EditProfileWindow, ::testing::Values("en", "ar"));

}  // namespace
}  // namespace talvo::testing
