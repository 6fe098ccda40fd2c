/*
 * Checks that the web engine can run and keeps the one profile its pages use. runtimeVersion looks
 * for the helper process without starting it, initializeRuntime makes the profile with its
 * folders, and runtimeProfile hands it out, answering null until it has been made.
 */
#include "platform/web_engine/qt_web_runtime.h"

#include "config/interface_language.h"
#include "utils/debug_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QWebEngineProfile>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

#include <unistd.h>

namespace talvo::web_engine {

namespace {

QWebEngineProfile* profileSlot = nullptr;

// A path set in the environment decides alone: if it is not executable, the other two places are
// not tried. Otherwise the program's own folder comes before Qt's.
bool helperProcessExists() {
  const QString configured = qEnvironmentVariable("QTWEBENGINE_PROCESS_PATH");
  if (!configured.isEmpty()) return QFileInfo(configured).isExecutable();
  const QString beside =
      QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("QtWebEngineProcess"));
  if (QFileInfo(beside).isExecutable()) return true;
  const QString installed = QDir(QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath))
                                .filePath(QStringLiteral("QtWebEngineProcess"));
  return QFileInfo(installed).isExecutable();
}

}  // namespace

std::optional<QString> runtimeVersion() {
  if (!helperProcessExists()) return std::nullopt;
  return QString::fromLatin1(qWebEngineChromiumVersion());
}

void initializeRuntime(const QString& userDataPath) {
  // Later calls keep the first profile, and their userDataPath is ignored.
  if (profileSlot) return;
  if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
    // Read by the engine when the first profile is made, so it must be set before.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    debugLog(QStringLiteral("Web view sandbox disabled: running as root"));
  }
  auto* profile = new QWebEngineProfile(QStringLiteral("Talvo"), QCoreApplication::instance());
  profile->setPersistentStoragePath(QDir(userDataPath).filePath(QStringLiteral("storage")));
  profile->setCachePath(QDir(userDataPath).filePath(QStringLiteral("cache")));
  profile->setDownloadPath(QDir(userDataPath).filePath(QStringLiteral("downloads")));
  // Set last, so runtimeProfile() cannot hand out a profile whose folders are not yet set.
  profileSlot = profile;
}

QWebEngineProfile* runtimeProfile() {
  // Pages ask in the interface's language as it is when they are made.
  if (profileSlot) profileSlot->setHttpAcceptLanguage(interfaceLanguage());
  return profileSlot;
}

}  // namespace talvo::web_engine
