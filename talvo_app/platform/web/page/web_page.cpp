#include "platform/web/page/web_page.h"

#include "capabilities/platform_capabilities.h"
#include "design_system/talvo_form_text.h"
#include "design_system/talvo_page_frame.h"
#include "design_system/talvo_text.h"
#include "platform/web/web_content.h"
#include "utils/error_reporting.h"

#include <QPointer>
#include <QVBoxLayout>

namespace talvo {

namespace {

const QString kUnavailable = QStringLiteral("webview_unavailable");

WebContentRequest requestFor(const WebViewModel& model) {
  WebContentRequest request;
  request.uri = QUrl(model.url);
  request.kind = model.kind;
  request.allowedOrigins = model.allowedOrigins;
  request.callbackUris = model.callbackUris;
  return request;
}

std::shared_ptr<WebContentPlatformService> installedService() {
  if (!PlatformCapabilitiesRegistry::isInstalled()) return nullptr;
  return PlatformCapabilitiesRegistry::current().webContent;
}

QCoro::Task<WebContentResult> createSession(std::shared_ptr<WebContentPlatformService> service,
                                            WebContentRequest request) {
  if (!service) {
    co_return WebContentResult::failure(kUnavailable,
                                        QStringLiteral("Web content could not be initialized."),
                                        true);
  }
  try {
    auto creating = service->create(std::move(request));
    WebContentResult result = co_await std::move(creating);
    co_return result;
  } catch (...) {
    co_return WebContentResult::failure(kUnavailable,
                                        QStringLiteral("Web content could not be initialized."),
                                        true);
  }
}

QCoro::Task<void> closeSession(std::shared_ptr<WebContentSession> session) {
  if (!session) co_return;
  SharedTask<void> closing = session->close();
  co_await closing;
}

QCoro::Task<void> openInto(QPointer<Web> page, std::shared_ptr<WebContentPlatformService> service,
                           WebContentRequest request,
                           std::function<void(Web*, WebContentResult)> deliver) {
  auto creating = createSession(std::move(service), std::move(request));
  WebContentResult result = co_await std::move(creating);
  if (!page) {
    // The page went while the session was being made: it is closed as it arrives.
    if (const auto* made = result.asSuccess()) {
      auto closing = closeSession(made->value);
      co_await std::move(closing);
    }
    co_return;
  }
  deliver(page.data(), std::move(result));
}

}  // namespace

Web::Web(WebViewModel model, std::shared_ptr<WebContentPlatformService> service, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), service_(std::move(service)) {
  setObjectName(QStringLiteral("web-page"));
  if (!service_) service_ = installedService();
  body_ = new QWidget;
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(0, 0, 0, 0);
  message_ = new TalvoText(QString(), talvoStyle(15, 400, talvoMutedText(this)), nullptr,
                           Qt::AlignHCenter);
  message_->setObjectName(QStringLiteral("web-page-error"));
  message_->hide();
  column->addWidget(message_, 1);
  TalvoPageFrame::Fields frame;
  frame.title = model_.title;
  frame.body = body_;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new TalvoPageFrame(frame));
  start();
}

Web::~Web() {
  events_.cancel();
  if (session_) detach(closeSession(std::move(session_)), QStringLiteral("web page close"));
}

void Web::start() {
  std::function<void(Web*, WebContentResult)> deliver = [](Web* page, WebContentResult result) {
    if (const auto* made = result.asSuccess()) {
      page->showSession(made->value);
    } else if (const auto* failed = result.asFailure()) {
      page->showError(failed->code, failed->message);
    } else {
      page->showError(QStringLiteral("webview_cancelled"),
                      QStringLiteral("Web content could not be opened."));
    }
  };
  detach(openInto(QPointer<Web>(this), service_, requestFor(model_), std::move(deliver)),
         QStringLiteral("web page"));
}

void Web::showSession(std::shared_ptr<WebContentSession> session) {
  session_ = std::move(session);
  QPointer<Web> self(this);
  events_ = session_->events().listen([self](const WebContentEvent& event) {
    if (!self) return;
    if (const auto* failed = std::get_if<WebSessionFailed>(&event)) {
      self->showError(failed->code, failed->message);
    }
  });
  if (QWidget* view = session_->buildView()) {
    view->setObjectName(QStringLiteral("web-page-view"));
    static_cast<QVBoxLayout*>(body_->layout())->insertWidget(0, view, 1);
  }
}

void Web::showError(const QString& code, const QString& message) {
  errorCode_ = code;
  for (QWidget* child : body_->findChildren<QWidget*>(QStringLiteral("web-page-view"))) {
    child->hide();
  }
  message_->setText(message);
  message_->show();
}

}  // namespace talvo
