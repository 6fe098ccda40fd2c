/*
 * Exercises a state holder: which emitted states reach listeners and in what order, what happens
 * when a listener emits, cancels, subscribes or throws during delivery, and how closing behaves.
 * The fixture installs an observer that records changes, errors and closings, and restores the
 * earlier one afterwards because the observer is shared by all holders. Small subclasses open up
 * the protected parts: one makes emitting callable from a test, the other keeps a close pending
 * until a gate is completed.
 */
#include "utils/cubit.h"
#include "utils/exceptions.h"
#include "testing/qt_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace talvo {
namespace {

struct Folder {
  int id;
  QString name;
  // Compares both members, so a change of id alone, as from {1, "b"} to {2, "b"}, still counts as
  // a new state.
  bool operator==(const Folder&) const = default;
};

template <typename State, typename Equality = ValueEquality>
class Holder : public Cubit<State, Equality> {
 public:
  using Cubit<State, Equality>::Cubit;
  // The base class depends on template parameters, so without this-> the compiler would not look
  // for emitState there.
  void push(State s) { this->emitState(std::move(s)); }
};

struct RecordingObserver : CubitObserver {
  std::vector<QString> errors;
  std::vector<QString> closed;
  int changes = 0;
  void onChange(const CubitBase&) override { ++changes; }
  void onError(const CubitBase& cubit, const std::exception_ptr& error) override {
    // Prefixing the holder's name lets one expected string check both who failed and with what
    // text.
    errors.push_back(cubit.name() + QStringLiteral(":") + errorText(error));
  }
  void onClose(const CubitBase& cubit) override { closed.push_back(cubit.name()); }
};

class CubitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    observer = std::make_shared<RecordingObserver>();
    // The setter hands back the observer it replaces. It must be kept for TearDown, or this test's
    // recorder would stay installed for later tests.
    previous = CubitBase::setObserver(observer);
  }
  void TearDown() override { CubitBase::setObserver(previous); }
  std::shared_ptr<RecordingObserver> observer;
  std::shared_ptr<CubitObserver> previous;
};

TEST_F(CubitTest, ValueEqualityDropsRepeatsAlwaysNewDeliversEach) {
  Holder<Folder> folders(Folder{0, "a"}, "FolderCubit");
  std::vector<Folder> seen;
  auto sub = folders.listen([&](const Folder& f) { seen.push_back(f); });
  // Of the four pushes two are delivered: this one equals the initial state, and the second {1,
  // "b"} equals the current one. Listening itself delivers nothing, so the initial state never
  // appears in the list.
  folders.push(Folder{0, "a"});  // same as the initial state
  folders.push(Folder{1, "b"});
  folders.push(Folder{1, "b"});
  folders.push(Folder{2, "b"});
  EXPECT_EQ(seen, (std::vector<Folder>{{1, "b"}, {2, "b"}}));
  EXPECT_EQ(folders.state(), (Folder{2, "b"}));

  // With AlwaysNew no state counts as a repeat, so pushing 0 onto 0 is delivered both times.
  Holder<int, AlwaysNew> navigator(0, "NavigatorCubit");
  std::vector<int> events;
  auto sub2 = navigator.listen([&](int s) { events.push_back(s); });
  navigator.push(0);
  navigator.push(0);
  navigator.push(3);
  EXPECT_EQ(events, (std::vector<int>{0, 0, 3}));
}

TEST_F(CubitTest, ReentrantEmitIsDeliveredInOrderToEveryone) {
  Holder<int> cubit(0);
  std::vector<QString> log;
  auto first = cubit.listen([&](int s) {
    log.push_back(QStringLiteral("A%1").arg(s));
    // The nested push changes the state at once, but its delivery waits until the round for 1 has
    // reached every listener. That is why B gets the argument 1 while state() already returns 2.
    if (s == 1) cubit.push(2);  // emits while state 1 is being delivered
  });
  auto second = cubit.listen(
      [&](int s) { log.push_back(QStringLiteral("B%1 now %2").arg(s).arg(cubit.state())); });
  cubit.push(1);
  // B still sees 1 before 2, although the state already moved on.
  EXPECT_EQ(log, (std::vector<QString>{"A1", "B1 now 2", "A2", "B2 now 2"}));
}

TEST_F(CubitTest, ListenersMayCancelThemselvesOrOthersWhileNotified) {
  Holder<int> cubit(0);
  std::vector<QString> log;
  // Declared before the listeners so that the lambdas can capture them by reference and cancel
  // registrations that are assigned later.
  Subscription second;
  Subscription third;
  auto first = cubit.listen([&](int s) {
    log.push_back(QStringLiteral("first%1").arg(s));
    second.cancel();  // removed before its turn in this round
  });
  second = cubit.listen([&](int s) { log.push_back(QStringLiteral("second%1").arg(s)); });
  third = cubit.listen([&](int s) {
    log.push_back(QStringLiteral("third%1").arg(s));
    third.cancel();  // destroys the running listener's registration
  });
  cubit.push(1);
  // Only the first listener is left by now. It cancels the second again, which has no further
  // effect.
  cubit.push(2);
  EXPECT_EQ(log, (std::vector<QString>{"first1", "third1", "first2"}));
}

