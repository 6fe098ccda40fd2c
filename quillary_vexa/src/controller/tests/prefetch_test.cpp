// The prefetch queue's timing, limits, cycles and disowning on a virtual clock, and the
// per-member history's reading, recording and ranking.

#include "controller/prefetch_history.h"
#include "controller/prefetch_queue.h"

#include "utils/shared_task.h"
#include "utils/virtual_clock.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace quillary_vexa {
namespace {

using namespace std::chrono_literals;
using talvo::Completer;

// Every prepare waits for the test to answer it, so a run can be held open.
class PrefetchQueueTest : public ::testing::Test {
 protected:
  using Queue = QuillaryPrefetchQueue<int>;

  // The answer is taken by value, so the coroutine frame keeps its own handle to the shared task
  // while it is suspended.
  static QCoro::Task<bool> wait(talvo::SharedTask<bool> answer) { co_return co_await answer; }

  Queue queue_{[this](int id) {
                 calls_.push_back(id);
                 // A fresh completer replaces the earlier one for the same id, so a candidate that
                 // is prepared a second time can be answered a second time.
                 pending_[id] = Completer<bool>();
                 return wait(pending_[id].future());
               },
               [this] { ++cancels_; }, clock_, clock_};

  // at() throws when no prepare has run for the id, so a test that answers too early fails here
  // instead of adding an entry.
  void answer(int id, bool prepared) { pending_.at(id).complete(prepared); }
  // Ends the open run with an exception instead of a result, which the queue has to absorb.
  void fail(int id) {
    pending_.at(id).completeError(std::make_exception_ptr(std::runtime_error("offline")));
  }

