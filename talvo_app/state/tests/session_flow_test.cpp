/*
 * The tests follow a session through the whole app state: sign-in, refusal by the server,
 * sign-out, deletion, restart, profile edits and sign-up lists. AppBloc's holders run against a
 * fake backend over HTTP, and their effects are read from the holders, the stored session, the
 * toasts and the backend's log. Two clocks are in play: the virtual clock moves the app's own
 * timers, while pumpFor and pumpUntil let real time pass for network replies. A toast therefore
 * appears after clock_.advance, and a reply after pumping or runTask.
 */
#include "api/api.h"
#include "api/toast_kind.h"
#include "fake_backend/backend_state.h"
#include "fake_backend/demo_data.h"
#include "fake_backend/fake_backend.h"
#include "models/shared_value_helper.h"
#include "models/user_session_store.h"
#include "repository/account_repositories.h"
#include "state/app_bloc.h"
#include "state/message_cubit.h"
#include "state/tests/app_holders_test_support.h"
#include "storage/preferences.h"
#include "testing/qt_test_support.h"
#include "utils/debug_log.h"
#include "utils/exceptions.h"
#include "utils/json.h"
#include "utils/virtual_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace talvo {
namespace {

using namespace std::chrono_literals;
using fake_backend::ScriptedFailure;

// The capabilities' device service for holders that never load the device here.
class NoDevice final : public DevicePlatformService {
 public:
  QCoro::Task<std::optional<DeviceModel>> loadDeviceInfo() override { co_return std::nullopt; }
  QCoro::Task<std::optional<QString>> loadDeviceToken() override { co_return std::nullopt; }
};
using testing::runTask;

using testing::pumpFor;
using testing::pumpUntil;

// A sign-in service whose sign-out fails, as an unreachable service would.
class FailingSignOut : public AuthPlatformService {
 public:
  // Lets the logout test prove that the sign-out was really attempted, and once.
  int signOuts = 0;
  QCoro::Task<PlatformResult<QString>> signInWithGoogle() override {
    co_return PlatformResult<QString>::cancelled();
  }
  QCoro::Task<PlatformResult<QString>> signInWithApple() override {
    co_return PlatformResult<QString>::cancelled();
  }
  QCoro::Task<PlatformResult<PhoneAuthStart>> beginPhoneSignIn(QString) override {
    co_return PlatformResult<PhoneAuthStart>::cancelled();
  }
  QCoro::Task<PlatformResult<QString>> confirmPhoneOtp(QString, QString) override {
    co_return PlatformResult<QString>::cancelled();
  }
  QCoro::Task<void> signOut() override {
    ++signOuts;
    // The co_return below is not reached but makes this function a coroutine, so the error travels
    // through the task to whoever awaits it instead of being thrown at the call.
    throw StateError(QStringLiteral("sign-in service unreachable"));
    co_return;
  }
  bool supportsApple() const override { return false; }
};

// One backend serves the whole suite, while the clock, the HTTP manager and the holders are set up
// anew for each test. Anything a test changes in the backend's data therefore outlasts it.
class SessionFlowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::ensureApp();
    backend_ = new fake_backend::FakeBackend();
    backend_->start();
  }
  static void TearDownTestSuite() {
    backend_->stop();
    delete backend_;
  }

  void SetUp() override {
    // The backend is shared, so a reply scripted by an earlier test and not used up would
    // otherwise answer a request of this one.
    backend_->clearFailures();
    manager_ = testing::freshAppHolders(*backend_);  // no device identity loaded yet
    configure();
  }
  // Kept apart from SetUp because the keyring test calls it a second time, after a reset, to act
  // out a new start of the app.
  void configure() {
    AppBloc::Environment environment;
    // The holders keep a pointer to the fixture's clock, so they must be reset before the fixture
    // is destroyed; TearDown does that.
    environment.timers = &clock_;
    environment.updateRequired = [this] { ++updateSignals_; };
    environment.auth = [this] { return auth_; };
    environment.device = std::make_shared<NoDevice>();
    AppBloc::configure(std::move(environment));
    AppBloc::installApiHooks();
  }
  // The holders go first, while the clock and the HTTP manager they use still exist. Api then lets
  // go of the manager, which is destroyed with the fixture afterwards.
  void TearDown() override {
    AppBloc::resetForTesting();
    Api::setHttpManagerForTesting(nullptr);
    SharedValueHelper::reset();
  }

  // A failed ASSERT here leaves just this helper, not the calling test, which then goes on without
  // a session.
  void signIn() {
    runTask(AppBloc::loginCubit().onLogin(QString::fromLatin1(fake_backend::demo::kEmail),
                                          QString::fromLatin1(fake_backend::demo::kPassword)));
    ASSERT_EQ(AppBloc::loginCubit().state(), LoginState::success);
  }

  static inline fake_backend::FakeBackend* backend_ = nullptr;
  VirtualClock clock_;
  std::unique_ptr<HTTPManager> manager_;
  int updateSignals_ = 0;
  std::shared_ptr<FailingSignOut> auth_ = std::make_shared<FailingSignOut>();
};

