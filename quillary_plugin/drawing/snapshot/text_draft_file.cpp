/*
 * Turns a text draft into one bounded binary record and back again. Encoding checks the draft's
 * shape, writes the header, lets writeBox or writePageText add the body of its kind, and seals the
 * record. Decoding goes the other way: size and checksum first, then a reader over the bytes
 * before the trailer, which readBox or readPageText continues, and the shape check last. The
 * fields carry no tags, so a writer and its reader must name them in the same order and widths.
 */
#include "drawing/snapshot/text_draft_file.h"

#include <string>
#include <string_view>
#include <utility>

#include "desktop/error.h"
#include "desktop/sha256.h"
#include "drawing/formats/drawing_clipboard.h"
#include "drawing/session/drawing_session.h"
#include "drawing/snapshot/bounded_record.h"
#include "text/rich_text_archive.h"

// Record layout, after the header (magic, u32 version, 64-byte digest, u64 selection start,
// u64 selection length, kind byte):
//   kind 0, text box:  16 page identity, u8 target flag (1 when the box has an identity),
//                      [version 2: 16 sticky parent], u32 L, L bytes of QLRYCLIP holding the
//                      box alone on a 1 x 1 page with its sticky parent cleared
//   kind 1, page text: 16 story identity (zero for a new story), u32 A (<= 8 MiB), A bytes of
//                      SXRT, u32 R (1..256), R x (16 owner, f64 x, y, width, height)
//   then the 64-digit SHA-256 hex trailer.
namespace quillary::drawing {
namespace {

constexpr std::string_view kDraftMagic = "QLRYDRFT";
constexpr char kDraftTruncated[] = "Truncated text draft";
constexpr char kDraftTooLarge[] = "Text draft exceeds recovery limit";
constexpr uint8_t kTextBoxKindByte = 0;
constexpr uint8_t kPageTextKindByte = 1;
// 16 identity bytes and four 8-byte doubles: 16 + 32 = 48. A field added to a region changes this,
// writePageText and readPageText together.
constexpr size_t kRegionBytes = 48;
// The clipboard format wants a page size; readBox refuses a record made with another one, so both
// sides depend on this value.
constexpr PageSize kUnitPage{1, 1};

void writeBox(BoundedRecord& record, const TextBoxDraft& target, bool sticky) {
  record.room(16).identity(target.pageIdentity);
  record.room(1).u8(isNilIdentity(target.box.identity) ? 0 : 1);
  if (sticky) record.room(16).identity(target.box.stickyParent);
  // Works on a copy, so the caller's draft keeps its parent. The parent cleared here was written
  // just above if there was one, and readBox puts it back.
  Mark alone = target.box;
  alone.stickyParent = Uuid{};
  const std::vector<uint8_t> payload =
      encodeDrawingClipboard(std::span<const Mark>(&alone, 1), kUnitPage);
  record.room(4).u32(static_cast<uint32_t>(payload.size()));
  record.room(payload.size()).bytes(payload);
}

void writePageText(BoundedRecord& record, const PageTextDraft& target) {
  record.room(16).identity(target.story.value_or(Uuid{}));
  const std::vector<uint8_t> archive = text::encodeRichTextArchive(target.text);
  record.room(4).u32(static_cast<uint32_t>(archive.size()));
  record.room(archive.size()).bytes(archive);
  record.room(4).u32(static_cast<uint32_t>(target.regions.size()));
  for (const PageTextRegion& region : target.regions) {
    desktop::ByteWriter& out = record.room(kRegionBytes);
    out.identity(region.owner);
    out.f64(region.x);
    out.f64(region.y);
    out.f64(region.width);
    out.f64(region.height);
  }
}

// Reads what writeBox wrote, with the version from the header deciding whether a parent field is
// there.
TextBoxDraft readBox(desktop::ByteReader& reader, uint64_t version) {
  TextBoxDraft target;
  target.pageIdentity = reader.identity();
  const uint8_t flag = reader.u8();
  if (flag > 1) throw Error("Invalid text draft target flag");
  // A version 1 record goes from the flag straight to the length; taking 16 bytes there would
  // shift each later field.
  const Uuid stickyParent = version == 2 ? reader.identity() : Uuid{};
  const uint64_t length = readDraftInteger(reader, 4);
  DrawingClipboard clipboard = decodeDrawingClipboard(reader.bytes(length));
  // An exact comparison of doubles is right here, since 1 is written from a constant and has an
  // exact binary form.
  if (clipboard.drawings.size() != 1 || clipboard.pageSize.width != 1.0 ||
      clipboard.pageSize.height != 1.0) {
    throw Error("Invalid text draft box archive");
  }
  target.box = std::move(clipboard.drawings.front());
  // The session gives an unnamed drawing its derived identity; the flag says there was none.
  if (flag == 0) target.box.identity = Uuid{};
  target.box.stickyParent = stickyParent;
  return target;
}

PageTextDraft readPageText(desktop::ByteReader& reader) {
  PageTextDraft target;
  const Uuid story = reader.identity();
  if (!isNilIdentity(story)) target.story = story;
  const uint64_t archiveBytes = readDraftInteger(reader, 4);
  // Checked before the bytes are taken and decoded, so an oversized length stops here.
  if (archiveBytes > kTextDraftMaxArchiveBytes) throw Error("Text draft content too large");
  target.text = text::decodeRichTextArchive(reader.bytes(archiveBytes));
  const uint64_t regionCount = readDraftInteger(reader, 4);
  // Bounds the allocation below: at most 256 regions of 48 bytes, 12288 bytes of input.
  if (regionCount < 1 || regionCount > kTextDraftMaxRegions) {
    throw Error("Invalid text draft region count");
  }
  target.regions.resize(reader.count(regionCount, kRegionBytes));
  for (PageTextRegion& region : target.regions) {
    region.owner = reader.identity();
    region.x = reader.f64();
    region.y = reader.f64();
    region.width = reader.f64();
    region.height = reader.f64();
  }
  return target;
}

}  // namespace

// Checks what is left before reading, so a short record fails with the draft's own message. The
// low byte comes first: 01 01 00 00 gives 257.
uint64_t readDraftInteger(desktop::ByteReader& reader, size_t byteCount) {
  if (byteCount > reader.remaining()) throw Error(kDraftTruncated);
  return reader.littleEndian(byteCount);
}

std::vector<uint8_t> encodeTextDraft(const TextDraft& draft) {
  checkTextDraftShape(draft);
  const auto* box = std::get_if<TextBoxDraft>(&draft.target);
  // One flag drives both the version number and the extra 16 bytes in writeBox. They must agree,
  // because the reader learns of the parent field from the version alone.
  const bool sticky = box && !isNilIdentity(box->box.stickyParent);
  BoundedRecord record(kTextDraftMaxBytes, kDraftTooLarge);
  record.room(kDraftMagic.size()).text(kDraftMagic);
  record.room(4).u32(sticky ? 2 : 1);
  record.room(draft.catalogDigest.size()).text(draft.catalogDigest);
  record.room(8).u64(draft.selectionStart);
  record.room(8).u64(draft.selectionLength);
  record.room(1).u8(box ? kTextBoxKindByte : kPageTextKindByte);
  if (box) {
    writeBox(record, *box, sticky);
  } else {
    writePageText(record, std::get<PageTextDraft>(draft.target));
  }
  return record.sealed();
}

TextDraft decodeTextDraft(std::span<const uint8_t> bytes) {
  // The lower bound keeps the subtraction of 64 below from wrapping. An input of exactly 64 bytes
  // passes with an empty body.
  if (bytes.size() < kTextDraftMinBytes || bytes.size() > kTextDraftMaxBytes) {
    throw Error("Invalid text draft archive size");
  }
  const auto body = bytes.first(bytes.size() - 64);
  const auto trailer = bytes.last(64);
  // The hash is compared before a field is parsed, so a damaged or cut record is refused as a
  // whole.
  if (sha256Hex(body) != std::string_view(reinterpret_cast<const char*>(trailer.data()), 64)) {
    throw Error("Text draft checksum mismatch");
  }
  // The reader sees the body without the trailer, so a wrong length cannot run into the hash, and
  // atEnd below means that each body byte was used.
  desktop::ByteReader reader(body, kDraftTruncated);
  if (reader.text(kDraftMagic.size()) != kDraftMagic) throw Error("Unsupported text draft format");
  const uint64_t version = readDraftInteger(reader, 4);
  if (version != 1 && version != 2) throw Error("Unsupported text draft format");

  TextDraft draft;
  draft.catalogDigest = std::string(reader.text(64));
  draft.selectionStart = readDraftInteger(reader, 8);
  draft.selectionLength = readDraftInteger(reader, 8);
  const uint8_t kind = reader.u8();
  if (kind == kTextBoxKindByte) {
    draft.target = readBox(reader, version);
  } else if (kind == kPageTextKindByte) {
    draft.target = readPageText(reader);
  } else {
    throw Error("Unknown text draft kind");
  }
  if (!reader.atEnd()) throw Error("Trailing text draft data");
  // The selection and the target's values were taken as read; this holds them to the same rules
  // that encodeTextDraft applies.
  checkTextDraftShape(draft);
  return draft;
}

}  // namespace quillary::drawing
