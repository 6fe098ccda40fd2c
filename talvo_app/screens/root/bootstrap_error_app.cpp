/*
 * Builds the page for a failed start in the constructor, with fixed English texts and its own
 * theme and environment. A press goes through a handler made by retryPress or installPress, which
 * starts the matching coroutine with detach. _retry runs the injected start again, and setRetrying
 * keeps the flag and the button in step around it; _installWebView2 hands one fixed address to the
 * injected opener. Running the start again may replace this page, so the handlers and _retry hold
 * it through a QPointer.
 */
#include "screens/root/bootstrap_error_app.h"

#include "design_system/talvo_button.h"
#include "design_system/talvo_text.h"
#include "theme/talvo_theme.h"
#include "utils/error_reporting.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/icons.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace talvo {

namespace {

constexpr int kMaxWidth = 480;
constexpr int kInset = 32;

// Takes the address by value so that it lives in the coroutine's frame. The result is what openUrl
// reports, and the task ends without waiting.
QCoro::Task<bool> openInBrowser(QUrl url) { co_return QDesktopServices::openUrl(url); }

// Built outside the coroutines (GCC 12 and capturing lambdas in coroutine bodies).
std::function<void()> retryPress(BootstrapErrorApp* app) {
  // The handler is stored in a button and may run late; with a QPointer it does nothing once the
  // page is gone.
  QPointer<BootstrapErrorApp> page(app);
  return [page] {
    if (page) detach(page->_retry(), QStringLiteral("start-up retry"));
  };
}

std::function<void()> installPress(BootstrapErrorApp* app) {
  QPointer<BootstrapErrorApp> page(app);
  return [page] {
    if (page) detach(page->_installWebView2(), QStringLiteral("install WebView2"));
  };
}

}  // namespace

// The function-local static is built on the first call and lives until the program ends, so the
// returned reference stays valid.
const QUrl& BootstrapErrorApp::webView2InstallerUri() {
  static const QUrl uri(QStringLiteral("https://developer.microsoft.com/microsoft-edge/webview2/"));
  return uri;
}

