/*
 * Tells the native side how far the start has got and passes the previous run's record on to
 * monitoring. Channel calls go through _invoke(), which turns time-outs, errors and a missing
 * messenger into an empty result, so callers only check for a value. Messenger, timers, stage and
 * the running flag sit in one process-wide state without a lock, so use it from one thread. A call
 * made before attach() is dropped, not queued.
 */
#include "monitoring/windows_startup_diagnostics.h"

#include "monitoring/talvo_monitoring.h"
#include "monitoring/windows_startup_record.h"
#include "utils/error_reporting.h"
#include "utils/shared_task.h"
#include "utils/with_timeout.h"

#include <array>
#include <cstdint>
#include <vector>

#include "vexa/app_channel.h"

namespace talvo {
namespace {

struct DiagnosticsState {
  vexa::AppMessenger* messenger = nullptr;
  TimerFactory* timers = nullptr;
  StartupStage currentStage = StartupStage::appEntered;
  bool reportRunning = false;
};

DiagnosticsState& state() {
  static DiagnosticsState instance;
  return instance;
}

TimerFactory& timers() {
  return state().timers != nullptr ? *state().timers : systemTimerFactory();
}

// Wait before each attempt, counted from the end of the one before: attempts begin at about 0, 30
// and 150 seconds, plus the time the calls take.
constexpr std::array<std::chrono::seconds, 3> kAttemptDelays = {
    std::chrono::seconds(0), std::chrono::seconds(30), std::chrono::seconds(120)};

// The calls below are built in plain functions and awaited as named tasks: this compiler can
// destroy temporaries and capturing lambdas of a coroutine body twice.
QCoro::Task<void> discardReply(QCoro::Task<std::optional<vexa::EncodableValue>> call) {
  co_await call;
}

vexa::AppMethodChannel::ReplyCallback settleOnReply(Completer<vexa::MethodReply> answer) {
  return [answer](vexa::MethodReply late) mutable {
    // After a time-out _invoke() has already settled the answer, and it must not be completed
    // twice.
    if (!answer.isCompleted()) answer.complete(std::move(late));
  };
}

vexa::EncodableValue recordBytes(const QByteArray& held) {
  return vexa::EncodableValue(std::vector<uint8_t>(held.begin(), held.end()));
}

}  // namespace

void WindowsStartupDiagnostics::attach(vexa::AppMessenger* messenger) {
  state().messenger = messenger;
}

void WindowsStartupDiagnostics::setTimerFactory(TimerFactory* timers) { state().timers = timers; }

StartupStage WindowsStartupDiagnostics::currentStage() { return state().currentStage; }

void WindowsStartupDiagnostics::stage(StartupStage stage) {
  // Set before sending, so currentStage() is right even when the call is lost.
  state().currentStage = stage;
  detach(discardReply(_invoke("stage", vexa::EncodableValue(int32_t{stageIndex(stage)}))),
         QStringLiteral("startup stage"));
}

void WindowsStartupDiagnostics::ready() {
  state().currentStage = StartupStage::firstFrame;
  detach(discardReply(_invoke("ready", vexa::EncodableValue())), QStringLiteral("startup ready"));
}

void WindowsStartupDiagnostics::resetForTesting() {
  state().currentStage = StartupStage::appEntered;
  state().reportRunning = false;
}

QCoro::Task<std::optional<vexa::EncodableValue>> WindowsStartupDiagnostics::_invoke(
    std::string method, vexa::EncodableValue argument) {
  vexa::AppMessenger* messenger = state().messenger;
  if (messenger == nullptr) co_return std::nullopt;
  Completer<vexa::MethodReply> answer;
  std::optional<vexa::MethodReply> reply;
  try {
    // The callback form keeps no reference to the channel object once the call is sent.
    vexa::AppMethodChannel channel(messenger, kChannel);
    channel.invokeMethod(method, argument, settleOnReply(answer));
    // On a time-out reply stays empty and is handled like an error below.
    auto answered = withTimeout(answer.future(), kCallLimit, timers());
    reply = co_await std::move(answered);
  } catch (...) {
  }
  // Settles the wait of an unanswered call so nothing stays suspended; a late answer is dropped.
  if (!answer.isCompleted()) answer.complete(vexa::MethodReply::NotImplemented());
  // A success without a value also counts as nothing, so callers cannot tell it from a failure.
  if (!reply || !reply->isSuccess() || reply->value.IsNull()) co_return std::nullopt;
  co_return std::move(reply->value);
}

QCoro::Task<void> WindowsStartupDiagnostics::reportPrevious() {
  // A second call during a running report returns at once and does not wait for the first to
  // finish.
  if (state().reportRunning) co_return;
  state().reportRunning = true;
  try {
    co_await reportPreviousAttempts();
  } catch (...) {
  }
  // Reached after a failure too, because the exception is swallowed above; otherwise no later
  // report could start.
  state().reportRunning = false;
}

QCoro::Task<void> WindowsStartupDiagnostics::reportPreviousAttempts() {
  std::optional<WindowsStartupRecord> record;
  bool reported = false;
  for (std::chrono::seconds wait : kAttemptDelays) {
    if (wait.count() > 0) co_await delay(wait, timers());
    const std::string previous = "previous";
    auto asking = _invoke(previous, vexa::EncodableValue());
    std::optional<vexa::EncodableValue> reply = co_await std::move(asking);
    // No answer ends the whole run, not just this attempt; only a false result from monitoring
    // leads to another round.
    if (!reply) co_return;
    const auto* bytes = std::get_if<std::vector<uint8_t>>(&*reply);
    if (bytes == nullptr) co_return;
    record = WindowsStartupRecord::parse(QByteArray(reinterpret_cast<const char*>(bytes->data()),
                                                    static_cast<qsizetype>(bytes->size())));
    if (!record) co_return;
    // Nothing to report: monitoring is skipped, yet the record is still acknowledged below.
    if (record->kind() == QLatin1String("none")) {
      reported = true;
      break;
    }
    auto exitReport = TalvoMonitoring::previousWindowsExit(*record);
    if (co_await std::move(exitReport)) {
      reported = true;
      break;
    }
  }
  if (!reported) co_return;
  const std::string acknowledge = "acknowledge";
  // Sends back the bytes of the record handled in the last attempt, unchanged, so the
  // acknowledgement names exactly that record.
  auto acknowledging = _invoke(acknowledge, recordBytes(record->bytes()));
  co_await std::move(acknowledging);
}

}  // namespace talvo
