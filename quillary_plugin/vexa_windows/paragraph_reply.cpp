/*
 * Flattens one native paragraph layout into the map that answers a channel call. Lines, cells and
 * carets are walked once each, and their attributes go to separate flat lists whose entries stay
 * in step, so the reader finds the parts of one line, cell or caret by index alone. The request
 * supplies the paragraph number and the probe range, which are echoed beside the layout's own
 * measures. Offsets are narrowed to 32 bits on the way.
 */
#include "vexa_windows/paragraph_reply.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace quillary::vexa_windows {
namespace {

using vexa::EncodableMap;
using vexa::EncodableValue;

// The channel carries 32-bit integers: the low half of the engine's 64-bit offsets.
int32_t low32(uint64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

}  // namespace

// The numeric lists are built by copying. Only the raster's pixels are taken from the layout, so a
// caller must not read them afterwards.
EncodableValue encodeParagraphLayout(windows::NativeParagraphLayout&& layout,
                                     const windows::NativeParagraphRequest& request,
                                     const std::string& archiveDigest) {
  std::vector<int32_t> lineRanges;
  std::vector<double> lineOrigins;
  lineRanges.reserve(layout.lines.size() * 2);
  lineOrigins.reserve(layout.lines.size() * 2);
  for (const windows::NativeParagraphLine& line : layout.lines) {
    // The narrowing keeps the low 32 bits, so an offset of 4294967301 would arrive as 5.
    lineRanges.insert(lineRanges.end(), {low32(line.start), low32(line.end)});
    lineOrigins.insert(lineOrigins.end(), {line.originX, line.originY});
  }
  // The two cell lists have different strides: cell 3 has its range at entries 6 and 7 but its
  // bounds at 12 to 15, in the order left, top, right, bottom.
  std::vector<int32_t> cellRanges;
  std::vector<double> cellBounds;
  cellRanges.reserve(layout.cells.size() * 2);
  cellBounds.reserve(layout.cells.size() * 4);
  for (const windows::NativeCharacterCell& cell : layout.cells) {
    cellRanges.insert(cellRanges.end(), {low32(cell.start), low32(cell.end)});
    cellBounds.insert(cellBounds.end(), {cell.left, cell.top, cell.right, cell.bottom});
  }
  // Caret n has its offset at entry n and its x, top and height from entry 3n on.
  std::vector<int32_t> caretOffsets;
  std::vector<double> carets;
  caretOffsets.reserve(layout.carets.size());
  carets.reserve(layout.carets.size() * 3);
  for (const windows::NativeCaret& caret : layout.carets) {
    caretOffsets.push_back(low32(caret.offset));
    carets.insert(carets.end(), {caret.x, caret.top, caret.height});
  }

  EncodableMap map;
  map.emplace("formatVersion", int32_t{1});
  map.emplace("archiveDigest", archiveDigest);
  map.emplace("paragraph", low32(request.paragraph));
  map.emplace("logicalLength", low32(layout.logicalLength));
  map.emplace("probeStart", low32(request.probeStart));
  map.emplace("probeEnd", low32(request.probeEnd));
  map.emplace("width", layout.width);
  map.emplace("height", layout.height);
  map.emplace("lineRanges", std::move(lineRanges));
  map.emplace("lineOrigins", std::move(lineOrigins));
  map.emplace("cellRanges", std::move(cellRanges));
  map.emplace("cellBounds", std::move(cellBounds));
  map.emplace("caretOffsets", std::move(caretOffsets));
  map.emplace("carets", std::move(carets));
  // Without a hit the key is absent rather than null, and the raster below follows the same rule.
  if (layout.characterHit) {
    const windows::NativeCharacterHit& hit = *layout.characterHit;
    map.emplace("characterHit",
                EncodableMap{{"point", std::vector<double>{hit.pointX, hit.pointY}},
                             {"offset", low32(hit.offset)},
                             {"caret", std::vector<double>{hit.caretX, hit.caretTop,
                                                           hit.caretHeight}}});
  }
  if (layout.raster) {
    windows::NativeParagraphRaster& raster = *layout.raster;
    map.emplace("raster", EncodableMap{{"width", static_cast<int32_t>(raster.width)},
                                       {"height", static_cast<int32_t>(raster.height)},
                                       {"pixelsPerPointX", raster.pixelsPerPointX},
                                       {"pixelsPerPointY", raster.pixelsPerPointY},
                                       {"rgba", std::move(raster.rgba)}});
  }
  return map;
}

}  // namespace quillary::vexa_windows
