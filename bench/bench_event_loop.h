#pragma once

// Waiting on the GUI thread's event loop, for the benchmarks that drive the reader's widgets
// over the real engine. Included by one benchmark program each.

#include <QCoreApplication>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

#include "utils/shared_task.h"

namespace quillary::bench {

// Runs the event loop until `done` holds or `limit` passes; false on the deadline.
inline bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

// Runs `task` to its end on the event loop; false when it failed or did not end in time.
template <typename T>
bool settle(QCoro::Task<T> task) {
  talvo::SharedTask<T> shared(std::move(task));
  if (!pumpUntil([&] { return shared.isDone(); }, std::chrono::seconds(120))) return false;
  return !shared.hasError();
}

}  // namespace quillary::bench
