// When the process's source memory empties: account changes, lifecycle and memory pressure;
// and the Linux pressure file poll.

#include "platform/quillary/talvo_source_memory.h"

#include "controller/source_memory.h"
#include "platform/quillary/memory_pressure.h"
#include "state/user_cubit.h"
#include "storage/preferences.h"
#include "storage/secure_storage.h"
#include "models/shared_value_helper.h"
#include "testing/qt_test_support.h"
#include "utils/virtual_clock.h"
#include <QWidget>  // before the environment, whose inline members need it

#include "vexa/ui/environment.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace talvo {
namespace {

using namespace std::chrono_literals;
using testing::runTask;
using vexa::ui::AppLifecycleState;

// A pressure source that reports only when a test calls report(), so no real memory shortage is
// needed.
class ManualMemoryPressure final : public MemoryPressureSource {
 public:
  Subscription onPressure(std::function<void()> listener) override {
    // The list calls its listeners with a pointer argument that has no use here, so the plain
    // callback is wrapped to drop it.
    const auto id = listeners_->add([fn = std::move(listener)](const void*) { fn(); });
    return Subscription(listeners_, id);
  }
  void report() { listeners_->notify(nullptr); }

 private:
  std::shared_ptr<ListenerList> listeners_ = std::make_shared<ListenerList>();
};

// Fills in only the id and the token, the two values the account test varies.
UserModel member(qint64 id, const char* token) {
  UserModel user;
  user.id = id;
  user.token = QString::fromLatin1(token);
  return user;
}

class TalvoSourceMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureApp();
    SharedValueHelper::init(std::make_shared<MemoryPreferencesStore>(),
                            std::make_shared<MemorySecureStorage>());
    // Member 1 is signed in before the holder is built, so each test starts from a known account
    // and sees only later changes.
    runTask(users_.onSaveUser(member(1, "token-a")));
    holder_ = std::make_unique<TalvoQuillarySourceMemory>(users_, environment_, pressure_);
  }

  // Whether an entry put now survives `change`.
  bool keptAcross(const std::function<void()>& change) {
    const auto& memory = holder_->memory();
    // The entry carries the generation current at this moment, so only what `change` does can
    // remove it. The key is the same on every call, so an entry kept from an earlier call is
    // replaced and the count stays at 1.
    memory->put(QStringLiteral("k"), QByteArray("%PDF-1.7"), memory->generation());
    change();
    return memory->retainedEntries() == 1;
  }

  UserCubit users_;
  vexa::ui::Environment environment_;
  ManualMemoryPressure pressure_;
  // Declared last and therefore destroyed first, while the users, environment and pressure source
  // it was built from still exist.
  std::unique_ptr<TalvoQuillarySourceMemory> holder_;
};

TEST_F(TalvoSourceMemoryTest, AccountChangesEmptyTheMemory) {
  // Saving the same id and token again is no account change. A new token alone, a new id alone,
  // signing out and signing in each empty the memory; signing out twice does so only the first
  // time.
  EXPECT_TRUE(keptAcross([this] { runTask(users_.onSaveUser(member(1, "token-a"))); }));
  EXPECT_FALSE(keptAcross([this] { runTask(users_.onSaveUser(member(1, "token-b"))); }));
  EXPECT_FALSE(keptAcross([this] { runTask(users_.onSaveUser(member(2, "token-b"))); }));
  EXPECT_FALSE(keptAcross([this] { runTask(users_.onDeleteUser()); }));
  EXPECT_TRUE(keptAcross([this] { runTask(users_.onDeleteUser()); }));
  EXPECT_FALSE(keptAcross([this] { runTask(users_.onSaveUser(member(1, "token-a"))); }));
}

TEST_F(TalvoSourceMemoryTest, LeavingTheForegroundAndPressureEmptyTheMemory) {
  // Starts from a known state. Going inactive and coming back keeps the entry; hidden and paused
  // drop it.
  environment_.setLifecycleState(AppLifecycleState::resumed);
  EXPECT_TRUE(keptAcross([this] { environment_.setLifecycleState(AppLifecycleState::inactive); }));
  EXPECT_TRUE(keptAcross([this] { environment_.setLifecycleState(AppLifecycleState::resumed); }));
  const int64_t generation = holder_->memory()->generation();
  EXPECT_FALSE(keptAcross([this] { environment_.setLifecycleState(AppLifecycleState::hidden); }));
  // Emptying raises the generation by exactly one, while the put inside keptAcross leaves it
  // alone.
  EXPECT_EQ(holder_->memory()->generation(), generation + 1);
  // Back to the foreground first, so that paused is tested as a departure of its own and not as a
  // step on from hidden.
  environment_.setLifecycleState(AppLifecycleState::resumed);
  EXPECT_FALSE(keptAcross([this] { environment_.setLifecycleState(AppLifecycleState::paused); }));
  // The lifecycle is still paused here, so pressure empties the memory without any lifecycle
  // change.
  EXPECT_FALSE(keptAcross([this] { pressure_.report(); }));
}

TEST(ProcMemoryPressureTest, ReportsEachRiseAboveTheThresholdOnce) {
  // The value comes from the "some" line, 12.5 and not the 1.00 of the "full" line. Without a
  // "some" line, or with a value that is no number, there is no result.
  EXPECT_EQ(ProcMemoryPressureSource::someAverage10(
                "some avg10=12.50 avg60=3.00 avg300=1.00 total=100\n"
                "full avg10=1.00 avg60=0.00 avg300=0.00 total=5\n"),
            12.5);
  EXPECT_FALSE(ProcMemoryPressureSource::someAverage10("full avg10=50.00\n"));
  EXPECT_FALSE(ProcMemoryPressureSource::someAverage10("some avg10=x avg60=1\n"));

  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("memory"));
  // Replaces the whole file. The local QFile closes on return, so the text is on disk before the
  // next poll reads it.
  auto write = [&path](double average) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("some avg10=" + QByteArray::number(average, 'f', 2) +
               " avg60=0.00 avg300=0.00 total=1\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n");
  };
  VirtualClock clock;
  ProcMemoryPressureSource::Settings settings;
  settings.path = path;
  // Polling runs on the virtual clock, so advancing it by five seconds triggers a poll without any
  // real waiting.
  settings.timers = &clock;
  ProcMemoryPressureSource source(settings);
  int reports = 0;
  Subscription listening = source.onPressure([&reports] { ++reports; });

  clock.advance(5s);  // no file yet: silent
  write(2);
  clock.advance(5s);
  write(25);
  clock.advance(5s);
  clock.advance(5s);  // still above: no second report
  EXPECT_EQ(reports, 1);
  // Falling below the threshold arms the source again. The polled values 2, 25, 25, 1, 40
  // therefore give two reports, one for each rise.
  write(1);
  clock.advance(5s);
  write(40);
  clock.advance(5s);
  EXPECT_EQ(reports, 2);
}

}  // namespace
}  // namespace talvo