TEST_F(CubitTest, ListenerAddedDuringDeliveryWaitsForTheNextState) {
  Holder<int> cubit(0);
  std::vector<int> late;
  Subscription lateSub;
  auto first = cubit.listen([&](int) {
    // The check limits this to one registration. It happens during the round for 1, so the new
    // listener first hears 2.
    if (!lateSub.isActive()) lateSub = cubit.listen([&](int s) { late.push_back(s); });
  });
  cubit.push(1);
  cubit.push(2);
  EXPECT_EQ(late, (std::vector<int>{2}));
}

TEST_F(CubitTest, ListenerErrorIsReportedAndOthersStillRun) {
  Holder<int> cubit(0, "HomeCubit");
  int reached = 0;
  auto bad = cubit.listen([](int) { throw StateError("listener broke"); });
  auto good = cubit.listen([&](int) { ++reached; });
  // The listener's exception does not come out of push; it goes to the observer, and the next
  // listener still gets its turn.
  cubit.push(1);
  EXPECT_EQ(reached, 1);
  ASSERT_EQ(observer->errors.size(), 1u);
  EXPECT_EQ(observer->errors[0], "HomeCubit:Bad state: listener broke");
}

TEST_F(CubitTest, CloseIsOnceAndEmitAfterCloseIsReportedAndThrown) {
  auto cubit = std::make_unique<Holder<int>>(0, "ApplicationCubit");
  int delivered = 0;
  auto sub = cubit->listen([&](int) { ++delivered; });

  // Both calls must return the same task, so that cleanup and the closing notice happen once
  // however many callers close.
  SharedTask<void> first = cubit->close();
  SharedTask<void> second = cubit->close();
  EXPECT_TRUE(first.sameAs(second));
  EXPECT_TRUE(first.isDone());
  EXPECT_FALSE(first.hasError());
  EXPECT_TRUE(cubit->isClosed());
  EXPECT_EQ(observer->closed, (std::vector<QString>{"ApplicationCubit"}));

  // A late emit reaches both the caller, as an exception, and the observer, as a report, and it
  // leaves the state at 0.
  EXPECT_THROW(cubit->push(5), StateError);
  EXPECT_EQ(cubit->state(), 0);
  EXPECT_EQ(delivered, 0);
  ASSERT_EQ(observer->errors.size(), 1u);
  EXPECT_EQ(observer->errors[0],
            "ApplicationCubit:Bad state: Cannot emit new states after calling close");
  // Listening to a closed holder never delivers anything.
  auto late = cubit->listen([&](int) { ++delivered; });
  EXPECT_FALSE(late.isActive());
  // Subscriptions outliving the holder are harmless.
  cubit.reset();
  sub.cancel();
}

class SlowClosing : public Cubit<int> {
 public:
  // The gate arrives as a copy, yet the test completes its own object. This works because copies
  // of a Completer share one outcome.
  explicit SlowClosing(Completer<void> gate, bool fail)
      : Cubit<int>(0, "SlowClosing"), gate_(std::move(gate)), fail_(fail) {}
  int closings = 0;

 protected:
  QCoro::Task<void> onClosing() override {
    // Counted before the first suspension, so it shows how often cleanup was started, not how
    // often it finished.
    ++closings;
    co_await gate_.future();
    if (fail_) throw StateError("cleanup failed");
  }

 private:
  Completer<void> gate_;
  bool fail_;
};

TEST_F(CubitTest, CloseWaitsForCleanupAndHandsItsErrorToEveryCaller) {
  Completer<void> gate;
  SlowClosing cubit(gate, /*fail=*/true);
  SharedTask<void> a = cubit.close();
  SharedTask<void> b = cubit.close();
  EXPECT_TRUE(cubit.isClosed());  // closed at once, finished later
  EXPECT_FALSE(a.isDone());
  gate.complete();
  EXPECT_EQ(cubit.closings, 1);
  EXPECT_THROW(testing::runTask(a), StateError);
  EXPECT_THROW(testing::runTask(b), StateError);
  // A failed cleanup is reported through onError alone; onClose is kept for a close that
  // succeeded.
  EXPECT_TRUE(observer->closed.empty());
  ASSERT_EQ(observer->errors.size(), 1u);
  EXPECT_EQ(observer->errors[0], "SlowClosing:Bad state: cleanup failed");
}

}  // namespace
}  // namespace talvo