// Follows the token from the sign-in reply into memory, into the stored session and onto the next
// request.
TEST_F(SessionFlowTest, SignInStoresTheSessionAndItsTokenBecomesTheBearer) {
  signIn();
  EXPECT_EQ(AppBloc::applicationCubit().state(), ApplicationState::completed);
  auto token = AppBloc::userCubit().token();
  ASSERT_TRUE(token);
  auto stored = runTask(UserSessionStore::loadUser());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->token, token);
  backend_->clearRequestLog();
  (void)runTask(Api::getNotifications());
  EXPECT_EQ(backend_->rawRequests().back().header("Authorization"),
            "Bearer " + token->toStdString());
  // The 200 shows that the backend accepted the token, beyond the header having the right form.
  EXPECT_EQ(backend_->requestLog().back().status, 200);
}

TEST_F(SessionFlowTest, AWrongPasswordShowsTheServersMessage) {
  std::vector<MessageEvent> toasts;
  auto subscription = AppBloc::messageCubit().listen([&toasts](const auto& event) {
    if (event) toasts.push_back(*event);
  });
  runTask(
      AppBloc::loginCubit().onLogin(QStringLiteral("student@talvo.test"), QStringLiteral("wrong")));
  EXPECT_EQ(AppBloc::loginCubit().state(), LoginState::fail);
  // Toasts wait 500 ms on the virtual clock, so none would be seen without this step. The listener
  // skips the empty state that follows each message.
  clock_.advance(500ms);
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0],
            (MessageEvent{QStringLiteral("These credentials do not match our records."),
                          ToastKind::error}));
}

// A 401 for the token in use ends the session. The notice saying why must win over the failure
// toast of the page that made the request, and over later errors while it is held.
TEST_F(SessionFlowTest, A401WithTheCurrentTokenLogsOutAndSaysWhy) {
  signIn();
  std::vector<MessageEvent> toasts;
  auto subscription = AppBloc::messageCubit().listen([&toasts](const auto& event) {
    if (event) toasts.push_back(*event);
  });
  ScriptedFailure rejected;
  rejected.status = 401;
  backend_->scriptFailure("GET /api/v1/notifications", rejected);
  // The refusal comes back as an ordinary reply, not as an exception, so the caller can read its
  // message.
  const Json refused = runTask(Api::getNotifications());
  // The page that asked shows its own failure, as pages do, right after the refusal.
  showToast(QString::fromStdString(refused.value("message", std::string())), ToastKind::error);
  // The logout runs on its own after the reply has been handed back, so the event loop has to turn
  // until it is done.
  ASSERT_TRUE(pumpUntil(
      [] { return AppBloc::applicationCubit().state() == ApplicationState::unAuthurized; }));
  EXPECT_FALSE(AppBloc::userCubit().state());
  EXPECT_FALSE(runTask(UserSessionStore::loadUser()));
  EXPECT_EQ(AppBloc::authenticateCubit().state(), AuthenticationState::fail);
  clock_.advance(500ms);
  // The reason is what the student reads: nothing replaces it while it shows.
  const MessageEvent reason{QStringLiteral("session_refused_notice"), ToastKind::error};
  EXPECT_EQ(toasts, std::vector<MessageEvent>{reason});
  showToast(QStringLiteral("The notifications could not be loaded."), ToastKind::error);
  // An error toast shown during the hold is dropped, not put off: after the full hold the list
  // still has one entry.
  clock_.advance(MessageCubit::kNoticeHold);
  EXPECT_EQ(toasts, std::vector<MessageEvent>{reason});
  // With the hold over, a new toast appears after the usual 500 ms.
  showToast(QStringLiteral("Signed in."), ToastKind::success);
  clock_.advance(500ms);
  ASSERT_EQ(toasts.size(), 2u);
  EXPECT_EQ(toasts.back().message, QStringLiteral("Signed in."));
}

