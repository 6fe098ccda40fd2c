/*
 * Debounces toasts through one timer: each accepted message cancels the one waiting, and the
 * survivor is emitted 500 ms after it was raised. held_ shuts onShow out from the onShowHeld call
 * until release_ fires.
 */
#include "state/message_cubit.h"

namespace talvo {

MessageCubit::MessageCubit(TimerFactory& timers)
    : Cubit(std::nullopt, QStringLiteral("MessageCubit")), timers_(timers) {}

void MessageCubit::onShow(const QString& message, ToastKind type) {
  if (held_) return;
  schedule(MessageEvent{message, type}, std::chrono::milliseconds::zero());
}

void MessageCubit::onShowHeld(const QString& message, ToastKind type,
                              std::chrono::milliseconds hold) {
  // The release timer of an earlier notice would otherwise clear held_ while this one still waits
  // or shows.
  release_.reset();
  held_ = true;
  schedule(MessageEvent{message, type}, hold);
}

void MessageCubit::schedule(MessageEvent event, std::chrono::milliseconds hold) {
  if (pending) pending->cancel();
  pending = timers_.singleShot(kDebounce, [this, event = std::move(event), hold] {
    if (isClosed()) return;
    emitState(event);
    emitState(std::nullopt);
    if (hold > std::chrono::milliseconds::zero())
      release_ = timers_.singleShot(hold, [this] { held_ = false; });
  });
}

QCoro::Task<void> MessageCubit::onClosing() {
  pending.reset();
  release_.reset();
  co_return;
}

}  // namespace talvo
