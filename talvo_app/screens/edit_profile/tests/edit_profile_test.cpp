/*
 * Drives the profile edit page with taps and key presses against a fake backend, then compares
 * three views of the result: what the page shows, what the server holds and what the user cubit
 * keeps. A test signs in, opens the page and scripts a delay or failure on a route before the step
 * that is to meet it. It then waits on a condition instead of assuming that the reply has arrived.
 * Where several cases run in one test, a case ends by dropping the window, so the next one builds
 * its pages anew under a new sign-in.
 */
#include "screens/edit_profile/edit_profile.h"
#include "capabilities/platform_capabilities.h"
#include "design_system/talvo_button.h"
#include "design_system/talvo_choice_picker.h"
#include "design_system/talvo_form_text.h"
#include "design_system/talvo_settings.h"
#include "design_system/talvo_tap_area.h"
#include "design_system/talvo_text_field.h"
#include "fake_backend/backend_state.h"
#include "fake_backend/demo_data.h"
#include "platform/camera/frame_source_camera_port.h"
#include "platform/files/tests/file_test_support.h"
#include "repository/account_repositories.h"
#include "screens/auth/tests/page_host.h"
#include "screens/camera/talvo_camera_capture_screen.h"
#include "screens/edit_profile/app_upload_image.h"
#include "screens/profile/profile_content.h"
#include "screens/profile/profile_screen.h"
#include "screens/routes/routes.h"
#include "state/home_cubit.h"
#include "state/user_cubit.h"
#include "testing/backend_fixture.h"
#include "vexa/ui/text_field.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

namespace talvo::testing {
namespace {

using vexa::ui::testing::tap;
using vexa::ui::testing::tapKey;

// The same id signs in and is looked up in the server's state, so both sides of a check are about
// one member.
constexpr int kMember = fake_backend::demo::kMemberId;

// Adds to the page fixture a signed-in member, a file dialog that the test answers itself and a
// camera fed from shared state.
class EditProfileTest : public PageTest {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test runs without a folder for
  // its pictures and camera shots.
  void SetUp() override {
    PageTest::SetUp();
    ASSERT_TRUE(dir.isValid());
    camera->folder = dir.path();
    camera->cameras = {{QStringLiteral("Integrated"), CameraFacing::front}};
  }

  // Puts back the member's year, faculty, phone and avatar through the backend before the base
  // tears down. This runs once per test, not once per case of a loop: after a case has saved year
  // 2, the next one starts with 2 on the server, while signIn sets the local user to year 1 again.
  void TearDown() override {
    backend_->withState([](fake_backend::BackendState& state) {
      fake_backend::Member& m = state.members.at(kMember);
      m.academicYearId = 1;
      m.facilityId = 1;
      m.phone = "+201000000001";
      m.avatar.clear();
    });
    PageTest::TearDown();
  }

  // The demo member signed in with a real session: faculty 1, "First Year" (id 1).
  void signIn(std::optional<qint64> facility = 1) {
    // Tests that loop over cases sign in repeatedly, and the holders are set up again only if
    // there are none.
    if (!manager) setUpHolders();
    installServices();
    UserModel user;
    user.id = kMember;
    user.firstName = QStringLiteral("Mona");
    user.lastName = QStringLiteral("Adel");
    user.name = QStringLiteral("Mona Adel");
    user.email = QString::fromLatin1(fake_backend::demo::kEmail);
    user.phone = QStringLiteral("+201000000001");
    user.universityId = QStringLiteral("PH-2026-0142");
    user.facilityId = facility;
    user.academicYearId = 1;
    user.academicYear = QStringLiteral("First Year");
    // The token is issued by the fake server for this member, so the requests that follow run
    // under a session it knows.
    user.token = QString::fromStdString(backend_->issueToken(kMember));
    // Kept so that the photo test can prove that an upload leaves the session's token alone.
    signedInToken = user.token;
    user.profileCompleted = true;
    // The user is saved to the end before the login is announced, so whatever reacts to the login
    // finds a user in place.
    runTask(AppBloc::userCubit().onSaveUser(user));
    AppBloc::applicationCubit().logInSuccess();
  }

