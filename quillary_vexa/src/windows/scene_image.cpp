/*
 * Reads the image entries of a scene reply and checks them; the pixels themselves are not touched,
 * only named by key. The entries lie in parallel arrays, per image one key, three slot values,
 * thirteen placement values and an optional blend value. decode checks the array lengths first and
 * then each image, and one bad image refuses the whole reply.
 */
#include "windows/scene_image.h"

#include "windows/scene_values.h"

#include <algorithm>
#include <cmath>

namespace quillary_vexa {

using vexa::EncodableList;
using vexa::EncodableMap;
using vexa::EncodableValue;
using namespace scene_values;

namespace {

// The signed area spanned by two vectors, zero when they are parallel.
double imageCross(QPointF a, QPointF b) { return a.x() * b.y() - a.y() * b.x(); }
double imageLength(QPointF a) { return std::hypot(a.x(), a.y()); }

double bounded(double value, double low, double high) {
  if (!std::isfinite(value) || value < low || value > high) {
    formatError("Invalid desktop scene number");
  }
  return value;
}

// Uppercase hex digits are refused.
bool isKey(const std::string& key) {
  return key.size() == 64 && std::all_of(key.begin(), key.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace

std::vector<WindowsSceneImage> WindowsSceneImage::decode(const EncodableValue& reply,
                                                         int pathCount, QSizeF pageSize) {
  std::vector<WindowsSceneImage> images;
  const auto* map = std::get_if<EncodableMap>(&reply);
  if (!map) return images;
  const EncodableValue* keysValue = field(*map, "imageKeys");
  const EncodableValue* slotsValue = field(*map, "imageSlots");
  const EncodableValue* placementValue = field(*map, "imagePlacement");
  const EncodableValue* blendValue = field(*map, "imageBlendModes");
  // A reply with none of the four keys simply has no images. Once one is present, all but the
  // blend modes are required.
  if (!keysValue && !slotsValue && !placementValue && !blendValue) return images;
  const auto* keys = keysValue ? std::get_if<EncodableList>(keysValue) : nullptr;
  const auto* slotValues = slotsValue ? std::get_if<std::vector<int32_t>>(slotsValue) : nullptr;
  const auto* placement =
      placementValue ? std::get_if<std::vector<double>>(placementValue) : nullptr;
  const auto* blends = blendValue ? std::get_if<std::vector<int32_t>>(blendValue) : nullptr;
  if (!keys || keys->size() > std::size_t(kMaxImages) || !slotValues ||
      slotValues->size() != 3 * keys->size() || !placement || placement->size() != 13 * keys->size() ||
      (blendValue && (!blends || blends->size() != keys->size()))) {
    formatError("Invalid desktop image scene structure");
  }
  const double side = std::max(pageSize.width(), pageSize.height());
  int previousSlot = 0;
  images.reserve(keys->size());
  for (std::size_t i = 0; i < keys->size(); ++i) {
    const auto* key = std::get_if<std::string>(&(*keys)[i]);
    const int slot = (*slotValues)[3 * i];
    const int64_t width = (*slotValues)[3 * i + 1];
    const int64_t height = (*slotValues)[3 * i + 2];
    const int blend = blends ? (*blends)[i] : 0;
    // Slots may repeat but not go back, and starting from 0 rules out negative ones. A slot equal
    // to pathCount places the image after the last path. The pixel product is 64-bit: 16384 x 1024
    // just fits, 16384 x 1025 doesn't.
    if (!key || !isKey(*key) || slot < previousSlot || slot > pathCount || width < 1 ||
        width > 16384 || height < 1 || height > 16384 || width * height > 16777216 ||
        (blend != 0 && blend != 1)) {
      formatError("Invalid desktop image descriptor");
    }
    previousSlot = slot;
    WindowsSceneImage image;
    image.key = QString::fromStdString(*key);
    image.pixelSize = QSize(int(width), int(height));
    image.slot = slot;
    image.multiply = blend == 1;
    // Values 0..7 are the corners as x, y pairs, 8..11 the crop and 12 the opacity.
    const double* numbers = placement->data() + 13 * i;
    for (int k = 0; k < 4; ++k) {
      image.corners[k] = QPointF(bounded(numbers[2 * k], 0, pageSize.width()),
                                 bounded(numbers[2 * k + 1], 0, pageSize.height()));
    }
    const QPointF u = image.corners[1] - image.corners[0];
    const QPointF v = image.corners[3] - image.corners[0];
    const QPointF off = image.corners[2] - image.corners[0] - u - v;
    // The corners must form a parallelogram with real area. For (0,0), (10,0), (10,5), (0,5), u is
    // (10,0), v is (0,5), their cross product is 50 and off is zero. Moving the third corner to
    // (11,5) makes off 1 long, which is refused for pages up to 65536. Since the absolute cross
    // product is tested, mirrored images pass.
    if (imageLength(u) < 1e-8 || imageLength(v) < 1e-8 ||
        std::abs(imageCross(u, v)) < imageLength(u) * imageLength(v) * 1e-6 ||
        imageLength(off) > side * 1e-8) {
      formatError("Invalid affine desktop image placement");
    }
    const double left = bounded(numbers[8], 0, 1);
    const double top = bounded(numbers[9], 0, 1);
    const double right = bounded(numbers[10], 0, 1);
    const double bottom = bounded(numbers[11], 0, 1);
    // An inverted crop fails here too, as its difference is negative.
    if (right - left < 1e-6 || bottom - top < 1e-6) formatError("Invalid desktop image crop");
    image.crop = QRectF(QPointF(left, top), QPointF(right, bottom));
    image.opacity = bounded(numbers[12], 0.05, 1);
    images.push_back(std::move(image));
  }
  return images;
}

}  // namespace quillary_vexa