// An empty opener is replaced by openInBrowser, so openExternal_ can be called unchecked. retry_
// gets no such default and may stay empty, which _retry allows for.
BootstrapErrorApp::BootstrapErrorApp(BootstrapFailure failure, Retry retry,
                                     OpenExternal openExternal, QWidget* parent)
    : QWidget(parent),
      failure_(std::move(failure)),
      retry_(std::move(retry)),
      openExternal_(openExternal ? std::move(openExternal) : OpenExternal(&openInBrowser)) {
  setObjectName(QStringLiteral("BootstrapErrorApp"));
  // Its own shell: the light theme and en-US only, whatever the root view would have used.
  Theme::provide(this, myThemeData());
  auto* environment = new vexa::ui::Environment(this);
  environment->setLocale(QStringLiteral("en_US"));
  // Window size and reduced motion are read once from the global environment; nothing in this
  // class updates them later.
  environment->setWindowSize(vexa::ui::Environment::global().windowSize());
  environment->setReducedMotion(vexa::ui::Environment::global().reducedMotion());
  environment->setScope(this);
  setLayoutDirection(Qt::LeftToRight);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, myThemeData().scaffoldBackground);
  setPalette(palette);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  // The content follows the viewport's size, so the stretches above and below the rows centre them
  // vertically; a window too short for them scrolls.
  scroll->setWidgetResizable(true);
  outer->addWidget(scroll);

  auto* content = new QWidget();
  content->setAutoFillBackground(false);
  auto* centring = new QHBoxLayout(content);
  centring->setContentsMargins(kInset, kInset, kInset, kInset);
  auto* column = new QWidget(content);
  column->setMaximumWidth(kMaxWidth);
  centring->addStretch(1);
  // The 100 to 1 stretch gives the column nearly all the width until kMaxWidth caps it; the two
  // side stretches then share the rest equally.
  centring->addWidget(column, 100);
  centring->addStretch(1);

  const TalvoThemeData& theme = myThemeData();
  auto* rows = new QVBoxLayout(column);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(16);
  rows->addStretch(1);
  auto* icon = new vexa::ui::IconView(QStringView(u"error"), 40, theme.colorScheme.error, column);
  icon->setObjectName(QStringLiteral("bootstrap-error-icon"));
  rows->addWidget(icon, 0, Qt::AlignHCenter);

  TalvoTextStyle titleStyle = theme.textTheme.titleLarge.withSize(18).withWeight(600).withColor(
      theme.colorScheme.onSurface);
  auto* title = new TalvoText(QStringLiteral("Talvo could not start."), titleStyle, column,
                              Qt::AlignHCenter);
  title->setObjectName(QStringLiteral("bootstrap-error-title"));
  rows->addWidget(title);

  supportCode_ = new QLabel(QStringLiteral("Support code: ") + failure_.code, column);
  supportCode_->setObjectName(QStringLiteral("bootstrap-error-code"));
  supportCode_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  supportCode_->setAlignment(Qt::AlignHCenter);
  supportCode_->setWordWrap(true);
  supportCode_->setFont(theme.textTheme.bodyMedium.font());
  QPalette codePalette = supportCode_->palette();
  codePalette.setColor(QPalette::WindowText, theme.colorScheme.onSurfaceVariant);
  supportCode_->setPalette(codePalette);
  rows->addWidget(supportCode_);

  // Made with empty fields; the setRetrying call at the end of the constructor gives it its label
  // and handler.
  retryButton_ = new TalvoButton({}, column);
  retryButton_->setObjectName(QStringLiteral("bootstrap-error-retry"));
  rows->addWidget(retryButton_, 0, Qt::AlignHCenter);
  // For other codes installButton_ stays null, so users of installButton() have to check it.
  if (failure_.code == QStringLiteral("webview2_missing")) {
    TalvoButton::Fields install;
    install.label = QStringLiteral("Install WebView2");
    install.variant = TalvoButtonVariant::outline;
    install.onPressed = installPress(this);
    installButton_ = new TalvoButton(install, column);
    installButton_->setObjectName(QStringLiteral("bootstrap-error-install"));
    rows->addWidget(installButton_, 0, Qt::AlignHCenter);
  }
  rows->addStretch(1);
  scroll->setWidget(content);
  // The scroll area turns its content's fill on; the page colour shows through instead.
  content->setAutoFillBackground(false);
  scroll->viewport()->setAutoFillBackground(false);
  setRetrying(false);
}

// The one place that changes retrying_ after construction. While true, the button is busy and has
// no handler; false puts a fresh handler back.
void BootstrapErrorApp::setRetrying(bool retrying) {
  retrying_ = retrying;
  TalvoButton::Fields fields;
  fields.label = QStringLiteral("Retry");
  fields.busy = retrying;
  fields.onPressed = retrying ? std::function<void()>() : retryPress(this);
  retryButton_->setFields(std::move(fields));
}

QCoro::Task<void> BootstrapErrorApp::_retry() {
  // A busy button has no handler, but the method is public, so a direct call during a running
  // retry has to end here too.
  if (retrying_) co_return;
  setRetrying(true);
  QPointer<BootstrapErrorApp> self(this);
  // Copied into the coroutine's frame: the retry may delete this page, and a lambda coroutine
  // still needs its closure alive while it is awaited.
  Retry retry = retry_;
  // The error is kept until the button works again, then rethrown to whoever awaits this task.
  std::exception_ptr error;
  try {
    if (retry) co_await retry();
  } catch (...) {
    error = std::current_exception();
  }
  if (self) self->setRetrying(false);
  if (error) std::rethrow_exception(error);
}

QCoro::Task<void> BootstrapErrorApp::_installWebView2() {
  // Copied for the same reason as in _retry: the page may go while the opener is still running.
  // The opener's result is dropped, so a refusal leaves the page unchanged.
  OpenExternal open = openExternal_;
  const QUrl uri = webView2InstallerUri();
  (void)co_await open(uri);
}

}  // namespace talvo