  // Without an argument the file service sits on the fixture's port, and a pick stays open until
  // the test answers it. A service passed in replaces that path, and the port then takes no part.
  // The registry is reset first because one test may install services several times.
  void installServices(std::shared_ptr<const FilePlatformService> files = nullptr) {
    PlatformCapabilitiesRegistry::resetForTesting();
    auto record = std::make_shared<PlatformCapabilities>();
    record->auth = auth;
    record->device = std::make_shared<NoDeviceService>();
    record->signInServiceAvailable = true;
    record->files = files ? std::move(files) : std::make_shared<DefaultFilePlatformService>(port);
    // The port shares the fixture's camera state, so the folder and camera list from SetUp apply
    // and the files it writes can be read back by the test.
    record->camera = std::make_shared<VexaCameraPlatformService>(
        std::make_shared<FrameSourceCameraPort>(camera));
    PlatformCapabilitiesRegistry::install(record);
  }

  // The edit page pushed over the profile page, as the student reaches it.
  EditProfile* open() {
    host([](QWidget* parent) { return new ProfileScreen(parent); }, QSize(900, 1400));
    // The route factory has to be in place before the tap, because the edit page is reached by its
    // route name.
    navigator->setRouteFactory(&Routes::generateRoute);
    tap(current<ProfileScreen>()->content()->editButton());
    settle();
    EXPECT_EQ(navigator->currentRoute()->settings().name, QStringLiteral("/editProfile"));
    EditProfile* page = current<EditProfile>();
    // Returns once the study details have loaded or failed, so callers can check the year row or
    // the retry button at once. A test that needs the page while it is still loading can't open it
    // this way. The result may be null, hence the callers' ASSERT_TRUE.
    if (page) waitFor([page] { return !page->loadingStudyDetails(); });
    return page;
  }

  // Selecting the whole text first makes the insert replace the old value. With an empty text the
  // insert just removes the selection, which is how the empty-field cases clear a field.
  static void type(TalvoTextField* field, const QString& text) {
    field->controller()->setFocus();
    field->controller()->selectAll();
    field->controller()->insert(text);  // as typing does: the change is the user's
  }
  static std::optional<QString> errorOf(TalvoTextField* field) { return field->fields().error; }

  // Counts the log entries since the last clearRequestLog. The route must match exactly, with its
  // method and its pattern: the years are logged under "{id}", not under the faculty's number.
  int requestsTo(const std::string& route) const {
    int count = 0;
    for (const auto& entry : backend_->requestLog()) count += entry.route == route ? 1 : 0;
    return count;
  }

  // An empty result means that no bar or no label was found. The bar is looked up inside the
  // window, so a notice from an earlier case is gone once that window is reset.
  QString snackBarText() const {
    auto* bar = window->findChild<QWidget*>(QStringLiteral("vexa-snack-bar"));
    auto* label = bar ? bar->findChild<QLabel*>() : nullptr;
    return label ? label->text() : QString();
  }

  // The copy is made inside withState, so callers compare a snapshot and hold no reference into
  // the server's state.
  fake_backend::Member member() {
    fake_backend::Member copy;
    backend_->withState([&](fake_backend::BackendState& state) { copy = state.members.at(kMember); });
    return copy;
  }

  // Writes a real PNG whatever the name says, so a file called photo.bmp still has PNG content.
  // The side is in pixels.
  QString writePng(const QString& name, int side = 8) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
  }

  // Taps the photo and picks `paths` on the device row.
  void pickFromDevice(EditProfile* page, std::vector<std::optional<QString>> paths) {
    // A failed ASSERT in this helper leaves the helper, not the test that called it.
    ASSERT_TRUE(tapKey(page, QStringLiteral("profile-image-picker")));
    settle();
    ASSERT_TRUE(tapKey(window.get(), QStringLiteral("image-source-device")));
    settle();
    // The dialog must be waiting before it gets its answer, otherwise the paths would belong to no
    // request.
    ASSERT_TRUE(port->pending);
    port->answer(std::move(paths));
    settle();
  }

