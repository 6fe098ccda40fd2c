#pragma once

#include "utils/listener_list.h"
#include "utils/shared_task.h"

#include <QString>

#include <concepts>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace talvo {

class CubitBase;

// The process-wide observer of state holders: every error a holder reports (such as an
// emit after close) reaches `onError`; changes and closes can be watched too.
class CubitObserver {
 public:
  virtual ~CubitObserver() = default;
  virtual void onChange(const CubitBase&) {}
  virtual void onError(const CubitBase&, const std::exception_ptr&) {}
  virtual void onClose(const CubitBase&) {}
};

// The untyped part of every state holder: name, listeners, delivery and closing.
class CubitBase {
 public:
  explicit CubitBase(QString name);
  virtual ~CubitBase();
  CubitBase(const CubitBase&) = delete;
  CubitBase& operator=(const CubitBase&) = delete;

  const QString& name() const { return name_; }
  bool isClosed() const { return closed_; }

  // The first call closes (listeners are dropped, then `onClosing` runs) and returns its
  // future; every later call returns that same future.
  SharedTask<void> close();

  // Reports an error to the observer without changing the state.
  void addError(const std::exception_ptr& error);

  // Installs the process-wide observer (none by default); returns the previous one.
  static std::shared_ptr<CubitObserver> setObserver(std::shared_ptr<CubitObserver> observer);
  static std::shared_ptr<CubitObserver> observer();

 protected:
  // Cleanup of subclasses (subscriptions, timers); its error reaches the closers.
  virtual QCoro::Task<void> onClosing();

  Subscription listenErased(ListenerList::Callback callback);
  // Reports and throws the state error of an emit after close.
  [[noreturn]] void failClosedEmit();
  // Delivers in order: a listener that emits during delivery queues its state behind the
  // current one, so every listener sees every state in emission order.
  void deliver(std::function<void()> round);
  void notifyErased(const void* state);

 private:
  static QCoro::Task<void> runClose(CubitBase* self, std::weak_ptr<int> alive);

  QString name_;
  bool closed_ = false;
  SharedTask<void> closing_;
  std::shared_ptr<ListenerList> listeners_;
  std::deque<std::function<void()>> pending_;
  bool delivering_ = false;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// Equality policies: value equality (the default, needs operator==) and always-new, for
// states whose every emission is a new event.
struct ValueEquality {
  template <typename S>
  static bool same(const S& a, const S& b) {
    return a == b;
  }
};
struct AlwaysNew {
  template <typename S>
  static bool same(const S&, const S&) {
    return false;
  }
};

// A state holder: one current immutable state, listeners told only of changes.
template <typename State, typename Equality = ValueEquality>
class Cubit : public CubitBase {
 public:
  explicit Cubit(State initial, QString name = QStringLiteral("Cubit"))
      : CubitBase(std::move(name)), state_(std::move(initial)) {}

  const State& state() const { return state_; }

  // Listeners receive each new state; they may emit, listen or cancel while being called.
  // A listener's error is reported to the observer; the other listeners still run.
  Subscription listen(std::function<void(const State&)> listener) {
    return listenErased([this, fn = std::move(listener)](const void* state) {
      try {
        fn(*static_cast<const State*>(state));
      } catch (...) {
        addError(std::current_exception());
      }
    });
  }

 protected:
  // Named emitState because Qt reserves `emit`. Throws StateError (after reporting it to the
  // observer) when the holder is closed.
  void emitState(State next) {
    if (isClosed()) failClosedEmit();
    if (Equality::same(state_, next)) return;
    state_ = std::move(next);
    deliver([this, snapshot = std::make_shared<State>(state_)] { notifyErased(snapshot.get()); });
  }

 private:
  State state_;
};

}  // namespace talvo
