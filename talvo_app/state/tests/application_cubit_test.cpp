/*
 * Drives the start-up cubit through its states without real waiting. A harness supplies fake
 * loaders, a session check and a store, and the virtual clock releases their delays step by step.
 * Setup loads package and device data, then the intro flag and the session decide the first
 * screen; later calls move the state on login, logout and intro completion. Package and device
 * values are read through the class itself, so they outlive a cubit and some tests reset them
 * first.
 */
#include "state/application_cubit.h"
#include "storage/preferences.h"
#include "utils/exceptions.h"
#include "utils/virtual_clock.h"

#include <gtest/gtest.h>

namespace talvo {
namespace {

using namespace std::chrono_literals;

class FakeDevice : public DevicePlatformService {
 public:
  explicit FakeDevice(TimerFactory& timers) : timers_(timers) {}
  // The 200 ms here overlap the 300 ms of the package load. Run one after the other, the steps
  // would take 200 + 300 + 100 = 600 ms and setup() would still see loading at 400 ms.
  QCoro::Task<std::optional<DeviceModel>> loadDeviceInfo() override {
    co_await delay(200ms, timers_);
    DeviceModel model;
    // The blanks around the id are deliberate: a later test expects " id " back, so the cubit must
    // not trim it.
    model.deviceId = QStringLiteral(" id ");
    model.type = QStringLiteral("windows");
    co_return model;
  }
  QCoro::Task<std::optional<QString>> loadDeviceToken() override {
    co_return QStringLiteral("tok");
  }

 private:
  TimerFactory& timers_;
};

// The callbacks capture this, so a harness must stay in place and outlive the cubits it makes.
// Tests declare it first for that reason.
struct Harness {
  VirtualClock clock;
  MemoryPreferencesStore store;
  bool storeOpen = true;
  bool session = false;
  bool sessionThrows = false;
  QString version = QStringLiteral("2.2.8");
  std::optional<UserModel> saved;

  std::unique_ptr<ApplicationCubit> make() {
    ApplicationCubit::Dependencies deps;
    // version is read when the load ends, so a test can change it between two cubits of one
    // harness.
    deps.packageInfoLoader = [this]() -> QCoro::Task<PackageInfo> {
      co_await delay(300ms, clock);
      co_return PackageInfo{QStringLiteral("Talvo"), QStringLiteral("Talvo"), version,
                            QStringLiteral("59")};
    };
    deps.device = std::make_shared<FakeDevice>(clock);
    deps.sessionCheck = [this]() -> QCoro::Task<bool> {
      co_await delay(100ms, clock);
      if (sessionThrows) throw FormatException(QStringLiteral("bad user_data"));
      co_return session;
    };
    // Finishes without a delay, which lets the auth test check the state without moving the clock.
    deps.saveSession = [this](UserModel user) -> QCoro::Task<void> {
      saved = std::move(user);
      co_return;
    };
    // A null store stands for storage that could not be opened; the flag is looked up on each
    // call.
    deps.preferences = [this] { return storeOpen ? &store : nullptr; };
    return std::make_unique<ApplicationCubit>(std::move(deps));
  }