  // Set by signIn, empty before it.
  std::optional<QString> signedInToken;
  // Holds the test's pictures and the camera's shots, and is deleted with the fixture.
  QTemporaryDir dir;
  // Shared with the installed file service: the test reads from it what the page asked for and
  // gives the answer through it.
  std::shared_ptr<FakePickerPort> port = std::make_shared<FakePickerPort>();
  std::shared_ptr<FrameSourceCameraPort::State> camera =
      std::make_shared<FrameSourceCameraPort::State>();
};

TEST_F(EditProfileTest, OpensFromTheProfileWithTheUsersValuesAndTheFacultysYears) {
  signIn();
  EditProfile* page = open();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->field(EditProfile::firstName)->controller()->text(), QStringLiteral("Mona"));
  EXPECT_EQ(page->field(EditProfile::universityId)->controller()->text(),
            QStringLiteral("PH-2026-0142"));
  // signIn passes just the faculty's id, so the name seen here had to be looked up from that id.
  EXPECT_EQ(page->facultyField()->controller()->text(), QStringLiteral("Faculty of Pharmacy"));
  EXPECT_FALSE(page->facultyField()->fields().enabled);
  ASSERT_TRUE(page->yearRow());
  EXPECT_EQ(page->yearRow()->fields().value, QStringLiteral("First Year"));
  EXPECT_EQ(page->yearOptions().size(), 2u);
  EXPECT_FALSE(page->retryButton());
  EXPECT_EQ(page->field(EditProfile::email)->fields().autofillHints,
            QStringList{QStringLiteral("email")});
  // Nothing is flagged before the student touches a field.
  for (int f = 0; f < EditProfile::fieldCount; ++f)
    EXPECT_FALSE(errorOf(page->field(EditProfile::Field(f)))) << f;
}

TEST_F(EditProfileTest, InvalidFieldsShowTheirErrorAndSendNothing) {
  struct Case {
    EditProfile::Field field;
    QString value;
    const char* error;
  };
  // The first two cases empty a field that must have a value; the third has no "@" and so is no
  // e-mail address.
  for (const Case& c : {Case{EditProfile::phone, QString(), "value_not_empty"},
                        Case{EditProfile::universityId, QString(), "value_not_empty"},
                        Case{EditProfile::email, QStringLiteral("mona.talvo.test"),
                             "value_not_valid_email"}}) {
    SCOPED_TRACE(c.error);
    signIn();
    EditProfile* page = open();
    ASSERT_TRUE(page);
    type(page->field(c.field), c.value);
    // Validated as typed, once edited.
    EXPECT_EQ(errorOf(page->field(c.field)), talvoUiText(QString::fromLatin1(c.error)));
    // Cleared after the typing, so the count below covers what the save button sends.
    backend_->clearRequestLog();
    tap(page->saveButton());
    settle();
    EXPECT_EQ(errorOf(page->field(c.field)), talvoUiText(QString::fromLatin1(c.error)));
    EXPECT_EQ(requestsTo("POST /api/v1/update/profile"), 0);
    // The refused save must also leave the page open, with no route popped.
    EXPECT_EQ(current<EditProfile>(), page);
    // Drops this case's window with its pages and notices; the next open() hosts a new one.
    window.reset();
  }
}

TEST_F(EditProfileTest, TheDoneActionOfTheLastFieldSavesAndNextMovesOn) {
  signIn();
  EditProfile* page = open();
  ASSERT_TRUE(page);
  page->field(EditProfile::firstName)->controller()->setFocus();
  QTest::keyClick(page->field(EditProfile::firstName)->controller(), Qt::Key_Return);
  settle();
  EXPECT_TRUE(page->field(EditProfile::lastName)->controller()->hasFocus());
  type(page->field(EditProfile::phone), QStringLiteral("+201234567890"));
  // The key goes straight to the university id's editor, so the focus need not move there from the
  // phone first.
  QTest::keyClick(page->field(EditProfile::universityId)->controller(), Qt::Key_Return);
  // One route left means that the edit page has closed and the profile page below it remains. The
  // server is read after that, when the save is through.
  ASSERT_TRUE(waitFor([&] { return routeCount() == 1; }));
  EXPECT_EQ(member().phone, "+201234567890");
}

