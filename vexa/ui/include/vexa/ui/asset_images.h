#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace vexa {
class AssetBundle;
}

namespace vexa::ui {

// Asset bytes by key through the engine's bundle; empty when absent or the key is refused.
QByteArray assetBytes(const AssetBundle& bundle, const QString& key);

// A raster asset decoded at most `maxWidth` pixels wide (0: full size), keeping its aspect
// ratio; decoding at the smaller size never builds the full image. Null when absent or unreadable.
QImage assetImage(const AssetBundle& bundle, const QString& key, int maxWidth = 0);

// An SVG asset drawn into a transparent image of `size`. Null when absent or unreadable.
QImage assetSvg(const AssetBundle& bundle, const QString& key, QSize size);

}  // namespace vexa::ui