// A 401 counts against the token its request was sent with. The old request is answered after a
// second sign-in has replaced that token, so the new session must survive.
TEST_F(SessionFlowTest, A401FromAnEarlierSessionLeavesTheNewOneSignedIn) {
  signIn();
  std::vector<MessageEvent> toasts;
  auto subscription = AppBloc::messageCubit().listen([&toasts](const auto& event) {
    if (event) toasts.push_back(*event);
  });
  ScriptedFailure late;
  late.status = 401;
  late.delay = 500ms;
  backend_->scriptFailure("GET /api/v1/notifications", late);
  SharedTask<Json> pending(Api::getNotifications());
  // Gives the request time to leave with the old token. Its reply is held for 500 ms, which leaves
  // room for the sign-in below.
  pumpFor(100ms);
  signIn();  // a new session while the old request is still out
  const auto newToken = AppBloc::userCubit().token();
  (void)runTask(pending);
  // A mistaken logout would come shortly after the reply, so the test waits a little before it
  // looks at the state.
  pumpFor(200ms);
  EXPECT_EQ(AppBloc::applicationCubit().state(), ApplicationState::completed);
  EXPECT_EQ(AppBloc::userCubit().token(), newToken);
  clock_.advance(500ms);
  for (const MessageEvent& toast : toasts) EXPECT_NE(toast.message, QStringLiteral("session_refused_notice"));
}

// A start whose keyring is locked shows the sign-in page and keeps asking; once the keyring
// answers, the stored session comes back without signing in again, and nothing was removed or
// written over it meanwhile.
TEST_F(SessionFlowTest, ASessionInALockedKeyringComesBackWhenItAnswers) {
  signIn();
  const std::optional<QString> token = AppBloc::userCubit().token();
  ASSERT_TRUE(token);
  auto keyring = std::dynamic_pointer_cast<MemorySecureStorage>(SharedValueHelper::secureStorage());
  ASSERT_TRUE(keyring);
  // A copy of all that the keyring holds, compared twice later to show that the failed reads
  // neither removed nor changed anything.
  const QHash<QString, QString> held = keyring->values();
  ASSERT_TRUE(SharedValueHelper::preferences()->setBool(
      ApplicationCubit::reviewKey(packageInfo().version), true));

  // The next start, with the keyring locked.
  AppBloc::resetForTesting();
  // The user is also kept in memory by a singleton that outlives the reset. Without this the token
  // would still be there and the keyring would not be put to the test.
  UserDataValue::instance().clearMemory();
  configure();
  keyring->setFailing(true);
  runTask(AppBloc::applicationCubit().onSetup());
  EXPECT_EQ(AppBloc::applicationCubit().state(), ApplicationState::unAuthurized);
  EXPECT_TRUE(UserDataValue::instance().keyringLocked());
  EXPECT_FALSE(AppBloc::userCubit().token());
  // Covers three retry intervals with the keyring still failing; pumping then lets the retries
  // finish. The state must not move.
  clock_.advance(ApplicationCubit::kKeyringRetry * 3);
  pumpFor(50ms);
  EXPECT_EQ(AppBloc::applicationCubit().state(), ApplicationState::unAuthurized);
  EXPECT_TRUE(UserDataValue::instance().keyringLocked());

  keyring->setFailing(false);
  EXPECT_EQ(keyring->values(), held);
  // One more interval is enough, since the retries went on while the keyring was locked.
  clock_.advance(ApplicationCubit::kKeyringRetry);
  EXPECT_TRUE(pumpUntil(
      [] { return AppBloc::applicationCubit().state() == ApplicationState::completed; }, 2s))
      << "the session did not come back once the keyring answered";
  EXPECT_EQ(AppBloc::userCubit().token(), token);
  EXPECT_FALSE(UserDataValue::instance().keyringLocked());
  // Once the session is back the holder must stop asking the keyring.
  EXPECT_FALSE(AppBloc::applicationCubit().waitingForKeyring());
  EXPECT_EQ(keyring->values(), held);
}