TEST_F(EditProfileTest, TheYearDecidesWhetherTheHomeReloads) {
  struct Case {
    std::optional<qint64> pickYear;  // none: the year stays
    bool homeFails;
    int homeRequests;
    bool refreshNotice;
  };
  // Keeping the year asks for no home reload, and a new year asks for one. In the third case that
  // reload fails with a 500: the profile save still stands and the page still closes, but a notice
  // tells of the stale home.
  for (const Case& c : {Case{std::nullopt, false, 0, false}, Case{2, false, 1, false},
                        Case{2, true, 1, true}}) {
    // Gives each case its own number in a failure message: 0 for no pick, 20 for year 2, and 21
    // for year 2 with a failing home.
    SCOPED_TRACE(c.pickYear.value_or(0) * 10 + c.homeFails);
    signIn();
    EditProfile* page = open();
    ASSERT_TRUE(page);
    if (c.pickYear) {
      tap(page->yearRow());
      settle();
      auto* picker = window->findChild<AcademicYearPicker*>();
      ASSERT_TRUE(picker);
      auto* choices = picker->findChild<TalvoChoicePicker*>();
      EXPECT_EQ(choices->shownLabels(),
                (QStringList{QStringLiteral("First Year"), QStringLiteral("Second Year")}));
      const auto tiles = picker->findChildren<TalvoTapArea*>(QStringLiteral("talvo-choice-tile"));
      ASSERT_EQ(tiles.size(), 2);
      // The first tile is the year the user already has, so it must be the one marked as selected
      // when the list opens.
      EXPECT_TRUE(tiles[0]->property("_talvo_accessible_selected").toBool());
      EXPECT_FALSE(tiles[1]->property("_talvo_accessible_selected").toBool());
      tap(tiles[1]);
      settle();
      ASSERT_EQ(page->selectedYearId(), *c.pickYear);
      EXPECT_EQ(page->yearRow()->fields().value, QStringLiteral("Second Year"));
    }
    // Scripted after the page has opened, so the failure waits for the reload that the save sets
    // off.
    if (c.homeFails)
      backend_->scriptFailure("GET /api/v2/home", scriptedReply(500, ""));
    // Opening the pages sends requests of its own; from here the counts belong to the save.
    backend_->clearRequestLog();
    tap(page->saveButton());
    ASSERT_TRUE(waitFor([&] { return routeCount() == 1; }));
    EXPECT_EQ(requestsTo("POST /api/v1/update/profile"), 1);
    EXPECT_EQ(requestsTo("GET /api/v2/home"), c.homeRequests);
    // Compares two booleans, so the first two cases also prove that the notice is absent.
    EXPECT_EQ(snackBarText() == talvoUiText(QStringLiteral("profile_study_refresh_failed")),
              c.refreshNotice);
    const std::optional<UserModel>& stored = AppBloc::userCubit().state();
    ASSERT_TRUE(stored);
    // Without a pick the year stays at signIn's id 1, which value_or supplies for the user and for
    // the server's member.
    EXPECT_EQ(stored->academicYearId, c.pickYear.value_or(1));
    EXPECT_EQ(stored->academicYear,
              c.pickYear ? QStringLiteral("Second Year") : QStringLiteral("First Year"));
    EXPECT_EQ(member().academicYearId, c.pickYear.value_or(1));
    // A script left over would also hit the next case.
    backend_->clearFailures();
    window.reset();
  }
}

TEST_F(EditProfileTest, AFailedSaveKeepsThePageAndTheTypedValues) {
  signIn();
  backend_->scriptFailure(
      "POST /api/v1/update/profile",
      scriptedReply(422, R"({"error": true, "message": "The email has already been taken."})"));
  EditProfile* page = open();
  ASSERT_TRUE(page);
  type(page->field(EditProfile::email), QStringLiteral("taken@talvo.test"));
  tap(page->saveButton());
  // Waits for both the end of the save and the notice, since either one alone could be seen before
  // the other.
  ASSERT_TRUE(waitFor([&] { return !page->saving() && !snackBarText().isEmpty(); }));
  // The student gets the page's own text, not the message from the 422 reply.
  EXPECT_EQ(snackBarText(), talvoUiText(QStringLiteral("profile_save_failed")));
  EXPECT_EQ(current<EditProfile>(), page);
  EXPECT_EQ(page->field(EditProfile::email)->controller()->text(),
            QStringLiteral("taken@talvo.test"));
  EXPECT_TRUE(page->field(EditProfile::email)->fields().enabled);
  // The refused address must not reach the stored user, although the field still shows it.
  EXPECT_EQ(AppBloc::userCubit().state()->email, QString::fromLatin1(fake_backend::demo::kEmail));
}

