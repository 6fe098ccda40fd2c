#pragma once

#include <QString>

#include <functional>

namespace talvo {

// The kinds of toast the app shows; the message holder carries one with each message.
enum class ToastKind { success, info, warning, error };

// "ToastKind." followed by the name.
QString toString(ToastKind kind);

// Where the API layer and the repositories raise their toasts; the state layer installs
// the message holder here. Without a sink, toasts are dropped.
using ToastSink = std::function<void(const QString& message, ToastKind kind)>;
void setToastSink(ToastSink sink);
void showToast(const QString& message, ToastKind kind);

}  // namespace talvo
