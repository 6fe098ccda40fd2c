/*
 * Drives a web session from the page's construction to its close. The constructor starts
 * createSession(), which passes a made session to adoptSession() and other results to fail().
 * Session events change the loading and error members, and rebuild() derives from them which of
 * view, cover and error panel is seen. Work that waits can finish after the page has gone or a
 * retry has begun, so it checks a mounted token and generation_ before it touches members. Leaving
 * goes through leave(), which lets the route pop and closes it after a frame.
 */
#include "platform/web/page/web_page.h"

#include "capabilities/platform_capabilities.h"
#include "design_system/talvo_button.h"
#include "design_system/talvo_form_text.h"
#include "design_system/talvo_page_frame.h"
#include "design_system/talvo_progress_indicator.h"
#include "design_system/talvo_responsive.h"
#include "design_system/talvo_text.h"
#include "platform/signin_url_launcher.h"
#include "platform/web/web_content.h"
#include "platform/web/web_runtime.h"
#include "theme/talvo_colors.h"
#include "theme/talvo_theme.h"
#include "utils/error_reporting.h"
#include "utils/shared_task.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/frame_scheduler.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/route.h"

#include <QGridLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace talvo {

namespace {

// Reported when there is no service or asking for a session throws. kMissing below is compared in
// buildErrorPanel() to add the install button, so it has to equal the code the service reports.
const QString kUnavailable = QStringLiteral("webview_unavailable");
const QString kMissing = QStringLiteral("webview2_missing");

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

WebContentResult unavailable() {
  return WebContentResult::failure(kUnavailable,
                                   QStringLiteral("Web content could not be initialized."), true);
}

// Any error while asking for a session, the missing service included, is "unavailable".
QCoro::Task<WebContentResult> askForSession(std::shared_ptr<WebContentPlatformService> service,
                                            WebContentRequest request) {
  if (!service) co_return unavailable();
  std::optional<WebContentResult> result;
  try {
    auto creating = service->create(std::move(request));
    result = co_await std::move(creating);
  } catch (...) {
  }
  if (!result) co_return unavailable();
  co_return WebContentResult(std::move(*result));
}

// Takes the session by value: the coroutine's own reference keeps it alive until close() has
// finished, even when the page that held it is gone.
QCoro::Task<void> closeSession(std::shared_ptr<WebContentSession> session) {
  if (!session) co_return;
  SharedTask<void> closing = session->close();
  co_await closing;
}

bool arabic(const QWidget* widget) {
  return vexa::ui::Environment::of(widget).languageCode() == QLatin1String("ar");
}

// Covers the view while it loads: the page colour and a centred progress indicator.
class LoadingCover final : public QWidget {
 public:
  explicit LoadingCover(QWidget* parent = nullptr) : QWidget(parent) {
    setObjectName(QStringLiteral("web-page-loading"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new TalvoProgressIndicator(36), 0, Qt::AlignCenter);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(Theme::isDark(this) ? TalvoColors::pageDark
                                                                  : TalvoColors::page));
  }
};

}  // namespace

Web::Web(WebViewModel model, std::shared_ptr<WebContentPlatformService> service, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), service_(std::move(service)) {
  setObjectName(QStringLiteral("web-page"));
  if (!service_) service_ = installedService();
  // The grid has one cell, 0,0, shared by cover, view and error panel. body_ and cover_ have to
  // exist before createSession() below, whose first part runs at once and calls rebuild().
  body_ = new QWidget;
  auto* grid = new QGridLayout(body_);
  grid->setContentsMargins(0, 0, 0, 0);
  cover_ = new LoadingCover;
  grid->addWidget(cover_, 0, 0);
  TalvoPageFrame::Fields frame;
  frame.title = model_.title;
  frame.body = body_;
  QPointer<Web> self(this);
  frame.onBack = [self] {
    if (self) detach(self->back(), QStringLiteral("web page back"));
  };
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new TalvoPageFrame(frame));
  detach(createSession(false), QStringLiteral("web page"));
}

Web::~Web() {
  // Late results and events carry an older generation and are dropped; the session is
  // released without waiting.
  ++generation_;
  mounted_.unmount();
  events_.cancel();
  if (session_) detach(closeSession(std::move(session_)), QStringLiteral("web page close"));
}

void Web::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  attachRoute();
}

