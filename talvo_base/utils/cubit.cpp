/*
 * Carries a state holder through its life: a change goes to the process-wide observer first and
 * then, one round at a time, to the holder's listeners. One mutex guards the observer slot and is
 * released before a callback runs, so an observer may itself replace the observer. Closing drops
 * queued rounds and listeners before the cleanup coroutine starts, and a shared task carries its
 * outcome.
 */
#include "utils/cubit.h"

#include "utils/exceptions.h"

#include <mutex>

namespace talvo {

namespace {

std::mutex& observerMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<CubitObserver>& observerSlot() {
  static std::shared_ptr<CubitObserver> observer;
  return observer;
}

}  // namespace

CubitBase::CubitBase(QString name)
    : name_(std::move(name)), listeners_(std::make_shared<ListenerList>()) {}

CubitBase::~CubitBase() { listeners_->clear(); }

std::shared_ptr<CubitObserver> CubitBase::setObserver(std::shared_ptr<CubitObserver> observer) {
  std::lock_guard lock(observerMutex());
  // The swap hands the old observer out to the caller, so it is not destroyed while the mutex is
  // held.
  std::swap(observerSlot(), observer);
  return observer;
}

std::shared_ptr<CubitObserver> CubitBase::observer() {
  std::lock_guard lock(observerMutex());
  return observerSlot();
}

SharedTask<void> CubitBase::close() {
  if (closing_.isValid()) return closing_;
  closed_ = true;
  pending_.clear();
  listeners_->clear();
  closing_ = SharedTask<void>(runClose(this, alive_));
  return closing_;
}

// Static, with a weak token, because the holder can go away during the await; once the token has
// expired, self is not touched.
QCoro::Task<void> CubitBase::runClose(CubitBase* self, std::weak_ptr<int> alive) {
  // Close is final even when cleanup fails; the error goes to the observer and the closers.
  std::exception_ptr failure;
  try {
    co_await self->onClosing();
  } catch (...) {
    failure = std::current_exception();
  }
  const bool present = !alive.expired();  // the holder may be destroyed while cleaning up
  if (failure) {
    if (present) self->addError(failure);
    std::rethrow_exception(failure);
  }
  if (auto observer = CubitBase::observer(); observer && present) observer->onClose(*self);
}

QCoro::Task<void> CubitBase::onClosing() { co_return; }

void CubitBase::addError(const std::exception_ptr& error) {
  if (auto observer = CubitBase::observer()) observer->onError(*this, error);
}

Subscription CubitBase::listenErased(ListenerList::Callback callback) {
  if (closed_) return {};
  const auto id = listeners_->add(std::move(callback));
  return Subscription(listeners_, id);
}

void CubitBase::failClosedEmit() {
  auto error = std::make_exception_ptr(
      StateError(QStringLiteral("Cannot emit new states after calling close")));
  addError(error);
  std::rethrow_exception(error);
}

void CubitBase::deliver(std::function<void()> round) {
  if (auto observer = CubitBase::observer()) observer->onChange(*this);
  pending_.push_back(std::move(round));
  // A listener that emits B during the round for A returns here; the outer loop runs B once A's
  // round has ended.
  if (delivering_) return;
  delivering_ = true;
  while (!pending_.empty()) {
    auto next = std::move(pending_.front());
    pending_.pop_front();
    next();
  }
  delivering_ = false;
}

void CubitBase::notifyErased(const void* state) { listeners_->notify(state); }

}  // namespace talvo
