#pragma once

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>

namespace talvo {

// Runs the reader's access check one at a time and only while the app is in the foreground.
// Each run hands the check a `current` callback that stays true while the run has not been
// overtaken (dispose, leaving the foreground); an overtaken check must change nothing. A run
// overtaken by leaving the foreground runs again once the app is back.
class QuillaryForegroundCheck {
 public:
  using Current = std::function<bool()>;
  using Check = std::function<QCoro::Task<void>(Current current)>;

  QuillaryForegroundCheck(Check check, bool active);
  ~QuillaryForegroundCheck();
  QuillaryForegroundCheck(const QuillaryForegroundCheck&) = delete;
  QuillaryForegroundCheck& operator=(const QuillaryForegroundCheck&) = delete;

  // Allows checks from now on, then runs one.
  QCoro::Task<void> start();
  void setActive(bool active);
  // Completes at once when disposed, not started, in the background or already running;
  // otherwise after the check, with its error.
  QCoro::Task<void> run();
  void dispose();

  bool active() const;
  bool started() const;
  bool running() const;
  bool disposed() const;
  int64_t generation() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace talvo