  // Runs onSetup on virtual time: loading until the loads and the check have ended.
  ApplicationState setup(ApplicationCubit& cubit) {
    // The task has to start before the clock moves, otherwise its delays would be counted from a
    // later time. Stopping at 399 ms and then adding 1 ms pins the end of setup to exactly 400 ms.
    SharedTask<void> running(cubit.onSetup());
    clock.advance(399ms);  // the two loads run side by side: 300 ms, then the 100 ms check
    EXPECT_EQ(cubit.state(), ApplicationState::loading);
    clock.advance(1ms);
    EXPECT_TRUE(running.isDone());
    return cubit.state();
  }
};

// The intro flag outranks the session: an unreviewed version gives intro even with a live session.
// Without a store the flag cannot be read, so the fifth row also ends at intro, and a session
// check that throws counts as no session.
TEST(ApplicationCubit, FirstScreenFollowsTheIntroFlagAndTheSession) {
  struct Case {
    bool reviewed;
    bool session;
    bool storeOpen;
    bool sessionThrows;
    ApplicationState expected;
  };
  const Case cases[] = {
      {false, false, true, false, ApplicationState::intro},
      {false, true, true, false, ApplicationState::intro},
      {true, true, true, false, ApplicationState::completed},
      {true, false, true, false, ApplicationState::unAuthurized},
      {true, true, false, false, ApplicationState::intro},
      {true, true, true, true, ApplicationState::unAuthurized},
  };
  for (const auto& c : cases) {
    Harness h;
    ApplicationCubit::resetProcessValuesForTesting();
    // The key carries the version the harness reports, 2.2.8; any other version would leave the
    // flag unseen.
    if (c.reviewed) h.store.setBool(QStringLiteral("review.2.2.8"), true);
    h.session = c.session;
    h.storeOpen = c.storeOpen;
    h.sessionThrows = c.sessionThrows;
    auto cubit = h.make();
    EXPECT_EQ(h.setup(*cubit), c.expected) << toString(c.expected).toStdString();
  }
}

TEST(ApplicationCubit, CannotBeCreatedBeforeTheCapabilitiesAreInstalled) {
  Harness h;
  ApplicationCubit::Dependencies deps;
  // An empty task is enough, since the constructor throws before anything could await it.
  deps.packageInfoLoader = [] { return QCoro::Task<PackageInfo>(); };
  deps.preferences = [&h] { return &h.store; };
  try {
    ApplicationCubit cubit(std::move(deps));
    FAIL() << "created without a device service";
  } catch (const StateError& e) {
    EXPECT_EQ(e.message(), QStringLiteral("PlatformCapabilitiesRegistry is not installed"));
  }
}

TEST(ApplicationCubit, SetupKeepsThePackageAndTheDeviceWithItsToken) {
  Harness h;
  ApplicationCubit::resetProcessValuesForTesting();
  auto cubit = h.make();
  h.setup(*cubit);
  ASSERT_TRUE(ApplicationCubit::currentDevice());
  EXPECT_EQ(ApplicationCubit::currentDevice()->deviceId, " id ");
  EXPECT_EQ(ApplicationCubit::currentDevice()->deviceToken, "tok");
  EXPECT_EQ(ApplicationCubit::currentPackageInfo()->version, "2.2.8");
}

TEST(ApplicationCubit, TheIntroShowsOncePerVersion) {
  Harness h;
  h.session = true;
  auto first = h.make();
  EXPECT_EQ(h.setup(*first), ApplicationState::intro);
  // Completing the intro leads to unAuthurized although the session check would answer true; the
  // session counts again only at the next setup.
  SharedTask<void>(first->onCompletedIntro());
  EXPECT_EQ(first->state(), ApplicationState::unAuthurized);
  EXPECT_EQ(h.store.stored()["review.2.2.8"], true);

  auto second = h.make();
  EXPECT_EQ(h.setup(*second), ApplicationState::completed);

  // The store now holds review.2.2.8 but no flag for 2.3.0, so the intro comes back.
  h.version = QStringLiteral("2.3.0");
  auto updated = h.make();
  EXPECT_EQ(h.setup(*updated), ApplicationState::intro);
}

TEST(ApplicationCubit, CompleteAuthStoresTheSessionAndFollowsTheProfileFlag) {
  Harness h;
  auto cubit = h.make();
  UserModel user;
  user.token = QStringLiteral("t");
  user.profileCompleted = false;
  SharedTask<void> incomplete(cubit->completeAuth(user));
  EXPECT_EQ(cubit->state(), ApplicationState::profileIncomplete);
  ASSERT_TRUE(h.saved);
  EXPECT_EQ(h.saved->token, "t");
  user.profileCompleted = true;
  SharedTask<void> complete(cubit->completeAuth(user));
  EXPECT_EQ(cubit->state(), ApplicationState::completed);
  cubit->onLogout();
  EXPECT_EQ(cubit->state(), ApplicationState::unAuthurized);
  cubit->needsOnboarding();
  EXPECT_EQ(cubit->state(), ApplicationState::profileIncomplete);
  cubit->logInSuccess();
  EXPECT_EQ(cubit->state(), ApplicationState::completed);
}

TEST(ApplicationCubit, CloseTwiceReturnsTheSameFuture) {
  Harness h;
  auto cubit = h.make();
  SharedTask<void> first = cubit->close();
  SharedTask<void> second = cubit->close();
  EXPECT_TRUE(first.sameAs(second));
  EXPECT_TRUE(cubit->isClosed());
}

TEST(ApplicationState, TextFormsKeepTheirSpelling) {
  EXPECT_EQ(toString(ApplicationState::unAuthurized), "ApplicationState.unAuthurized");
  EXPECT_EQ(toString(ApplicationState::profileIncomplete), "ApplicationState.profileIncomplete");
}

}  // namespace
}  // namespace talvo
