/*
 * Builds the fixed results for calls that gave no usable answer, and supplies the text form and
 * the hash of a result.
 */
#include "talvo_windows_native/talvo_windows_native_result.h"

#include <QHashFunctions>

namespace talvo {

namespace {

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

TalvoWindowsNativeResult TalvoWindowsNativeResult::malformedResponse() {
  return {false, true, 0, QStringLiteral("malformed_native_response")};
}

TalvoWindowsNativeResult TalvoWindowsNativeResult::nativeCallFailed() {
  return {false, true, 0, QStringLiteral("native_call_failed")};
}

// Shares its error code with nativeCallFailed; only the supported flag, false here, tells the two
// apart.
TalvoWindowsNativeResult TalvoWindowsNativeResult::nativeCallUnsupported() {
  return {false, false, 0, QStringLiteral("native_call_failed")};
}

QString TalvoWindowsNativeResult::toString() const {
  return QStringLiteral("TalvoWindowsNativeResult(success: ") + boolText(success) +
         QStringLiteral(", supported: ") + boolText(supported) + QStringLiteral(", win32Error: ") +
         QString::number(win32Error) + QStringLiteral(", errorCode: ") +
         errorCode.value_or(QStringLiteral("null")) + QStringLiteral(")");
}

// Covers the same four fields that equality compares. The presence of errorCode is hashed as well,
// so a missing code and an empty one feed different input.
size_t qHash(const TalvoWindowsNativeResult& result, size_t seed) {
  return qHashMulti(seed, result.success, result.supported, result.win32Error,
                    result.errorCode.has_value(), result.errorCode.value_or(QString()));
}

}  // namespace talvo
