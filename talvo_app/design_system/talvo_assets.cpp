/*
 * Passes an asset bundle down the widget tree in a scoped value that holds only its address, so
 * the bundle must outlive the widgets that look it up.
 */
#include "design_system/talvo_assets.h"

#include "vexa/ui/view_scope.h"

namespace talvo {
namespace {
struct AssetSource {
  const vexa::AssetBundle* bundle;
};
using AssetScope = vexa::ui::ScopedValue<AssetSource>;
}  // namespace

const vexa::AssetBundle* assetBundleOf(const QWidget* widget) {
  const AssetSource* found = AssetScope::maybeOf(widget);
  return found ? found->bundle : nullptr;
}

void provideAssetBundle(QWidget* host, const vexa::AssetBundle& bundle) {
  AssetScope::provide(host, AssetSource{&bundle});
}

}  // namespace talvo