TEST_F(EditProfileTest, AFacultyWithoutYearsOffersARetryThatLoadsAgain) {
  signIn();
  // The reply is a success with an empty list: no years counts as unavailable just as a failed
  // request would, because there is nothing to choose from.
  backend_->scriptFailure("GET /api/v1/academic-year/{id}",
                          scriptedReply(200, R"({"error": false, "message": "", "data": []})"));
  EditProfile* page = open();
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->yearsUnavailable());
  EXPECT_FALSE(page->yearRow());
  ASSERT_TRUE(page->retryButton());
  // With the script gone the retry reaches the server's real years, and the cleared log lets the
  // count show that one tap sends one request.
  backend_->clearFailures();
  backend_->clearRequestLog();
  tap(page->retryButton());
  ASSERT_TRUE(waitFor([&] { return page->yearRow() != nullptr; }));
  EXPECT_EQ(requestsTo("GET /api/v1/academic-year/{id}"), 1);
  EXPECT_FALSE(page->retryButton());
}

// A sign-out or another account while a step waits: nothing of the page or the stored user
// changes afterwards.
TEST_F(EditProfileTest, AChangeOfAccountWhileAStepWaitsEndsItUntouched) {
  enum class Step { save, studyDetails, upload };
  struct Case {
    Step step;
    bool otherAccount;
  };
  // Each waiting step meets both a sign-out and a switch to another account.
  for (const Case& c : {Case{Step::save, false}, Case{Step::save, true},
                        Case{Step::studyDetails, false}, Case{Step::studyDetails, true},
                        Case{Step::upload, false}, Case{Step::upload, true}}) {
    // Numbers the cases from 0 to 5; an upload with another account, for example, is 2 * 2 + 1 =
    // 5.
    SCOPED_TRACE(int(c.step) * 2 + c.otherAccount);
    signIn();
    backend_->clearRequestLog();
    const char* route = c.step == Step::save           ? "POST /api/v1/update/profile"
                        : c.step == Step::studyDetails ? "GET /api/v1/academic-year/{id}"
                                                       : "POST /api/v1/update/avatar";
    // Carries a delay and no reply of its own, so the server still answers as usual, just later.
    fake_backend::ScriptedFailure slow;
    slow.delay = std::chrono::milliseconds(800);
    slow.times = 1;  // taken when the server receives the request, so the test can tell
    // Turns null if the page is destroyed during the wait, so the checks below don't touch a dead
    // widget.
    QPointer<EditProfile> page;
    // This step starts as the page opens, so its delay must be scripted before the push. open() is
    // no use here, since it returns after the loading has ended.
    if (c.step == Step::studyDetails) {
      backend_->scriptFailure(route, slow);
      host([](QWidget* parent) { return new ProfileScreen(parent); }, QSize(900, 1400));
      navigator->setRouteFactory(&Routes::generateRoute);
      (void)navigator->pushNamed(QStringLiteral("/editProfile"));
      settle();
      page = current<EditProfile>();
      // The faculties come at once; the years wait on the server.
      QTest::qWait(200);
      ASSERT_TRUE(page && page->loadingStudyDetails());
    } else {
      page = open();
      ASSERT_TRUE(page);
      backend_->scriptFailure(route, slow);
      if (c.step == Step::save) {
        type(page->field(EditProfile::firstName), QStringLiteral("Changed"));
        tap(page->saveButton());
        settle();
        ASSERT_TRUE(page->saving());
      } else {
        ASSERT_TRUE(tapKey(page, QStringLiteral("profile-image-picker")));
        settle();
        ASSERT_TRUE(tapKey(window.get(), QStringLiteral("image-source-device")));
        settle();
        port->answer(std::vector<std::optional<QString>>{writePng(QStringLiteral("me.png"))});
        settle();
        ASSERT_TRUE(page->uploadImage()->pickedFile());
        ASSERT_TRUE(page->uploadImage()->busy());
      }
    }
    // The server holds the request: the change below comes while the step waits on it, not
    // before the request has left (a loaded machine can take longer than any fixed wait).
    ASSERT_TRUE(talvo::testing::pumpUntil([&] { return backend_->scriptedFailures().count(route) == 0; }));
    // Drops the toasts from before the switch, so the check below sees what came after it.
    shownToasts.clear();
    // Stays empty for a sign-out: the expected user afterwards is then no user at all.
    std::optional<UserModel> after;
    if (c.otherAccount) {
      UserModel other;
      other.id = 77;
      other.name = QStringLiteral("Other Student");
      other.token = QStringLiteral("other-token");
      other.profileCompleted = true;
      runTask(AppBloc::userCubit().onSaveUser(other));
      after = other;
    } else {
      runTask(AppBloc::userCubit().onDeleteUser());
    }
    // Taken after the account has changed, so these values show what the late answer does and not
    // what the switch itself did.
    const int routesBefore = routeCount();
    const QString firstBefore = page->field(EditProfile::firstName)->controller()->text();
    // The server answers only after its delay, and later still on a loaded machine: wait for
    // the answer and for the page to have taken it, else the checks below come too early.
    const auto stepWaits = [&] {
      if (c.step == Step::save) return page->saving();
      if (c.step == Step::studyDetails) return page->loadingStudyDetails();
      return page->uploadImage()->busy();
    };
    // A page that has gone ends the wait at once, and the next line then reports it instead of a
    // timeout.
    ASSERT_TRUE(waitFor([&] { return !page || (requestsTo(route) == 1 && !stepWaits()); }));
    ASSERT_TRUE(page);
    EXPECT_EQ(requestsTo(route), 1);
    // The late answer must not write the old user back, neither in memory nor, in the next check,
    // in the stored copy.
    EXPECT_EQ(AppBloc::userCubit().state(), after);
    EXPECT_EQ(runTask(UserRepository::loadUser()), after);
    EXPECT_EQ(routeCount(), routesBefore);
    EXPECT_EQ(page->field(EditProfile::firstName)->controller()->text(), firstBefore);
    EXPECT_EQ(snackBarText(), QString());
    EXPECT_TRUE(shownToasts.empty() || c.step == Step::save);  // the server's own message
    // The years of the old account's faculty are dropped although they arrived.
    if (c.step == Step::studyDetails) EXPECT_TRUE(page->yearOptions().empty());
    if (c.step == Step::upload) EXPECT_FALSE(page->uploadImage()->done());
    backend_->clearFailures();
    window.reset();
  }
}

