/*
 * Writes annotation snapshots to bytes and reads them back, in a full record or as a bare session
 * file. Encoding checks the source binding and receipts, tries the bare form if the caller allows
 * it, and otherwise builds the full record under a size limit. Decoding picks the form by the
 * leading magic, verifies the checksum of a full record before parsing it, and ends both forms
 * with the same source check. proveAnnotationSnapshot answers whether encoding would succeed,
 * often without writing anything.
 */
#include "drawing/snapshot/annotation_snapshot_file.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "desktop/error.h"
#include "desktop/sha256.h"
#include "drawing/catalog/catalog_file.h"
#include "drawing/catalog/session_projection.h"
#include "drawing/formats/session_file.h"
#include "drawing/session/drawing_session.h"
#include "drawing/snapshot/bounded_record.h"
#include "drawing/snapshot/text_draft_file.h"

// QLRYANNO record layout:
//   0   8  magic "QLRYANNO"
//   8   4  u32 version: 2 with receipts, else 1
//   12  64 source identity, lower-case hex
//   76  4  u32 C, catalog record length
//   80  4  u32 D, draft record length (0 without a draft)
//   84  C  QUILLCAT record
//       D  QLRYDRFT record, stamped with the SHA-256 hex of the QUILLCAT bytes
//   version 2: u32 N (1..10,000), N x (16 note, 64 digest, 16 page, 16 drawing)
//   end - 64: SHA-256 hex of everything before
namespace quillary::drawing {
namespace {

constexpr std::string_view kMagic = "QLRYANNO";
constexpr std::string_view kBareMagic = "QUILLARY";
constexpr char kTruncated[] = "Truncated annotation snapshot";
constexpr char kTooLarge[] = "Annotation snapshot exceeds transport limit";
// 16 note + 64 digest + 16 page + 16 drawing bytes; it must match the fields written in fullRecord
// and read in readReceipts.
constexpr size_t kReceiptBytes = 112;
// The version follows the eight characters of the session magic.
constexpr size_t kSessionVersionOffset = 8;

const CatalogHistoryLimits kRestoredHistory{kCatalogDefaultHistoryEntries,
                                            kCatalogDefaultHistoryBytes};

bool beginsWith(std::span<const uint8_t> bytes, std::string_view magic) {
  return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

// The drawings, page identities and bookmarks come from the catalog, but the page sizes are the
// caller's. This loses nothing only when canStoreAsBareSession holds, which the encoder tests
// first.
std::vector<uint8_t> bareSessionFile(const PageCatalog& catalog, const std::string& source,
                                     const std::vector<PageSize>& pageSizes) {
  SessionProjection projection = catalog.projectSession();
  SessionContents contents;
  contents.source = source;
  contents.pages = pageSizes;
  contents.drawings = std::move(projection.drawings);
  contents.pageIdentities = std::move(projection.pageIdentities);
  contents.bookmarks = std::move(projection.bookmarkedPages);
  return encodeDrawingSession(contents);
}

uint32_t sessionVersion(std::span<const uint8_t> file) {
  desktop::ByteReader reader(file.subspan(kSessionVersionOffset), kTruncated);
  return readSnapshotU32(reader);
}

std::vector<uint8_t> fullRecord(const AnnotationSnapshot& snapshot, const std::string& source) {
  const std::vector<uint8_t> catalog = encodePageCatalog(snapshot.catalog);
  std::vector<uint8_t> draft;
  if (snapshot.draft) {
    // The catalog is encoded first because the draft carries the digest of exactly those bytes.
    // The stamp goes on a copy, so the caller's snapshot keeps its own digest.
    TextDraft stamped = *snapshot.draft;
    stamped.catalogDigest = sha256Hex(catalog);
    draft = encodeTextDraft(stamped);
  }
  BoundedRecord record(kSnapshotMaxBytes, kTooLarge);
  record.room(kMagic.size()).text(kMagic);
  // Version 2 is written only with receipts, which is why the reader refuses a version 2 record
  // whose receipt count is zero.
  record.room(4).u32(snapshot.receipts.empty() ? 1 : 2);
  record.room(source.size()).text(source);
  // A length too large for 32 bits never ends up in a finished record, because room throws for the
  // bytes themselves a few lines below.
  record.room(4).u32(static_cast<uint32_t>(catalog.size()));
  record.room(4).u32(static_cast<uint32_t>(draft.size()));
  record.room(catalog.size()).bytes(catalog);
  record.room(draft.size()).bytes(draft);
  if (!snapshot.receipts.empty()) {
    record.room(4).u32(static_cast<uint32_t>(snapshot.receipts.size()));
    for (const ReviewedNoteReceipt& receipt : snapshot.receipts) {
      desktop::ByteWriter& out = record.room(kReceiptBytes);
      out.identity(receipt.noteIdentity);
      out.text(receipt.applicationDigest);
      out.identity(receipt.pageIdentity);
      out.identity(receipt.drawingIdentity);
    }
  }
  return record.sealed();
}

AnnotationSnapshot readBareSession(std::span<const uint8_t> bytes, const std::string& source,
                                   const std::vector<PageSize>& pageSizes, uint32_t geometryMode) {
  const SessionContents contents = decodeDrawingSession(bytes, source, pageSizes, geometryMode);
  AnnotationSnapshot snapshot{
      PageCatalog::fromDrawingSession(contents, kRestoredHistory), std::nullopt, {}};
  checkSnapshotSource(snapshot, source, pageSizes, geometryMode);
  return snapshot;
}

std::vector<ReviewedNoteReceipt> readReceipts(desktop::ByteReader& reader) {
  const uint32_t count = readSnapshotU32(reader);
  // The count is bounded before it sizes the vector.
  if (count == 0 || count > kSnapshotMaxReceipts) {
    throw Error("Invalid reviewed note receipt count");
  }
  std::vector<ReviewedNoteReceipt> receipts(reader.count(count, kReceiptBytes));
  for (ReviewedNoteReceipt& receipt : receipts) {
    receipt.noteIdentity = reader.identity();
    receipt.applicationDigest = std::string(reader.text(64));
    receipt.pageIdentity = reader.identity();
    receipt.drawingIdentity = reader.identity();
  }
  return receipts;
}

}  // namespace

uint32_t readSnapshotU32(desktop::ByteReader& reader) {
  // Checked here so that running out of bytes gives this message whichever message the reader was
  // made with.
  if (reader.remaining() < 4) throw Error(kTruncated);
  return reader.u32();
}

std::vector<uint8_t> encodeAnnotationSnapshot(const AnnotationSnapshot& snapshot,
                                              const std::string& source,
                                              const std::vector<PageSize>& pageSizes,
                                              bool allowBare) {
  checkSnapshotSource(snapshot, source, pageSizes, kExactGeometry);
  // The source check above applies the receipt limit only to a strict catalog. This second pass
  // enforces it for every snapshot that is written, since the reader refuses more than 10,000.
  validateReviewedNoteReceipts(snapshot.receipts, kStrictValidation);
  if (allowBare && canStoreAsBareSession(snapshot, pageSizes.size())) {
    std::vector<uint8_t> file = bareSessionFile(snapshot.catalog, source, pageSizes);
    if (file.size() > kSnapshotMaxBytes) throw Error(kTooLarge);
    // Newer session versions would be refused by the app's whole-archive checker.
    if (sessionVersion(file) <= kSnapshotMaxBareSessionVersion) return file;
  }
  return fullRecord(snapshot, source);
}

void proveAnnotationSnapshot(const AnnotationSnapshot& snapshot, const std::string& source,
                             const std::vector<PageSize>& pageSizes) {
  // A draft's encoded size has no bound here, and a catalog in another mode has not been held to
  // the strict rules, so both go to the real encoder below.
  if (!snapshot.draft && snapshot.catalog.mode() == kStrictValidation) {
    // The full record is never shorter than the bare session it could be written as.
    constexpr uint64_t kRecordFixedBytes = 84 + 64;
    uint64_t bound = kRecordFixedBytes + kCatalogFileFixedBytes;
    if (!snapshot.receipts.empty()) bound += 4 + kReceiptBytes * snapshot.receipts.size();
    for (const SharedPage& page : snapshot.catalog.pages()) {
      // Compares by subtraction so that a huge page size cannot overflow the sum, and tests bound
      // first so that the subtraction cannot wrap. If bound is 16,777,000, only 216 bytes are left
      // and a page of 300 ends the loop. kUnknownFileBytes must lie above the limit for the
      // encoder to be reached then.
      if (bound > kSnapshotMaxBytes || page->fileBytes > kSnapshotMaxBytes - bound) {
        bound = kUnknownFileBytes;
        break;
      }
      bound += page->fileBytes;
    }
    if (bound <= kSnapshotMaxBytes) {
      // The sealed pages of a strict catalog already hold every rule of the drawing records;
      // what the writer checks beyond them is the binding and the receipts.
      checkSnapshotSource(snapshot, source, pageSizes, kExactGeometry);
      validateReviewedNoteReceipts(snapshot.receipts, kStrictValidation);
      return;
    }
  }
  // The bytes are discarded; the call is made for what it throws.
  encodeAnnotationSnapshot(snapshot, source, pageSizes, true);
}

AnnotationSnapshot decodeAnnotationSnapshot(std::span<const uint8_t> bytes,
                                            const std::string& source,
                                            const std::vector<PageSize>& pageSizes,
                                            uint32_t geometryMode) {
  if (bytes.size() > kSnapshotMaxBytes) throw Error(kTooLarge);
  if (beginsWith(bytes, kBareMagic)) return readBareSession(bytes, source, pageSizes, geometryMode);
  // The minimum of 148 bytes also keeps the subtraction of the 64-byte checksum below from
  // wrapping. It does not apply to a bare session, which has already been handled.
  if (bytes.size() < kSnapshotMinBytes || !beginsWith(bytes, kMagic)) {
    throw Error("Unsupported annotation snapshot");
  }
  const auto body = bytes.first(bytes.size() - 64);
  const auto trailer = bytes.last(64);
  // The checksum covers everything before it and is compared before a length or count from the
  // record is used.
  if (sha256Hex(body) != std::string_view(reinterpret_cast<const char*>(trailer.data()), 64)) {
    throw Error("Annotation checksum mismatch");
  }
  desktop::ByteReader reader(body, kTruncated);
  reader.skip(kMagic.size());
  const uint32_t version = readSnapshotU32(reader);
  // text(64) also moves the reader past the source identity, so the lengths that follow are read
  // from the right place.
  if ((version != 1 && version != 2) || reader.text(64) != source) {
    throw Error("Annotation version or source mismatch");
  }
  const uint32_t catalogBytes = readSnapshotU32(reader);
  const uint32_t draftBytes = readSnapshotU32(reader);
  if (catalogBytes > kSnapshotMaxCatalogBytes || draftBytes > kSnapshotMaxDraftBytes) {
    throw Error("Annotation payload exceeds limit");
  }
  AnnotationSnapshot snapshot{
      decodePageCatalog(reader.bytes(catalogBytes), kRestoredHistory), std::nullopt, {}};
  // A draft length of zero stands for no draft; an empty span is not passed to the decoder.
  if (draftBytes != 0) snapshot.draft = decodeTextDraft(reader.bytes(draftBytes));
  if (version == 2) snapshot.receipts = readReceipts(reader);
  // The body must be used up exactly. Receipts behind a version 1 header are therefore refused
  // here, because only version 2 reads them.
  if (!reader.atEnd()) throw Error("Trailing annotation data");
  checkSnapshotSource(snapshot, source, pageSizes, geometryMode);
  return snapshot;
}

}  // namespace quillary::drawing
