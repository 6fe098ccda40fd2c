/*
 * Registers the font weights found in the assets with Qt and checks that they supply the family
 * the type scale asks for. If none does, it redirects that family to the configured fallback.
 */
#include "theme/talvo_fonts.h"

#include "config/package_info.h"
#include "theme/talvo_typography.h"
#include "vexa/asset_bundle.h"

#include <QByteArray>
#include <QFont>
#include <QFontDatabase>

namespace talvo {

QStringList talvoFontAssetKeys() {
  QStringList keys;
  for (const char* weight : {"Regular", "Medium", "SemiBold", "Bold"}) {
    keys << QStringLiteral("assets/fonts/IBMPlexSansArabic-%1.woff").arg(QLatin1String(weight));
  }
  return keys;
}

QString loadTalvoFonts(const vexa::AssetBundle& assets) {
  const QString family = QString::fromLatin1(kTalvoFontFamily);
  bool loaded = false;
  for (const QString& key : talvoFontAssetKeys()) {
    const auto bytes = assets.load(key.toStdString());
    if (!bytes) continue;
    const int id = QFontDatabase::addApplicationFontFromData(QByteArray(
        reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size())));
    // Qt returns -1 for data it cannot use. One file that yields the expected family is enough to
    // count as loaded.
    if (id >= 0 && QFontDatabase::applicationFontFamilies(id).contains(family)) loaded = true;
  }
  if (loaded) return family;
  const QString fallback = buildSettings().fallbackFontFamily;
  qWarning("talvo: the UI font is not bundled; drawing with %s", qUtf8Printable(fallback));
  // Styles keep naming the original family, and this makes Qt resolve it to the fallback.
  QFont::insertSubstitution(family, fallback);
  return fallback;
}

}  // namespace talvo