// A 426 reply to an ordinary request must reach the updateRequired callback from configure(),
// exactly once.
TEST_F(SessionFlowTest, A426ReachesTheUpdateSignal) {
  ScriptedFailure tooOld;
  tooOld.status = 426;
  backend_->scriptFailure("GET /api/v1/facility", tooOld);
  (void)runTask(Api::getAllFacilities());
  EXPECT_EQ(updateSignals_, 1);
}

// The sign-in service throws on sign-out. The user has asked to leave, so the local session must
// end all the same.
TEST_F(SessionFlowTest, LogoutGoesOnWhenTheSignInServiceSignOutFails) {
  signIn();
  QStringList lines;
  setDebugLogSink([&lines](const QString& line) { lines.append(line); });
  runTask(AppBloc::loginCubit().onLogout());
  // The sink refers to the local list, so it has to be removed before that list goes out of scope.
  setDebugLogSink({});
  EXPECT_EQ(auth_->signOuts, 1);
  EXPECT_EQ(AppBloc::applicationCubit().state(), ApplicationState::unAuthurized);
  EXPECT_EQ(AppBloc::loginCubit().state(), LoginState::init);
  EXPECT_FALSE(runTask(UserSessionStore::loadUser()));
  // The log line names the type of the error and leaves out its message.
  EXPECT_TRUE(lines.contains(QStringLiteral("Firebase sign-out skipped (StateError).")));
}

