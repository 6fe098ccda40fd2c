// unity: own unit (its file-scope names repeat those of a neighbour in its target)
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "desktop/error.h"
#include "desktop/tests/error_text.h"
#include "document/page_scene.h"
#include "text/rich_text.h"
#include "vexa_windows/scene_replies.h"

namespace quillary::vexa_windows {
namespace {

using desktop::DesktopScene;
using desktop::DesktopSceneBatch;
using desktop::DesktopSceneImage;
using desktop::DesktopSceneItem;
using desktop::DesktopSceneTextBox;
using vexa::EncodableList;
using vexa::EncodableMap;
using vexa::EncodableValue;

std::string errorOf(const std::function<void()>& action) {
  return ::quillary::test_support::errorOf<std::exception>(action, "");
}

// A missing key gives a shared null value, so a comparison fails with a readable message instead
// of throwing. Otherwise the reference points into the map, which must outlive it; do not pass a
// temporary and keep the result.
const EncodableValue& at(const EncodableValue& map, const std::string& key) {
  static const EncodableValue none;
  const auto& entries = std::get<EncodableMap>(map);
  auto found = entries.find(EncodableValue(key));
  return found == entries.end() ? none : found->second;
}

std::set<std::string> keysOf(const EncodableValue& map) {
  std::set<std::string> keys;
  for (const auto& [key, value] : std::get<EncodableMap>(map)) keys.insert(std::get<std::string>(key));
  return keys;
}

// T has to be the exact element type that was encoded: std::get throws for a generic EncodableList
// or another number type, so these calls also pin the typed list used on the wire. A missing key
// throws as well.
template <typename T>
const std::vector<T>& listAt(const EncodableValue& map, const std::string& key) {
  return std::get<std::vector<T>>(at(map, key));
}

DesktopSceneItem itemWith(std::vector<double> geometry, std::vector<double> clip = {}) {
  DesktopSceneItem item;
  item.geometry = std::move(geometry);
  item.clip = std::move(clip);
  return item;
}

DesktopScene sceneOf(std::vector<DesktopSceneItem> items) {
  DesktopScene scene;
  scene.size = {600, 800};
  scene.quarterTurns = 1;
  scene.revision = 7;
  scene.items = std::move(items);
  return scene;
}

// Corners, crop and opacity get different values, so that a number in the wrong place of the
// flattened placement shows up. Slot 0 puts the image before the first item.
DesktopSceneImage imageOf(uint32_t width, uint32_t height, uint64_t slot = 0) {
  DesktopSceneImage image;
  image.key = std::string(64, 'a');
  image.width = width;
  image.height = height;
  image.corners = {Point{1, 2}, Point{3, 4}, Point{5, 6}, Point{7, 8}};
  image.crop = {0.1, 0.2, 0.9, 0.8};
  image.opacity = 0.5;
  image.slot = slot;
  image.blendMode = 1;
  return image;
}

// The empty rich text counts as one paragraph and so needs exactly one marker, here an empty one.
// Setting just the first identity byte makes the expected id "ab" followed by zeros.
DesktopSceneTextBox boxOf(uint64_t itemSlot, uint64_t imageSlot) {
  DesktopSceneTextBox box;
  box.richText = std::make_shared<const text::RichText>();
  box.markers = {""};
  box.itemSlot = itemSlot;
  box.imageSlot = imageSlot;
  box.identity[0] = 0xab;
  return box;
}

TEST(SceneReplies, ItemsTravelAsFlatListsWithTheirStrides) {
  DesktopSceneItem solid = itemWith({0, 1, 2, 1, 3, 4}, {4, 0, 0, 10, 10});
  solid.style.width = 2;
  solid.style.buttCaps = 1;
  solid.filled = 1;
  DesktopSceneItem dashed = itemWith({0, 5, 6});
  dashed.style.width = 2;
  dashed.style.patternKind = 1;
  dashed.style.patternPhase = 1.5;
  dashed.style.miterJoins = 1;
  dashed.multiply = 1;
  dashed.transform = {2, 0, 0, 2, 10, 20};
  DesktopSceneItem dotted = itemWith({0, 7, 8});
  dotted.style.width = 2;
  dotted.style.patternKind = 2;
  dotted.outlineUnion = 1;

  const EncodableValue reply = encodePageScene(sceneOf({solid, dashed, dotted}));
  EXPECT_EQ(keysOf(reply), (std::set<std::string>{"formatVersion", "size", "quarterTurns",
                                                  "revision", "replaceAnnotations", "geometry",
                                                  "ranges", "styles", "flags", "transforms"}));
  EXPECT_EQ(at(reply, "formatVersion"), EncodableValue(int32_t{1}));
  EXPECT_EQ(at(reply, "size"), EncodableValue(EncodableList{600.0, 800.0}));
  EXPECT_EQ(at(reply, "quarterTurns"), EncodableValue(int32_t{1}));
  EXPECT_EQ(at(reply, "revision"), EncodableValue(int64_t{7}));
  EXPECT_EQ(at(reply, "replaceAnnotations"), EncodableValue(false));
  // The items share one list, each adding its geometry and then its clip: 6 + 5 numbers for the
  // solid item, then 3 and 3 for the clipless ones, 17 in all.
  EXPECT_EQ(listAt<double>(reply, "geometry"),
            (std::vector<double>{0, 1, 2, 1, 3, 4, 4, 0, 0, 10, 10, 0, 5, 6, 0, 7, 8}));
  // A clipless item's clip starts where its geometry ends and counts 0.
  EXPECT_EQ(listAt<int32_t>(reply, "ranges"),
            (std::vector<int32_t>{0, 6, 6, 5, 11, 3, 14, 0, 14, 3, 17, 0}));
  // r, g, b, opacity, width, phase, dash, gap: solid 0/0, dashed 6/6, dotted 0/6 at width 2.
  const auto& styles = listAt<double>(reply, "styles");
  // Three items of eight numbers. The slices below take the last four of each item, which leaves
  // colour and opacity unchecked.
  ASSERT_EQ(styles.size(), 24u);
  EXPECT_EQ((std::vector<double>(styles.begin() + 4, styles.begin() + 8)),
            (std::vector<double>{2, 0, 0, 0}));
  EXPECT_EQ((std::vector<double>(styles.begin() + 12, styles.begin() + 16)),
            (std::vector<double>{2, 1.5, 6, 6}));
  EXPECT_EQ((std::vector<double>(styles.begin() + 20, styles.begin() + 24)),
            (std::vector<double>{2, 0, 0, 6}));
  // Six flags per item, with the pattern kind first (0, 1, 2) and outlineUnion last. The two ones
  // of the solid item come from buttCaps and filled, those of the dashed item from miterJoins and
  // multiply.
  EXPECT_EQ(listAt<int32_t>(reply, "flags"),
            (std::vector<int32_t>{0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 2, 0, 0, 0, 0, 1}));
  // Six numbers per item; the solid and dotted items, which set no transform, travel as the
  // identity 1, 0, 0, 1, 0, 0.
  EXPECT_EQ(listAt<double>(reply, "transforms"),
            (std::vector<double>{1, 0, 0, 1, 0, 0, 2, 0, 0, 2, 10, 20, 1, 0, 0, 1, 0, 0}));
}

TEST(SceneReplies, ImagesAndTextBoxesAddTheirKeysOnlyWhenPresent) {
  DesktopScene scene = sceneOf({itemWith({0, 1, 1}), itemWith({0, 2, 2})});
  // 16384 × 1024 is 16,777,216 pixels and passes. The next test refuses 8192 × 4096, twice that
  // many, although both its sides are shorter than 16384, so the side length alone does not
  // decide.
  scene.images = {imageOf(16384, 1024, 1)};
  // The slots count what lies beneath the box: 2 puts it after both items and 1 after the one
  // image. A slot equal to the number of items is therefore valid.
  scene.textBoxes = {boxOf(2, 1)};
  scene.textBoxes[0].corners = {Point{1, 1}, Point{2, 1}, Point{2, 2}, Point{1, 2}};
  scene.textBoxes[0].opacity = 0.75;
  const EncodableValue reply = encodePageScene(std::move(scene));
  EXPECT_EQ(at(reply, "imageKeys"), EncodableValue(EncodableList{std::string(64, 'a')}));
  // Three numbers per image: slot, width, height.
  EXPECT_EQ(listAt<int32_t>(reply, "imageSlots"), (std::vector<int32_t>{1, 16384, 1024}));
  // Thirteen numbers per image: four corners as x, y pairs, four for the crop, one for the
  // opacity.
  EXPECT_EQ(listAt<double>(reply, "imagePlacement"),
            (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 0.1, 0.2, 0.9, 0.8, 0.5}));
  EXPECT_EQ(listAt<int32_t>(reply, "imageBlendModes"), (std::vector<int32_t>{1}));
  const auto& boxes = std::get<EncodableList>(at(reply, "textBoxes"));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(keysOf(boxes[0]),
            (std::set<std::string>{"id", "archive", "placement", "slot", "markers"}));
  // The identity is written as 32 lowercase hex digits, two for each of its 16 bytes.
  EXPECT_EQ(at(boxes[0], "id"), EncodableValue("ab" + std::string(30, '0')));
  EXPECT_FALSE(listAt<uint8_t>(boxes[0], "archive").empty());
  EXPECT_EQ(listAt<double>(boxes[0], "placement"),
            (std::vector<double>{1, 1, 2, 1, 2, 2, 1, 2, 0.75}));
  EXPECT_EQ(listAt<int32_t>(boxes[0], "slot"), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(at(boxes[0], "markers"), EncodableValue(EncodableList{""}));

  // With nothing to carry, the keys are left out altogether rather than sent as empty lists.
  const EncodableValue plain = encodePageScene(sceneOf({itemWith({0, 1, 1})}));
  for (const char* key : {"imageKeys", "imageSlots", "imagePlacement", "imageBlendModes",
                          "textBoxes", "selection"}) {
    EXPECT_EQ(keysOf(plain).count(key), 0u) << key;
  }
}

TEST(SceneReplies, ScenesPastTheirBudgetsOrWithBadProjectionsAreRefused) {
  struct Case {
    const char* name;
    std::function<void(DesktopScene&)> change;
    const char* message;
  };
  // Every case spoils a valid one-item scene in one respect, so the message names the check that
  // refused it. The budget cases go past a count; the others break a rule about one image or text
  // box.
  const std::vector<Case> cases = {
      {"49,153 items", [](DesktopScene& s) { s.items.resize(49153); },
       "Desktop scene path budget exceeded"},
      {"1,048,577 doubles",
       [](DesktopScene& s) {
         // The scene already holds the three numbers of its first item, so the total the encoder
         // sees is 1,048,579.
         s.items.push_back(itemWith(std::vector<double>(1048576, 0)));
       },
       "Desktop scene geometry budget exceeded"},
      {"2001 text boxes", [](DesktopScene& s) { s.textBoxes.assign(2001, boxOf(0, 0)); },
       "Desktop scene text budget exceeded"},
      {"2001 images", [](DesktopScene& s) { s.images.assign(2001, imageOf(1, 1)); },
       "Desktop scene image budget exceeded"},
      {"16385 × 1", [](DesktopScene& s) { s.images = {imageOf(16385, 1)}; },
       "Invalid desktop scene image projection"},
      {"8192 × 4096", [](DesktopScene& s) { s.images = {imageOf(8192, 4096)}; },
       "Invalid desktop scene image projection"},
      {"slot past the items", [](DesktopScene& s) { s.images = {imageOf(1, 1, 2)}; },
       "Invalid desktop scene image projection"},
      {"slots out of order",
       [](DesktopScene& s) { s.images = {imageOf(1, 1, 1), imageOf(1, 1, 0)}; },
       "Invalid desktop scene image projection"},
      {"blend mode 2",
       [](DesktopScene& s) {
         s.images = {imageOf(1, 1)};
         // Mode 1 is accepted in the test above; 2 is the first value refused.
         s.images[0].blendMode = 2;
       },
       "Invalid desktop scene image projection"},
      {"two markers for one paragraph",
       [](DesktopScene& s) {
         s.textBoxes = {boxOf(0, 0)};
         s.textBoxes[0].markers = {"", "1."};
       },
       "Invalid desktop list marker projection"},
      {"a 65-byte marker",
       [](DesktopScene& s) {
         s.textBoxes = {boxOf(0, 0)};
         s.textBoxes[0].markers = {std::string(65, 'x')};
       },
       "Invalid desktop list marker"},
      {"no rich text",
       [](DesktopScene& s) {
         s.textBoxes = {boxOf(0, 0)};
         s.textBoxes[0].richText.reset();
       },
       "Missing desktop rich text"},
      {"box before an image it follows",
       [](DesktopScene& s) {
         // The two claims contradict each other: the box says it follows the image, which comes
         // after item 1, yet its own item slot 0 puts it before that item.
         s.images = {imageOf(1, 1, 1)};
         s.textBoxes = {boxOf(0, 1)};
       },
       "Invalid desktop text stacking projection"},
  };
  for (const Case& c : cases) {
    // A fresh scene for each case keeps changes from adding up, and the encoder may consume it by
    // move.
    DesktopScene scene = sceneOf({itemWith({0, 1, 1})});
    c.change(scene);
    EXPECT_EQ(errorOf([&] { encodePageScene(std::move(scene)); }), c.message) << c.name;
  }
}

// The count must be at least 1, because back() on an empty vector is undefined. Batch i carries
// its index in its geometry, {0, i, 0}, so a fetched batch can be recognised. The first does not
// join a previous one, and the last alone clips the prior footprint.
std::vector<DesktopSceneBatch> batchesOf(size_t count) {
  std::vector<DesktopSceneBatch> batches(count);
  for (size_t i = 0; i < count; ++i) {
    batches[i].scene = sceneOf({itemWith({0, double(i), 0})});
    batches[i].joinPrevious = i > 0;
  }
  batches.back().clipPriorFootprint = 1;
  return batches;
}

TEST(SceneBatchTable, BatchesAreAnnouncedFetchedInTurnAndGoneAfterTheLast) {
  SceneBatchTable table;
  // The 3 and 9 given here are stored with the set and must be repeated in each fetch; the next
  // test changes one at a time and is refused.
  const EncodableValue announced = table.announce(batchesOf(2), 3, 9);
  EXPECT_EQ(at(announced, "formatVersion"), EncodableValue(int32_t{2}));
  EXPECT_EQ(at(announced, "batchCount"), EncodableValue(int64_t{2}));
  const std::string token = std::get<std::string>(at(announced, "batchToken"));
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);

