#pragma once

#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <optional>

namespace talvo {

// What the window-services plug-in answered to a restriction request, checked strictly.
struct TalvoWindowsNativeResult {
  bool success = false;
  bool supported = false;
  // The Win32 code of a failed restriction; never negative.
  int64_t win32Error = 0;
  std::optional<QString> errorCode;

  // The reply was not a well-formed restriction reply.
  static TalvoWindowsNativeResult malformedResponse();
  // The plug-in answered with an error.
  static TalvoWindowsNativeResult nativeCallFailed();
  // No plug-in serves the method.
  static TalvoWindowsNativeResult nativeCallUnsupported();

  // "TalvoWindowsNativeResult(success: ..., supported: ..., win32Error: ..., errorCode: ...)"
  QString toString() const;

  friend bool operator==(const TalvoWindowsNativeResult&,
                         const TalvoWindowsNativeResult&) = default;
};

size_t qHash(const TalvoWindowsNativeResult& result, size_t seed = 0);

}  // namespace talvo
