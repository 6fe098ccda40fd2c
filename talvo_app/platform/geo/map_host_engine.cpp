// The host mapping reached through the web engine module, and the map folder's path rule.
#include "platform/geo/map_host_engine.h"
#include "platform/geo/map_session.h"
#include "platform/web/web_engine_module.h"

#include <QDir>
#include <QFileInfo>

#include <stdexcept>

namespace talvo {

namespace {

const MapHostEngineTable* mapHostEngine() {
  return static_cast<const MapHostEngineTable*>(webEngineTable(kMapHostTableName));
}

}  // namespace

std::shared_ptr<MapHostMapping> createQtMapHostMapping(MapAddresses addresses) {
  const MapHostEngineTable* engine = mapHostEngine();
  if (engine == nullptr) throw std::runtime_error("the web engine module is not available");
  return engine->createMapping(std::move(addresses));
}

bool isMapHostMappedForTesting() {
  // Only asked once something has been mapped, so the module is never loaded for it.
  if (!isWebEngineLoaded()) return false;
  const MapHostEngineTable* engine = mapHostEngine();
  return engine != nullptr && engine->isMapped();
}

QString resolveMapPageFile(const QString& folder, const QString& urlPath) {
  const QString root = QDir(folder).canonicalPath();
  if (root.isEmpty() || !urlPath.startsWith(QLatin1Char('/'))) return {};
  const QStringList parts = urlPath.mid(1).split(QLatin1Char('/'));
  for (const QString& part : parts) {
    if (part.isEmpty() || part == QStringLiteral(".") || part == QStringLiteral("..")) {
      return {};
    }
  }
  const QFileInfo info(root + urlPath);
  if (info.isSymLink() || !info.isFile()) return {};
  const QString canonical = info.canonicalFilePath();
  if (!canonical.startsWith(root + QLatin1Char('/'))) return {};
  return canonical;
}

}  // namespace talvo
