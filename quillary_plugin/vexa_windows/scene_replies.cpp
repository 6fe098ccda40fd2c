// unity: own unit (its file-scope names repeat those of a neighbour in its target)
#include "vexa_windows/scene_replies.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <variant>

#include "desktop/error.h"
#include "desktop/uuid.h"
#include "drawing/geometry/stroke_pattern.h"
#include "text/rich_text_archive.h"
#include "vexa_windows/command_values.h"
#include "vexa_windows/state_map.h"

namespace quillary::vexa_windows {
namespace {

using desktop::DesktopScene;
using desktop::DesktopSceneImage;
using desktop::DesktopSceneItem;
using desktop::DesktopSceneTextBox;

constexpr int32_t kSceneFormat = 1;
constexpr int32_t kBatchAnnouncementFormat = 2;
constexpr uint64_t kMaxMarkerBytes = 64;
constexpr uint32_t kMaxImageSide = 16384;
// Equal to 4096 by 4096, so the side limit alone does not admit an image: one 16384 wide may be at
// most 1024 high.
constexpr uint64_t kMaxImagePixels = 16777216;

// 32-bit fields carry the low half of the engine's 64-bit counts.
int32_t low32(uint64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

// A slot places an image among the items, from 0 to the item count inclusive. Slots may repeat but
// not fall: with three items, 0, 2, 2, 3 passes and 2, 1 throws.
void checkImages(const DesktopScene& scene) {
  if (scene.images.size() > desktop::kMaxSceneImages) {
    throw Error("Desktop scene image budget exceeded");
  }
  uint64_t previousSlot = 0;
  for (const DesktopSceneImage& image : scene.images) {
    const bool valid = image.key.size() == 64 && image.slot >= previousSlot &&
                       image.slot <= scene.items.size() && image.width >= 1 &&
                       image.height >= 1 && image.width <= kMaxImageSide &&
                       image.height <= kMaxImageSide &&
                       uint64_t{image.width} * image.height <= kMaxImagePixels &&
                       image.blendMode <= 1;
    if (!valid) throw Error("Invalid desktop scene image projection");
    previousSlot = image.slot;
  }
}

// A box has one position among the items and one among the images, and the two must agree. Looking
// only at the neighbouring images is enough because checkImages has already proved the image slots
// to be in order.
void checkTextStacking(const DesktopScene& scene) {
  uint64_t previousItem = 0;
  uint64_t previousImage = 0;
  const uint64_t items = scene.items.size();
  const uint64_t images = scene.images.size();
  for (const DesktopSceneTextBox& box : scene.textBoxes) {
    const uint64_t s = box.itemSlot;
    const uint64_t m = box.imageSlot;
    bool valid = s >= previousItem && s <= items && m >= previousImage && m <= images;
    // The image just below must not lie above the box's item slot, nor the one just above lie
    // below it. With images at slots 1 and 4, a box at item slot 2 needs image slot 1; image slot
    // 2 fails, since 4 is greater than 2.
    if (valid && m > 0) valid = scene.images[m - 1].slot <= s;
    if (valid && m < images) valid = scene.images[m].slot >= s;
    if (!valid) throw Error("Invalid desktop text stacking projection");
    previousItem = s;
    previousImage = m;
  }
}

EncodableValue textBoxMap(const DesktopSceneTextBox& box, std::vector<uint8_t>&& archive) {
  std::vector<double> placement;
  // Room for eight corner coordinates and the opacity that follows them.
  placement.reserve(9);
  for (const Point& corner : box.corners) placement.insert(placement.end(), {corner.x, corner.y});
  placement.push_back(box.opacity);
  EncodableList markers;
  markers.reserve(box.markers.size());
  for (const std::string& marker : box.markers) markers.emplace_back(marker);
  EncodableMap map;
  map.emplace("id", uuidHex(box.identity));
  map.emplace("archive", std::move(archive));
  map.emplace("placement", std::move(placement));
  map.emplace("slot", std::vector<int32_t>{low32(box.itemSlot), low32(box.imageSlot)});
  map.emplace("markers", std::move(markers));
  return map;
}

}  // namespace

// Takes the scene over, checks its budgets before building the large lists, and writes items,
// images and text boxes as parallel flat lists. The order of the checks decides which error a
// scene with several faults reports.
EncodableValue encodePageScene(DesktopScene&& source) {
  DesktopScene scene = std::move(source);
  if (scene.items.size() > desktop::kMaxSceneItems) {
    throw Error("Desktop scene path budget exceeded");
  }
  uint64_t doubles = 0;
  for (const DesktopSceneItem& item : scene.items) {
    const uint64_t cost = item.geometry.size() + item.clip.size();
    // Testing the single cost first keeps the sum from wrapping, because the running total is
    // already within the limit.
    if (cost > desktop::kMaxSceneDoubles || doubles + cost > desktop::kMaxSceneDoubles) {
      throw Error("Desktop scene geometry budget exceeded");
    }
    doubles += cost;
  }
  // An item's fixed fields take 19 doubles' worth of bytes: 4 ranges and 6 flags at 4 bytes, 8
  // style and 6 transform values at 8 bytes, 152 in all. Ten items with 100 geometry doubles and
  // no images come to 8 * (190 + 512 + 100) = 6416.
  uint64_t transport =
      188 * uint64_t{scene.images.size()} + 8 * (19 * uint64_t{scene.items.size()} + 512 + doubles);
  if (scene.textBoxes.size() > desktop::kMaxSceneTextBoxes) {
    throw Error("Desktop scene text budget exceeded");
  }
  std::vector<std::vector<uint8_t>> archives;
  archives.reserve(scene.textBoxes.size());
  for (const DesktopSceneTextBox& box : scene.textBoxes) {
    if (!box.richText) throw Error("Missing desktop rich text");
    // Encoded this early because the budget needs the real size. The archives keep the order of
    // the boxes and are moved into the reply further down.
    std::vector<uint8_t> archive = text::encodeRichTextArchive(*box.richText);
    // There is one marker per paragraph, so the reader can pair them by position.
    if (box.markers.size() != box.richText->paragraphs().size()) {
      throw Error("Invalid desktop list marker projection");
    }
    // A 1000-byte archive with two 3-byte markers costs 1000 + 336 + 2 * (64 + 3) = 1470.
    uint64_t cost = archive.size() + 336;
    for (const std::string& marker : box.markers) {
      if (marker.size() > kMaxMarkerBytes) throw Error("Invalid desktop list marker");
      cost += 64 + marker.size();
    }
    if (cost > kMaxSceneTransportBytes || transport + cost > kMaxSceneTransportBytes) {
      throw Error("Desktop scene transport budget exceeded");
    }
    transport += cost;
    archives.push_back(std::move(archive));
  }

  const size_t count = scene.items.size();
  // Item i starts at 4i in the ranges, 8i in the styles, and 6i in both the flags and the
  // transforms. Geometry has no fixed stride and is reached through the ranges.
  std::vector<double> geometry;
  std::vector<int32_t> ranges;
  std::vector<double> styles;
  std::vector<int32_t> flags;
  std::vector<double> transforms;
  geometry.reserve(doubles);
  ranges.reserve(4 * count);
  styles.reserve(8 * count);
  flags.reserve(6 * count);
  transforms.reserve(6 * count);
  for (DesktopSceneItem& item : scene.items) {
    const drawing::StrokeStyle& style = item.style;
    const drawing::StrokePatternLengths lengths = drawing::strokePatternLengths(style);
    // The start has to be read before the values are appended. If 20 doubles are already stored,
    // an item with 10 geometry and 4 clip values gets the range entries 20, 10, 30, 4.
    ranges.push_back(low32(geometry.size()));
    ranges.push_back(low32(item.geometry.size()));
    geometry.insert(geometry.end(), item.geometry.begin(), item.geometry.end());
    ranges.push_back(low32(geometry.size()));
    ranges.push_back(low32(item.clip.size()));
    geometry.insert(geometry.end(), item.clip.begin(), item.clip.end());
    styles.insert(styles.end(), {style.red, style.green, style.blue, style.opacity, style.width,
                                 style.patternPhase, lengths.dash, lengths.gap});
    // Six entries an item in a fixed order: pattern kind, butt caps, miter joins, filled,
    // multiply, outline union. Cap and join values other than 1 are sent as 0.
    flags.insert(flags.end(),
                 {low32(style.patternKind), style.buttCaps == 1 ? 1 : 0,
                  style.miterJoins == 1 ? 1 : 0, item.filled ? 1 : 0, item.multiply ? 1 : 0,
                  item.outlineUnion ? 1 : 0});
    transforms.insert(transforms.end(), item.transform.begin(), item.transform.end());
    // Released as it is copied: the reply never holds a scene's geometry twice.
    std::vector<double>().swap(item.geometry);
    std::vector<double>().swap(item.clip);
  }

  // Inserted one by one: an initializer list would copy every list.
  EncodableMap map;
  map.emplace("formatVersion", kSceneFormat);
  map.emplace("size", EncodableList{scene.size.width, scene.size.height});
  map.emplace("quarterTurns", low32(scene.quarterTurns));
  map.emplace("revision", static_cast<int64_t>(scene.revision));
  map.emplace("replaceAnnotations", scene.replaceAnnotations);
  map.emplace("geometry", std::move(geometry));
  map.emplace("ranges", std::move(ranges));
  map.emplace("styles", std::move(styles));
  map.emplace("flags", std::move(flags));
  map.emplace("transforms", std::move(transforms));
  // Selection, images and text boxes add their keys only when present, so a reader must treat a
  // missing key as none.
  if (scene.selection) map[EncodableValue("selection")] = encodeSelection(*scene.selection);

  if (!scene.images.empty()) {
    // Has to come before checkTextStacking, which relies on the image order proved here.
    checkImages(scene);
    EncodableList keys;
    std::vector<int32_t> slots;
    std::vector<double> placement;
    std::vector<int32_t> blendModes;
    keys.reserve(scene.images.size());
    slots.reserve(3 * scene.images.size());
    // Thirteen values an image: eight corner coordinates, four for the crop and the opacity last.
    placement.reserve(13 * scene.images.size());
    blendModes.reserve(scene.images.size());
    for (const DesktopSceneImage& image : scene.images) {
      keys.emplace_back(image.key);
      slots.insert(slots.end(), {low32(image.slot), low32(image.width), low32(image.height)});
      for (const Point& corner : image.corners) {
        placement.insert(placement.end(), {corner.x, corner.y});
      }
      placement.insert(placement.end(), image.crop.begin(), image.crop.end());
      placement.push_back(image.opacity);
      blendModes.push_back(low32(image.blendMode));
    }
    map[EncodableValue("imageKeys")] = std::move(keys);
    map[EncodableValue("imageSlots")] = std::move(slots);
    map[EncodableValue("imagePlacement")] = std::move(placement);
    map[EncodableValue("imageBlendModes")] = std::move(blendModes);
  }
  if (!scene.textBoxes.empty()) {
    checkTextStacking(scene);
    EncodableList boxes;
    boxes.reserve(scene.textBoxes.size());
    for (size_t i = 0; i < scene.textBoxes.size(); ++i) {
      // Entry i of the archives was encoded from box i, so neither list may be reordered in
      // between.
      boxes.push_back(textBoxMap(scene.textBoxes[i], std::move(archives[i])));
    }
    map[EncodableValue("textBoxes")] = std::move(boxes);
  }
  return map;
}

namespace {

// Each batch stamped with the page's quarter turns and the revision, then encoded; a failure to
// encode waits for the batch's fetch, where an unkept build would have met it.
std::vector<EncodedSceneBatch> encodeBatches(std::vector<desktop::DesktopSceneBatch>&& batches,
                                             uint64_t quarterTurns, uint64_t revision) {
  std::vector<EncodedSceneBatch> encoded;
  encoded.reserve(batches.size());
  for (desktop::DesktopSceneBatch& batch : batches) {
    EncodedSceneBatch entry;
    // Stamped before encoding, because encodePageScene consumes the scene and writes both values
    // into the map.
    batch.scene.quarterTurns = quarterTurns;
    batch.scene.revision = revision;
    try {
      entry.scene = encodePageScene(std::move(batch.scene));
      // The batch keys are in place, so a fetch only rewrites the token, index and revision.
      auto& map = std::get<EncodableMap>(entry.scene);
      // Placeholders of the types that fetch writes later, so that filling them in adds no key.
      map.emplace("batchToken", std::string());
      map.emplace("batchIndex", int64_t{0});
      map.emplace("joinPrevious", batch.joinPrevious != 0);
      map.emplace("clipPriorFootprint", batch.clipPriorFootprint != 0);
      // Gives a key's position in the map's iteration order. It may run only after the last key is
      // inserted, since a further one could shift the positions that fetch relies on.
      const auto at = [&](const char* key) {
        return static_cast<uint8_t>(std::distance(map.begin(), map.find(EncodableValue(key))));
      };
      entry.revisionAt = at("revision");
      entry.indexAt = at("batchIndex");
      entry.tokenAt = at("batchToken");
      // A batch with text boxes is marked here so that reuseRanges leaves it out, even when the
      // reader holds the same one.
      entry.reusable = map.find(EncodableValue("textBoxes")) == map.end();
    } catch (const Error& error) {
      // The error's text is kept in place of the scene, so the other batches can still be fetched
      // and the count stays right.
      entry.failed = true;
      entry.failure = error.what();
    }
    encoded.push_back(std::move(entry));
  }
  return encoded;
}

EncodedSceneBatches encodeSceneBatches(std::vector<desktop::DesktopSceneBatch>&& batches,
                                       uint64_t quarterTurns, uint64_t revision) {
  return std::make_shared<const std::vector<EncodedSceneBatch>>(
      encodeBatches(std::move(batches), quarterTurns, revision));
}

// Drawings whose parts are built together share one allocation and one count: an
// announcement copies every kept part, and a count per drawing, each in its own place in the
// heap, cost a cache miss apiece.
constexpr size_t kPartsPerChunk = 64;

// The parts of the drawings `missing` names, built in drawing order.
void buildParts(EncodedPageScene& parts, const std::vector<size_t>& missing,
                const drawing::CatalogPage& page, desktop::DesktopDocument& document,
                uint64_t revision) {
  // 150 missing drawings are built as chunks of 64, 64 and 22.
  for (size_t first = 0; first < missing.size(); first += kPartsPerChunk) {
    const size_t count = std::min(kPartsPerChunk, missing.size() - first);
    auto chunk = std::make_shared<std::vector<std::vector<EncodedSceneBatch>>>();
    chunk->reserve(count);  // never moves: the parts point into it
    for (size_t k = first; k < first + count; ++k) {
      std::vector<desktop::DesktopSceneBatch> built;
      desktop::appendBatches(built, page.drawings[missing[k]], page.size, &document);
      chunk->push_back(encodeBatches(std::move(built), page.quarterTurns, revision));
      // This shared pointer points at one part but counts references on the whole chunk, so one
      // surviving part keeps its up to 63 neighbours in memory.
      parts.drawings[missing[k]] = EncodedSceneBatches(chunk, &chunk->back());
    }
  }
}

// How far back the catalog's record of appended pages is followed.
constexpr int kAppendSteps = 8;

// How many leading drawings two pages are known to share bit for bit, from how one was sealed
// as the other with drawings appended (after a stroke, or before it, where an undo returns).
size_t knownSharedDrawings(const drawing::SharedPage& a, const drawing::SharedPage& b) {
  // Tries both directions, since either page may be the one grown from the other. If one page was
  // sealed by adding a fifth drawing to the other, the answer is 4 whichever is passed first.
  for (const auto& [newer, older] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
    drawing::SharedPage at = *newer;
    for (int step = 0; step < kAppendSteps; ++step) {
      // The link does not own the earlier page; once that page is gone the walk ends and this
      // direction gives no answer.
      drawing::SharedPage base = at->appendedTo.lock();
      if (!base) break;
      if (base == *older) return base->drawings.size();
      at = std::move(base);
    }
  }
  return 0;
}

// For each drawing of `now`, the part of the equal drawing of the kept scene, where there is
// one: the unchanged ends first, then the rest by identity (a moved or restacked drawing). The
// first `known` drawings are known equal.
std::vector<EncodedSceneBatches> keptParts(const std::vector<drawing::Mark>& before,
                                           const std::vector<EncodedSceneBatches>& parts,
                                           const std::vector<drawing::Mark>& now, size_t known) {
  // Entries stay null where no equal drawing is found, and announcePage builds exactly those.
  std::vector<EncodedSceneBatches> found(now.size());
  const size_t shorter = std::min(before.size(), now.size());
  size_t head = std::min(known, shorter);
  std::copy(parts.begin(), parts.begin() + ptrdiff_t(head), found.begin());
  while (head < shorter && desktop::sameSceneDrawing(before[head], now[head])) {
    found[head] = parts[head];
    ++head;
  }
  // Counting head and tail together against the shorter list stops a drawing from being matched
  // from both ends. Going from A B C D to A C D gives a head of 1 and a tail of 2.
  size_t tail = 0;
  while (head + tail < shorter &&
         desktop::sameSceneDrawing(before[before.size() - 1 - tail], now[now.size() - 1 - tail])) {
    found[now.size() - 1 - tail] = parts[before.size() - 1 - tail];
    ++tail;
  }
  // Either each new drawing has its part or no old drawing is left to match, so the search by
  // identity can be skipped.
  if (head + tail == now.size() || head + tail == before.size()) return found;
  std::vector<std::pair<Uuid, size_t>> byIdentity;
  byIdentity.reserve(before.size() - head - tail);
  for (size_t i = head; i < before.size() - tail; ++i) byIdentity.emplace_back(before[i].identity, i);
  // Sorted by identity and then by index, so the search below, which starts from index 0, lands on
  // the first old drawing with that identity.
  std::sort(byIdentity.begin(), byIdentity.end());
  for (size_t i = head; i < now.size() - tail; ++i) {
    auto at = std::lower_bound(byIdentity.begin(), byIdentity.end(),
                               std::pair<Uuid, size_t>{now[i].identity, 0});
    for (; at != byIdentity.end() && at->first == now[i].identity; ++at) {
      // An equal identity is not enough, because a drawing can change and keep it; the content
      // must match before the part is reused.
      if (desktop::sameSceneDrawing(before[at->second], now[i])) {
        found[i] = parts[at->second];
        break;
      }
    }
  }
  return found;
}

// Runs of batches of `now` that are batches of `held` (the same encoding, so the same scene but
// for the revision): 3 values a run, its first index in `now`, its first in `held`, its length.
std::vector<int32_t> reuseRanges(const std::vector<const EncodedSceneBatch*>& held,
                                 const std::vector<const EncodedSceneBatch*>& now) {
  // For each new batch, its index among the held ones, or -1 when it is not there.
  std::vector<int64_t> from(now.size(), -1);
  const size_t shorter = std::min(held.size(), now.size());
  size_t head = 0;
  // Compares addresses, not content. This works because unchanged drawings keep sharing their
  // encoded parts from one announcement to the next.
  while (head < shorter && held[head] == now[head]) {
    from[head] = int64_t(head);
    ++head;
  }
  size_t tail = 0;
  while (head + tail < shorter && held[held.size() - 1 - tail] == now[now.size() - 1 - tail]) {
    from[now.size() - 1 - tail] = int64_t(held.size() - 1 - tail);
    ++tail;
  }
  if (head + tail < now.size() && head + tail < held.size()) {
    // Only the middle that neither end matched needs the lookup table.
    std::unordered_map<const EncodedSceneBatch*, size_t> at;
    at.reserve(held.size() - head - tail);
    for (size_t i = head; i < held.size() - tail; ++i) at.emplace(held[i], i);
    for (size_t i = head; i < now.size() - tail; ++i) {
      if (auto found = at.find(now[i]); found != at.end()) from[i] = int64_t(found->second);
    }
  }
  std::vector<int32_t> ranges;
  for (size_t i = 0; i < now.size();) {
    // A batch that is new or not reusable ends a run and is left out, so the reader has to fetch
    // it.
    if (from[i] < 0 || !now[i]->reusable) {
      ++i;
      continue;
    }
    // A run grows while the held indexes rise by one. With reusable batches, held indexes 0, 1,
    // -1, 5, 6 give the runs 0, 0, 2 and 3, 5, 2.
    size_t end = i + 1;
    while (end < now.size() && from[end] == from[end - 1] + 1 && now[end]->reusable) ++end;
    ranges.insert(ranges.end(), {low32(i), low32(uint64_t(from[i])), low32(end - i)});
    i = end;
  }
  return ranges;
}

}  // namespace

// Files a set under a fresh token and returns its announcement. The limit is tested first, so a
// refused set leaves the table unchanged.
EncodableValue SceneBatchTable::store(PendingSceneBatches&& set) {
  if (sets_.size() >= kMaxPendingSceneBatchSets) {
    throw Error("Too many in-flight scene presentations");
  }
  // A set carries either encoded or plain batches. The count is taken before the set is moved into
  // the table.
  const size_t batches = set.encoded.empty() ? set.batches.size() : set.encoded.size();
  if (batches == 0) throw Error("Invalid scene batch count");
  std::string token = freshToken();
  const auto count = static_cast<int64_t>(batches);
  sets_[token] = std::move(set);
  return EncodableMap{{"formatVersion", kBatchAnnouncementFormat},
                      {"batchToken", std::move(token)},
                      {"batchCount", count}};
}

// Stores the batches unencoded; fetch encodes each one when it is asked for, so an encoding error
// surfaces there.
EncodableValue SceneBatchTable::announce(std::vector<desktop::DesktopSceneBatch>&& batches,
                                         uint64_t epoch, uint64_t revision) {
  PendingSceneBatches set;
  set.batches = std::move(batches);
  set.epoch = epoch;
  set.revision = revision;
  return store(std::move(set));
}

// Announces a page in batches while encoding only what changed. It takes the parts of equal
// drawings from the kept scene, builds the missing ones, lists the batches in painting order, and
// names those the reader still has from the announcement in heldToken.
EncodableValue SceneBatchTable::announcePage(desktop::DesktopDocument& document,
                                             uint64_t pageIndex, uint64_t epoch,
                                             const std::string& heldToken) {
  const drawing::PageCatalog& catalog = document.catalog();
  const uint64_t revision = catalog.revision();
  if (pageIndex >= catalog.pages().size()) throw Error("Invalid segmented scene page");
  // A shared page: later catalog edits leave this build alone.
  const drawing::SharedPage page = catalog.pages()[pageIndex];

  auto kept = kept_.find(page->identity);
  const KeptPageScene* before = nullptr;
  // A kept scene counts only for the same document object and epoch and when the pages match as
  // scenes; otherwise the whole page is built anew.
  if (kept != kept_.end() && kept->second.document == &document && kept->second.epoch == epoch &&
      desktop::sameScenePage(*kept->second.page, *page)) {
    before = &kept->second;
  }
  // The checks run in the order of a whole build: page, paper, text story, each drawing.
  auto parts = std::make_shared<EncodedPageScene>();
  if (before) {
    if (page->textStory) throw Error("Desktop page text layout adapter pending");
    parts->lead = before->parts->lead;
    // When the page object itself is unchanged, its parts are taken over without comparing any
    // drawings.
    parts->drawings = before->page == page
                          ? before->parts->drawings
                          : keptParts(before->page->drawings, before->parts->drawings,
                                      page->drawings, knownSharedDrawings(before->page, page));
  } else {
    parts->lead = encodeSceneBatches(
        desktop::composeSegmentedPageScene(document, pageIndex, {}), page->quarterTurns, revision);
    parts->drawings.resize(page->drawings.size());
  }
  std::vector<size_t> missing;
  for (size_t i = 0; i < page->drawings.size(); ++i) {
    // An empty pointer marks a drawing that keptParts could not match, or one on a page built from
    // nothing.
    if (!parts->drawings[i]) missing.push_back(i);
  }
  buildParts(*parts, missing, *page, document, revision);

  PendingSceneBatches set;
  set.epoch = epoch;
  set.revision = revision;
  size_t count = 0;
  for (const EncodedSceneBatches& part : parts->drawings) count += part->size();
  const bool paper = std::holds_alternative<drawing::PaperTemplate>(page->backing);
  set.encoded.reserve(count + 1);
  // Without paper the lead is the empty batch of a page whose drawings gave none.
  if (paper || count == 0) {
    for (const EncodedSceneBatch& batch : *parts->lead) set.encoded.push_back(&batch);
  }
  for (const EncodedSceneBatches& part : parts->drawings) {
    for (const EncodedSceneBatch& batch : *part) set.encoded.push_back(&batch);
  }
  // The batch list holds plain pointers into the parts, so the set shares ownership of them; it
  // stays valid even if the kept scene is evicted before the last fetch.
  set.parts = parts;

  // Earlier announcements name batches of this page as it was built before; a page built
  // anew shares none with them.
  std::vector<AnnouncedPageScene> announced;
  // Moved out before the kept entry is overwritten below, which would otherwise drop the earlier
  // announcements.
  if (before) announced = std::move(kept->second.announced);
  std::vector<int32_t> reuse;
  // A token that is empty or no longer remembered leads to a full announcement without reuse, not
  // to an error.
  if (!heldToken.empty()) {
    for (const AnnouncedPageScene& earlier : announced) {
      if (earlier.token == heldToken) reuse = reuseRanges(earlier.batches, set.encoded);
    }
  }
  // Copied, because the set moves into the table while the record of this announcement needs the
  // list too.
  std::vector<const EncodedSceneBatch*> batches = set.encoded;

  KeptPageScene& entry = kept_[page->identity];
  entry = KeptPageScene{&document, epoch, page, parts, ++uses_, std::move(announced)};
  // At most one entry was added, so removing one restores the limit. The entry just written has
  // the highest use number and is not the oldest while others exist, so the reference to it holds
  // below.
  if (kept_.size() > kMaxKeptPageScenes) {
    auto oldest = kept_.begin();
    for (auto at = kept_.begin(); at != kept_.end(); ++at) {
      if (at->second.lastUse < oldest->second.lastUse) oldest = at;
    }
    kept_.erase(oldest);
  }
  // If the table is full this throws after the page was kept, so a later attempt can still reuse
  // the parts built here.
  EncodableValue reply = store(std::move(set));
  auto& map = std::get<EncodableMap>(reply);
  const std::string& token = std::get<std::string>(map.at(EncodableValue("batchToken")));
  // Reused batches still count in the announcement. The reader is told which held ones stand for
  // them and the revision they now belong to.
  if (!reuse.empty()) {
    EncodableMap named;
    named.emplace("token", heldToken);
    named.emplace("revision", static_cast<int64_t>(revision));
    named.emplace("ranges", std::move(reuse));
    map.emplace("reuse", std::move(named));
  }
  // The record is in order of announcement, so the front is the oldest; a reader still holding
  // that token gets no reuse.
  if (entry.announced.size() >= kMaxAnnouncementsKept) {
    entry.announced.erase(entry.announced.begin());
  }
  // Holding the parts keeps the batch addresses from being freed and given to other batches, which
  // would make reuseRanges see false matches.
  entry.announced.push_back(AnnouncedPageScene{token, std::move(batches), std::move(parts)});
  return reply;
}

// Returns one batch of an announced set. An unknown token, another epoch and another revision get
// the same error.
EncodableValue SceneBatchTable::fetch(const std::string& token, const EncodableValue& indexValue,
                                      uint64_t epoch, uint64_t revision) {
  auto found = sets_.find(token);
  if (found == sets_.end() || found->second.epoch != epoch ||
      found->second.revision != revision) {
    throw Error("Scene batch document changed");
  }
  const int64_t index = readIntegerOption(indexValue, 0, INT64_MAX);
  PendingSceneBatches& set = found->second;
  const bool encoded = !set.encoded.empty();
  const size_t count = encoded ? set.encoded.size() : set.batches.size();
  if (static_cast<uint64_t>(index) >= count) throw Error("Scene batch index changed");
  // Fetching the highest index ends the set, whether or not the others were fetched: of three
  // batches, index 2 has to be asked for last.
  const bool last = static_cast<uint64_t>(index) + 1 == count;
  if (encoded) {
    const EncodedSceneBatch& batch = *set.encoded[static_cast<size_t>(index)];
    if (batch.failed) {
      // The error is copied out first, because erasing the set may free the batch that holds its
      // text.
      const Error failure(batch.failure);
      if (last) sets_.erase(found);
      throw failure;
    }
    // Copied: the kept page scene lends the batch to the next announcement as well.
    EncodableValue reply = batch.scene;
    // Walks the copy by position instead of looking up three keys; the positions were recorded by
    // encodeBatches on the map this one was copied from.
    uint8_t at = 0;
    for (auto& [key, value] : std::get<EncodableMap>(reply)) {
      if (at == batch.revisionAt) value = static_cast<int64_t>(set.revision);
      if (at == batch.indexAt) value = index;
      if (at == batch.tokenAt) value = token;
      ++at;
    }
    if (last) sets_.erase(found);
    return reply;
  }
  // The last batch leaves with its set; earlier ones are copied so a lost reply can be refetched.
  desktop::DesktopSceneBatch batch;
  if (last) {
    // Moved out before the set is erased, since the set owns it.
    batch = std::move(set.batches.back());
    sets_.erase(found);
  } else {
    batch = set.batches[static_cast<size_t>(index)];
  }
  EncodableValue reply = encodePageScene(std::move(batch.scene));
  auto& map = std::get<EncodableMap>(reply);
  // Adds the four keys that encodeBatches gives its batches, so both kinds of set produce replies
  // of the same shape.
  map[EncodableValue("batchToken")] = token;
  map[EncodableValue("batchIndex")] = index;
  map[EncodableValue("joinPrevious")] = batch.joinPrevious != 0;
  map[EncodableValue("clipPriorFootprint")] = batch.clipPriorFootprint != 0;
  return reply;
}

}  // namespace quillary::vexa_windows
