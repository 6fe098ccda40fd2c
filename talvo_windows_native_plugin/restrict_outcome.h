/*
 * Carries the result of a restriction as a flag and a code, starting out as a failure.
 */
#pragma once

#include <cstdint>

#include "talvo_windows_native_plugin/win32_error.h"

namespace talvo_windows_native {

// success is true exactly when win32Error is 0.
struct RestrictOutcome {
  bool success = false;
  uint32_t win32Error = kErrorGenFailure;

  static RestrictOutcome Done() { return {true, kErrorSuccess}; }
  // Code 0 gives a success, so callers can pass on any returned code unchecked.
  static RestrictOutcome Failed(uint32_t code) { return {code == kErrorSuccess, code}; }

  friend bool operator==(const RestrictOutcome&, const RestrictOutcome&) = default;
};

}  // namespace talvo_windows_native
