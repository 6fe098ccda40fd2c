/*
 * Prepares the process for showing web pages and keeps the result for everyone who asks.
 * ensureInitialized hands prepare to one process-wide slot; prepare then awaits the bindings in
 * turn: runtime version, bundled map files, support folder, and last the engine's start on a
 * user-data folder that exists by then. A step that throws stops the rest, so the engine is
 * started only after the earlier checks have passed.
 */
#include "platform/web/web_environment.h"

#include "platform/web/web_runtime.h"
#include "utils/single_flight.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace talvo {

namespace {

// Allocated once and not deleted, so no static destructor takes the slot away from code still
// running at exit.
SingleFlight<void>& slot() {
  static auto* flight = new SingleFlight<void>(SingleFlight<void>::Success::Keep);
  return *flight;
}

// Taken by value so that the coroutine's frame holds its own copy; a reference could dangle across
// the awaits once the caller's lambda is gone.
QCoro::Task<void> prepare(WindowsWebEnvironmentBindings bindings) {
  const std::optional<QString> version = co_await bindings.runtimeVersion();
  // The runtime comes first, so a machine without it always reports the runtime.
  if (!version) throw WindowsWebEnvironmentException(QStringLiteral("webview2_missing"));
  QStringList assets{QStringLiteral("data/maps/index.html"), QStringLiteral("data/maps/map.js")};
  co_await bindings.validateAssets(assets);
  const QString support = co_await bindings.applicationSupportFolder();
  const QString userData = QDir(support).filePath(QStringLiteral("Talvo/WebView2"));
  // mkpath also answers true when the folder is already there, so only a real failure throws.
  if (!QDir().mkpath(userData)) {
    throw std::runtime_error("could not create the web view's user-data folder");
  }
  co_await bindings.initializeEnvironment(userData);
}

QCoro::Task<std::optional<QString>> defaultRuntimeVersion() { co_return webRuntimeVersion(); }

QCoro::Task<QString> defaultSupportFolder() {
  co_return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QCoro::Task<void> defaultInitialize(QString userDataPath) {
  initializeWebRuntime(userDataPath);
  co_return;
}

QCoro::Task<void> defaultValidate(QStringList relativePaths) {
  co_await WindowsWebEnvironment::validateAssetsBeside(QCoreApplication::applicationDirPath(),
                                                       relativePaths);
}

}  // namespace

// code_ is declared before text_, so it is already set when toString() reads it here. text_ keeps
// the bytes that what() points to.
WindowsWebEnvironmentException::WindowsWebEnvironmentException(QString code)
    : code_(std::move(code)), text_(toString().toStdString()) {}

QString WindowsWebEnvironmentException::toString() const {
  return QStringLiteral("WindowsWebEnvironmentException(") + code_ + QLatin1Char(')');
}

SharedTask<void> WindowsWebEnvironment::ensureInitialized(
    const WindowsWebEnvironmentBindings* bindings) {
  WindowsWebEnvironmentBindings chosen = bindings ? *bindings : defaultBindings();
  return slot().run([chosen]() { return prepare(chosen); });
}

const WindowsWebEnvironmentBindings& WindowsWebEnvironment::defaultBindings() {
  static const auto* bindings = new WindowsWebEnvironmentBindings{
      &defaultRuntimeVersion, &defaultSupportFolder, &defaultInitialize, &defaultValidate};
  return *bindings;
}

QCoro::Task<void> WindowsWebEnvironment::validateAssetsBeside(QString folder,
                                                              QStringList relativePaths) {
  for (const QString& relative : relativePaths) {
    QString path = folder;
    // Joined piece by piece: data/maps/map.js adds data, then maps, then map.js to the folder.
    // Empty pieces are dropped, and a directory at the end counts as missing.
    for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
      path = QDir(path).filePath(part);
    }
    if (!QFileInfo(path).isFile()) {
      throw WindowsWebEnvironmentException(QStringLiteral("web_assets_missing"));
    }
  }
  co_return;
}

void WindowsWebEnvironment::resetForTesting() { slot().reset(); }

}  // namespace talvo
