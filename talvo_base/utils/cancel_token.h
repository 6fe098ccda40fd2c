#pragma once

#include "utils/listener_list.h"
#include "utils/shared_task.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace talvo {

// A shared cancellation flag with a reason. Copies share one state; the first `cancel`
// wins and later ones are ignored. Listeners added after cancellation run at once.
class CancelToken {
 public:
  CancelToken();

  void cancel(const QString& reason = QStringLiteral("cancelled"));
  bool isCancelled() const;
  std::optional<QString> reason() const;
  // Completes with the reason once cancelled.
  SharedTask<QString> whenCancelled() const;
  Subscription onCancel(std::function<void(const QString&)> listener) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace talvo
