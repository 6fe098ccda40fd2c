/*
 * Runs start-up as one sequence: pin the backend origin, await the shared bootstrap, then register
 * background messages and start the root view. A failure in either of the first two steps is kept
 * as the last result and shown with a retry that re-enters the same sequence. Errors from stage
 * reports, capture and background registration are swallowed, so they do not stop the sequence.
 */
#include "bootstrap/start_application.h"

#include "bootstrap/backend_environment.h"

namespace talvo {

namespace {
const QString kBootstrapComponent = QStringLiteral("bootstrap");

// The arguments are copied into the coroutine frame, so the retry does not depend on the closure
// that began it; once the startup object is gone it does nothing.
QCoro::Task<void> startAgain(TalvoStartup* self, std::weak_ptr<int> alive) {
  if (!alive.lock()) co_return;
  co_await self->startApplication();
}

// Built outside the coroutine: GCC 12 can destroy capturing lambdas of a coroutine body twice.
std::function<void()> readySignal(std::function<void()> ready) {
  return [ready] {
    try {
      if (ready) ready();
    } catch (...) {
    }
  };
}
}  // namespace

TalvoStartup::TalvoStartup(Collaborators collaborators) : c_(std::move(collaborators)) {}

void TalvoStartup::report(StartupStage stage) {
  try {
    if (c_.stage) c_.stage(stage);
  } catch (...) {
  }
}

void TalvoStartup::fail(const BootstrapFailure& failure) {
  lastResult_ = failure;
  if (!c_.showFailureApp) return;
  TalvoStartup* self = this;
  std::weak_ptr<int> alive = alive_;
  c_.showFailureApp(failure, [self, alive] { return startAgain(self, alive); });
}

QCoro::Task<BootstrapResult> TalvoStartup::startApplication() {
  report(StartupStage::backendEnvironment);
  std::optional<BootstrapFailure> originFailure;
  try {
    initializeBackendEnvironment(c_.backendOrigin, c_.preferences);
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    try {
      if (c_.capture) c_.capture(error, kBootstrapComponent);
    } catch (...) {
    }
    // Errors other than BackendEnvironmentException keep the storage code.
    QString code = QString::fromLatin1(kBackendEnvironmentStorage);
    try {
      std::rethrow_exception(error);
    } catch (const BackendEnvironmentException& origin) {
      code = origin.code();
    } catch (...) {
    }
    originFailure = BootstrapFailure{code, QString::fromLatin1(kBackendEnvironmentMessage)};
  }
  if (originFailure) {
    fail(*originFailure);
    co_return *originFailure;
  }

  // Taken before the wait, since the object may be destroyed during it; from then on members are
  // touched only if the token still locks.
  std::weak_ptr<int> alive = alive_;
  const BootstrapResult result = co_await c_.coordinator->start();
  if (!alive.lock()) co_return result;
  if (const auto* failure = std::get_if<BootstrapFailure>(&result)) {
    fail(*failure);
    co_return result;
  }

  report(StartupStage::runtimeCheck);
  try {
    c_.firebaseRuntime->registerBackgroundMessages();
  } catch (...) {
  }
  report(StartupStage::launchUi);
  lastResult_ = result;
  if (c_.startRootView) c_.startRootView(*c_.firebaseRuntime);
  if (c_.afterNextFrame) {
    c_.afterNextFrame(readySignal(c_.ready));
  }
  co_return result;
}

}  // namespace talvo
