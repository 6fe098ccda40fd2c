/*
 * Holds the session byte layout in three parallel forms: writing a drawing record, reading one,
 * and computing its length. All three go through the fields in step with the version that
 * introduced them, so a new field must be added to each, at the same place and behind the same
 * version test. The image table is built before writing, and its positions become the references
 * inside the records. The whole-file writer puts header, images, records, page identities and
 * bookmarks in order, then hashes them for the trailer. The reader carries running totals from
 * record to record to hold file-wide limits.
 */
#include "drawing/formats/session_records.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <string>
#include <utility>

#include "desktop/error.h"
#include "desktop/sha256.h"
#include "drawing/formats/derived_identities.h"
#include "drawing/geometry/ink_path.h"
#include "drawing/geometry/pdf_text_anchor.h"
#include "text/rich_text_archive.h"

namespace quillary::drawing {
namespace {

// Leaves room for the trailer, so a payload that just fits still gives a file the decoder accepts
// by length.
constexpr size_t kWriterByteLimit = kSessionMaxBytes - kSessionTrailerBytes;
// The order of this list is part of the format: a record stores a flag and value per key but no
// key name, so reordering or inserting would assign old values to the wrong keys.
constexpr std::array<const char*, 5> kLegacyMetadataKeys{"name", "title", "subject", "date",
                                                         "creationdate"};
constexpr uint64_t kLegacyMetadataEntryCost = 96;

void appendPoint(desktop::ByteWriter& out, Point p) {
  out.f64(p.x);
  out.f64(p.y);
}

// A stroke's samples, the bulk of every file, in one growth of the buffer.
void appendPoints(desktop::ByteWriter& out, std::span<const Point> points) {
  // `at` points into the buffer, which may move when it grows, so nothing else may be appended
  // until the loop has filled the reserved bytes.
  uint8_t* at = out.extend(16 * points.size()).data();
  for (const Point& p : points) {
    desktop::ByteWriter::storeF64(at, p.x);
    desktop::ByteWriter::storeF64(at + 8, p.y);
    at += 16;
  }
}

Point readPoint(desktop::ByteReader& cursor) {
  const double x = cursor.f64();
  return {x, cursor.f64()};
}

std::string readText(desktop::ByteReader& cursor, size_t length) {
  return std::string(cursor.text(length));
}

bool readFlag(desktop::ByteReader& cursor, const char* message) {
  const uint8_t value = cursor.u8();
  // Bytes other than 0 and 1 are refused, which also catches a reader that has lost its place in
  // the record.
  if (value > 1) throw Error(message);
  return value == 1;
}

// The kinds a file of the version may hold.
bool kindAllowed(uint32_t kind, uint32_t version) {
  // Versions 1 and 2 hold kinds 1 to 3, version 3 up to 6, version 4 up to 7 and later ones up to
  // 8. Kinds outside that range need a case of their own with their first version, or they are
  // refused.
  const uint32_t lastPlain = version < 3 ? 3 : version == 3 ? 6 : version == 4 ? 7 : 8;
  if (kind >= 1 && kind <= lastPlain) return true;
  switch (kind) {
    case kTapeKind:
      return version >= 12;
    case kPencilKind:
      return version >= 17;
    case kImageKind:
      return version >= 18;
    case kTextBoxKind:
      return version >= 19;
    case kPolygonKind:
      return version >= 21;
    case kStickyNoteKind:
      return version >= 22;
    default:
      return false;
  }
}

bool isOutlineKind(uint32_t kind) {
  return kind == kRectangleKind || kind == kEllipseKind || kind == kPolygonKind;
}

// A NaN coordinate fails these comparisons, so it counts as outside.
bool inUnitSquare(Point p) { return p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1; }

// Room for the whole file: the counted variable parts exactly, the fixed fields of a record
// generously, rich text archives not at all (they are rare and sized only when written).
size_t sessionFileBytesEstimate(const SessionContents& contents, const SessionAssetTable& assets) {
  // The result only sizes the first allocation; if it is too low the buffer grows. A page counts
  // 32 bytes: 16 for its size and 16 for its identity.
  constexpr size_t kRecordFieldBytes = 256;
  size_t total = 128 + kSessionTrailerBytes + 32 * contents.pages.size() +
                 16 * contents.bookmarks.size();
  for (const auto& asset : assets.assets) total += 4 + asset->container().size();
  for (const Mark& d : contents.drawings) {
    total += kRecordFieldBytes + 16 * d.points.size() + 8 * d.widthProfile.size() +
             d.noteText.size();
  }
  return std::min(total, kSessionMaxBytes);
}

}  // namespace

// Drawings using images A, B and A2, where A2 has the same bytes as A, give the assets A, B and
// the positions A 0, B 1, A2 0. The keys of `positions` are plain pointers, and the table owns
// only the first object of each content, so the drawings must outlive its use.
SessionAssetTable buildSessionAssetTable(std::span<const Mark> drawings) {
  SessionAssetTable table;
  std::map<std::string, uint32_t> byDigest;
  uint64_t containerBytes = 0;
  uint64_t pixelBytes = 0;
  for (const Mark& drawing : drawings) {
    const ImageAsset* asset = drawing.image.get();
    // The pointer lookup comes first, so an image object used by many drawings is hashed once.
    if (asset == nullptr || table.positions.contains(asset)) continue;
    std::string digest = sha256Hex(asset->container());
    if (const auto found = byDigest.find(digest); found != byDigest.end()) {
      // A second object with known content gets the existing position and costs no further budget.
      table.positions.emplace(asset, found->second);
      continue;
    }
    const uint64_t length = asset->container().size();
    const uint64_t pixels = uint64_t{asset->width()} * asset->height() * 4;
    // Both totals stay within their limits, so the subtractions cannot wrap. The limits match
    // those of the reader, so a table accepted here is not refused there for its size.
    if (table.assets.size() >= kSessionMaxImageAssets ||
        length > kSessionMaxImageBytes - containerBytes ||
        pixels > kSessionMaxImagePixels - pixelBytes) {
      throw Error("Document image budget exceeded");
    }
    containerBytes += length;
    pixelBytes += pixels;
    const auto position = static_cast<uint32_t>(table.assets.size());
    byDigest.emplace(std::move(digest), position);
    table.positions.emplace(asset, position);
    table.assets.push_back(drawing.image);
  }
  return table;
}

void writeDrawingRecord(std::vector<uint8_t>& out, const Mark& drawing, uint32_t version,
                        uint32_t imageReference) {
  writeDrawingRecord(out, drawing, version, imageReference, drawing.identity);
}

void writeDrawingRecord(std::vector<uint8_t>& bytes, const Mark& d, uint32_t version,
                        uint32_t imageReference, const Uuid& identity) {
  desktop::ByteWriter out(bytes);
  out.u32(d.kind);
  out.u32(d.page);
  // Versions that have no test in this function, such as 21, add no bytes; they widen what the
  // reader accepts in existing fields, for instance by a new kind.
  if (version >= 2) out.u32(d.pathKind);
  out.f64(d.style.red);
  out.f64(d.style.green);
  out.f64(d.style.blue);
  out.f64(d.style.width);
  if (version >= 3) out.f64(d.style.opacity);
  if (version >= 5) {
    out.u32(d.noteText.size());
    out.text(d.noteText);
  }
  out.u32(d.points.size());
  appendPoints(out, d.points);
  // The identity passed in is written, not d.identity, so the encoder can supply derived ones
  // without copying drawings.
  if (version >= 6) out.identity(identity);
  if (version >= 8) out.identity(d.group);
  if (version >= 12) out.u8(d.tapeRevealed ? 1 : 0);
  if (version >= 13) out.u8(d.tapePattern);
  if (version >= 15) {
    out.u8(d.style.patternKind);
    out.f64(d.style.patternPhase);
  }
  // An empty profile is written as a count of 0. Otherwise the reader expects exactly one factor
  // per point.
  if (version >= 16) {
    out.u32(d.widthProfile.size());
    uint8_t* at = out.extend(8 * d.widthProfile.size()).data();
    for (double factor : d.widthProfile) {
      desktop::ByteWriter::storeF64(at, factor);
      at += 8;
    }
  }
  if (version >= 17) {
    // The settings and frame follow only a flag of 1, so the flag must be written from the same
    // field that decides whether they are.
    out.u8(d.hasPencil ? 1 : 0);
    if (d.hasPencil) {
      const PencilTextureSettings& s = d.pencilSettings;
      out.u32(s.version);
      out.u32(s.settingsWord);
      for (double value : {s.scale, s.firstFactor, s.secondFactor, s.edgeSoftness}) {
        out.f64(value);
      }
      appendPoint(out, d.pencilFrame.origin);
      appendPoint(out, d.pencilFrame.uAxis);
      appendPoint(out, d.pencilFrame.vAxis);
    }
  }
  if (version >= 18) {
    out.u32(imageReference);
    for (double value : d.crop) out.f64(value);
    out.u8(d.locked ? 1 : 0);
  }
  if (version >= 19) {
    out.u32(d.textInputMode);
    if (d.richText) {
      const std::vector<uint8_t> archive = text::encodeRichTextArchive(*d.richText);
      out.u32(archive.size());
      out.bytes(archive);
    } else {
      // Length 0 stands for no rich text; there is no separate flag.
      out.u32(0);
    }
  }
  if (version >= 20) {
    out.u8(d.hasFill ? 1 : 0);
    if (d.hasFill) {
      for (double value : d.fillColor) out.f64(value);
    }
  }
  if (version >= 22) {
    out.u8(d.isStickyNote ? 1 : 0);
    if (d.isStickyNote) {
      const PaperTemplate& paper = d.stickyPaper;
      out.u8(paper.kind);
      for (double value : {d.stickyPaperSize.width, d.stickyPaperSize.height, paper.spacing,
                           paper.margin, paper.lineWidth}) {
        out.f64(value);
      }
      for (double value : paper.background) out.f64(value);
      for (double value : paper.line) out.f64(value);
    }
    // Outside the flag's block because every drawing has this field, not only sticky notes.
    out.identity(d.stickyParent);
  }
  // A key present with an empty value is written as flag 1 and length 0, which stays distinct from
  // an absent key. With just "title" set to "Plan", this part takes 1 + 4 + 4 bytes for it and 1
  // for each of the other four keys, 13 in all.
  if (version >= 23) {
    for (const char* key : kLegacyMetadataKeys) {
      const auto found = d.legacyMetadata.find(key);
      if (found == d.legacyMetadata.end()) {
        out.u8(0);
        continue;
      }
      out.u8(1);
      out.u32(found->second.size());
      out.text(found->second);
    }
  }
  if (version >= 24) out.u8(d.style.buttCaps);
  if (version >= 25) out.u8(d.style.miterJoins);
  if (version >= 27) {
    out.u8(d.sourceAnchor ? 1 : 0);
    if (d.sourceAnchor) {
      out.u32(d.sourceAnchor->start);
      out.u32(d.sourceAnchor->length);
      // Written without a length. The reader takes exactly 64 bytes, so a digest of another length
      // would shift everything after it.
      out.text(d.sourceAnchor->textDigest);
    }
  }
}

// Adds up the writer's fields without writing them. A drawing with no optional parts, no note, no
// widths and no metadata comes to 147 bytes, plus 16 per point and 8 per crop value; with 2 points
// that is 179 plus the crop.
uint64_t drawingRecordBytes(const Mark& d, uint64_t richTextArchiveBytes) {
  uint64_t bytes = 3 * 4 + 5 * 8;  // kind, page, path kind; colour, width, opacity
  bytes += 4 + d.noteText.size();
  bytes += 4 + 16 * uint64_t{d.points.size()};
  bytes += 16 + 16 + 1 + 1 + 1 + 8;  // identity, group, tape reveal and pattern, stroke pattern
  bytes += 4 + 8 * uint64_t{d.widthProfile.size()};
  // Pencil data adds 88 bytes: two integers (8), four doubles (32) and three points (48).
  bytes += 1 + (d.hasPencil ? 2 * 4 + 4 * 8 + 3 * 16 : 0);
  bytes += 4 + 8 * d.crop.size() + 1;  // image reference, crop, lock
  bytes += 4 + 4 + (d.richText ? richTextArchiveBytes : 0);
  bytes += 1 + (d.hasFill ? 8 * d.fillColor.size() : 0);
  // Only the paper's fields depend on the flag; the flag and the parent are added below for every
  // drawing.
  if (d.isStickyNote) {
    bytes += 1 + 5 * 8 + 8 * (d.stickyPaper.background.size() + d.stickyPaper.line.size());
  }
  bytes += 1 + 16;  // sticky flag, parent
  for (const char* key : kLegacyMetadataKeys) {
    const auto found = d.legacyMetadata.find(key);
    bytes += 1 + (found == d.legacyMetadata.end() ? 0 : 4 + found->second.size());
  }
  bytes += 1 + 1;  // caps, joins
  bytes += 1 + (d.sourceAnchor ? 4 + 4 + d.sourceAnchor->textDigest.size() : 0);
  return bytes;
}

// Call it in file order with one state for the whole file: the state's totals grow with each
// record and `position` must be the record's index. Reads must match the writer's field for field,
// since a field skipped or read twice misplaces all that follow. Fields the version lacks keep the
// defaults of Mark, except where a value is set here.
Mark readDrawingRecord(desktop::ByteReader& cursor, RecordReadState& state, uint64_t position) {
  const uint32_t version = state.version;
  Mark d;
  d.kind = cursor.u32();
  d.page = cursor.u32();
  d.pathKind = version >= 2 ? cursor.u32() : kStraightPath;
  // Cubic paths start with version 7; before that, smoothed is the highest mode.
  if (d.pathKind > (version < 7 ? kSmoothedPath : kCubicPath)) {
    throw Error("Unsupported ink smoothing mode");
  }
  if (!kindAllowed(d.kind, version) || d.page >= state.pageCount) {
    throw Error("Invalid session drawing type or page");
  }
  // Between versions 7 and 9 cubic paths were allowed for other kinds but not for outlines, hence
  // a test of its own.
  if (version < 9 && isOutlineKind(d.kind) && d.pathKind == kCubicPath) {
    throw Error("Shape outline requires session v9");
  }
  d.style.red = cursor.f64();
  d.style.green = cursor.f64();
  d.style.blue = cursor.f64();
  d.style.width = cursor.f64();
  d.style.opacity = version >= 3 ? cursor.f64() : 1.0;
  if (version >= 5) {
    const uint32_t length = cursor.u32();
    if (length > kSessionMaxNoteTextBytes) throw Error("Note text exceeds limit");
    d.noteText = readText(cursor, length);
  }

  const uint32_t count = cursor.u32();
  // The count is compared with the bytes left before memory is taken for it, so a damaged count
  // cannot cause a huge allocation. With 100 bytes left, at most 6 points pass. Dividing the
  // remainder avoids multiplying an unchecked count.
  if (count == 0 || !isStorablePathLength(count, d.pathKind) ||
      count > kSessionMaxPoints - state.pointTotal || count > cursor.remaining() / 16) {
    throw Error("Invalid session point count");
  }
  state.pointTotal += count;
  d.points.resize(count);
  // One bounds-checked read covers the whole block, so the loop can load from the raw pointer.
  const uint8_t* at = cursor.bytes(16 * size_t{count}).data();
  for (Point& p : d.points) {
    p = {desktop::ByteReader::loadF64(at), desktop::ByteReader::loadF64(at + 8)};
    at += 16;
  }
  // From version 10 on points may lie outside the page, as cubic control points do, and this
  // reader leaves their range alone.
  if (version < 10) {
    for (const Point& p : d.points) {
      if (!inUnitSquare(p)) throw Error("Off-page controls require session v10");
    }
  }

  if (version >= 6) {
    d.identity = cursor.identity();
    if (isNilIdentity(d.identity)) throw Error("Missing drawing identity");
  } else {
    // Built from the file's trailer digest and the record's position, as these old records store
    // no identity.
    d.identity = legacyMarkIdentity(state.trailer, position);
  }
  if (version >= 8) d.group = cursor.identity();
  if (version >= 12) d.tapeRevealed = readFlag(cursor, "Invalid Tape reveal flag");
  if (version >= 13) d.tapePattern = cursor.u8();
  if (version >= 15) {
    d.style.patternKind = cursor.u8();
    d.style.patternPhase = cursor.f64();
  }
  if (version >= 16) {
    const uint32_t widths = cursor.u32();
    // Either no widths or one per point; the second test again comes before the allocation.
    if ((widths != 0 && widths != count) || widths > cursor.remaining() / 8) {
      throw Error("Invalid session width profile count");
    }
    d.widthProfile.reserve(widths);
    for (uint32_t i = 0; i < widths; ++i) d.widthProfile.push_back(cursor.f64());
  }
  if (version >= 17) {
    d.hasPencil = readFlag(cursor, "Invalid Pencil material flag");
    if (d.hasPencil) {
      PencilTextureSettings& s = d.pencilSettings;
      s.version = cursor.u32();
      s.settingsWord = cursor.u32();
      s.scale = cursor.f64();
      s.firstFactor = cursor.f64();
      s.secondFactor = cursor.f64();
      s.edgeSoftness = cursor.f64();
      d.pencilFrame.origin = readPoint(cursor);
      d.pencilFrame.uAxis = readPoint(cursor);
      d.pencilFrame.vAxis = readPoint(cursor);
    }
  }
  if (version >= 18) {
    const uint32_t reference = cursor.u32();
    // References count from 1 because 0 means no image. With two assets 0, 1 and 2 are valid, and
    // 2 picks assets[1].
    if (reference > state.assets.size()) throw Error("Invalid image asset reference");
    if (reference != 0) d.image = state.assets[reference - 1];
    for (double& value : d.crop) value = cursor.f64();
    d.locked = readFlag(cursor, "Invalid image lock flag");
  }
  if (version >= 19) {
    d.textInputMode = cursor.u32();
    const uint32_t length = cursor.u32();
    // The archive's length is limited before decoding. The budget below is computed from the
    // decoded text and summed over all records, so many small archives can still exceed it.
    if (length > kSessionMaxRichTextBytes || length > cursor.remaining()) {
      throw Error("Invalid rich text payload length");
    }
    if (length != 0) {
      text::RichText richText = text::decodeRichTextArchive(cursor.bytes(length));
      const uint64_t budget = text::richTextBudgetBytes(richText);
      if (budget > kSessionMaxRichTextBudget - state.richTextBudget) {
        throw Error("Session rich text budget exceeded");
      }
      state.richTextBudget += budget;
      d.richText = std::make_shared<const text::RichText>(std::move(richText));
    }
  }
  if (version >= 20) {
    d.hasFill = readFlag(cursor, "Invalid shape fill flag");
    if (d.hasFill) {
      for (double& value : d.fillColor) value = cursor.f64();
    }
  }
  if (version >= 22) {
    d.isStickyNote = readFlag(cursor, "Invalid sticky paper flag");
    if (d.isStickyNote) {
      PaperTemplate& paper = d.stickyPaper;
      paper.kind = cursor.u8();
      d.stickyPaperSize.width = cursor.f64();
      d.stickyPaperSize.height = cursor.f64();
      paper.spacing = cursor.f64();
      paper.margin = cursor.f64();
      paper.lineWidth = cursor.f64();
      for (double& value : paper.background) value = cursor.f64();
      for (double& value : paper.line) value = cursor.f64();
    }
    d.stickyParent = cursor.identity();
  }
  if (version >= 23) {
    for (const char* key : kLegacyMetadataKeys) {
      // An absent key leaves no entry in the map, so writing the drawing again gives flag 0.
      if (!readFlag(cursor, "Invalid legacy metadata flag")) continue;
      const uint32_t length = cursor.u32();
      // A "title" of 20 bytes costs 96 + 5 + 20 = 121. The sum is made in 64 bits, so no stored
      // length can wrap it.
      const uint64_t cost = kLegacyMetadataEntryCost + std::string_view(key).size() + length;
      if (length > kLegacyMetadataMaxValueBytes ||
          cost > kSessionMaxLegacyMetadataCost - state.legacyMetadataCost) {
        throw Error("Legacy metadata budget exceeded");
      }
      state.legacyMetadataCost += cost;
      d.legacyMetadata.emplace(key, readText(cursor, length));
    }
  }
  if (version >= 24) d.style.buttCaps = cursor.u8();
  if (version >= 25) d.style.miterJoins = cursor.u8();
  // The version is tested first, so that in older files no flag byte is consumed.
  if (version >= 27 && readFlag(cursor, "Invalid source anchor flag")) {
    PdfTextAnchor anchor;
    anchor.start = cursor.u32();
    anchor.length = cursor.u32();
    anchor.textDigest = readText(cursor, 64);
    // Checked before it is attached, so a bad anchor ends the read.
    validatePdfTextAnchor(anchor);
    d.sourceAnchor = std::move(anchor);
  }
  return d;
}

std::vector<uint8_t> writeSessionFile(const SessionContents& contents, uint32_t version,
                                      const SessionAssetTable& assets,
                                      const std::vector<Uuid>& pageIdentities,
                                      std::span<const Uuid> drawingIdentities) {
  std::vector<uint8_t> bytes;
  desktop::ByteWriter out(bytes);
  out.reserve(sessionFileBytesEstimate(contents, assets));
  out.text("QUILLARY");
  out.u32(version);
  out.text(contents.source);
  out.u32(contents.pages.size());
  for (const PageSize& page : contents.pages) {
    out.f64(page.width);
    out.f64(page.height);
  }
  if (version >= 18) {
    out.u32(assets.assets.size());
    for (const auto& asset : assets.assets) {
      out.u32(asset->container().size());
      out.bytes(asset->container());
    }
  }
  // Called after each record as well, so an oversized document fails early and not after all of it
  // has been built.
  const auto checkSize = [&out] {
    if (out.size() > kWriterByteLimit) throw Error("Drawing session is too large");
  };
  checkSize();
  out.u32(contents.drawings.size());
  for (size_t i = 0; i < contents.drawings.size(); ++i) {
    const Mark& drawing = contents.drawings[i];
    uint32_t reference = 0;
    if (drawing.image) {
      // An image missing from the table is written as reference 0, that is, as no image, so the
      // table must be built from the same drawings.
      if (const auto found = assets.positions.find(drawing.image.get());
          found != assets.positions.end()) {
        reference = found->second + 1;
      }
    }
    // The record is appended through `bytes` while `out` stays in use, which works because both
    // write to the same vector. `drawingIdentities`, if given, needs an entry for every drawing.
    writeDrawingRecord(bytes, drawing, version, reference,
                       drawingIdentities.empty() ? drawing.identity : drawingIdentities[i]);
    checkSize();
  }
  if (version >= 11) {
    // No count is written; the reader takes one identity per page, so the list must have exactly
    // that length.
    for (const Uuid& id : pageIdentities) out.identity(id);
  }
  if (version >= 14) {
    out.u32(contents.bookmarks.size());
    for (const Uuid& id : contents.bookmarks) out.identity(id);
  }
  checkSize();
  // The hash is computed before the append, so it covers everything up to the trailer and not the
  // trailer itself.
  out.text(sha256Hex(bytes));
  return bytes;
}

}  // namespace quillary::drawing
