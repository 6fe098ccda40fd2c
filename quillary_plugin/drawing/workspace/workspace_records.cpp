/*
 * Encodes and decodes the workspace's own objects in the annotation store: the workspace record,
 * text stories with their region lists, and receipts. The object readers check kind, exact payload
 * length and magic before they parse a field, and throw Error on a mismatch. Writers store child
 * blobs before the parent, because the parent is put with its children's references. Fields and
 * children are found by position alone, so a reader and its writer must change together.
 */
#include "drawing/workspace/workspace_records.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "desktop/byte_cursor.h"
#include "desktop/error.h"
#include "drawing/session/drawing_session.h"
#include "drawing/store/annotation_blob.h"
#include "drawing/store/annotation_index.h"
#include "drawing/workspace/legacy_migration.h"
#include "text/rich_text_archive.h"

namespace quillary::drawing {
namespace {

// Bits follow the order of the optional children, so a set bit both announces a child and fixes
// its place after the page index. Flags 9, for example, means the children are pages, stories,
// draft. kWorkspaceMaxFlags is the sum of these four bits.
constexpr uint8_t kStoriesFlag = 1;
constexpr uint8_t kReceiptIndexFlag = 2;
constexpr uint8_t kReceiptOrderFlag = 4;
constexpr uint8_t kDraftFlag = 8;

// Exactly 64 characters, since the digest fills bytes 24 to 87 of a receipt. Upper-case digits are
// refused, which leaves one spelling per digest.
bool isLowerHexText(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace

// The length is compared first, so memcmp never reads past the end of a short payload.
bool hasPrefix(std::span<const uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() &&
         std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

std::vector<uint8_t> readBlob(const AnnotationObjects& objects, const AnnotationObjectRef& blob,
                              uint64_t limit) {
  return wholeBlob(AnnotationBlobReader(&objects, blob), limit, "Invalid workspace record size");
}

WorkspaceRecord readWorkspaceRecord(const AnnotationObjects& objects,
                                    const AnnotationDocuments& documents,
                                    const AnnotationCheckpoint& document) {
  if (document.readerFloor != 2) throw Error("This checkpoint has no editable workspace");
  const std::optional<AnnotationObjectRef> ref =
      documents.find(document, annotationSingletonKey(2));
  if (!ref) throw Error("Editable annotation workspace missing");
  const AnnotationObject object = objects.read(*ref);
  // The exact length covers all the fixed reads below: 8 bytes of magic, two u64 and one flag byte
  // make 25.
  if (object.kind != kAnnotationInnerObject || object.payload.size() != kWorkspaceRecordBytes ||
      !hasPrefix(object.payload, kWorkspaceRecordMagic)) {
    throw Error("Unsupported editable workspace");
  }
  desktop::ByteReader in(object.payload, "Unsupported editable workspace");
  in.skip(kWorkspaceRecordMagic.size());
  WorkspaceRecord record;
  record.pageCount = in.u64();
  record.receiptCount = in.u64();
  const uint8_t flags = in.u8();
  if (record.pageCount == 0 || record.pageCount > kWorkspaceMaxPages ||
      flags > kWorkspaceMaxFlags) {
    throw Error("Invalid workspace state");
  }
  size_t next = 0;
  // Consumes children strictly in order. The bounds test comes first, so a flag without its child
  // throws instead of indexing past the end. It checks the kind held in the reference and does not
  // read the child object.
  const auto take = [&](std::optional<AnnotationObjectRef>& field) {
    if (next >= object.children.size() ||
        object.children[next].kind != kAnnotationInnerObject) {
      throw Error("Invalid workspace references");
    }
    field = object.children[next++];
  };
  // The page index has no flag bit because it is mandatory; it is always the first child.
  take(record.pages);
  if (flags & kStoriesFlag) take(record.stories);
  if (flags & kReceiptIndexFlag) take(record.receiptIndex);
  if (flags & kReceiptOrderFlag) take(record.receiptOrder);
  if (flags & kDraftFlag) take(record.draft);
  // Children left over after the flagged ones are refused. The receipt count and both indexes must
  // agree: a count of 3 with only the identity index (flags 2) throws, and so does a count of 0
  // with either index.
  const bool receipts = record.receiptCount != 0;
  if (next != object.children.size() || record.receiptIndex.has_value() != receipts ||
      record.receiptOrder.has_value() != receipts) {
    throw Error("Workspace receipt state mismatch");
  }
  return record;
}

AnnotationObjectRef writeWorkspaceRecord(const AnnotationObjects& objects,
                                         const WorkspaceRecord& record) {
  std::vector<uint8_t> payload;
  payload.reserve(kWorkspaceRecordBytes);
  desktop::ByteWriter out(payload);
  out.text(kWorkspaceRecordMagic);
  out.u64(record.pageCount);
  out.u64(record.receiptCount);
  // The flags are computed from the optionals themselves, so they match the children pushed below.
  // Stories and draft alone give 1 | 8 = 9.
  out.u8(static_cast<uint8_t>((record.stories ? kStoriesFlag : 0) |
                              (record.receiptIndex ? kReceiptIndexFlag : 0) |
                              (record.receiptOrder ? kReceiptOrderFlag : 0) |
                              (record.draft ? kDraftFlag : 0)));
  std::vector<AnnotationObjectRef> children;
  // Must stay in the order of the take calls in readWorkspaceRecord. A missing page index would
  // not show in the flags, and the reader would take the next child for it.
  for (const std::optional<AnnotationObjectRef>* child :
       {&record.pages, &record.stories, &record.receiptIndex, &record.receiptOrder,
        &record.draft}) {
    if (*child) children.push_back(**child);
  }
  return objects.put(kAnnotationInnerObject, payload, children);
}

// The story identity at offset 8 must equal the expected one, so a reference leading to another
// story's object is refused. The children are positional: rich text first, regions second.
std::shared_ptr<const PageTextStory> readTextStory(const AnnotationObjects& objects,
                                                   const AnnotationObjectRef& ref,
                                                   const Uuid& expected) {
  const AnnotationObject object = objects.read(ref);
  if (object.kind != kAnnotationInnerObject || object.payload.size() != kWorkspaceStoryBytes ||
      object.children.size() != 2 || !hasPrefix(object.payload, kWorkspaceStoryMagic) ||
      std::memcmp(object.payload.data() + 8, expected.data(), expected.size()) != 0) {
    throw Error("Invalid editable text story");
  }
  text::RichText richText = text::decodeRichTextArchive(
      readBlob(objects, object.children[0], kWorkspaceMaxRichTextBytes));

  const std::vector<uint8_t> regionBytes =
      readBlob(objects, object.children[1], kWorkspaceMaxRegionBlobBytes);
  if (regionBytes.size() < 16 || !hasPrefix(regionBytes, kWorkspaceRegionMagic)) {
    throw Error("Invalid editable text regions");
  }
  desktop::ByteReader in(regionBytes, "Invalid editable text regions");
  in.skip(kWorkspaceRegionMagic.size());
  const uint64_t count = in.u64();
  // The count is bounded before it is multiplied, so the product cannot overflow and the reserve
  // below stays within 10000 entries. Two regions need exactly 96 bytes after the 16-byte head;
  // trailing bytes are refused.
  if (count == 0 || count > kWorkspaceMaxRegions ||
      in.remaining() != count * kWorkspaceRegionBytes) {
    throw Error("Invalid editable text region count");
  }
  std::vector<PageTextRegion> regions;
  regions.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    PageTextRegion region;
    region.owner = in.identity();
    region.x = in.f64();
    region.y = in.f64();
    region.width = in.f64();
    region.height = in.f64();
    regions.push_back(region);
  }
  return PageTextStory::create(expected, std::move(richText), std::move(regions));
}

AnnotationObjectRef writeTextStory(const AnnotationObjects& objects, const PageTextStory& story) {
  std::vector<uint8_t> regionBytes;
  // The exact final size: two regions take 16 + 96 = 112 bytes.
  regionBytes.reserve(16 + kWorkspaceRegionBytes * story.regions().size());
  desktop::ByteWriter regions(regionBytes);
  regions.text(kWorkspaceRegionMagic);
  regions.u64(story.regions().size());
  for (const PageTextRegion& region : story.regions()) {
    regions.identity(region.owner);
    regions.f64(region.x);
    regions.f64(region.y);
    regions.f64(region.width);
    regions.f64(region.height);
  }
  // Both blobs are stored first because the story object refers to them. Their order in the child
  // list is the one readTextStory expects.
  const AnnotationObjectRef text = storeAnnotationBlob(objects, text::encodeRichTextArchive(story.text()));
  const AnnotationObjectRef list = storeAnnotationBlob(objects, regionBytes);

  std::vector<uint8_t> payload;
  payload.reserve(kWorkspaceStoryBytes);
  desktop::ByteWriter out(payload);
  out.text(kWorkspaceStoryMagic);
  out.identity(story.identity());
  return objects.put(kAnnotationInnerObject, payload, {text, list});
}

// Also serves as the validator for readReceipt. It throws on a nil identity or malformed digest
// before it writes a byte. The fields add up to 8 + 16 + 64 + 16 + 16 = 120 bytes.
std::vector<uint8_t> encodeReceipt(const ReviewedNoteReceipt& receipt) {
  if (isNilIdentity(receipt.noteIdentity) || !isLowerHexText(receipt.applicationDigest) ||
      isNilIdentity(receipt.pageIdentity) || isNilIdentity(receipt.drawingIdentity)) {
    throw Error("Invalid consumed annotation application");
  }
  std::vector<uint8_t> payload;
  payload.reserve(kWorkspaceReceiptBytes);
  desktop::ByteWriter out(payload);
  out.text(kWorkspaceReceiptMagic);
  out.identity(receipt.noteIdentity);
  out.text(receipt.applicationDigest);
  out.identity(receipt.pageIdentity);
  out.identity(receipt.drawingIdentity);
  return payload;
}

ReviewedNoteReceipt readReceipt(const AnnotationObjects& objects, const AnnotationObjectRef& ref) {
  const AnnotationObject object = objects.read(ref);
  if (object.kind != kAnnotationInnerObject || object.payload.size() != kWorkspaceReceiptBytes ||
      !object.children.empty() || !hasPrefix(object.payload, kWorkspaceReceiptMagic)) {
    throw Error("Invalid consumed annotation receipt");
  }
  desktop::ByteReader in(object.payload, "Invalid consumed annotation receipt");
  in.skip(kWorkspaceReceiptMagic.size());
  ReviewedNoteReceipt receipt;
  receipt.noteIdentity = in.identity();
  receipt.applicationDigest = std::string(in.text(64));
  receipt.pageIdentity = in.identity();
  receipt.drawingIdentity = in.identity();
  // The result is dropped: the call is made for its checks, which hold a stored receipt to the
  // same rules as a new one.
  encodeReceipt(receipt);
  return receipt;
}

}  // namespace quillary::drawing
