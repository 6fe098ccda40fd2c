#include "config/interface_language.h"

#include <QMutex>
#include <QMutexLocker>
#include <QNetworkRequest>

namespace talvo {

namespace {

// Read from whichever thread builds a request; written when the student picks a language.
QMutex& languageLock() {
  static QMutex lock;
  return lock;
}

QString& languageSlot() {
  static QString language = QStringLiteral("en");
  return language;
}

}  // namespace

void setInterfaceLanguage(const QString& code) {
  if (code.isEmpty()) return;
  QMutexLocker locked(&languageLock());
  languageSlot() = code;
}

QString interfaceLanguage() {
  QMutexLocker locked(&languageLock());
  return languageSlot();
}

void applyInterfaceLanguage(QNetworkRequest& request) {
  request.setRawHeader("Accept-Language", interfaceLanguage().toUtf8());
}

}  // namespace talvo