// An attempt waits for its account through any sign-out and goes out once that account signs
// in again; only a deleted account's go with it. Another account's is never sent here.
TEST_F(SessionFlowTest, QueuedAttemptsWaitForTheirAccountThroughASignOut) {
  // The three ways a session ends here; the loop runs the same queue through each of them.
  enum class End { refusedSession, chosen, deleted };
  constexpr auto kAttempts = "POST /api/v2/quiz/quizzes/{id}/attempts";
  // Counts accepted posts, so an attempt that was refused doesn't pass as sent.
  const auto sent = [] {
    int count = 0;
    for (const auto& entry : backend_->requestLog())
      count += entry.route == kAttempts && entry.status == 200 ? 1 : 0;
    return count;
  };
  for (End end : {End::refusedSession, End::chosen, End::deleted}) {
    SCOPED_TRACE(static_cast<int>(end));
    signIn();
    const std::optional<qint64> id = AppBloc::userCubit().state()->id;
    ASSERT_TRUE(id);
    PendingQuizAttempts& queue = AppBloc::pendingQuizAttempts();
    // The other account's entry is left over at the end of each round, so the queue is emptied
    // before the next one.
    SharedValueHelper::requirePreferences().setStringList(PendingQuizAttempts::kKey, QStringList());
    // No owner is given, so the attempt belongs to the account now signed in. The entry below
    // names its owner, one id higher, to stand for somebody else.
    queue.queue(1, parseJson("[]"));
    queue.queue(2, parseJson("[]"), *id + 1);  // another account's, from an earlier session
    // The entry exactly as it is stored, with the owner inside, so that it can be compared as
    // text.
    const QString others = QStringLiteral(R"({"quiz_id":2,"answers":[],"owner":%1})").arg(*id + 1);
    switch (end) {
      case End::refusedSession: {
        ScriptedFailure rejected;
        rejected.status = 401;
        backend_->scriptFailure("GET /api/v1/notifications", rejected);
        (void)runTask(Api::getNotifications());
        ASSERT_TRUE(pumpUntil([] {
          return AppBloc::applicationCubit().state() == ApplicationState::unAuthurized;
        })) << "the refused session did not end";
        break;
      }
      case End::chosen:
        runTask(AppBloc::loginCubit().onLogout());
        break;
      // The deletion is answered by a scripted success, so the demo account still exists in the
      // backend and can sign in again below.
      case End::deleted: {
        ScriptedFailure deleted;
        deleted.status = 200;
        deleted.body = R"({"error": false, "message": "Deleted."})";
        backend_->scriptFailure("POST /api/v1/delete-account", deleted);
      }
        runTask(AppBloc::loginCubit().onDeactivate());
        ASSERT_EQ(AppBloc::applicationCubit().state(), ApplicationState::unAuthurized);
        break;
    }
    // Scripted replies are withdrawn before the next sign-in, so that they can't answer its
    // requests.
    backend_->clearFailures();
    const bool kept = end != End::deleted;
    // Two entries remain after a refusal or a chosen logout and one after a deletion. The other
    // account's entry is there in all three cases.
    EXPECT_EQ(queue.entries().size(), kept ? 2 : 1);
    EXPECT_EQ(queue.entries().back(), others);

    // Starts the count anew, so that sent() sees just what the coming sign-in sets off.
    backend_->clearRequestLog();
    signIn();
    if (kept) {
      // Signing in is enough to send the kept attempt. The queue then holds the other account's
      // entry alone, which shows that it was passed over and not dropped.
      EXPECT_TRUE(pumpUntil([&] { return queue.entries() == QStringList{others}; }))
          << "the kept attempt was not sent after signing in again";
      EXPECT_EQ(sent(), 1);
    } else {
      // There is no event to wait for when nothing should be sent, so the test gives a mistaken
      // send 100 ms to appear.
      pumpFor(100ms);
      EXPECT_EQ(sent(), 0);
      EXPECT_EQ(queue.entries(), QStringList{others});
    }
    runTask(AppBloc::loginCubit().onLogout());
  }
}

// The reply has "success": false but no "error" field. The missing error flag decides, so the call
// returns true and the message is shown as a success.
TEST_F(SessionFlowTest, AResetReplyWithoutErrorFlagCountsAsSuccess) {
  std::vector<MessageEvent> toasts;
  auto subscription = AppBloc::messageCubit().listen([&toasts](const auto& event) {
    if (event) toasts.push_back(*event);
  });
  ScriptedFailure reply;
  reply.status = 200;
  reply.body = R"({"success":false,"message":"x"})";
  backend_->scriptFailure("POST /api/v1/password/forgot", reply);
  EXPECT_TRUE(runTask(AppBloc::userCubit().onForgotPassword(QStringLiteral("a@b.test"))));
  clock_.advance(500ms);
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0], (MessageEvent{QStringLiteral("x"), ToastKind::success}));
}

// Changes one field of the held user and saves it. The token must come through unchanged in memory
// and in the stored session.
TEST_F(SessionFlowTest, AProfileEditKeepsTheSessionToken) {
  signIn();
  const auto token = AppBloc::userCubit().token();
  UserModel edited = *AppBloc::userCubit().state();
  edited.firstName = QStringLiteral("Mona");
  EXPECT_TRUE(runTask(AppBloc::userCubit().onUpdateUser(edited)));
  EXPECT_EQ(AppBloc::userCubit().state()->firstName, "Mona");
  EXPECT_EQ(AppBloc::userCubit().token(), token);
  EXPECT_EQ(runTask(UserSessionStore::loadUser())->token, token);
}

