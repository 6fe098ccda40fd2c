#include "utils/error_reporting.h"

#include "utils/debug_log.h"
#include "utils/exceptions.h"

#include <mutex>

namespace talvo {

namespace {

std::mutex& reporterMutex() {
  static std::mutex mutex;
  return mutex;
}

UnhandledErrorReporter& reporterSlot() {
  static UnhandledErrorReporter reporter;
  return reporter;
}

QCoro::Task<void> runDetached(QCoro::Task<void> task, QString context) {
  try {
    co_await task;
  } catch (...) {
    reportUnhandledError(std::current_exception(), context);
  }
}

}  // namespace

void setUnhandledErrorReporter(UnhandledErrorReporter reporter) {
  std::lock_guard lock(reporterMutex());
  reporterSlot() = std::move(reporter);
}

void reportUnhandledError(const std::exception_ptr& error, const QString& context) {
  // The message may quote user input; only the type and where it happened are logged.
  debugLog(QStringLiteral("Unhandled ") + errorTypeName(error) + QStringLiteral(" in ") + context);
  UnhandledErrorReporter reporter;
  {
    std::lock_guard lock(reporterMutex());
    reporter = reporterSlot();
  }
  if (!reporter) return;
  try {
    reporter(error, context);
  } catch (...) {
    debugLog(QStringLiteral("Error reporter failed in ") + context);
  }
}

void detach(QCoro::Task<void> task, QString context) {
  // The wrapper frame owns the task and frees itself when it ends.
  (void)runDetached(std::move(task), std::move(context));
}

}  // namespace talvo
