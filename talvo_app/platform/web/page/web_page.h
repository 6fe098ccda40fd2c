#pragma once

#include "platform/web/web_view_model.h"
#include "utils/listener_list.h"
#include "utils/mounted.h"

#include <QCoro/QCoroTask>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>

namespace vexa::ui {
class Route;
}

namespace talvo {

class TalvoButton;
class TalvoText;
class UrlLauncher;
class WebContentPlatformService;
class WebContentSession;

// The in-app web page of "/webView": one session of the web content service for the model's
// address, its view under a loading cover, or an error panel with retry. Back steps through
// the page's history before the route pops; reaching a callback address pops the route with
// that address's text. Leaving the page closes the session.
class Web final : public QWidget {
  Q_OBJECT

 public:
  using AddressCallback = std::function<void(const QString& address)>;

  // `service` null: the capabilities record's web content service.
  Web(WebViewModel model, std::shared_ptr<WebContentPlatformService> service,
      QWidget* parent = nullptr);
  ~Web() override;

  // Called with the text of every new address.
  void setAddressCallback(AddressCallback callback) { onAddress_ = std::move(callback); }
  // Opens the runtime's download page; the desktop's browser when not set.
  void setExternalLauncher(std::shared_ptr<UrlLauncher> launcher) {
    launcher_ = std::move(launcher);
  }

  const WebViewModel& model() const { return model_; }
  bool hasSession() const { return session_ != nullptr; }
  bool isLoading() const { return loading_; }
  bool isCreating() const { return creating_; }
  bool isLeaving() const { return leaving_; }
  bool isRetryable() const { return retryable_; }
  // The failure's code and message, empty while there is none.
  const QString& errorCode() const { return errorCode_; }
  const QString& errorMessage() const { return errorMessage_; }

  // The back steps (the frame's back button, a refused pop): back in the page's history, or
  // leave with `result`.
  QCoro::Task<void> back(QVariant result = {});
  // A new session in place of the current one (the error panel's retry).
  QCoro::Task<void> retry();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QCoro::Task<void> createSession(bool replaceCurrent);
  QCoro::Task<void> releaseSession();
  void adoptSession(std::shared_ptr<WebContentSession> session, int generation);
  void fail(const QString& code, const QString& message, bool retryable);
  void leave(const QVariant& result);
  void attachRoute();
  void rebuild();
  QWidget* buildErrorPanel();
  QCoro::Task<void> openInstaller();

  WebViewModel model_;
  std::shared_ptr<WebContentPlatformService> service_;
  std::shared_ptr<UrlLauncher> launcher_;
  AddressCallback onAddress_;
  std::shared_ptr<WebContentSession> session_;
  Subscription events_;
  bool loading_ = true;
  bool creating_ = false;
  bool callbackHandled_ = false;
  bool mayPop_ = false;
  bool leaving_ = false;
  bool retryable_ = false;
  int generation_ = 0;
  QString errorCode_;
  QString errorMessage_;

  vexa::ui::Route* route_ = nullptr;
  QWidget* body_ = nullptr;
  QWidget* view_ = nullptr;
  QWidget* cover_ = nullptr;
  QWidget* panel_ = nullptr;
  Mounted mounted_;
};

}  // namespace talvo
