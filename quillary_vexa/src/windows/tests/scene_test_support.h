/*
 * Assembles encoded values shaped like a scene reply and its text box descriptors, so decoding
 * tests have input they can then spoil. Items are appended to flat number tables shared by the
 * whole scene, and the final conversion copies those tables into a keyed map. The conversion
 * checks nothing, so fields edited out of step with one another reach the map as they are.
 * Optional parts get a key only when they have been filled.
 */
#pragma once

#include "text_test_support.h"

#include <QRectF>

#include <optional>

#include <string>
#include <vector>

namespace quillary_vexa::testing_support {

// A format-1 scene reply built item by item, so a test can break any one rule.
struct SceneReply {
  std::vector<double> size{100, 200};
  int64_t quarterTurns = 0;
  int64_t revision = 3;
  std::vector<double> geometry;
  std::vector<int32_t> ranges;
  std::vector<double> styles;
  std::vector<int32_t> flags;
  // Set this before the first item is added: items append their transform only while it holds a
  // table, so a later start leaves fewer transforms than items.
  std::optional<std::vector<double>> transforms;
  std::vector<std::string> imageKeys;
  std::vector<int32_t> imageSlots;
  std::vector<double> imagePlacement;
  std::optional<std::vector<int32_t>> imageBlendModes;
  vexa::EncodableList textBoxes;
  std::optional<V> selection;
  std::optional<bool> replaceAnnotations;

  struct Item {
    std::vector<double> path;
    std::vector<double> clip;
    std::vector<double> style{0, 0, 0, 1, 2, 0, 0, 0};  // r g b a width phase dash gap
    std::vector<int32_t> flag{0, 0, 0, 0, 0, 0};  // pattern butt miter fill multiply outline
    std::vector<double> transform{1, 0, 0, 1, 0, 0};
  };

  void add(const Item& item) {
    // Read before anything is appended, since the offsets count numbers already in the shared
    // table. With an empty table, a path of 4 numbers and a clip of 8 give the range 0, 4, 4, 8,
    // and the next item starts at 12.
    const int32_t start = int32_t(geometry.size());
    ranges.insert(ranges.end(), {start, int32_t(item.path.size()),
                                 start + int32_t(item.path.size()), int32_t(item.clip.size())});
    geometry.insert(geometry.end(), item.path.begin(), item.path.end());
    geometry.insert(geometry.end(), item.clip.begin(), item.clip.end());
    styles.insert(styles.end(), item.style.begin(), item.style.end());
    flags.insert(flags.end(), item.flag.begin(), item.flag.end());
    if (transforms) transforms->insert(transforms->end(), item.transform.begin(), item.transform.end());
  }

  // An image over the given page rectangle with the whole crop.
  void addImage(const std::string& key, int32_t slot, QRectF at, double opacity = 1,
                int32_t width = 2, int32_t height = 2) {
    imageKeys.push_back(key);
    imageSlots.insert(imageSlots.end(), {slot, width, height});
    // Thirteen numbers per image: the four corners clockwise from the top left, the crop 0, 0, 1,
    // 1 and the opacity.
    imagePlacement.insert(imagePlacement.end(),
                          {at.left(), at.top(), at.right(), at.top(), at.right(), at.bottom(),
                           at.left(), at.bottom(), 0, 0, 1, 1, opacity});
  }

  V value() const {
    vexa::EncodableMap map;
    map[V("formatVersion")] = V(int32_t(1));
    vexa::EncodableList sizeList;
    for (double side : size) sizeList.push_back(V(side));
    map[V("size")] = V(sizeList);
    map[V("quarterTurns")] = V(quarterTurns);
    map[V("revision")] = V(revision);
    map[V("geometry")] = V(geometry);
    map[V("ranges")] = V(ranges);
    map[V("styles")] = V(styles);
    map[V("flags")] = V(flags);
    if (transforms) map[V("transforms")] = V(*transforms);
    // The keys decide for the whole group: slots, placements or blend modes filled in without a
    // key are left out of the map.
    if (!imageKeys.empty()) {
      vexa::EncodableList keys;
      for (const std::string& key : imageKeys) keys.push_back(V(key));
      map[V("imageKeys")] = V(keys);
      map[V("imageSlots")] = V(imageSlots);
      map[V("imagePlacement")] = V(imagePlacement);
      if (imageBlendModes) map[V("imageBlendModes")] = V(*imageBlendModes);
    }
    if (!textBoxes.empty()) map[V("textBoxes")] = V(textBoxes);
    if (selection) map[V("selection")] = *selection;
    if (replaceAnnotations) map[V("replaceAnnotations")] = V(*replaceAnnotations);
    return V(std::move(map));
  }
};

inline std::string imageKey(char digit) { return std::string(64, digit); }

// A text box descriptor over the page rectangle `at`, drawn before path `pathSlot` and image
// `imageSlot`.
inline V textBox(const QByteArray& archive, QRectF at, int32_t pathSlot, int32_t imageSlot,
                 std::vector<std::string> markers, std::optional<std::string> id = std::nullopt) {
  vexa::EncodableMap map;
  map[V("archive")] = V(std::vector<uint8_t>(archive.begin(), archive.end()));
  // Eight corner numbers in the order top left, top right, bottom right, bottom left, then a fixed
  // opacity of 1.
  map[V("placement")] = V(std::vector<double>{at.left(), at.top(), at.right(), at.top(),
                                               at.right(), at.bottom(), at.left(), at.bottom(), 1});
  map[V("slot")] = V(std::vector<int32_t>{pathSlot, imageSlot});
  vexa::EncodableList labels;
  for (const std::string& marker : markers) labels.push_back(V(marker));
  map[V("markers")] = V(labels);
  if (id) map[V("id")] = V(*id);
  return V(std::move(map));
}

}  // namespace quillary_vexa::testing_support
