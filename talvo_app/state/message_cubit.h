#pragma once

#include "api/toast_kind.h"
#include "utils/clock.h"
#include "utils/cubit.h"

#include <QString>

#include <memory>
#include <optional>

namespace talvo {

struct MessageEvent {
  QString message;
  ToastKind type = ToastKind::error;
  bool operator==(const MessageEvent&) const = default;
};

// Queues the toasts every layer raises: of calls within 500 ms only the last is shown, and
// the holder returns to nothing after each event so the same text can show again.
class MessageCubit : public Cubit<std::optional<MessageEvent>> {
 public:
  static constexpr std::chrono::milliseconds kDebounce{500};

  explicit MessageCubit(TimerFactory& timers = systemTimerFactory());

  void onShow(const QString& message, ToastKind type);

 protected:
  QCoro::Task<void> onClosing() override;

 private:
  TimerFactory& timers_;
  std::unique_ptr<Timer> pending;
};

}  // namespace talvo
