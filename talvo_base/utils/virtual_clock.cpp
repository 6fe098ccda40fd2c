/*
 * Keeps time as a start date plus an elapsed count that moves only through advance. Timers are
 * entries in a state that the clock owns and the timer handles hold weakly, so a handle may
 * outlive the clock. Each round of advance picks the earliest due entry, moves the elapsed count
 * to it and runs its callback, until nothing more is due by the target.
 */
#include "utils/virtual_clock.h"

#include <algorithm>
#include <vector>

namespace talvo {

struct VirtualClock::State {
  struct Entry {
    // Breaks ties between equal due times; a periodic timer takes a new number each time it fires.
    quint64 sequence;
    std::chrono::milliseconds due;
    std::chrono::milliseconds interval;  // zero for single-shot
    std::function<void()> callback;
    bool active = true;
  };
  QDateTime start;
  std::chrono::milliseconds elapsed{0};
  quint64 nextSequence = 1;
  std::vector<std::shared_ptr<Entry>> entries;

  void drop(const std::shared_ptr<Entry>& entry) {
    entry->active = false;
    entries.erase(std::remove(entries.begin(), entries.end(), entry), entries.end());
  }
};

namespace {

class VirtualTimer final : public Timer {
 public:
  VirtualTimer(std::weak_ptr<VirtualClock::State> state,
               std::shared_ptr<VirtualClock::State::Entry> entry)
      : state_(std::move(state)), entry_(std::move(entry)) {}
  // Destroying the handle cancels the timer, so the caller must keep it for as long as the
  // callback is wanted.
  ~VirtualTimer() override { cancel(); }

  void cancel() override {
    if (auto state = state_.lock()) state->drop(entry_);
    entry_->active = false;
  }
  bool isActive() const override { return entry_->active && !state_.expired(); }

 private:
  std::weak_ptr<VirtualClock::State> state_;
  std::shared_ptr<VirtualClock::State::Entry> entry_;
};

}  // namespace

VirtualClock::VirtualClock(QDateTime start) : state_(std::make_shared<State>()) {
  state_->start = std::move(start);
}

VirtualClock::~VirtualClock() = default;

QDateTime VirtualClock::now() const { return state_->start.addMSecs(state_->elapsed.count()); }

std::chrono::milliseconds VirtualClock::monotonic() const { return state_->elapsed; }

std::unique_ptr<Timer> VirtualClock::singleShot(std::chrono::milliseconds delay,
                                                std::function<void()> callback) {
  auto entry = std::make_shared<State::Entry>(
      State::Entry{state_->nextSequence++, state_->elapsed + std::max(delay, {}),
                   std::chrono::milliseconds(0), std::move(callback)});
  state_->entries.push_back(entry);
  return std::make_unique<VirtualTimer>(state_, entry);
}

std::unique_ptr<Timer> VirtualClock::periodic(std::chrono::milliseconds interval,
                                              std::function<void()> callback) {
  // A zero interval would fire forever within one advance.
  const auto step = std::max(interval, std::chrono::milliseconds(1));
  auto entry = std::make_shared<State::Entry>(
      State::Entry{state_->nextSequence++, state_->elapsed + step, step, std::move(callback)});
  state_->entries.push_back(entry);
  return std::make_unique<VirtualTimer>(state_, entry);
}

void VirtualClock::advance(std::chrono::milliseconds by) {
  auto state = state_;  // a callback may destroy the clock's owner
  // A negative step counts as zero and fires only what is already due.
  const auto target = state->elapsed + std::max(by, {});
  for (;;) {
    // The search starts afresh after each callback, since a callback may add or erase entries and
    // so invalidate iterators.
    std::shared_ptr<State::Entry> next;
    for (const auto& entry : state->entries) {
      if (entry->due > target) continue;
      if (!next || entry->due < next->due ||
          (entry->due == next->due && entry->sequence < next->sequence)) {
        next = entry;
      }
    }
    if (!next) break;
    state->elapsed = std::max(state->elapsed, next->due);
    // Rescheduling comes before the callback, so the callback can still cancel the timer. With an
    // interval of 10 set at time 0, advance(25) fires at 10 and 20 and leaves the entry due at 30.
    if (next->interval.count() > 0) {
      next->due += next->interval;
      next->sequence = state->nextSequence++;
    } else {
      // Dropped before its callback runs, so inside the callback the timer is already inactive and
      // missing from pendingTimers.
      state->drop(next);
    }
    auto callback = next->callback;
    callback();
  }
  state->elapsed = target;
}

int VirtualClock::pendingTimers() const { return static_cast<int>(state_->entries.size()); }

}  // namespace talvo