  // A fetched batch is an ordinary scene reply of format 1 with the batch keys added, while the
  // announcement itself is format 2.
  const EncodableValue first = table.fetch(token, int64_t{0}, 3, 9);
  EXPECT_EQ(at(first, "batchToken"), EncodableValue(token));
  EXPECT_EQ(at(first, "batchIndex"), EncodableValue(int64_t{0}));
  EXPECT_EQ(at(first, "joinPrevious"), EncodableValue(false));
  EXPECT_EQ(at(first, "clipPriorFootprint"), EncodableValue(false));
  EXPECT_EQ(at(first, "formatVersion"), EncodableValue(int32_t{1}));
  // An earlier batch can be fetched again.
  EXPECT_EQ(table.fetch(token, int64_t{0}, 3, 9), first);
  // Two batches have indexes 0 and 1. Asking for 2 is refused without dropping the set, since the
  // fetch of batch 1 below still works.
  EXPECT_EQ(errorOf([&] { table.fetch(token, int64_t{2}, 3, 9); }), "Scene batch index changed");

  // Handing out the last batch removes the whole set. That is why repeating the same fetch
  // afterwards reports a changed document and not a changed index.
  const EncodableValue last = table.fetch(token, int64_t{1}, 3, 9);
  EXPECT_EQ(at(last, "joinPrevious"), EncodableValue(true));
  EXPECT_EQ(at(last, "clipPriorFootprint"), EncodableValue(true));
  EXPECT_EQ(listAt<double>(last, "geometry"), (std::vector<double>{0, 1, 0}));
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(errorOf([&] { table.fetch(token, int64_t{1}, 3, 9); }),
            "Scene batch document changed");
}

TEST(SceneBatchTable, StaleSetsAreRefusedAndAtMostEightWait) {
  SceneBatchTable table;
  const std::string token =
      std::get<std::string>(at(table.announce(batchesOf(1), 3, 9), "batchToken"));
  // None of these refusals drops the waiting set: the count of eight below relies on it still
  // being there.
  EXPECT_EQ(errorOf([&] { table.fetch(token, int64_t{0}, 4, 9); }),
            "Scene batch document changed");
  EXPECT_EQ(errorOf([&] { table.fetch(token, int64_t{0}, 3, 10); }),
            "Scene batch document changed");
  EXPECT_EQ(errorOf([&] { table.fetch("unknown", int64_t{0}, 3, 9); }),
            "Scene batch document changed");
  EXPECT_EQ(errorOf([&] { table.announce({}, 3, 9); }), "Invalid scene batch count");
  // Seven more join the one already waiting, which makes eight; the ninth is refused.
  for (int i = 1; i < 8; ++i) table.announce(batchesOf(1), 3, 9);
  EXPECT_EQ(errorOf([&] { table.announce(batchesOf(1), 3, 9); }),
            "Too many in-flight scene presentations");
  // Releasing frees a place without the batches being fetched, and a new set can take it at once.
  table.release(token);
  EXPECT_EQ(table.size(), 7u);
  table.announce(batchesOf(1), 3, 9);
  EXPECT_EQ(table.size(), 8u);
}

}  // namespace
}  // namespace quillary::vexa_windows
