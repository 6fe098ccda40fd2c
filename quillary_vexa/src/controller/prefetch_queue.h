/*
 * Feeds ids from a short list to a caller-supplied coroutine, one id per timer firing, while
 * enabled. Offering, enabling and invalidating lead to schedule, whose one-shot timer goes through
 * start to run; run schedules again when it ends, so one id leads to the next until enough are
 * prepared or none is left untried. The shared State is owned by the queue and by a running
 * coroutine, while the timer callback holds it weakly.
 */
#pragma once

#include "utils/clock.h"
#include "utils/error_reporting.h"

#include <QCoro/QCoroTask>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace quillary_vexa {

// Tries prefetch candidates one at a time, 2 s after the last offer or enabling, and
// remembers per 300 s cycle which were tried and which are prepared. Results that a
// disable, invalidate or dispose overtook are dropped by the generation.
template <typename Id>
class QuillaryPrefetchQueue {
 public:
  using Prepare = std::function<QCoro::Task<bool>(Id)>;
  static constexpr size_t kPreparedLimit = 2;
  static constexpr size_t kCandidateLimit = 6;
  static constexpr std::chrono::milliseconds kDelay{2000};
  static constexpr std::chrono::milliseconds kCycleLifetime{300000};

  QuillaryPrefetchQueue(Prepare prepare, std::function<void()> cancelActive,
                        talvo::TimerFactory& timers, const talvo::Clock& clock)
      : state_(std::make_shared<State>()) {
    state_->prepare = std::move(prepare);
    state_->cancelActive = std::move(cancelActive);
    state_->timers = &timers;
    state_->clock = &clock;
  }
  ~QuillaryPrefetchQueue() { dispose(); }
  QuillaryPrefetchQueue(const QuillaryPrefetchQueue&) = delete;
  QuillaryPrefetchQueue& operator=(const QuillaryPrefetchQueue&) = delete;

  // Replaces the list and keeps the first six distinct ids in order: 5, 5, 7 becomes 5, 7. A
  // running preparation is not cancelled here; if its id is gone from the new list, run ignores
  // the answer.
  void offer(const std::vector<Id>& ids) {
    State& s = *state_;
    if (s.disposed) return;
    expireCycle(state_);
    s.candidates.clear();
    for (const Id& id : ids) {
      if (s.candidates.size() == kCandidateLimit) break;
      if (std::find(s.candidates.begin(), s.candidates.end(), id) == s.candidates.end())
        s.candidates.push_back(id);
    }
    // Forgetting ids that are no longer offered frees prepared slots, so with two prepared and one
    // of them dropped the queue can go on.
    for (auto* set : {&s.attempted, &s.prepared})
      for (auto it = set->begin(); it != set->end();)
        it = s.isCandidate(*it) ? std::next(it) : set->erase(it);
    schedule(state_);
  }

  void setEnabled(bool value) {
    State& s = *state_;
    // Checked before the early return, so enabling an already enabled queue can still start a new
    // cycle.
    if (!s.disposed && value) expireCycle(state_);
    if (s.disposed || value == s.enabled) return;
    s.enabled = value;
    if (value) {
      schedule(state_);
      return;
    }
    // The attempted and prepared sets survive, so enabling again within the cycle does not repeat
    // them.
    s.disown();
  }

  void invalidate() { invalidate(state_); }

  void dispose() {
    State& s = *state_;
    if (s.disposed) return;
    s.disposed = true;
    s.enabled = false;
    s.disown();
    s.candidates.clear();
    s.attempted.clear();
    s.prepared.clear();
  }

  bool enabled() const { return state_->enabled; }
  bool running() const { return state_->running; }
  const std::vector<Id>& candidates() const { return state_->candidates; }
  const std::set<Id>& attempted() const { return state_->attempted; }
  const std::set<Id>& prepared() const { return state_->prepared; }

 private:
  struct State {
    Prepare prepare;
    std::function<void()> cancelActive;
    talvo::TimerFactory* timers = nullptr;
    const talvo::Clock* clock = nullptr;
    std::optional<std::chrono::milliseconds> cycleStart;
    std::vector<Id> candidates;
    std::set<Id> attempted;
    std::set<Id> prepared;
    std::unique_ptr<talvo::Timer> timer;
    bool enabled = false;
    bool running = false;
    bool disposed = false;
    int64_t generation = 0;

    bool isCandidate(const Id& id) const {
      return std::find(candidates.begin(), candidates.end(), id) != candidates.end();
    }
    // The generation rises before cancelActive is called, so a preparation that ends during that
    // call is already stale.
    void disown() {
      ++generation;
      timer.reset();
      if (cancelActive) cancelActive();
    }
  };
  using StatePtr = std::shared_ptr<State>;

  static void schedule(const StatePtr& state) {
    State& s = *state;
    if (!s.enabled || s.disposed || s.running || s.prepared.size() >= kPreparedLimit) return;
    // Each call restarts the delay: offers at 0 s and 1.5 s lead to one start at 3.5 s.
    s.timer.reset();
    // State owns the timer, so a strong capture would be a reference cycle.
    std::weak_ptr<State> weak = state;
    s.timer = s.timers->singleShot(kDelay, [weak] {
      if (StatePtr alive = weak.lock()) start(alive);
    });
  }

  static void start(const StatePtr& state) {
    talvo::detach(run(state), QStringLiteral("prefetch queue"));
  }

  // Takes the pointer by value: the coroutine frame then keeps State alive across the await, even
  // when the queue is destroyed meanwhile.
  static QCoro::Task<void> run(StatePtr state) {
    State& s = *state;
    if (!s.enabled || s.disposed || s.running) co_return;
    if (s.prepared.size() >= kPreparedLimit) co_return;
    std::optional<Id> next;
    for (const Id& id : s.candidates)
      if (!s.attempted.count(id)) {
        next = id;
        break;
      }
    if (!next) co_return;
    const int64_t generation = s.generation;
    s.running = true;
    const Id id = *next;
    std::optional<bool> answer;
    // An exception leaves the answer empty, which counts as attempted but not prepared.
    try {
      answer = co_await s.prepare(id);
    } catch (...) {
    }
    if (s.generation == generation && s.isCandidate(id)) {
      s.attempted.insert(id);
      if (answer.value_or(false)) s.prepared.insert(id);
    }
    // Done for stale runs too; otherwise schedule would refuse for good. A queue enabled again
    // during the await gets its timer here.
    s.running = false;
    schedule(state);
  }

  // The first call only starts the cycle. One begun at 10000 ms still holds at 309999 ms and is
  // invalidated at 310000 ms.
  static void expireCycle(const StatePtr& state) {
    State& s = *state;
    const std::chrono::milliseconds now = s.clock->monotonic();
    if (!s.cycleStart)
      s.cycleStart = now;
    else if (now - *s.cycleStart >= kCycleLifetime)
      invalidate(state);
  }

  static void invalidate(const StatePtr& state) {
    State& s = *state;
    if (s.disposed) return;
    s.disown();
    s.attempted.clear();
    s.prepared.clear();
    s.cycleStart = s.clock->monotonic();
    schedule(state);
  }

  StatePtr state_;
};

}  // namespace quillary_vexa
