/*
 * Prices the variable content of drawings in bytes and reports which record features a list of
 * them uses. The budget and history prices both go through legacyMetadataBytes, which throws on
 * metadata outside its limits, so asking for a price also validates the metadata.
 */
#include "drawing/geometry/mark.h"

#include <algorithm>
#include <string_view>

#include "desktop/error.h"

namespace quillary::drawing {
namespace {

constexpr uint64_t kLegacyEntryOverhead = 96;
constexpr uint64_t kHistoryDrawingOverhead = 624;

// The match is exact and case-sensitive, so "Title" is refused.
bool isLegacyMetadataKey(std::string_view key) {
  static constexpr std::string_view kKeys[] = {"name", "title", "subject", "date", "creationdate"};
  return std::find(std::begin(kKeys), std::end(kKeys), key) != std::end(kKeys);
}

bool isNil(const Uuid& id) {
  return std::all_of(id.begin(), id.end(), [](uint8_t byte) { return byte == 0; });
}

uint64_t anchorBytes(const Mark& drawing) {
  return drawing.sourceAnchor ? drawing.sourceAnchor->textDigest.size() : 0;
}

}  // namespace

// One entry "title" with the value "Map" costs 96 + 5 + 3 = 104 bytes; an empty map costs 0.
uint64_t legacyMetadataBytes(const LegacyMetadata& metadata) {
  if (metadata.size() > kLegacyMetadataMaxEntries) throw Error("Too many legacy metadata fields");
  uint64_t bytes = 0;
  for (const auto& [key, value] : metadata) {
    if (!isLegacyMetadataKey(key) || value.size() > kLegacyMetadataMaxValueBytes) {
      throw Error("Unsupported or oversized legacy metadata");
    }
    bytes += kLegacyEntryOverhead + key.size() + value.size();
  }
  return bytes;
}

uint64_t drawingBudgetBytes(const Mark& drawing) {
  return drawing.noteText.size() + anchorBytes(drawing) +
         legacyMetadataBytes(drawing.legacyMetadata);
}

// A point counts as two 8-byte doubles and a width factor as one. With 100 points, 100 factors and
// no other content the price is 624 + 1600 + 800 = 3024.
uint64_t drawingHistoryBytes(const Mark& drawing) {
  return kHistoryDrawingOverhead + 16 * uint64_t{drawing.points.size()} +
         8 * uint64_t{drawing.widthProfile.size()} + drawing.noteText.size() +
         anchorBytes(drawing) +
         (drawing.richText ? text::richTextHistoryBytes(*drawing.richText) : 0) +
         legacyMetadataBytes(drawing.legacyMetadata);
}

uint64_t drawingHistoryBytes(const std::optional<Mark>& drawing) {
  return drawing ? drawingHistoryBytes(*drawing) : 0;
}

// Flags only ever turn on, so the order of drawings does not matter and an empty list leaves them
// all false.
ContentFeatures contentFeatures(std::span<const Mark> drawings) {
  ContentFeatures features;
  for (const Mark& d : drawings) {
    features.polygons |= d.kind == kPolygonKind;
    features.fills |= d.hasFill;
    features.richText |= d.richText != nullptr;
    features.strokePatterns |= d.style.patternKind != kSolidPattern;
    features.widthProfiles |= !d.widthProfile.empty();
    features.pencil |= d.hasPencil;
    features.sourceAnchors |= d.sourceAnchor.has_value();
    features.extendedTapePatterns |= d.tapePattern >= 4;
    features.miterJoins |= d.style.miterJoins != 0;
    features.buttCaps |= d.style.buttCaps != 0;
    features.legacyMetadata |= !d.legacyMetadata.empty();
    features.stickyContent |= d.isStickyNote || !isNil(d.stickyParent);
  }
  return features;
}

}  // namespace quillary::drawing