TEST_F(EditProfileTest, APhotoFromTheDeviceUploadsWithItsProgressAndReachesTheUser) {
  signIn();
  EditProfile* page = open();
  ASSERT_TRUE(page);
  AppUploadImage* photo = page->uploadImage();
  EXPECT_EQ(photo->shows(), AppUploadImage::Shows::placeholder);
  // Holds the reply back long enough for the busy state and the full ring to be seen before the
  // upload ends.
  fake_backend::ScriptedFailure slow;
  slow.delay = std::chrono::milliseconds(300);
  backend_->scriptFailure("POST /api/v1/update/avatar", slow);
  std::vector<double> fractions;
  pickFromDevice(page, {writePng(QStringLiteral("portrait.png"), 64)});
  // The dialog is asked for a single file.
  EXPECT_EQ(port->lastAllowMultiple, false);
  ASSERT_TRUE(port->lastExtensions);
  QStringList extensions = *port->lastExtensions;
  // Sorted because the set of types matters here, not the order in which the page lists them.
  extensions.sort();
  EXPECT_EQ(extensions, (QStringList{QStringLiteral("gif"), QStringLiteral("heic"),
                                     QStringLiteral("heif"), QStringLiteral("jpeg"),
                                     QStringLiteral("jpg"), QStringLiteral("png"),
                                     QStringLiteral("webp")}));
  EXPECT_TRUE(photo->busy());
  EXPECT_EQ(photo->shows(), AppUploadImage::Shows::pickedFile);
  // While an upload runs the circle takes no taps, so a second pick can't start over the first.
  EXPECT_FALSE(photo->tapTarget()->isTappable());
  // The ring is full once the picture has been sent, yet the upload stays busy until the server's
  // delayed reply comes.
  ASSERT_TRUE(waitFor([&] { return photo->ringFraction() == 1.0; }));
  EXPECT_TRUE(photo->busy());
  ASSERT_TRUE(waitFor([&] { return !photo->busy(); }));
  EXPECT_TRUE(photo->done());
  // progress() runs from 0 to 100 and ringFraction() from 0 to 1. When the upload is done the
  // first keeps its 100, while the ring has no value and is gone.
  EXPECT_EQ(photo->progress(), 100.0);
  EXPECT_FALSE(photo->ringFraction());
  const std::optional<UserModel>& user = AppBloc::userCubit().state();
  ASSERT_TRUE(user && user->avatar);
  EXPECT_TRUE(user->avatar->contains(QStringLiteral("/media/avatars/member-1-")));
  // The user must hold the very path that the server stored, not the local file's.
  EXPECT_EQ(QString::fromStdString(member().avatar), *user->avatar);
  EXPECT_TRUE(shownToasts.empty());
  // The avatar reply has no token: the session keeps its own, in memory and stored, and the
  // save that follows goes through under it.
  EXPECT_EQ(user->token, signedInToken);
  const std::optional<UserModel> stored = runTask(UserRepository::loadUser());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->token, signedInToken);
  backend_->clearRequestLog();
  tap(page->saveButton());
  ASSERT_TRUE(waitFor([&] { return routeCount() == 1; })) << "the save did not close the page";
  EXPECT_EQ(requestsTo("POST /api/v1/update/profile"), 1);
  EXPECT_EQ(AppBloc::userCubit().state()->token, signedInToken);
}

