/*
 * Turns the raw reports of a concrete web view into the controller's streams. Repeated loading and
 * history values are dropped, message text is decoded, and permission requests are settled by
 * their first decision.
 */
#include "platform/web/web_controller.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace talvo {

void WindowsWebviewPermissionRequest::allow() {
  if (!completer_.isCompleted()) completer_.complete(true);
}

void WindowsWebviewPermissionRequest::deny() {
  if (!completer_.isCompleted()) completer_.complete(false);
}

QCoro::Task<void> WindowsWebviewController::close() {
  if (closed_) co_return;
  // Set before the wait, so a second call made during disposal returns at once.
  closed_ = true;
  permissionRequests_.close();
  co_await dispose();
}

void WindowsWebviewController::reportLoadingState(WebLoadingState state) {
  const bool loading = state == WebLoadingState::loading;
  // Empty until the first report, so even a first false is sent. None and navigationCompleted both
  // map to false, so one after the other sends nothing new.
  if (lastLoading_ == loading) return;
  lastLoading_ = loading;
  loadingStates_.add(loading);
}

void WindowsWebviewController::reportCanGoBack(bool canGoBack) {
  if (lastCanGoBack_ == canGoBack) return;
  lastCanGoBack_ = canGoBack;
  canGoBackChanges_.add(canGoBack);
}

void WindowsWebviewController::reportWebMessage(const QString& source, const QString& jsonText) {
  // Wrapped in an array so that a bare JSON scalar decodes too.
  QJsonParseError error{};
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray("[") + jsonText.toUtf8() + QByteArray("]"), &error);
  std::optional<QJsonValue> value;
  // The size test rejects text that is valid only inside the brackets: 5 becomes [5] and passes,
  // while 1,2 becomes [1,2] and gives none.
  if (error.error == QJsonParseError::NoError && document.isArray() &&
      document.array().size() == 1) {
    value = document.array().at(0);
  }
  bridgeMessages_.add(value);
  sourcedMessages_.add(WindowsMapWebviewMessage{source, value});
}

std::shared_ptr<WindowsWebviewPermissionRequest> WindowsWebviewController::reportPermissionRequest() {
  auto request = std::make_shared<WindowsWebviewPermissionRequest>();
  permissionRequests_.add(request);
  return request;
}

}  // namespace talvo
