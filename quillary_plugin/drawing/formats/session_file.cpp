/*
 * Encodes a document's drawings to bytes and decodes them again. Encoding validates the contents,
 * settles one identity per drawing, collects the images, picks a format version and hands all of
 * it to the record writer. Decoding goes the other way under tight order: length, checksum, magic,
 * version and source are checked before pages, images, drawings and the closing identity lists are
 * read, because each later part is interpreted with the version and counts read earlier. The
 * decoded drawings are validated as a whole before they are returned.
 */
#include "drawing/formats/session_file.h"

#include <algorithm>
#include <cmath>

#include "desktop/error.h"
#include "desktop/image_asset.h"
#include "desktop/sha256.h"
#include "drawing/formats/derived_identities.h"
#include "drawing/formats/session_records.h"

namespace quillary::drawing {
namespace {

// The lowest version, from the writer's base, that holds what the drawings use.
uint32_t chooseVersion(std::span<const Mark> drawings, const SessionAssetTable& assets) {
  // Tested from newest to oldest, and the first match wins, because a later version still has room
  // for the earlier features. A filled drawing beside a pencil stroke gives 20, not 17. A new
  // feature belongs above all those of lower versions.
  const ContentFeatures f = contentFeatures(drawings);
  const bool stickyPaper =
      std::any_of(drawings.begin(), drawings.end(), [](const Mark& d) { return d.isStickyNote; });
  if (f.sourceAnchors) return 27;
  if (f.extendedTapePatterns) return 26;
  if (f.miterJoins) return 25;
  if (f.buttCaps) return 24;
  if (f.legacyMetadata) return 23;
  if (stickyPaper) return 22;
  if (f.polygons) return 21;
  if (f.fills) return 20;
  if (f.richText) return 19;
  if (!assets.assets.empty()) return 18;
  if (f.pencil) return 17;
  if (f.widthProfiles) return 16;
  if (f.strokePatterns) return 15;
  return kSessionWriterBaseVersion;
}

std::vector<std::shared_ptr<const ImageAsset>> readAssetTable(desktop::ByteReader& cursor,
                                                              uint32_t version) {
  const uint32_t count = cursor.u32();
  // Version 18 is chosen for the sake of images, so an empty table is refused there. From 19 on
  // the table is present even when no drawing has an image, and a count of 0 is normal.
  if (count > kSessionMaxImageAssets || (version == 18 && count == 0)) {
    throw Error("Invalid image asset table");
  }
  std::vector<std::shared_ptr<const ImageAsset>> assets;
  assets.reserve(count);
  uint64_t containerBytes = 0;
  uint64_t pixelBytes = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t length = cursor.u32();
    // The running total never passes the limit, so the subtraction cannot wrap, and comparing with
    // what is left avoids an overflowing sum.
    if (length > cursor.remaining() || length > kSessionMaxImageBytes - containerBytes) {
      throw Error("Invalid image asset length");
    }
    containerBytes += length;
    auto asset = ImageAsset::parse(cursor.bytes(length));
    const uint64_t pixels = uint64_t{asset->width()} * asset->height() * 4;
    // Pixel cost is known after parsing, as the dimensions come from the asset. Two images of 4096
    // × 4096 cost 67108864 each and use up the budget exactly; a third with any pixels fails.
    if (pixels > kSessionMaxImagePixels - pixelBytes) {
      throw Error("Document image pixel budget exceeded");
    }
    pixelBytes += pixels;
    assets.push_back(std::move(asset));
  }
  return assets;
}

}  // namespace

void appendLittleEndian(std::vector<uint8_t>& out, uint64_t value, size_t count) {
  desktop::ByteWriter(out).littleEndian(value, count);
}

bool samePageSize(PageSize a, PageSize b, uint32_t geometryMode) {
  if (a.width == b.width && a.height == b.height) return true;
  // Widths such as 612 and 612.00000001 differ as doubles but round to the same float, so they
  // match in this mode.
  return geometryMode == kSinglePrecisionGeometry &&
         static_cast<float>(a.width) == static_cast<float>(b.width) &&
         static_cast<float>(a.height) == static_cast<float>(b.height);
}

std::vector<uint8_t> encodeDrawingSession(const SessionContents& contents) {
  validateSessionContents(contents);
  // The written identities stand in for the drawings' own; the drawings are not copied.
  std::vector<Uuid> identities;
  identities.reserve(contents.drawings.size());
  for (size_t i = 0; i < contents.drawings.size(); ++i) {
    const Uuid& own = contents.drawings[i].identity;
    // The list index goes into a derived identity, so the position of a drawing without its own
    // identity matters.
    identities.push_back(isNilIdentity(own) ? legacyMarkIdentity(contents.source, i) : own);
  }
  std::vector<Uuid> sorted = identities;
  // Run on the final identities, so that a clash between a derived and a stored one is found too.
  // A copy is sorted because the writer needs `identities` in drawing order.
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
    throw Error("Duplicate drawing identity");
  }
  const SessionAssetTable assets = buildSessionAssetTable(contents.drawings);
  const uint32_t version = chooseVersion(contents.drawings, assets);
  return writeSessionFile(contents, version, assets, sessionPageIdentities(contents), identities);
}

