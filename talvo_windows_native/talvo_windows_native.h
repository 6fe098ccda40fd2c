#pragma once

#include <QString>

#include <string>

#include <qcoro/qcorotask.h>

#include "talvo_windows_native/talvo_windows_native_result.h"
#include "vexa/app_channel.h"
#include "vexa/app_messenger.h"
#include "vexa/encodable_value.h"

namespace talvo {

inline constexpr char kTalvoWindowsNativeChannel[] = "com.talvo/windows_native";

// Client of the window-services plug-in's channel. Channel failures come back as the fixed
// results of TalvoWindowsNativeResult, never as exceptions. Nothing of the object is used after
// a call has been sent, so a call may outlive the client.
class TalvoWindowsNative {
 public:
  explicit TalvoWindowsNative(vexa::AppMessenger* messenger);

  QCoro::Task<TalvoWindowsNativeResult> restrictPathToCurrentUser(QString path);

  // Asks for the window to be brought forward. No native side serves this today, so the call
  // ends as a missing handler and does nothing; an error answer is ignored too. A reply that
  // is neither a bool nor null throws TypeError.
  QCoro::Task<void> activateWindow();

 private:
  QCoro::Task<TalvoWindowsNativeResult> _invoke(std::string method, vexa::EncodableValue argument);
  static TalvoWindowsNativeResult _parse(const vexa::EncodableValue& reply);

  vexa::AppMethodChannel channel_;
};

}  // namespace talvo
