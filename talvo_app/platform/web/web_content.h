#pragma once

#include "platform/platform_result.h"
#include "platform/web/broadcast.h"
#include "platform/web/web_controller.h"
#include "platform/web/web_navigation_policy.h"
#include "utils/shared_task.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class QWidget;

namespace talvo {

class UrlLauncher;

struct WebContentRequest {
  QUrl uri;
  WebFlowKind kind = WebFlowKind::profile;
  QList<QUrl> allowedOrigins;
  QList<QUrl> callbackUris;
};

struct WebLoadingChanged {
  bool loading = false;
};
struct WebUriChanged {
  QUrl uri;
  WebNavigationDecision decision = WebNavigationDecision::block;
};
struct WebSessionFailed {
  QString code;
  QString message;
};
using WebContentEvent = std::variant<WebLoadingChanged, WebUriChanged, WebSessionFailed>;

// An in-app web page: its events, its view and its end.
class WebContentSession {
 public:
  virtual ~WebContentSession() = default;
  virtual Broadcast<WebContentEvent>& events() = 0;
  virtual QWidget* buildView() = 0;
  virtual QCoro::Task<bool> goBack() = 0;
  virtual QCoro::Task<void> clearData() = 0;
  // Every call answers the one close of the session.
  virtual SharedTask<void> close() = 0;
};

using WebContentResult = PlatformResult<std::shared_ptr<WebContentSession>>;

class WebContentPlatformService {
 public:
  virtual ~WebContentPlatformService() = default;
  virtual QCoro::Task<WebContentResult> create(WebContentRequest request) = 0;
};

class UnsupportedWebContentPlatformService final : public WebContentPlatformService {
 public:
  QCoro::Task<WebContentResult> create(WebContentRequest request) override;
};

struct TalvoWebview2BridgeMessage {
  QString type;
  QJsonObject payload;
};

// The session over one web view: keeps the page on allowed origins, hands other addresses
// to the browser or blocks them, and clears its data when it closes.
class TalvoWebview2Session final : public WebContentSession,
                                   public std::enable_shared_from_this<TalvoWebview2Session> {
 public:
  static std::shared_ptr<TalvoWebview2Session> create(
      WebContentRequest request, std::shared_ptr<WindowsWebviewController> controller,
      std::shared_ptr<UrlLauncher> launcher);

  Broadcast<WebContentEvent>& events() override { return events_; }
  Broadcast<TalvoWebview2BridgeMessage>& bridgeMessages() { return bridge_; }
  QWidget* buildView() override;
  QCoro::Task<bool> goBack() override;
  QCoro::Task<void> clearData() override;
  SharedTask<void> close() override;
  bool isClosed() const { return closed_; }

  // Private in spirit: use create, which starts the subscriptions.
  TalvoWebview2Session(WebContentRequest request,
                       std::shared_ptr<WindowsWebviewController> controller,
                       std::shared_ptr<UrlLauncher> launcher);

 private:
  void subscribe();
  void addEvent(const WebContentEvent& event);
  static QCoro::Task<void> checkAddress(std::weak_ptr<TalvoWebview2Session> weak, QString text);
  void checkBridgeMessage(const std::optional<QJsonValue>& value);
  static QCoro::Task<void> closeSequence(std::shared_ptr<TalvoWebview2Session> self);

  WebContentRequest request_;
  std::shared_ptr<WindowsWebviewController> controller_;
  std::shared_ptr<UrlLauncher> launcher_;
  WebNavigationPolicy policy_;
  Broadcast<WebContentEvent> events_;
  Broadcast<TalvoWebview2BridgeMessage> bridge_;
  std::vector<Subscription> subscriptions_;
  bool canGoBack_ = false;
  bool closed_ = false;
  std::optional<SharedTask<void>> closing_;
};

// The service of the in-app web page over the web engine.
class WindowsWebContentService final : public WebContentPlatformService {
 public:
  struct Operations {
    std::function<QCoro::Task<std::optional<QString>>()> runtimeVersion;
    std::function<SharedTask<void>()> ensureInitialized;
    std::function<std::shared_ptr<WindowsWebviewController>()> controllerFactory;
    std::shared_ptr<UrlLauncher> launcher;
  };
  // Missing operations take the real ones (the engine, the desktop's browser).
  explicit WindowsWebContentService(Operations operations = {});
  QCoro::Task<WebContentResult> create(WebContentRequest request) override;

 private:
  Operations operations_;
};

}  // namespace talvo
