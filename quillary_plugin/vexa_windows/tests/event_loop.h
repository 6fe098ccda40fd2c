#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <chrono>
#include <functional>

namespace quillary::vexa_windows::testing {

// Runs the platform thread's event loop until the condition holds or the deadline passes.
inline bool runEventsUntil(const std::function<bool()>& condition,
                           std::chrono::milliseconds deadline = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Runs everything already posted to the platform thread, so that calls sent before this have
// reached the engine (and were handed to its workers) when it returns.
inline void deliverPosted() {
  bool reached = false;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [&reached] { reached = true; }, Qt::QueuedConnection);
  runEventsUntil([&] { return reached; }, std::chrono::seconds(20));
}

}  // namespace quillary::vexa_windows::testing
