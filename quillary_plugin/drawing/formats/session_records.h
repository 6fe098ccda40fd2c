#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "desktop/byte_cursor.h"
#include "desktop/image_asset.h"
#include "drawing/geometry/mark.h"
#include "drawing/formats/session_file.h"

// The byte layout of a session file's parts, shared by the encoder, the decoder and the tests
// that build files of older versions.
namespace quillary::drawing {

// Any read past the payload (the bytes before the trailer) fails with this.
inline constexpr char kSessionTruncated[] = "Truncated drawing session";

// The distinct image assets of a drawing list, in order of first use. Distinct asset objects
// with identical container bytes share one entry. Throws "Document image budget exceeded".
struct SessionAssetTable {
  std::vector<std::shared_ptr<const ImageAsset>> assets;
  std::map<const ImageAsset*, uint32_t> positions;
};
SessionAssetTable buildSessionAssetTable(std::span<const Mark> drawings);

// Everything a drawing record reader carries from one record to the next.
struct RecordReadState {
  uint32_t version = 0;
  uint32_t pageCount = 0;
  std::span<const std::shared_ptr<const ImageAsset>> assets;
  std::string_view trailer;  // names the drawings of files before version 6
  uint64_t pointTotal = 0;
  uint64_t richTextBudget = 0;
  uint64_t legacyMetadataCost = 0;
};

// One drawing record at `version`; fields of later versions are left out. `imageReference` is
// 0 for none, else the asset's table position + 1.
void writeDrawingRecord(std::vector<uint8_t>& out, const Mark& drawing, uint32_t version,
                        uint32_t imageReference);
void writeDrawingRecord(std::vector<uint8_t>& out, const Mark& drawing, uint32_t version,
                        uint32_t imageReference, const Uuid& identity);

// The length of the drawing's record at the newest version, whose records hold every field of
// the older ones: no record of the drawing is longer. `richTextArchiveBytes` is the length of
// its rich text archive (0 without rich text).
uint64_t drawingRecordBytes(const Mark& drawing, uint64_t richTextArchiveBytes);

// One drawing record, at list position `position`, with every check of the reader.
Mark readDrawingRecord(desktop::ByteReader& cursor, RecordReadState& state, uint64_t position);

// The whole file at `version`, trailer included, without validating anything: the layout
// alone. Fields of later versions are dropped. `drawingIdentities`, when not empty, holds the
// identity written for each drawing in place of its own.
std::vector<uint8_t> writeSessionFile(const SessionContents& contents, uint32_t version,
                                      const SessionAssetTable& assets,
                                      const std::vector<Uuid>& pageIdentities,
                                      std::span<const Uuid> drawingIdentities = {});

}  // namespace quillary::drawing
