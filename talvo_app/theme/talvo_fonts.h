#pragma once

#include <QString>
#include <QStringList>

namespace vexa {
class AssetBundle;
}

namespace talvo {

// The bundled UI font's files under the assets ("assets/fonts/...").
QStringList talvoFontAssetKeys();

// Registers the bundled UI font from `assets`, before the first screen. Returns the family the
// type scale's family now draws with: the bundled one, or the build settings' fallback family
// (set as its substitute) when no file could be loaded.
QString loadTalvoFonts(const vexa::AssetBundle& assets);

}  // namespace talvo