void Web::attachRoute() {
  if (route_) return;
  route_ = vexa::ui::Route::of(this);
  if (!route_) return;
  // False at first: a pop is then refused and arrives below with didPop false, which sends it
  // through back() and the page's history. With didPop true the route is going already.
  route_->setCanPop(mayPop_);
  QPointer<Web> self(this);
  route_->setOnPopInvoked([self](bool didPop, const QVariant& result) {
    if (didPop || !self) return;
    detach(self->back(result), QStringLiteral("web page back"));
  });
}

// Numbers the attempts so that the newest wins. The first call takes generation 1; if a retry
// takes 2 while 1 still waits, the result of 1 finds 1 != 2, closes the session it got and changes
// nothing on the page.
QCoro::Task<void> Web::createSession(bool replaceCurrent) {
  if (creating_ && !replaceCurrent) co_return;
  const int generation = ++generation_;
  creating_ = true;
  // Taken before the first wait, since the page may be deleted during one. The checks below test
  // the token first, and || stops there, so generation_ is not read from a deleted page.
  MountedToken mounted = mounted_.token();
  if (replaceCurrent) {
    auto releasing = releaseSession();
    co_await std::move(releasing);
  }
  if (!mounted || generation != generation_) co_return;
  loading_ = true;
  errorCode_.clear();
  errorMessage_.clear();
  retryable_ = false;
  rebuild();

  std::shared_ptr<WebContentPlatformService> service = service_;
  auto asking = askForSession(std::move(service), requestFor(model_));
  WebContentResult result = co_await std::move(asking);
  // A session that comes too late has no other owner to close it. creating_ is left alone: it
  // belongs to the newer attempt, or the page is gone.
  if (!mounted || generation != generation_) {
    if (const auto* made = result.asSuccess()) {
      auto closing = closeSession(made->value);
      co_await std::move(closing);
    }
    co_return;
  }
  // Cleared before fail(), because the panel built there gives Retry its handler only when nothing
  // is being created.
  creating_ = false;
  if (const auto* made = result.asSuccess()) {
    adoptSession(made->value, generation);
  } else if (const auto* failed = result.asFailure()) {
    fail(failed->code, failed->message, failed->retryable);
  } else {
    fail(QStringLiteral("webview_cancelled"), QStringLiteral("Web content could not be opened."),
         false);
  }
}

void Web::adoptSession(std::shared_ptr<WebContentSession> session, int generation) {
  session_ = std::move(session);
  QPointer<Web> self(this);
  events_ = session_->events().listen([self, generation](const WebContentEvent& event) {
    if (!self || !self->mounted_.isMounted() || generation != self->generation_) return;
    if (const auto* loading = std::get_if<WebLoadingChanged>(&event)) {
      self->loading_ = loading->loading;
      self->rebuild();
    } else if (const auto* changed = std::get_if<WebUriChanged>(&event)) {
      const QString address = changed->uri.toString();
      if (self->onAddress_) self->onAddress_(address);
      // self is tested again because the address callback just called may have deleted the page.
      // callbackHandled_ lets the first callback address leave and ignores repeats.
      if (self && changed->decision == WebNavigationDecision::callback &&
          !self->callbackHandled_) {
        self->callbackHandled_ = true;
        self->leave(address);
      }
    } else if (const auto* failed = std::get_if<WebSessionFailed>(&event)) {
      self->fail(failed->code, failed->message, true);
    }
  });
  if (QWidget* view = session_->buildView()) {
    view->setObjectName(QStringLiteral("web-page-view"));
    view_ = view;
    static_cast<QGridLayout*>(body_->layout())->addWidget(view, 0, 0);
  }
  rebuild();
}

// Empties the members before the wait, so that hasSession() is false at once and a rebuild()
// during the closing leaves the old view alone.
QCoro::Task<void> Web::releaseSession() {
  Subscription events = std::move(events_);
  std::shared_ptr<WebContentSession> session = std::move(session_);
  session_.reset();
  view_ = nullptr;
  events.cancel();
  auto closing = closeSession(std::move(session));
  co_await std::move(closing);
}

void Web::fail(const QString& code, const QString& message, bool retryable) {
  loading_ = false;
  errorCode_ = code;
  errorMessage_ = message;
  retryable_ = retryable;
  rebuild();
}

QCoro::Task<void> Web::retry() { return createSession(true); }

