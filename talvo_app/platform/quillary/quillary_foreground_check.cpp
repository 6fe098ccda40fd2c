/*
 * Runs an asynchronous check in a loop that lets one run in at a time. The state is shared between
 * the owner and the running coroutine, and a generation number in it tells a run that it has been
 * overtaken. Leaving the foreground or disposing raises that number; coming back either starts a
 * run or leaves the repeat to the one still under way.
 */
#include "platform/quillary/quillary_foreground_check.h"

#include "utils/error_reporting.h"

#include <exception>

namespace talvo {

struct QuillaryForegroundCheck::State {
  Check check;
  bool active = false;
  bool started = false;
  bool running = false;
  bool disposed = false;
  int64_t generation = 0;
};

namespace {

using State = QuillaryForegroundCheck::State;

// The run itself holds the state, so a check that outlives its owner still finds it.
QCoro::Task<void> runOn(std::shared_ptr<State> state) {
  while (true) {
    // Tested again on each pass, since the state may have changed while the check was suspended.
    if (state->disposed || !state->started || !state->active || state->running) co_return;
    state->running = true;
    const int64_t generation = state->generation;
    // Weak, so a check that keeps the callback does not keep the state alive; once the state is
    // gone the callback answers false.
    std::weak_ptr<State> weak = state;
    QuillaryForegroundCheck::Current current = [weak, generation] {
      auto live = weak.lock();
      return live && !live->disposed && live->active && live->generation == generation;
    };
    std::exception_ptr failure;
    try {
      QuillaryForegroundCheck::Check check = state->check;
      co_await check(current);
    } catch (...) {
      // The error is only stored here, so that `running` is reset on both paths before anything is
      // passed on.
      failure = std::current_exception();
    }
    state->running = false;
    // Suppose a run starts at generation 0. Leaving raises it to 1, and on return `setActive`
    // finds `running` set and ends at once. This run then sees 1 against its own 0 and repeats the
    // check.
    const bool again = !state->disposed && state->active && state->generation != generation;
    if (failure) {
      // The rerun is not awaited by the caller, which gets this run's error.
      if (again) detach(runOn(state), "QuillaryForegroundCheck.rerun");
      std::rethrow_exception(failure);
    }
    if (!again) co_return;
  }
}

}  // namespace

QuillaryForegroundCheck::QuillaryForegroundCheck(Check check, bool active)
    : state_(std::make_shared<State>()) {
  state_->check = std::move(check);
  state_->active = active;
}

QuillaryForegroundCheck::~QuillaryForegroundCheck() { dispose(); }

QCoro::Task<void> QuillaryForegroundCheck::start() {
  state_->started = true;
  return runOn(state_);
}

void QuillaryForegroundCheck::setActive(bool active) {
  if (state_->disposed || state_->active == active) return;
  // Only leaving counts up, so a run from before stays overtaken after the app returns.
  if (!active) ++state_->generation;
  state_->active = active;
  if (active) detach(runOn(state_), "QuillaryForegroundCheck.setActive");
}

QCoro::Task<void> QuillaryForegroundCheck::run() { return runOn(state_); }

// Does not stop a check under way: its `current` turns false and no repeat follows. A second call
// does nothing.
void QuillaryForegroundCheck::dispose() {
  if (state_->disposed) return;
  state_->disposed = true;
  ++state_->generation;
}

bool QuillaryForegroundCheck::active() const { return state_->active; }
bool QuillaryForegroundCheck::started() const { return state_->started; }
bool QuillaryForegroundCheck::running() const { return state_->running; }
bool QuillaryForegroundCheck::disposed() const { return state_->disposed; }
int64_t QuillaryForegroundCheck::generation() const { return state_->generation; }

}  // namespace talvo
