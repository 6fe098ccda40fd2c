#pragma once

#include "monitoring/startup_stage.h"
#include "utils/clock.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>
#include <string>

#include "vexa/app_messenger.h"
#include "vexa/encodable_value.h"

namespace talvo {

// App's side of Talvo's "talvo/startup" channel: reports how far the start got and hands the
// record of an earlier unclean run to monitoring. Nothing here ever fails the start: every
// call is limited to two seconds and a silent or missing native side only loses the call.
class WindowsStartupDiagnostics {
 public:
  static constexpr const char* kChannel = "talvo/startup";
  static constexpr std::chrono::milliseconds kCallLimit{2000};

  WindowsStartupDiagnostics() = delete;

  // The channel's messenger (the app host's); until attached every call yields nothing.
  // Pass nullptr before the messenger goes away.
  static void attach(vexa::AppMessenger* messenger);
  // The timers of the call limit and the retry waits; nullptr restores the system's.
  static void setTimerFactory(TimerFactory* timers);

  static StartupStage currentStage();
  // Fire and forget.
  static void stage(StartupStage stage);
  static void ready();
  // Fetches, checks, reports and acknowledges the previous run's record; one at a time.
  static QCoro::Task<void> reportPrevious();

  // Back to the state of a fresh process (tests).
  static void resetForTesting();

 private:
  // The reply's value, or nothing on a time-out, an error, "not implemented" or any failure.
  static QCoro::Task<std::optional<vexa::EncodableValue>> _invoke(
      std::string method, vexa::EncodableValue argument = {});
  static QCoro::Task<void> reportPreviousAttempts();
};

}  // namespace talvo
