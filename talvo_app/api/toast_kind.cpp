/*
 * Holds the one toast sink of the process, which showToast hands its messages to, and gives each
 * kind its text name.
 */
#include "api/toast_kind.h"

namespace talvo {

namespace {

// Built on first use, so a sink can be installed even while other static objects are being
// constructed.
ToastSink& sinkSlot() {
  static ToastSink sink;
  return sink;
}

}  // namespace

QString toString(ToastKind kind) {
  switch (kind) {
    case ToastKind::success:
      return QStringLiteral("ToastKind.success");
    case ToastKind::info:
      return QStringLiteral("ToastKind.info");
    case ToastKind::warning:
      return QStringLiteral("ToastKind.warning");
    case ToastKind::error:
      return QStringLiteral("ToastKind.error");
  }
  return QStringLiteral("ToastKind.error");
}

void setToastSink(ToastSink sink) { sinkSlot() = std::move(sink); }

void showToast(const QString& message, ToastKind kind) {
  if (auto& sink = sinkSlot()) sink(message, kind);
}

}  // namespace talvo