// A server's user reply may come without a token. Saving it as it is would sign the user out, so
// the token already held is put back.
TEST_F(SessionFlowTest, RefreshedUsersWithoutTokenKeepTheSessionToken) {
  signIn();
  const auto token = AppBloc::userCubit().token();
  UserModel reply = *AppBloc::userCubit().state();
  reply.firstName = QStringLiteral("Nour");
  // First case: the token is present but empty. The second case below has no token at all.
  reply.token = QString();
  Json body = Json::object();
  body["success"] = true;
  body["message"] = "Saved";
  body["data"] = reply.toJson();
  ScriptedFailure scripted;
  scripted.status = 200;
  scripted.body = writeJson(body);
  backend_->scriptFailure("POST /api/v1/update/profile", scripted);
  EXPECT_TRUE(runTask(UserRepository::changeProfile(std::nullopt, std::nullopt, std::nullopt,
                                                    QStringLiteral("Nour"), std::nullopt,
                                                    std::nullopt, std::nullopt)));
  // Read back from storage, because the repository call itself saves the merged user.
  auto stored = runTask(UserSessionStore::loadUser());
  EXPECT_EQ(stored->firstName, "Nour");
  EXPECT_EQ(stored->token, token);

  // Profile completion takes the token held in memory, and stores nothing itself.
  reply.token.reset();
  // The body holds a copy of the user's JSON, so it has to be built again after the token was
  // changed.
  body["data"] = reply.toJson();
  scripted.body = writeJson(body);
  backend_->scriptFailure("POST /api/v2/profile/complete", scripted);
  auto completed = runTask(AuthRepository::completeProfile(1, 1, "Nour", "H"));
  ASSERT_TRUE(completed);
  EXPECT_EQ(completed->token, token);
}

// Sending the year the user already has must cause no state change, and a different year must
// reach the stored session.
TEST_F(SessionFlowTest, SyncingTheHeldAcademicYearStoresNothing) {
  signIn();
  const UserModel held = *AppBloc::userCubit().state();
  int emissions = 0;
  auto subscription = AppBloc::userCubit().listen([&emissions](const auto&) { ++emissions; });
  runTask(AppBloc::userCubit().syncAcademicYear(held.academicYearId.value_or(0),
                                                held.academicYear.value_or(QString())));
  // A user with no year is synced to 0, which is a change and gives one emission. With a year
  // held, the same values come back and give none.
  EXPECT_EQ(emissions, held.academicYearId ? 0 : 1);
  runTask(AppBloc::userCubit().syncAcademicYear(99, QStringLiteral("Year 99")));
  EXPECT_EQ(runTask(UserSessionStore::loadUser())->academicYearId, 99);
}

// A 403 on the deletion means the account still exists, so the session must not be ended.
TEST_F(SessionFlowTest, ARefusedDeletionLeavesTheUserSignedIn) {
  signIn();
  ScriptedFailure refused;
  refused.status = 403;
  backend_->scriptFailure("POST /api/v1/delete-account", refused);
  runTask(AppBloc::loginCubit().onDeactivate());
  EXPECT_EQ(AppBloc::applicationCubit().state(), ApplicationState::completed);
  EXPECT_TRUE(AppBloc::userCubit().state());
}

TEST_F(SessionFlowTest, SignupLoadsFacilitiesThenTheYearsOfOne) {
  SignupCubit& signup = AppBloc::signupCubit();
  int emissions = 0;
  auto subscription = signup.listen([&emissions](const SignupState&) { ++emissions; });
  // Nothing here asks for the facilities: getting the cubit is enough to start loading them, so
  // the test just waits for them to arrive.
  ASSERT_TRUE(pumpUntil([&] { return !signup.facilities().isEmpty(); }));
  const qint64 facility = signup.facilities().front().id;
  runTask(signup.loadAcademicYears(facility));
  EXPECT_FALSE(signup.academic().isEmpty());
  EXPECT_TRUE(std::holds_alternative<SignupInit>(signup.state()));
  EXPECT_EQ(emissions, 3);  // init, loading years, init again
}

