#pragma once

#include <cstdint>

namespace talvo_windows_native {

// The channel's replies carry Windows error numbers, which app code and reports already
// understand; POSIX failures are translated into them in one place.
inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorPathNotFound = 3;
inline constexpr uint32_t kErrorTooManyOpenFiles = 4;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorNotEnoughMemory = 8;
inline constexpr uint32_t kErrorWriteProtect = 19;
inline constexpr uint32_t kErrorGenFailure = 31;
inline constexpr uint32_t kErrorNotSupported = 50;
inline constexpr uint32_t kErrorBadNetpath = 53;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorDiskFull = 112;
inline constexpr uint32_t kErrorInvalidName = 123;
inline constexpr uint32_t kErrorBusy = 170;
inline constexpr uint32_t kErrorFilenameExcedRange = 206;
inline constexpr uint32_t kErrorIoDevice = 1117;
inline constexpr uint32_t kErrorDiskQuotaExceeded = 1295;
inline constexpr uint32_t kErrorInvalidAcl = 1336;

// The Win32 code for errno value `err`; `fallback` when err is 0 or has no counterpart,
// so each step keeps the code it would report on Windows when the cause is unknown.
uint32_t Win32ErrorFromErrno(int err, uint32_t fallback);

}  // namespace talvo_windows_native
