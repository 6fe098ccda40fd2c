#pragma once

// The app tests' Qt environment: a lazily created Qt application, the one way of pumping its
// event loop, and running coroutines to completion. Include from tests only.

#include "utils/shared_task.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <type_traits>

namespace talvo::testing {

// Creates the process's Qt application on first use (application name "Talvo", no
// organisation, as the app runs). Widget tests ask for QApplication before anything else.
template <typename App = QCoreApplication>
App& ensureApp() {
  if (auto* existing = QCoreApplication::instance()) {
    auto* app = qobject_cast<App*>(existing);
    if (!app) throw std::logic_error("a different kind of Qt application already exists");
    return *app;
  }
  // ctest sets the platform; a binary started by hand gets the offscreen one.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "talvo_tests";
  static char* argv[] = {name, nullptr};
  auto* app = new App(argc, argv);  // lives until exit; destroying it races static teardown
  QCoreApplication::setApplicationName(QStringLiteral("Talvo"));
  QCoreApplication::setOrganizationName(QString());
  return *app;
}

// Registers a global test environment that creates the application before the first test:
//   TALVO_QT_TEST_APPLICATION(QCoreApplication);   // or QApplication
template <typename App>
class QtAppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ensureApp<App>(); }
};
// The variable's name is unique per use, so files that each register one can share a unit.
#define TALVO_QT_TEST_APPLICATION(AppType) \
  TALVO_QT_TEST_APPLICATION_AS(AppType, TALVO_QT_TEST_CONCAT(talvoQtTestEnvironment, __COUNTER__))
#define TALVO_QT_TEST_CONCAT(a, b) TALVO_QT_TEST_CONCAT_(a, b)
#define TALVO_QT_TEST_CONCAT_(a, b) a##b
#define TALVO_QT_TEST_APPLICATION_AS(AppType, variable) \
  static ::testing::Environment* const variable =       \
      ::testing::AddGlobalTestEnvironment(new ::talvo::testing::QtAppEnvironment<AppType>())

namespace detail {

template <typename T>
struct Outcome {
  bool done = false;
  std::exception_ptr error;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
};

template <typename T, typename Awaitable>
QCoro::Task<void> capture(Awaitable awaitable, std::shared_ptr<Outcome<T>> outcome,
                          QPointer<QEventLoop> loop) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await awaitable;
    } else {
      outcome->value.emplace(co_await awaitable);
    }
  } catch (...) {
    outcome->error = std::current_exception();
  }
  outcome->done = true;
  if (loop) loop->quit();
}

template <typename T, typename Awaitable>
T run(Awaitable awaitable, std::chrono::milliseconds limit) {
  ensureApp();
  QEventLoop loop;
  // Shared with the coroutine, which may outlive this call when it hangs.
  auto outcome = std::make_shared<Outcome<T>>();
  auto task = capture<T>(std::move(awaitable), outcome, QPointer<QEventLoop>(&loop));
  if (!outcome->done) {
    // A real-time bail-out so a hung coroutine fails the test instead of the whole run.
    QTimer::singleShot(limit, &loop, [&loop] { loop.quit(); });
    loop.exec();
  }
  if (!outcome->done) throw std::runtime_error("the task did not finish in time");
  if (outcome->error) std::rethrow_exception(outcome->error);
  if constexpr (!std::is_void_v<T>) return std::move(*outcome->value);
}

}  // namespace detail

// Runs the task to its end with the event loop spinning (for real Qt work such as thread-pool
// jobs or sockets); rethrows its error. Virtual-clock tests need no spinning: advance the
// clock, then check `SharedTask::isDone()`.
template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  return detail::run<T>(std::move(task), limit);
}
template <typename T>
T runTask(SharedTask<T> task, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  return detail::run<T>(std::move(task), limit);
}

// Delivers posted events (queued calls, deferred deletes) without waiting for new ones.
inline void processPendingEvents() {
  ensureApp();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

// Spins the event loop in real time (sockets, threads and other processes need it) until
// `done` holds or `limit` passes; answers `done()`. Virtual-clock tests advance their clock
// instead.
inline bool pumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  ensureApp();
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Let other threads and processes run instead of spinning on an idle loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// Spins the event loop for `duration` of real time without waiting for anything.
inline void pumpFor(std::chrono::milliseconds duration) {
  (void)pumpUntil([] { return false; }, duration);
}

}  // namespace talvo::testing