// The years of facility 1 are asked for first but arrive last. The late list must be dropped, or
// the form would offer the years of the wrong facility.
TEST_F(SessionFlowTest, SignupDropsALateYearListForAnEarlierFacility) {
  SignupCubit& signup = AppBloc::signupCubit();
  ASSERT_TRUE(pumpUntil([&] { return !signup.facilities().isEmpty(); }));
  const auto idsOf = [](const QList<AcademicYearModel>& years) {
    std::vector<qint64> ids;
    for (const AcademicYearModel& year : years) ids.push_back(year.id);
    return ids;
  };
  // An undisturbed load gives the list that facility 2 should show, for comparison later.
  runTask(signup.loadAcademicYears(2));
  const std::vector<qint64> second = idsOf(signup.academic());
  ASSERT_FALSE(second.empty());

  // The years of facility 1 are held at the server until those of facility 2 arrived.
  const std::string route = "GET /api/v1/academic-year/{id}";
  ScriptedFailure slow;
  slow.delay = 600ms;
  // The delay is good for one request, so it slows the first load and leaves the second at normal
  // speed.
  slow.times = 1;
  backend_->scriptFailure(route, slow);
  auto first = signup.loadAcademicYears(1);
  // The script disappears once a request has taken it. Waiting for that makes sure the delay went
  // to facility 1 and can't hit facility 2.
  ASSERT_TRUE(pumpUntil([&] { return !backend_->scriptedFailures().contains(route); }));
  runTask(signup.loadAcademicYears(2));
  EXPECT_EQ(idsOf(signup.academic()), second);
  // Listening starts after facility 2 has loaded, so a count of 0 means that the late reply
  // changed nothing at all.
  int emissions = 0;
  auto subscription = signup.listen([&emissions](const SignupState&) { ++emissions; });
  runTask(std::move(first));
  EXPECT_EQ(idsOf(signup.academic()), second);
  EXPECT_EQ(emissions, 0);
  EXPECT_TRUE(std::holds_alternative<SignupInit>(signup.state()));
}

// A failed load leaves the list as empty as a facility without entries does, so the failed flags
// are what tells the two apart.
TEST_F(SessionFlowTest, SignupTellsAFailedListFromAnEmptyOne) {
  SignupCubit& signup = AppBloc::signupCubit();
  ASSERT_TRUE(pumpUntil([&] { return !signup.facilities().isEmpty(); }));
  struct Case {
    const char* name;
    ScriptedFailure failure;
  };
  ScriptedFailure refused;
  refused.status = 500;
  ScriptedFailure unreadable;
  unreadable.malformedBody = true;
  // A 500 and a body that can't be parsed must look the same to the form: no exception, the flag
  // set and the state back at init.
  for (const Case& c : {Case{"refused", refused}, Case{"unreadable", unreadable}}) {
    SCOPED_TRACE(c.name);
    backend_->scriptFailure("GET /api/v1/facility", c.failure);
    backend_->scriptFailure("GET /api/v1/academic-year/{id}", c.failure);
    EXPECT_NO_THROW(runTask(signup.loadFacilites()));
    EXPECT_TRUE(signup.facilitiesFailed());
    EXPECT_TRUE(signup.facilities().isEmpty());
    EXPECT_NO_THROW(runTask(signup.loadAcademicYears(1)));
    EXPECT_TRUE(signup.academicFailed());
    EXPECT_TRUE(std::holds_alternative<SignupInit>(signup.state()));
    backend_->clearFailures();
    // A successful load has to clear the flag again, or the form would go on showing a failure
    // beside a full list.
    runTask(signup.loadFacilites());
    EXPECT_FALSE(signup.facilitiesFailed());
    EXPECT_FALSE(signup.facilities().isEmpty());
  }
  // A facility without years answers an empty list: nothing failed.
  backend_->withState([](fake_backend::BackendState& s) {
    // Adds a facility that has no years, to get an empty list from a request that succeeds.
    s.facilities[9] = {9, "Faculty of Nursing"};
  });
  runTask(signup.loadAcademicYears(9));
  // The backend is shared by the suite, so the added facility is taken out before the checks,
  // where a failure could end the test early.
  backend_->withState([](fake_backend::BackendState& s) { s.facilities.erase(9); });
  EXPECT_TRUE(signup.academic().isEmpty());
  EXPECT_FALSE(signup.academicFailed());
}

}  // namespace
}  // namespace talvo
