#pragma once

#include <cstdint>

namespace talvo::runner {

// Exception code recorded for a fatal signal: the Windows exception code of the same fault,
// so that app's reports read the same on every platform. 0 for a signal outside the table.
uint32_t ExceptionCodeForSignal(int signal);

// Code recorded when std::terminate runs (an unhandled C++ exception).
inline constexpr uint32_t kTerminateExceptionCode = 0xE06D7363u;

// Installs handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT on an alternate stack and
// a terminate handler; each writes the journal's exception record once, then hands the fault
// on to whatever was installed before.
void InstallFatalSignalHandlers();

}  // namespace talvo::runner
