// libFuzzer target over the "QLIMG" container reader: every input either yields an asset
// whose pixels inflate to exactly width × height × 4 bytes, or a quillary::Error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "desktop/error.h"
#include "desktop/image_asset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    auto asset = quillary::ImageAsset::parse({data, size});
    const auto pixels = quillary::ImageAsset::inflatePixels(*asset);
    if (pixels.size() != quillary::imagePixelByteCount(asset->width(), asset->height()) ||
        asset->container().size() != size || asset->blendMode() > 1) {
      std::abort();
    }
  } catch (const quillary::Error&) {
  }
  return 0;
}
