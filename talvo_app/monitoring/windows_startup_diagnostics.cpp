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

constexpr std::array<std::chrono::seconds, 3> kAttemptDelays = {
    std::chrono::seconds(0), std::chrono::seconds(30), std::chrono::seconds(120)};

}  // namespace

void WindowsStartupDiagnostics::attach(vexa::AppMessenger* messenger) {
  state().messenger = messenger;
}

void WindowsStartupDiagnostics::setTimerFactory(TimerFactory* timers) { state().timers = timers; }

StartupStage WindowsStartupDiagnostics::currentStage() { return state().currentStage; }

void WindowsStartupDiagnostics::stage(StartupStage stage) {
  state().currentStage = stage;
  detach(
      [](StartupStage reported) -> QCoro::Task<void> {
        co_await _invoke("stage", vexa::EncodableValue(int32_t{stageIndex(reported)}));
      }(stage),
      QStringLiteral("startup stage"));
}

void WindowsStartupDiagnostics::ready() {
  state().currentStage = StartupStage::firstFrame;
  detach([]() -> QCoro::Task<void> { co_await _invoke("ready"); }(),
         QStringLiteral("startup ready"));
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
    channel.invokeMethod(method, argument, [answer](vexa::MethodReply late) mutable {
      if (!answer.isCompleted()) answer.complete(std::move(late));
    });
    reply = co_await withTimeout(answer.future(), kCallLimit, timers());
  } catch (...) {
  }
  // Settles the wait of an unanswered call so nothing stays suspended; a late answer is dropped.
  if (!answer.isCompleted()) answer.complete(vexa::MethodReply::NotImplemented());
  if (!reply || !reply->isSuccess() || reply->value.IsNull()) co_return std::nullopt;
  co_return std::move(reply->value);
}

QCoro::Task<void> WindowsStartupDiagnostics::reportPrevious() {
  if (state().reportRunning) co_return;
  state().reportRunning = true;
  try {
    co_await reportPreviousAttempts();
  } catch (...) {
  }
  state().reportRunning = false;
}

QCoro::Task<void> WindowsStartupDiagnostics::reportPreviousAttempts() {
  std::optional<WindowsStartupRecord> record;
  bool reported = false;
  for (std::chrono::seconds wait : kAttemptDelays) {
    if (wait.count() > 0) co_await delay(wait, timers());
    std::optional<vexa::EncodableValue> reply = co_await _invoke("previous");
    if (!reply) co_return;
    const auto* bytes = std::get_if<std::vector<uint8_t>>(&*reply);
    if (bytes == nullptr) co_return;
    record = WindowsStartupRecord::parse(QByteArray(reinterpret_cast<const char*>(bytes->data()),
                                                    static_cast<qsizetype>(bytes->size())));
    if (!record) co_return;
    if (record->kind() == QLatin1String("none")) {
      reported = true;
      break;
    }
    if (co_await TalvoMonitoring::previousWindowsExit(*record)) {
      reported = true;
      break;
    }
  }
  if (!reported) co_return;
  const QByteArray& held = record->bytes();
  co_await _invoke("acknowledge",
                   vexa::EncodableValue(std::vector<uint8_t>(held.begin(), held.end())));
}

}  // namespace talvo
