#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "drawing/catalog/page_text_story.h"
#include "drawing/snapshot/annotation_snapshot.h"
#include "drawing/store/annotation_documents.h"
#include "drawing/store/annotation_object.h"

// The records only the workspace writes: each one object of kind 2 whose payload begins with
// its magic and has an exact length. Integers little-endian, identities as their 16 bytes.
//
// QLRYWRK1 workspace record (document index, singleton key 2), 25 bytes:
//   0 magic, 8 u64 page count 1..10000, 16 u64 receipt count,
//   24 flags <= 15: bit 0 story index, 1 receipt identity index, 2 receipt order index, 3 draft.
//   Children: the page index root, then the present optionals in bit order, all kind 2.
//   The receipt indexes are present exactly when the receipt count is not 0.
// QLRYWPG1 page entry (page index: order key of the catalog position), 40 bytes:
//   0 magic, 8 page identity, 24 story identity (zero: no story).
//   Children: none without story, else the story's QLRYTXT1.
// QLRYTXT1 text story (story index: identity key of the story), 24 bytes:
//   0 magic, 8 story identity. Children: [rich-text archive blob <= 8 MiB,
//   QLRYREG1 region blob <= 480,016 bytes].
// QLRYREG1 region list (blob bytes): 0 magic, 8 u64 count n 1..10000, 16 n x 48 bytes:
//   page identity, then x, y, width, height as the doubles' u64 bit patterns.
// QLRYRCP1 receipt (receipt identity index: identity key; order index: order key), 120 bytes,
//   no children: 0 magic, 8 note identity (set), 24 64 lower-case hex digits of the applied
//   note, 88 page identity (set), 104 drawing identity (set).
// The draft blob holds one QLRYDRFT record (<= 10 MiB).
namespace quillary::drawing {

inline constexpr size_t kWorkspaceRecordBytes = 25;
inline constexpr size_t kWorkspacePageEntryBytes = 40;
inline constexpr size_t kWorkspaceStoryBytes = 24;
inline constexpr size_t kWorkspaceReceiptBytes = 120;
inline constexpr uint64_t kWorkspaceMaxPages = 10000;
inline constexpr uint8_t kWorkspaceMaxFlags = 15;
inline constexpr uint64_t kWorkspaceMaxRegions = 10000;
inline constexpr uint64_t kWorkspaceRegionBytes = 48;
inline constexpr uint64_t kWorkspaceMaxRegionBlobBytes = 16 + kWorkspaceRegionBytes * 10000;
inline constexpr uint64_t kWorkspaceMaxRichTextBytes = 8388608;
inline constexpr uint64_t kWorkspaceMaxDraftBytes = 10485760;
inline constexpr uint64_t kWorkspaceMaxMetadataBytes = 4096;
inline constexpr uint64_t kWorkspaceMaxRetainedBytes = 16777216;

inline constexpr std::string_view kWorkspaceRecordMagic = "QLRYWRK1";
inline constexpr std::string_view kWorkspacePageEntryMagic = "QLRYWPG1";
inline constexpr std::string_view kWorkspaceStoryMagic = "QLRYTXT1";
inline constexpr std::string_view kWorkspaceRegionMagic = "QLRYREG1";
inline constexpr std::string_view kWorkspaceReceiptMagic = "QLRYRCP1";

// The decoded QLRYWRK1.
struct WorkspaceRecord {
  uint64_t pageCount = 0;
  uint64_t receiptCount = 0;
  std::optional<AnnotationObjectRef> pages;
  std::optional<AnnotationObjectRef> stories;
  std::optional<AnnotationObjectRef> receiptIndex;
  std::optional<AnnotationObjectRef> receiptOrder;
  std::optional<AnnotationObjectRef> draft;
  friend bool operator==(const WorkspaceRecord&, const WorkspaceRecord&) = default;
};

bool hasPrefix(std::span<const uint8_t> bytes, std::string_view prefix);

// The whole blob; "Invalid workspace record size" above the limit, before any chunk is read.
std::vector<uint8_t> readBlob(const AnnotationObjects& objects, const AnnotationObjectRef& blob,
                              uint64_t limit);

WorkspaceRecord readWorkspaceRecord(const AnnotationObjects& objects,
                                    const AnnotationDocuments& documents,
                                    const AnnotationCheckpoint& document);
// Checks no count: the caller hands a present page index and a catalog's page count.
AnnotationObjectRef writeWorkspaceRecord(const AnnotationObjects& objects,
                                         const WorkspaceRecord& record);

std::shared_ptr<const PageTextStory> readTextStory(const AnnotationObjects& objects,
                                                   const AnnotationObjectRef& ref,
                                                   const Uuid& expected);
AnnotationObjectRef writeTextStory(const AnnotationObjects& objects, const PageTextStory& story);

ReviewedNoteReceipt readReceipt(const AnnotationObjects& objects, const AnnotationObjectRef& ref);
std::vector<uint8_t> encodeReceipt(const ReviewedNoteReceipt& receipt);

}  // namespace quillary::drawing
