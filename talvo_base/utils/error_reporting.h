#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <utility>

namespace talvo {

// Where errors that nobody awaits end up: the debug log always (type and context only), and
// the reporter installed by monitoring once it exists.
using UnhandledErrorReporter = std::function<void(const std::exception_ptr&, const QString&)>;
void setUnhandledErrorReporter(UnhandledErrorReporter reporter);
void reportUnhandledError(const std::exception_ptr& error, const QString& context);

// Runs a coroutine nobody awaits; whatever it throws is reported, never lost or fatal.
void detach(QCoro::Task<void> task, QString context);

// Runs a slot or callback body; whatever it throws is reported instead of escaping into Qt.
template <typename F>
void guarded(const QString& context, F&& body) noexcept {
  try {
    std::forward<F>(body)();
  } catch (...) {
    reportUnhandledError(std::current_exception(), context);
  }
}

}  // namespace talvo
