// The controller over Qt WebEngine.
#include "config/package_info.h"
#include "config/https_configuration.h"
#include "platform/web/web_controller.h"
#include "platform/web_engine/qt_web_engine.h"
#include "platform/web_engine/qt_web_runtime.h"

#include <QEvent>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <QWebChannel>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QSslCertificate>
#include <QWebEngineCertificateError>
#include <QWebEngineClientCertificateSelection>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace talvo::web_engine {

namespace {

X509* toX509(const QSslCertificate& certificate) {
  const QByteArray der = certificate.toDer();
  const auto* data = reinterpret_cast<const unsigned char*>(der.constData());
  return d2i_X509(nullptr, &data, der.size());
}

// The engine ignores Qt's authorities; a chain passes when it verifies for the host against
// the same trust the app's HTTP client has (the system's plus the build's extra CA).
bool chainTrustedForHost(const QList<QSslCertificate>& chain, const QString& host) {
  if (chain.isEmpty()) return false;
  X509_STORE* store = X509_STORE_new();
  for (const QSslCertificate& ca :
       httpsConfigurationWith(buildSettings().extraCaFile).caCertificates()) {
    if (X509* x = toX509(ca)) {
      X509_STORE_add_cert(store, x);
      X509_free(x);
    }
  }
  X509* leaf = toX509(chain.first());
  STACK_OF(X509)* untrusted = sk_X509_new_null();
  for (qsizetype i = 1; i < chain.size(); ++i) {
    if (X509* x = toX509(chain[i])) sk_X509_push(untrusted, x);
  }
  bool trusted = false;
  X509_STORE_CTX* context = X509_STORE_CTX_new();
  if (leaf && context && X509_STORE_CTX_init(context, store, leaf, untrusted) == 1) {
    const QByteArray name = host.toUtf8();
    // An address host ("127.0.0.1") is matched against the certificate's IP entries: the
    // name check never matches one.
    const bool address = !QHostAddress(host).isNull();
    const bool forHost =
        address ? X509_check_ip_asc(leaf, name.constData(), 0) == 1
                : X509_check_host(leaf, name.constData(), name.size(), 0, nullptr) == 1;
    trusted = X509_verify_cert(context) == 1 && forHost;
  }
  X509_STORE_CTX_free(context);
  sk_X509_pop_free(untrusted, X509_free);
  X509_free(leaf);
  X509_STORE_free(store);
  return trusted;
}

// The history's own step: the page's Back action is ignored right after a stopped navigation
// ended in an error page.
void stepBack(QWebEnginePage* page) {
  QWebEngineHistory* history = page->history();
  if (history->canGoBack()) history->goToItem(history->backItem());
}

class GuardedPage final : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;

 protected:
  // Script-opened and link-opened windows never appear.
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
};

// Qt 6.4 keeps, per window, the texture-backed widgets it composed at its last paint (a web
// view's surface is one) and reads that list again on an expose that finds nothing to repaint:
// a web view deleted in between leaves a dangling entry there, and the next expose (a toast
// appearing will do) crashes the program. So a web view leaves the screen first and is deleted
// only once its window has painted without it, which rebuilds the list.
class DeleteAfterPaint final : public QObject {
 public:
  DeleteAfterPaint(QWidget* window, QWidget* view) : QObject(view), view_(view) {
    window->installEventFilter(this);
    if (QWindow* handle = window->windowHandle()) handle->installEventFilter(this);
    // A window that never paints again (hidden meanwhile) repaints all of itself when shown.
    QTimer::singleShot(3000, this, [this] { release(); });
  }

  bool eventFilter(QObject*, QEvent* event) override {
    // Posted now, so it runs after the paint this request starts.
    if (event->type() == QEvent::UpdateRequest) release();
    return false;
  }

 private:
  void release() {
    if (view_) view_->deleteLater();
  }

  QPointer<QWidget> view_;
};

// Takes the view off the screen into its window, hidden; false when there is no shown window
// to wait for (one being closed or deleted paints no more).
bool parkInWindow(QWidget* view) {
  QWidget* window = view->window();
  view->hide();
  if (window == view || !window->isVisible()) return false;
  if (view->parentWidget() != window) view->setParent(window);
  view->hide();
  window->update();
  return true;
}

void deleteAfterWindowPaints(QWidget* view) {
  if (!view) return;
  if (!parkInWindow(view)) {
    view->deleteLater();
    return;
  }
  new DeleteAfterPaint(view->window(), view);
}

