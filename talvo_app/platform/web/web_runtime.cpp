/*
 * Reaches the web engine through a table of functions that its module answers by name. The first
 * request for the table may load the module; without it the version is reported as absent, while
 * starting the runtime or making a controller throws.
 */
#include "platform/web/web_runtime.h"

#include "platform/web/web_controller.h"
#include "platform/web/web_engine_module.h"

#include <QUrl>

#include <stdexcept>

namespace talvo {

namespace {

// The lookup answers an untyped pointer, so the table's name and the struct in this cast must stay
// paired.
const WebViewEngineTable* webViewEngine() {
  return static_cast<const WebViewEngineTable*>(webEngineTable(kWebViewTableName));
}

const WebViewEngineTable& requiredWebViewEngine() {
  const WebViewEngineTable* engine = webViewEngine();
  if (engine == nullptr) throw std::runtime_error("the web engine module is not available");
  return *engine;
}

}  // namespace

const QUrl& webRuntimeInstallerUri() {
  static const QUrl uri(QStringLiteral("https://developer.microsoft.com/microsoft-edge/webview2/"));
  return uri;
}

std::optional<QString> webRuntimeVersion() {
  const WebViewEngineTable* engine = webViewEngine();
  if (engine == nullptr) return std::nullopt;
  return engine->runtimeVersion();
}

void initializeWebRuntime(const QString& userDataPath) {
  requiredWebViewEngine().initializeRuntime(userDataPath);
}

std::unique_ptr<WindowsWebviewController> createQtWebviewController() {
  return requiredWebViewEngine().createController();
}

}  // namespace talvo