SessionContents decodeDrawingSession(std::span<const uint8_t> bytes,
                                     const std::string& expectedSource,
                                     const std::vector<PageSize>& expectedPages,
                                     uint32_t geometryMode) {
  // The minimum of 76 is magic (8), version (4) and trailer (64), so cutting off the trailer below
  // cannot underflow.
  if (bytes.size() < kSessionMinBytes || bytes.size() > kSessionMaxBytes) {
    throw Error("Invalid drawing session length");
  }
  const auto payload = bytes.first(bytes.size() - kSessionTrailerBytes);
  const auto trailerBytes = bytes.last(kSessionTrailerBytes);
  const std::string_view trailer(reinterpret_cast<const char*>(trailerBytes.data()),
                                 trailerBytes.size());
  // Hashed before any field is parsed, so damaged bytes are reported as a checksum mismatch and
  // not as some odd field error.
  if (sha256Hex(payload) != trailer) throw Error("Drawing session checksum mismatch");

  desktop::ByteReader cursor(payload, kSessionTruncated);
  const auto magic = cursor.bytes(8);
  if (!std::equal(magic.begin(), magic.end(), "QUILLARY")) {
    throw Error("Unsupported drawing session format");
  }
  const uint32_t version = cursor.u32();
  if (version < kSessionFirstVersion || version > kSessionLastVersion) {
    throw Error("Unsupported drawing session version");
  }
  const auto source = cursor.bytes(kSessionSourceBytes);
  // The sizes are compared first because std::equal would otherwise read past a shorter expected
  // string.
  if (expectedSource.size() != source.size() ||
      !std::equal(source.begin(), source.end(), expectedSource.begin())) {
    throw Error("These drawings belong to a different PDF");
  }

  SessionContents result;
  result.source = expectedSource;
  const uint32_t pageCount = cursor.u32();
  if (pageCount != expectedPages.size() || pageCount < 1 || pageCount > kSessionMaxPages) {
    throw Error("Session page count mismatch");
  }
  cursor.count(pageCount, 16);
  result.pages.reserve(pageCount);
  for (uint32_t i = 0; i < pageCount; ++i) {
    PageSize stored;
    stored.width = cursor.f64();
    stored.height = cursor.f64();
    if (!pageSizeInRange(stored) || !pageSizeInRange(expectedPages[i]) ||
        !samePageSize(stored, expectedPages[i], geometryMode)) {
      throw Error("Session page geometry mismatch");
    }
    result.pages.push_back(stored);
  }

  std::vector<std::shared_ptr<const ImageAsset>> assets;
  // The table precedes the records because they refer to its entries by position.
  if (version >= 18) assets = readAssetTable(cursor, version);

  const uint32_t drawingCount = cursor.u32();
  if (drawingCount > kSessionMaxDrawings) throw Error("Session drawing limit exceeded");
  result.drawings.reserve(drawingCount);
  RecordReadState state;
  state.version = version;
  state.pageCount = pageCount;
  // The state only borrows: `assets` must not grow and `bytes` must stay alive while records are
  // read. Drawings share ownership of their images, so the local table may go afterwards.
  state.assets = assets;
  state.trailer = trailer;
  for (uint32_t i = 0; i < drawingCount; ++i) {
    result.drawings.push_back(readDrawingRecord(cursor, state, i));
  }

  if (version >= 11) {
    result.pageIdentities.reserve(pageCount);
    for (uint32_t i = 0; i < pageCount; ++i) result.pageIdentities.push_back(cursor.identity());
  } else {
    // Older files store no page identities, so they are derived once the rest of the result is
    // filled in.
    result.pageIdentities = sessionPageIdentities(result);
  }
  if (version >= 14) {
    const uint32_t bookmarkCount = cursor.u32();
    if (bookmarkCount > pageCount) throw Error("Too many page bookmarks");
    for (uint32_t i = 0; i < bookmarkCount; ++i) result.bookmarks.push_back(cursor.identity());
  }
  // Every payload byte must be used; leftovers mean that the fields were not laid out as the
  // version says.
  if (cursor.remaining() != 0) throw Error("Unexpected trailing session data");

  result.drawings = validatedSessionDrawings(result);
  return result;
}

}  // namespace quillary::drawing
