/*
 * Runs timers on a clock that moves by hand: singleShot files a callback in an ordered map under
 * its due time and a running id, and advance moves the clock forward and runs what has come due,
 * earliest first. Handles hold the map weakly, so one may outlive the timers object, and
 * cancelling it then does nothing.
 */
#include "vexa/ui/testing/manual_timers.h"

namespace vexa::ui::testing {

using DueMap = std::map<std::pair<std::int64_t, std::uint64_t>, std::function<void()>>;

class ManualUiTimers::Handle final : public UiTimer {
 public:
  Handle(std::weak_ptr<DueMap> due, std::pair<std::int64_t, std::uint64_t> key)
      : due_(std::move(due)), key_(key) {}
  ~Handle() override { cancel(); }
  void cancel() override {
    if (auto due = due_.lock()) due->erase(key_);
  }
  bool isActive() const override {
    auto due = due_.lock();
    return due && due->count(key_) > 0;
  }

 private:
  std::weak_ptr<DueMap> due_;
  std::pair<std::int64_t, std::uint64_t> key_;
};

ManualUiTimers::ManualUiTimers() : due_(std::make_shared<DueMap>()) {}
ManualUiTimers::~ManualUiTimers() = default;

std::unique_ptr<UiTimer> ManualUiTimers::singleShot(std::chrono::milliseconds delay,
                                                    std::function<void()> callback) {
  const auto key = std::make_pair(static_cast<std::int64_t>((now_ + delay).count()), nextId_++);
  (*due_)[key] = std::move(callback);
  return std::make_unique<Handle>(due_, key);
}

void ManualUiTimers::advance(std::chrono::milliseconds by) {
  const auto target = now_ + by;
  while (!due_->empty() && due_->begin()->first.first <= target.count()) {
    auto first = due_->begin();
    now_ = std::chrono::milliseconds(first->first.first);
    // Moved out and erased before the call, so the callback may add or cancel timers while no
    // iterator is held. With advance(100), a timer due at 30 that arms another for 50 sees it run
    // at 80 in the same call.
    auto callback = std::move(first->second);
    due_->erase(first);
    if (callback) callback();
  }
  now_ = target;
}

int ManualUiTimers::pendingCount() const { return static_cast<int>(due_->size()); }

}  // namespace vexa::ui::testing
