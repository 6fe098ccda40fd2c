#include "runner/fatal_signals.h"

#include <signal.h>

#include <cstdlib>
#include <exception>

#include "runner/startup_journal.h"

namespace talvo::runner {
namespace {

struct SignalCode {
  int signal;
  uint32_t code;
};

constexpr SignalCode kSignalCodes[] = {
    {SIGSEGV, 0xC0000005u},  // access violation
    {SIGBUS, 0xC0000006u},   // in-page error (a mapped file went away)
    {SIGFPE, 0xC0000094u},   // integer divide by zero
    {SIGILL, 0xC000001Du},   // illegal instruction
    {SIGABRT, 0xC0000409u},  // fail-fast, what abort() raises there
};

struct sigaction g_previousActions[NSIG];
std::terminate_handler g_previousTerminate = nullptr;

// 64 KiB: enough for the handler's few frames even after a stack overflow.
alignas(16) char g_alternateStack[64 * 1024];

void OnFatalSignal(int sig, siginfo_t* info, void* context) {
  StartupJournal::OnUnhandledException(ExceptionCodeForSignal(sig));
  const struct sigaction& previous = g_previousActions[sig];
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(sig, info, context);
    return;
  }
  if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL &&
      previous.sa_handler != SIG_IGN) {
    previous.sa_handler(sig);
    return;
  }
  // Restore the default (or ignore) and let the signal take its course: a raised signal stays
  // pending until this handler returns; a fault re-runs its instruction under the old action.
  sigaction(sig, &previous, nullptr);
  raise(sig);
}

void OnTerminate() {
  StartupJournal::OnUnhandledException(kTerminateExceptionCode);
  if (g_previousTerminate != nullptr) g_previousTerminate();
  std::abort();
}

void EnsureAlternateStack() {
  stack_t current;
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
  stack_t stack{};
  stack.ss_sp = g_alternateStack;
  stack.ss_size = sizeof(g_alternateStack);
  sigaltstack(&stack, nullptr);
}

}  // namespace

uint32_t ExceptionCodeForSignal(int signal) {
  for (const SignalCode& entry : kSignalCodes) {
    if (entry.signal == signal) return entry.code;
  }
  return 0;
}

void InstallFatalSignalHandlers() {
  EnsureAlternateStack();
  for (const SignalCode& entry : kSignalCodes) {
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(entry.signal, &action, &g_previousActions[entry.signal]);
  }
  g_previousTerminate = std::set_terminate(OnTerminate);
}

}  // namespace talvo::runner
