#pragma once

class QWidget;

namespace vexa {
class AssetBundle;
}

namespace talvo {

// The asset bundle pictures of the design system load from: the nearest a parent provides
// (the root view provides the engine's), or null.
const vexa::AssetBundle* assetBundleOf(const QWidget* widget);
void provideAssetBundle(QWidget* host, const vexa::AssetBundle& bundle);

}  // namespace talvo