TEST_F(EditProfileTest, ANewPickClearsTheCheck) {
  signIn();
  EditProfile* page = open();
  ASSERT_TRUE(page);
  AppUploadImage* photo = page->uploadImage();
  pickFromDevice(page, {writePng(QStringLiteral("portrait.png"), 64)});
  ASSERT_TRUE(waitFor([&] { return !photo->busy(); }));
  EXPECT_TRUE(photo->done());
  ASSERT_TRUE(tapKey(page, QStringLiteral("profile-image-picker")));
  settle();
  // The check goes as soon as the sources are offered, before a new file has been chosen.
  EXPECT_FALSE(photo->done());
}

TEST_F(EditProfileTest, PickingFailuresShowAsErrorToasts) {
  struct Case {
    const char* name;
    qint64 size;  // 0: a small picture
    bool twoFiles;
    QString toast;
  };
  // The sizes and names fail for different reasons: 20971521 is 20 * 1024 * 1024 + 1, one byte
  // over 20 MiB; photo.bmp is small and holds a PNG, but its ending is not among the accepted
  // ones; the last case returns two files where one was asked for.
  for (const Case& c : {
           Case{"big.png", 20971521, false, QStringLiteral("One or more selected files are invalid.")},
           Case{"photo.bmp", 0, false, QStringLiteral("One or more selected files are invalid.")},
           Case{"a.png", 0, true, QStringLiteral("The image selection is invalid.")},
       }) {
    SCOPED_TRACE(c.name);
    signIn();
    if (c.twoFiles) {
      // A dialog that ignores the one-file request.
      PickedFiles two{{writePng(QStringLiteral("a.png")), QStringLiteral("a.png"), 10},
                      {writePng(QStringLiteral("b.png")), QStringLiteral("b.png"), 10}};
      // Replaces the services that signIn installed, before the page opens. The stub has its
      // result ready, so this case gives no answer through the port.
      installServices(std::make_shared<StubFileService>(PlatformResult<PickedFiles>::success(two)));
    }
    EditProfile* page = open();
    ASSERT_TRUE(page);
    backend_->clearRequestLog();
    shownToasts.clear();
    ASSERT_TRUE(tapKey(page, QStringLiteral("profile-image-picker")));
    settle();
    ASSERT_TRUE(tapKey(window.get(), QStringLiteral("image-source-device")));
    settle();
    if (!c.twoFiles) {
      const QString path = c.size ? writeSizedFile(dir, QString::fromLatin1(c.name), c.size)
                                  : writePng(QString::fromLatin1(c.name));
      port->answer(std::vector<std::optional<QString>>{path});
    }
    ASSERT_TRUE(waitFor([&] { return !page->uploadImage()->busy(); }));
    // Messages are held back for the debounce time, so the fixture's clock has to move past it
    // before the toast can show.
    clock.advance(MessageCubit::kDebounce);
    ASSERT_TRUE(waitFor([&] { return !shownToasts.empty(); }));
    EXPECT_EQ(shownToasts.back(), c.toast);
    EXPECT_EQ(requestsTo("POST /api/v1/update/avatar"), 0);
    // A refused file doesn't even appear in the circle, unlike a picture whose upload fails later.
    EXPECT_EQ(page->uploadImage()->shows(), AppUploadImage::Shows::placeholder);
    window.reset();
  }
}

