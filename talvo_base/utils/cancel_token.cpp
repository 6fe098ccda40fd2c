/*
 * Implements a one-shot cancel signal over state that copies of a token share. The first cancel
 * stores the reason, calls the listeners, drops them and completes the future last; a listener
 * registered afterwards runs inside onCancel itself and gets an empty subscription.
 */
#include "utils/cancel_token.h"

namespace talvo {

struct CancelToken::State {
  std::optional<QString> reason;
  Completer<QString> cancelled;
  std::shared_ptr<ListenerList> listeners = std::make_shared<ListenerList>();
};

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

void CancelToken::cancel(const QString& reason) {
  if (state_->reason) return;
  auto state = state_;  // a listener may drop the last other copy
  // Set before notifying, so a listener that calls cancel again returns early instead of notifying
  // twice.
  state->reason = reason;
  state->listeners->notify(&reason);
  state->listeners->clear();
  state->cancelled.complete(reason);
}

bool CancelToken::isCancelled() const { return state_->reason.has_value(); }

std::optional<QString> CancelToken::reason() const { return state_->reason; }

SharedTask<QString> CancelToken::whenCancelled() const { return state_->cancelled.future(); }

Subscription CancelToken::onCancel(std::function<void(const QString&)> listener) const {
  if (state_->reason) {
    listener(*state_->reason);
    return {};
  }
  const auto id = state_->listeners->add(
      [fn = std::move(listener)](const void* reason) { fn(*static_cast<const QString*>(reason)); });
  return Subscription(state_->listeners, id);
}

}  // namespace talvo
