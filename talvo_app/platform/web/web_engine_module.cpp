#include "platform/web/web_engine_module.h"

#include "utils/debug_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <dlfcn.h>

// Exported by Qt's GUI library without a public declaration (the engine declares them the
// same way): the context every GL context of the process may share with.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

namespace talvo {

namespace {

struct LoadedEngine {
  bool tried = false;
  WebEngineTableLookup lookup = nullptr;
};

LoadedEngine& loadedEngine() {
  static LoadedEngine engine;
  return engine;
}

QOpenGLContext* ownSharedContext = nullptr;

void dropSharedGraphicsContext() {
  if (qt_gl_global_share_context() == ownSharedContext) qt_gl_set_global_share_context(nullptr);
  delete ownSharedContext;
  ownSharedContext = nullptr;
}

// The engine draws with GL contexts that share with the global one, and its library looks
// for that context as it is loaded. Qt makes one while the application is constructed only
// when asked to beforehand, which would load the GL driver before the first frame; so it is
// made here, once, before the engine's library is loaded.
void makeSharedGraphicsContext() {
  if (qt_gl_global_share_context() != nullptr) return;
  auto* context = new QOpenGLContext;
  context->setFormat(QSurfaceFormat::defaultFormat());
  if (!context->create()) debugLog(QStringLiteral("Web engine: no shared GL context"));
  ownSharedContext = context;
  qt_gl_set_global_share_context(context);
  // Before the platform goes, as Qt does with its own.
  qAddPostRoutine(dropSharedGraphicsContext);
}

WebEngineTableLookup loadModule() {
  makeSharedGraphicsContext();
  const QByteArray path = QFile::encodeName(webEngineModulePath());
  void* handle = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    debugLog(QStringLiteral("Web engine module not loaded: ") + QString::fromLocal8Bit(::dlerror()));
    return nullptr;
  }
  auto entry = reinterpret_cast<WebEngineModuleEntry>(::dlsym(handle, kWebEngineModuleEntry));
  if (entry == nullptr) {
    debugLog(QStringLiteral("Web engine module has no entry"));
    return nullptr;
  }
  return entry();
}

}  // namespace

QString webEngineModulePath() {
  return QDir(QCoreApplication::applicationDirPath())
      .filePath(QStringLiteral("data/") + QString::fromLatin1(kWebEngineModuleFile));
}

void useLinkedWebEngine(WebEngineTableLookup lookup) {
  LoadedEngine& engine = loadedEngine();
  engine.tried = true;
  engine.lookup = lookup;
}

bool isWebEngineLoaded() { return loadedEngine().lookup != nullptr; }

const void* webEngineTable(const char* name) {
  LoadedEngine& engine = loadedEngine();
  if (!engine.tried) {
    engine.tried = true;
    engine.lookup = loadModule();
  }
  return engine.lookup ? engine.lookup(name) : nullptr;
}

}  // namespace talvo