QCoro::Task<void> Web::back(QVariant result) {
  // Blocks a second back step while goBack() is awaited; without it two quick presses could step
  // back twice.
  if (leaving_) co_return;
  leaving_ = true;
  MountedToken mounted = mounted_.token();
  bool wentBack = false;
  if (std::shared_ptr<WebContentSession> session = session_) {
    try {
      auto going = session->goBack();
      wentBack = co_await std::move(going);
    } catch (...) {
      wentBack = false;
    }
  }
  if (!mounted) co_return;
  if (wentBack) {
    leaving_ = false;
    co_return;
  }
  leave(result);
}

// mayPop_ doubles as the once-only guard: a callback address and a back step can both arrive here,
// and the route closes with the result of the first.
void Web::leave(const QVariant& result) {
  if (!mounted_.isMounted() || mayPop_) return;
  leaving_ = true;
  mayPop_ = true;
  attachRoute();
  if (route_) route_->setCanPop(true);
  rebuild();
  QPointer<Web> self(this);
  vexa::ui::FrameScheduler::instance().addPostFrameCallback([self, result] {
    if (!self || !self->route_) return;
    self->route_->close(result);
  });
}

void Web::rebuild() {
  const bool failed = !errorCode_.isEmpty();
  // Hidden now and deleted later, because this can run from a click on the panel's own Retry
  // button: deleting it here would destroy the button while its handler runs.
  if (panel_) {
    panel_->hide();
    panel_->deleteLater();
    panel_ = nullptr;
  }
  if (failed) {
    panel_ = buildErrorPanel();
    static_cast<QGridLayout*>(body_->layout())->addWidget(panel_, 0, 0);
    panel_->show();
  }
  if (view_) view_->setVisible(!failed);
  cover_->setVisible(!failed && loading_);
  // A view added after the cover is stacked above it in the shared cell, so the cover has to be
  // raised to hide it.
  if (cover_->isVisible()) cover_->raise();
}

QWidget* Web::buildErrorPanel() {
  const bool ar = arabic(this);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(16);
  column->addStretch(1);
  auto* icon = new vexa::ui::IconView(u"error", 40, talvoMutedText(this));
  column->addWidget(icon, 0, Qt::AlignHCenter);
  auto* message = new TalvoText(errorMessage_, talvoStyle(15, 400, talvoMutedText(this)), nullptr,
                                Qt::AlignHCenter);
  message->setObjectName(QStringLiteral("web-page-error"));
  column->addWidget(message);
  QPointer<Web> self(this);
  if (retryable_) {
    TalvoButton::Fields retry;
    retry.label = ar ? QString::fromUtf8("إعادة المحاولة") : QStringLiteral("Retry");
    // While a retry waits for the old session to close, the old error is still set; a panel built
    // then has a Retry button without a handler.
    if (!creating_) {
      retry.onPressed = [self] {
        if (self) detach(self->retry(), QStringLiteral("web page retry"));
      };
    }
    auto* button = new TalvoButton(retry);
    button->setObjectName(QStringLiteral("web-page-retry"));
    column->addWidget(button, 0, Qt::AlignHCenter);
  }
  if (errorCode_ == kMissing) {
    TalvoButton::Fields install;
    install.label = ar ? QString::fromUtf8("تثبيت WebView2") : QStringLiteral("Install WebView2");
    install.variant = TalvoButtonVariant::outline;
    install.onPressed = [self] {
      if (self) detach(self->openInstaller(), QStringLiteral("web page install"));
    };
    auto* button = new TalvoButton(install);
    button->setObjectName(QStringLiteral("web-page-install"));
    column->addWidget(button, 0, Qt::AlignHCenter);
  }
  column->addStretch(1);
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("web-page-error-panel"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setWidget(new TalvoPageWidth(content, 480));
  // QScrollArea::setWidget() turns the widget's background filling on, so it is turned off after
  // that call, not before.
  scroll->widget()->setAutoFillBackground(false);
  scroll->viewport()->setAutoFillBackground(false);
  return scroll;
}

QCoro::Task<void> Web::openInstaller() {
  std::shared_ptr<UrlLauncher> launcher = launcher_;
  if (!launcher) launcher = std::make_shared<DesktopUrlLauncher>();
  auto launching = launcher->launch(webRuntimeInstallerUri());
  (void)co_await std::move(launching);
}

}  // namespace talvo
