#include "state/message_cubit.h"

namespace talvo {

MessageCubit::MessageCubit(TimerFactory& timers)
    : Cubit(std::nullopt, QStringLiteral("MessageCubit")), timers_(timers) {}

void MessageCubit::onShow(const QString& message, ToastKind type) {
  if (pending) pending->cancel();
  pending = timers_.singleShot(kDebounce, [this, event = MessageEvent{message, type}] {
    if (isClosed()) return;
    emitState(event);
    emitState(std::nullopt);
  });
}

QCoro::Task<void> MessageCubit::onClosing() {
  pending.reset();
  co_return;
}

}  // namespace talvo
