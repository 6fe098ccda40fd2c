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
  // As long as an error toast stays on screen.
  static constexpr std::chrono::milliseconds kNoticeHold{4000};

  explicit MessageCubit(TimerFactory& timers = systemTimerFactory());

  // Dropped while a held notice waits or shows.
  void onShow(const QString& message, ToastKind type);
  // A notice the student must read (why the session ended): shown as onShow shows, and no
  // other toast replaces it until `hold` after it shows; the failures that follow from the
  // same cause would otherwise cover it.
  void onShowHeld(const QString& message, ToastKind type,
                  std::chrono::milliseconds hold = kNoticeHold);

 protected:
  QCoro::Task<void> onClosing() override;

 private:
  void schedule(MessageEvent event, std::chrono::milliseconds hold);

  TimerFactory& timers_;
  std::unique_ptr<Timer> pending;
  std::unique_ptr<Timer> release_;
  bool held_ = false;
};

}  // namespace talvo
