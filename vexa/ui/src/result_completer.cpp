#include "vexa/ui/result_completer.h"

#include <QCoro/QCoroSignal>

namespace vexa::ui {

std::shared_ptr<ResultCompleter> ResultCompleter::create() {
  return std::shared_ptr<ResultCompleter>(new ResultCompleter);
}

bool ResultCompleter::complete(const QVariant& value) {
  if (completed_) return false;
  completed_ = true;
  value_ = value;
  emit completed(value_);
  return true;
}

QCoro::Task<QVariant> ResultCompleter::wait(std::shared_ptr<ResultCompleter> completer) {
  if (!completer->isCompleted()) {
    // Named, not a temporary of the co_await: GCC 12 can destroy those twice.
    auto signalled = qCoro(completer.get(), &ResultCompleter::completed);
    co_await std::move(signalled);
  }
  co_return completer->value();
}

}  // namespace vexa::ui