  talvo::VirtualClock clock_;
  std::vector<int> calls_;
  std::map<int, Completer<bool>> pending_;
  int cancels_ = 0;
};

// Candidate 1 answers false, 2 throws, 3 and 4 succeed. With two prepared the queue stops, so 5
// and 6 stay untried through the last 60 s.
TEST_F(PrefetchQueueTest, TriesOneCandidateAtATimeUntilTwoArePrepared) {
  queue_.setEnabled(true);
  // The second 2 is dropped and the list is cut after six different ids, so 7 and 8 are lost.
  queue_.offer({1, 2, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(queue_.candidates(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  // A run starts 2 s after the offer: nothing has happened at 1999 ms, and the next millisecond
  // starts it.
  clock_.advance(1999ms);
  EXPECT_TRUE(calls_.empty());
  clock_.advance(1ms);
  ASSERT_EQ(calls_, std::vector<int>{1});
  clock_.advance(10s);  // nothing else starts while one runs
  EXPECT_EQ(calls_.size(), 1u);
  answer(1, false);
  // The 2 s wait applies again after each finished run, not only after an offer.
  clock_.advance(2s);
  ASSERT_EQ(calls_, (std::vector<int>{1, 2}));
  fail(2);  // a failure counts as tried and goes no further
  clock_.advance(2s);
  answer(3, true);
  clock_.advance(2s);
  answer(4, true);
  clock_.advance(60s);
  EXPECT_EQ(calls_, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(queue_.prepared(), (std::set<int>{3, 4}));
  EXPECT_EQ(queue_.attempted(), (std::set<int>{1, 2, 3, 4}));
  EXPECT_FALSE(queue_.running());
}

// The second offer at 1.5 s restarts the wait, so the start moves from 2 s to 3.5 s. The newer
// list also sets the order, so 2 goes before 1.
TEST_F(PrefetchQueueTest, OffersInQuickSuccessionPushTheRunBack) {
  queue_.setEnabled(true);
  queue_.offer({1});
  clock_.advance(1500ms);
  queue_.offer({2, 1});
  clock_.advance(1500ms);
  EXPECT_TRUE(calls_.empty());
  clock_.advance(500ms);
  EXPECT_EQ(calls_, std::vector<int>{2});
}

TEST_F(PrefetchQueueTest, DisablingCancelsTheRunAndLeavesItsCandidateUntried) {
  queue_.setEnabled(true);
  queue_.offer({1, 2});
  clock_.advance(2s);
  ASSERT_EQ(calls_, std::vector<int>{1});
  // Disabling while a run is open calls the cancel callback once. The run's completer is still
  // pending, so its late answer can arrive afterwards.
  queue_.setEnabled(false);
  EXPECT_EQ(cancels_, 1);
  answer(1, true);  // overtaken by the disable: dropped
  EXPECT_TRUE(queue_.attempted().empty());
  EXPECT_TRUE(queue_.prepared().empty());
  clock_.advance(10s);
  EXPECT_EQ(calls_.size(), 1u);

  // No new offer is needed: the candidates outlive the disable, and after the usual 2 s the queue
  // starts again at 1.
  queue_.setEnabled(true);
  clock_.advance(2s);
  ASSERT_EQ(calls_, (std::vector<int>{1, 1}));
  // This answer comes before the next disable, so it counts, and the run after re-enabling goes to
  // 2.
  answer(1, true);
  // Disabling keeps what the cycle learnt, so the prepared book is not fetched again.
  queue_.setEnabled(false);
  queue_.setEnabled(true);
  clock_.advance(2s);
  EXPECT_EQ(calls_, (std::vector<int>{1, 1, 2}));
  EXPECT_EQ(queue_.prepared(), std::set<int>{1});
}

TEST_F(PrefetchQueueTest, ANewCycleAndInvalidateTryEveryCandidateAgain) {
  queue_.setEnabled(true);
  queue_.offer({1, 2});
  clock_.advance(2s);
  answer(1, true);
  clock_.advance(2s);
  answer(2, true);
  clock_.advance(200s);
  queue_.offer({1, 2});  // within the cycle: both stay prepared
  clock_.advance(10s);
  EXPECT_EQ(calls_.size(), 2u);

  // The clock now stands at 2 + 2 + 200 + 10 + 90 = 304 s, and the first run started at 2 s.
  clock_.advance(90s);  // 302 s since the cycle began
  queue_.offer({1, 2});
  EXPECT_TRUE(queue_.prepared().empty());
  clock_.advance(2s);
  EXPECT_EQ(calls_, (std::vector<int>{1, 2, 1}));
  answer(1, true);

  // Invalidating needs no new offer to restart the work. Candidate 2 has not been tried in this
  // cycle, yet 1 runs again, because the search begins at the front of the list.
  queue_.invalidate();
  EXPECT_TRUE(queue_.prepared().empty());
  clock_.advance(2s);
  EXPECT_EQ(calls_, (std::vector<int>{1, 2, 1, 1}));
}

TEST_F(PrefetchQueueTest, ADroppedCandidateIsForgottenAndAResultForItIsIgnored) {
  queue_.setEnabled(true);
  queue_.offer({1, 2});
  clock_.advance(2s);
  answer(1, true);
  clock_.advance(2s);
  ASSERT_EQ(calls_, (std::vector<int>{1, 2}));
  // The new list lacks both old ids: the result for 1 is forgotten at once, while the run for 2 is
  // still open.
  queue_.offer({3});
  EXPECT_TRUE(queue_.prepared().empty());
  answer(2, true);  // no longer a candidate
  EXPECT_TRUE(queue_.attempted().empty());
  clock_.advance(2s);
  EXPECT_EQ(calls_, (std::vector<int>{1, 2, 3}));
}

// Disposal is final. The later offer and setEnabled(true) change nothing, so the list stays empty
// and the queue stays disabled.
TEST_F(PrefetchQueueTest, DisposeCancelsAndStopsEverything) {
  queue_.setEnabled(true);
  queue_.offer({1, 2});
  clock_.advance(2s);
  queue_.dispose();
  EXPECT_EQ(cancels_, 1);
  answer(1, true);
  queue_.offer({3});
  queue_.setEnabled(true);
  clock_.advance(10s);
  EXPECT_EQ(calls_, std::vector<int>{1});
  EXPECT_TRUE(queue_.candidates().empty());
  EXPECT_FALSE(queue_.enabled());
}

using History = QuillaryPrefetchHistory;

std::vector<History::Record> read(const char* text) { return History(QString::fromUtf8(text)).entries(); }

// Two levels of strictness: a ninth item empties the whole history, while a malformed item within
// the limit is skipped alone.
TEST(PrefetchHistoryTest, ReadsOnlyListsOfAtMostEightWellFormedItems) {
  const QString eight = QStringLiteral("[[1,1,1],[2,1,1],[3,1,1],[4,1,1],[5,1,1],[6,1,1],[7,1,1],[8,1,1]]");
  EXPECT_EQ(History(eight).entries().size(), 8u);
  EXPECT_TRUE(read("[[1,1,1],[2,1,1],[3,1,1],[4,1,1],[5,1,1],[6,1,1],[7,1,1],[8,1,1],[9,1,1]]")
                  .empty());
  EXPECT_TRUE(read("not json").empty());
  EXPECT_TRUE(read("{\"1\":[1,1,1]}").empty());
  EXPECT_TRUE(History(std::nullopt).entries().empty());
  // Only the last of the eight items survives, at both of its limits: count 100000 and time 0. The
  // others fail on a count of 0 or 100001, an id of 0, a negative time, a missing field, a count
  // written as 1.0, or not being a list.
  const std::vector<History::Record> kept{{9, 100000, 0}};
  EXPECT_EQ(read("[[1,0,5],[2,100001,5],[0,1,5],[3,1,-1],[4,1],[5,1.0,5],\"x\",[9,100000,0]]"),
            kept);
  // A repeated id takes the later values and keeps its first place.
  EXPECT_EQ(read("[[4,1,10],[5,2,20],[4,3,30]]"),
            (std::vector<History::Record>{{4, 3, 30}, {5, 2, 20}}));
}

TEST(PrefetchHistoryTest, RecordingCountsKeepsPlacesAndDropsTheOldest) {
  History history(QStringLiteral("[[4,100000,10],[5,2,20]]"));
  // The count of 4 is already at its ceiling of 100000 and stays there, while its time moves from
  // 10 to 1000. The id 0 on the next line is ignored.
  history.record(4, 1000);
  history.record(0, 2000);
  EXPECT_EQ(history.encode(), "[[4,100000,1000],[5,2,20]]");
  // A clock set back still gives a later time than any stored one.
  history.record(5, 7);
  // The given time 7 is behind the newest stored time 1000, so 1000 + 1 is stored. The count goes
  // from 2 to 3 and the entry keeps its second place.
  EXPECT_EQ(history.entries()[1], (History::Record{5, 3, 1001}));
  // Six new ids beside 4 and 5 fill the history to its limit of eight.
  for (int64_t id = 10; id < 16; ++id) history.record(id, 5000 + id);
  EXPECT_EQ(history.entries().size(), 8u);
  history.record(16, 9000);  // the ninth book pushes out the least recently opened (4)
  ASSERT_EQ(history.entries().size(), 8u);
  EXPECT_EQ(history.entries().front().bookId, 5);
  EXPECT_EQ(history.entries().back().bookId, 16);
  EXPECT_EQ(History(history.encode()).entries(), history.entries());
}

TEST(PrefetchHistoryTest, RankingPutsTheNewestAndMostOpenedBeforeTheOffered) {
  const int64_t a = 1, b = 2, c = 3, d = 4, e = 5;
  History history(QStringLiteral("[[1,5,100],[2,1,300],[3,3,200]]"));
  // Book 2 leads as the newest (300). The rest of the history follows by count, 1 with 5 and then
  // 3 with 3, and the offered ids come last.
  EXPECT_EQ(history.rank({d, e}), (std::vector<int64_t>{b, a, c, d, e}));
  // The invalid ids 0 and -1 are skipped before the limit of six applies, so 12 still gets in and
  // 13 does not.
  EXPECT_EQ(History().rank({0, 7, -1, 8, 9, 10, 11, 12, 13}),
            (std::vector<int64_t>{7, 8, 9, 10, 11, 12}));
  // Equal counts: the newer first.
  EXPECT_EQ(History(QStringLiteral("[[1,2,100],[2,2,300],[3,1,400]]")).rank({}),
            (std::vector<int64_t>{3, 2, 1}));
}

}  // namespace
}  // namespace quillary_vexa
