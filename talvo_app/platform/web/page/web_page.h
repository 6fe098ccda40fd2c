#pragma once

#include "platform/web/web_view_model.h"
#include "utils/listener_list.h"

#include <QWidget>

#include <memory>

namespace talvo {

class TalvoText;
class WebContentPlatformService;
class WebContentSession;

// The in-app web page of "/webView": one session of the web content service for the model's
// address, its view while it runs, or the failure's message. Leaving the page closes the
// session.
class Web final : public QWidget {
  Q_OBJECT

 public:
  // `service` null: the capabilities record's web content service.
  Web(WebViewModel model, std::shared_ptr<WebContentPlatformService> service,
      QWidget* parent = nullptr);
  ~Web() override;

  const WebViewModel& model() const { return model_; }
  bool hasSession() const { return session_ != nullptr; }
  // The failure's code, empty while there is none.
  const QString& errorCode() const { return errorCode_; }

 private:
  void start();
  void showSession(std::shared_ptr<WebContentSession> session);
  void showError(const QString& code, const QString& message);

  WebViewModel model_;
  std::shared_ptr<WebContentPlatformService> service_;
  std::shared_ptr<WebContentSession> session_;
  Subscription events_;
  QWidget* body_ = nullptr;
  TalvoText* message_ = nullptr;
  QString errorCode_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace talvo