// What a screen shows: the view inside is not deleted with it; it waits hidden in the window
// until its session disposes of it (see above).
class ViewHolder final : public QWidget {
 public:
  explicit ViewHolder(QWebEngineView* view) : view_(view) {
    setObjectName(QStringLiteral("web-view-holder"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    setFocusProxy(view);
  }

  ~ViewHolder() override {
    // Without a shown window the view may go with the holder.
    if (view_ && view_->parentWidget() == this) parkInWindow(view_);
  }

 private:
  QPointer<QWebEngineView> view_;
};

// The host end of the page's message channel: what the page posts arrives here as JSON text.
class WebMessageBridge final : public QObject {
  Q_OBJECT

 public:
  std::function<void(const QString&)> onPost;

 public slots:
  void post(const QString& jsonText) {
    if (onPost) onPost(jsonText);
  }
};

// window.chrome.webview.postMessage(value) in the main world of the top document: the value
// travels as JSON text; messages posted before the channel is up are kept in order.
QString messageShimSource() {
  QFile library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (!library.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(library.readAll()) + QStringLiteral(R"JS(
;(function () {
  var queue = [], bridge = null;
  function send(text) { if (bridge) bridge.post(text); else queue.push(text); }
  window.chrome = window.chrome || {};
  window.chrome.webview = Object.freeze({
    postMessage: function (value) { send(JSON.stringify(value)); }
  });
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.talvoWebMessages;
    queue.splice(0).forEach(function (text) { bridge.post(text); });
  });
})();
)JS");
}

class QtWebviewController final : public WindowsWebviewController {
 public:
  QtWebviewController() {
    QWebEngineProfile* profile = runtimeProfile();
    view_ = new QWebEngineView();
    holder_ = new ViewHolder(view_);
    page_ = profile ? new GuardedPage(profile, view_) : new GuardedPage(view_);
    view_->setPage(page_);
    bridge_ = new WebMessageBridge;
    bridge_->setParent(page_);
    auto* channel = new QWebChannel(page_);
    channel->registerObject(QStringLiteral("talvoWebMessages"), bridge_);
    page_->setWebChannel(channel);
    QWebEngineScript shim;
    shim.setName(QStringLiteral("talvo-web-messages"));
    shim.setInjectionPoint(QWebEngineScript::DocumentCreation);
    shim.setWorldId(QWebEngineScript::MainWorld);
    shim.setRunsOnSubFrames(false);
    shim.setSourceCode(messageShimSource());
    page_->scripts().insert(shim);
  }

  ~QtWebviewController() override {
    unhook();
    if (holder_ && !holder_->parentWidget()) delete holder_.data();  // never shown
    deleteAfterWindowPaints(view_);
  }

  QCoro::Task<void> initialize() override {
    wire();
    co_return;
  }

