#pragma once

#include "platform/web/broadcast.h"
#include "utils/shared_task.h"

#include <QCoro/QCoroTask>
#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QWidget;

namespace talvo {

// One permission request of a page; true allows, false denies.
class WindowsWebviewPermissionRequest {
 public:
  SharedTask<bool> decision() const { return completer_.future(); }
  bool isDecided() const { return completer_.isCompleted(); }
  void allow();
  // Changes nothing once the request is decided.
  void deny();

 private:
  Completer<bool> completer_;
};

// One web message with the address of the document that posted it (empty when unknown).
// `message` is none when the page posted text that is not JSON.
struct WindowsMapWebviewMessage {
  QString source;
  std::optional<QJsonValue> message;
};

enum class WebLoadingState { none, loading, navigationCompleted };

// One embedded web view with the app's policies applied by its owner. The streams are fed
// by the concrete view through the protected `report...` calls, which do the mapping and
// drop repeated values.
class WindowsWebviewController {
 public:
  WindowsWebviewController() = default;
  virtual ~WindowsWebviewController() = default;
  WindowsWebviewController(const WindowsWebviewController&) = delete;
  WindowsWebviewController& operator=(const WindowsWebviewController&) = delete;

  virtual QCoro::Task<void> initialize() = 0;
  virtual QCoro::Task<void> configureGenericBrowserSecurity() = 0;
  virtual QCoro::Task<void> denyDownloads() = 0;
  virtual QCoro::Task<void> denyPopups() = 0;
  virtual QCoro::Task<void> denyPermissions() = 0;
  virtual QCoro::Task<void> loadUri(QUrl uri) = 0;
  virtual QCoro::Task<void> goBack() = 0;
  virtual QCoro::Task<void> stop() = 0;
  virtual QCoro::Task<void> executeScript(QString script) = 0;
  virtual QCoro::Task<void> clearCache() = 0;
  virtual QCoro::Task<void> clearCookies() = 0;
  virtual QWidget* buildView() = 0;

  // Once only: closes the permission-request stream, then disposes the view.
  QCoro::Task<void> close();
  bool isClosed() const { return closed_; }

  Broadcast<QString>& uriChanges() { return uriChanges_; }
  Broadcast<int>& loadFailures() { return loadFailures_; }
  Broadcast<bool>& loadingStates() { return loadingStates_; }
  Broadcast<bool>& canGoBackChanges() { return canGoBackChanges_; }
  Broadcast<std::optional<QJsonValue>>& bridgeMessages() { return bridgeMessages_; }
  Broadcast<WindowsMapWebviewMessage>& sourcedBridgeMessages() { return sourcedMessages_; }
  Broadcast<bool>& downloadAttempts() { return downloadAttempts_; }
  Broadcast<std::shared_ptr<WindowsWebviewPermissionRequest>>& permissionRequests() {
    return permissionRequests_;
  }

 protected:
  virtual QCoro::Task<void> dispose() = 0;

  void reportUri(const QString& uri) { uriChanges_.add(uri); }
  void reportLoadFailure(int status) { loadFailures_.add(status); }
  void reportLoadingState(WebLoadingState state);
  void reportCanGoBack(bool canGoBack);
  // Decodes the JSON text; text that is not JSON arrives as none on both streams.
  void reportWebMessage(const QString& source, const QString& jsonText);
  void reportDownload() { downloadAttempts_.add(true); }
  // The page's permission request; the answer waits until someone decides it.
  std::shared_ptr<WindowsWebviewPermissionRequest> reportPermissionRequest();

 private:
  Broadcast<QString> uriChanges_;
  Broadcast<int> loadFailures_;
  Broadcast<bool> loadingStates_;
  Broadcast<bool> canGoBackChanges_;
  Broadcast<std::optional<QJsonValue>> bridgeMessages_;
  Broadcast<WindowsMapWebviewMessage> sourcedMessages_;
  Broadcast<bool> downloadAttempts_;
  Broadcast<std::shared_ptr<WindowsWebviewPermissionRequest>> permissionRequests_;
  std::optional<bool> lastLoading_;
  std::optional<bool> lastCanGoBack_;
  bool closed_ = false;
};

// The controller over the real web engine, made in the web engine module; the environment must
// be initialised first. Throws when the module cannot be loaded.
std::unique_ptr<WindowsWebviewController> createQtWebviewController();

}  // namespace talvo