TEST_F(EditProfileTest, ARefusedUploadKeepsThePickedPictureInTheCircle) {
  signIn();
  EditProfile* page = open();
  ASSERT_TRUE(page);
  backend_->scriptFailure("POST /api/v1/update/avatar",
                          scriptedReply(422, R"({"error": true, "message": "Too large."})"));
  shownToasts.clear();
  pickFromDevice(page, {writePng(QStringLiteral("mine.png"))});
  ASSERT_TRUE(waitFor([&] { return !page->uploadImage()->busy(); }));
  clock.advance(MessageCubit::kDebounce);
  // Waits for this text as the latest toast, since another message may come before it.
  ASSERT_TRUE(waitFor([&] {
    return !shownToasts.empty() && shownToasts.back() == QStringLiteral("Could not upload the selected image.");
  }));
  EXPECT_EQ(page->uploadImage()->shows(), AppUploadImage::Shows::pickedFile);
  EXPECT_FALSE(page->uploadImage()->done());
  // signIn sets no avatar, so value_or turns the missing one into an empty text that holds no
  // server path.
  EXPECT_FALSE(AppBloc::userCubit().state()->avatar.value_or(QString()).contains("/media/"));
}

TEST_F(EditProfileTest, APictureQtCannotDecodeStillGoesUpBehindThePersonIcon) {
  signIn();
  EditProfile* page = open();
  ASSERT_TRUE(page);
  fake_backend::ScriptedFailure slow;
  slow.delay = std::chrono::milliseconds(300);
  backend_->scriptFailure("POST /api/v1/update/avatar", slow);
  backend_->clearRequestLog();
  // The name passes the type check, but the file's 2048 bytes yield no picture to draw.
  // pickedFile() is therefore set while the circle stays on the placeholder, and the upload goes
  // ahead without a decoded image.
  pickFromDevice(page, {writeSizedFile(dir, QStringLiteral("photo.heic"), 2048)});
  AppUploadImage* photo = page->uploadImage();
  EXPECT_TRUE(photo->busy());
  EXPECT_TRUE(photo->pickedFile());
  EXPECT_EQ(photo->shows(), AppUploadImage::Shows::placeholder);
  ASSERT_TRUE(waitFor([&] { return !photo->busy(); }));
  EXPECT_EQ(requestsTo("POST /api/v1/update/avatar"), 1);
}

TEST_F(EditProfileTest, ACameraPhotoUploadsTheSameWay) {
  signIn();
  EditProfile* page = open();
  ASSERT_TRUE(page);
  ASSERT_TRUE(tapKey(page, QStringLiteral("profile-image-picker")));
  settle();
  ASSERT_TRUE(tapKey(window.get(), QStringLiteral("image-source-camera")));
  settle();
  auto* screen = current<TalvoCameraCaptureScreen>();
  ASSERT_TRUE(screen);
  // The shutter is tapped after the live view is up, since the camera needs time to start.
  ASSERT_TRUE(waitFor([&] { return screen->view() == TalvoCameraCaptureScreen::View::live; }));
  ASSERT_TRUE(tapKey(screen, QStringLiteral("camera-capture")));
  ASSERT_TRUE(waitFor([&] { return !page->uploadImage()->busy(); }));
  EXPECT_TRUE(page->uploadImage()->done());
  // The upload must use the file that the camera wrote first; value(0) gives an empty path if
  // there is none, and the comparison then fails without reading past the end.
  EXPECT_EQ(page->uploadImage()->pickedFile(), camera->written.value(0));
  EXPECT_TRUE(AppBloc::userCubit().state()->avatar.value_or(QString()).contains(".jpg"));
}

}  // namespace
}  // namespace talvo::testing