  // Plain function: no capturing lambdas inside the coroutine frame.
  void wire() {
    // The source is the page's address as the host sees it, never what the page claims.
    if (!page_ || !hooks_) return;
    if (bridge_) {
      bridge_->onPost = [this](const QString& text) {
        if (page_) reportWebMessage(page_->url().toString(QUrl::FullyEncoded), text);
      };
    }
    QObject* hooks = hooks_.get();
    QObject::connect(page_, &QWebEnginePage::urlChanged, hooks, [this](const QUrl& url) {
      // The history has no change signal here; read it on every address change, before the
      // address goes out, so that whoever leaves a refused address sees the history with it.
      reportCanGoBack(page_->history()->canGoBack());
      reportUri(url.toString(QUrl::FullyEncoded));
    });
    QObject::connect(page_, &QWebEnginePage::loadingChanged, hooks,
                     [this](const QWebEngineLoadingInfo& info) { onLoading(info); });
    QObject::connect(page_, &QWebEnginePage::certificateError, view_,
                     [](const QWebEngineCertificateError& error) {
                       QWebEngineCertificateError copy = error;
                       if (chainTrustedForHost(copy.certificateChain(), copy.url().host())) {
                         copy.acceptCertificate();
                       } else {
                         copy.rejectCertificate();
                       }
                     });
    QObject::connect(page_, &QWebEnginePage::featurePermissionRequested, hooks,
                     [this](const QUrl& origin, QWebEnginePage::Feature feature) {
                       onPermission(origin, feature);
                     });
    QObject::connect(page_, &QWebEnginePage::fullScreenRequested, view_,
                     [](QWebEngineFullScreenRequest request) { request.reject(); });
    QObject::connect(page_, &QWebEnginePage::fileSystemAccessRequested, view_,
                     [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    QObject::connect(page_, &QWebEnginePage::registerProtocolHandlerRequested, view_,
                     [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    QObject::connect(page_, &QWebEnginePage::selectClientCertificate, view_,
                     [](QWebEngineClientCertificateSelection selection) {
                       selection.selectNone();
                     });
  }

  QCoro::Task<void> configureGenericBrowserSecurity() override {
    if (!page_) co_return;
    QWebEngineSettings* settings = page_->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    settings->setAttribute(QWebEngineSettings::AllowWindowActivationFromJavaScript, false);
    co_return;
  }

  QCoro::Task<void> denyDownloads() override {
    if (!page_ || !hooks_) co_return;
    QObject::connect(page_->profile(), &QWebEngineProfile::downloadRequested, hooks_.get(),
                     [this](QWebEngineDownloadRequest* download) {
                       if (!page_ || download->page() != page_.data()) return;
                       download->cancel();
                       reportDownload();
                     });
    co_return;
  }

  QCoro::Task<void> denyPopups() override { co_return; }  // GuardedPage makes no window

  QCoro::Task<void> denyPermissions() override {
    denyAll_ = true;
    co_return;
  }

  QCoro::Task<void> loadUri(QUrl uri) override {
    if (page_) page_->load(uri);
    co_return;
  }
  QCoro::Task<void> goBack() override {
    // A step back taken while a stopped navigation is still finishing is lost when that
    // navigation commits; it is taken once the load has ended.
    if (!page_) co_return;
    if (page_->isLoading()) {
      backAfterLoad_ = true;
    } else {
      stepBack(page_);
    }
    co_return;
  }
  QCoro::Task<void> stop() override {
    if (!page_) co_return;
    stoppedUrl_ = page_->url();
    page_->triggerAction(QWebEnginePage::Stop);
    co_return;
  }
  QCoro::Task<void> executeScript(QString script) override {
    // The page goes with its view, which the screen showing it may already have destroyed.
    if (!view_ || !page_) throw std::runtime_error("the web view is gone");
    page_->runJavaScript(script);
    co_return;
  }
  QCoro::Task<void> clearCache() override {
    if (page_) page_->profile()->clearHttpCache();
    co_return;
  }
  QCoro::Task<void> clearCookies() override {
    if (page_) page_->profile()->cookieStore()->deleteAllCookies();
    co_return;
  }
  QWidget* buildView() override { return view_ ? holder_.data() : nullptr; }

 protected:
  QCoro::Task<void> dispose() override {
    unhook();
    if (view_) {
      if (page_) page_->triggerAction(QWebEnginePage::Stop);
      deleteAfterWindowPaints(view_);
    }
    co_return;
  }

 private:
  // The view and its page stay up to seconds after the controller (see DeleteAfterPaint), and
  // stopping a load reports it later still: nothing they emit may reach the controller then.
  void unhook() {
    hooks_.reset();
    if (bridge_) bridge_->onPost = nullptr;
  }

  void onLoading(const QWebEngineLoadingInfo& info) {
    if (backAfterLoad_ && info.status() != QWebEngineLoadingInfo::LoadStartedStatus) {
      backAfterLoad_ = false;
      QMetaObject::invokeMethod(
          view_, [page = QPointer<QWebEnginePage>(page_)] {
            if (page) stepBack(page);
          },
          Qt::QueuedConnection);
    }
    switch (info.status()) {
      case QWebEngineLoadingInfo::LoadStartedStatus:
        reportLoadingState(WebLoadingState::loading);
        break;
      case QWebEngineLoadingInfo::LoadSucceededStatus:
      case QWebEngineLoadingInfo::LoadStoppedStatus:
        reportLoadingState(WebLoadingState::navigationCompleted);
        break;
      case QWebEngineLoadingInfo::LoadFailedStatus:
        reportLoadingState(WebLoadingState::navigationCompleted);
        // A navigation this view stopped or superseded itself (leaving a refused address) is
        // not a failure of the page.
        if (info.errorCode() == kAborted || (!stoppedUrl_.isEmpty() && info.url() == stoppedUrl_)) {
          break;
        }
        reportLoadFailure(info.errorCode());
        break;
    }
  }

  void onPermission(const QUrl& origin, QWebEnginePage::Feature feature) {
    if (!page_) return;
    if (denyAll_) {
      page_->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
      return;
    }
    auto request = reportPermissionRequest();
    (void)answer(request->decision(), QPointer<QWebEnginePage>(page_), origin, feature);
  }

  static QCoro::Task<void> answer(SharedTask<bool> decision, QPointer<QWebEnginePage> page,
                                  QUrl origin, QWebEnginePage::Feature feature) {
    const bool allowed = co_await decision;
    if (!page) co_return;
    page->setFeaturePermission(origin, feature,
                               allowed ? QWebEnginePage::PermissionGrantedByUser
                                       : QWebEnginePage::PermissionDeniedByUser);
  }

  // The engine's code of a navigation cancelled by a newer one or by stop.
  static constexpr int kAborted = -3;

  QPointer<QWebEngineView> view_;
  QPointer<QWidget> holder_;
  // Goes with the view, which a screen closed without a shown window takes along at once.
  QPointer<GuardedPage> page_;
  // The context of every connection that reaches this controller.
  std::unique_ptr<QObject> hooks_ = std::make_unique<QObject>();
  QPointer<WebMessageBridge> bridge_;
  QUrl stoppedUrl_;
  bool backAfterLoad_ = false;
  bool denyAll_ = false;
};

}  // namespace

std::unique_ptr<WindowsWebviewController> createWebviewController() {
  return std::make_unique<QtWebviewController>();
}

}  // namespace talvo::web_engine

#include "qt_webview_controller.moc"
