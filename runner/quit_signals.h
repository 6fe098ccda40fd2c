#pragma once

#include <functional>
#include <memory>

namespace talvo::runner {

// SIGTERM and SIGINT (desktop logout, shutdown, Ctrl+C) end the run the way closing the main
// window does: `quit` runs on this thread from the event loop, so what a close saves is saved
// and the journal is marked clean. A second signal before the process is gone ends it at once,
// as it would without these handlers. One instance at a time; the destructor puts the previous
// handlers back.
class QuitSignals {
 public:
  explicit QuitSignals(std::function<void()> quit);
  ~QuitSignals();
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace talvo::runner
