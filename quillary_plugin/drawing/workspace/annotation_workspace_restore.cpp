// Restoring a workspace: every record the document names is read, checked against the others
// and rebuilt into a snapshot; nothing is written.
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <utility>

#include "desktop/error.h"
#include "desktop/sha256.h"
#include "drawing/records/annotation_keys.h"
#include "drawing/records/annotation_mark.h"
#include "drawing/records/annotation_page.h"
#include "drawing/session/drawing_session.h"
#include "drawing/snapshot/annotation_snapshot_file.h"
#include "drawing/snapshot/text_draft_file.h"
#include "drawing/store/annotation_index.h"
#include "drawing/store/annotation_migration_baseline.h"
#include "drawing/workspace/annotation_workspace.h"
#include "drawing/workspace/workspace_records.h"

namespace quillary::drawing {
namespace {

constexpr char kGroupMagic[] = "QLRYGRP1";

// Every entry of an index, a batch of at most 64 at a time.
template <typename Scan, typename Each>
void scanWhole(const Scan& scan, const Each& each) {
  std::vector<AnnotationIndexEntry> batch = scan(AnnotationIndexKey{}, false);
  while (!batch.empty()) {
    for (const AnnotationIndexEntry& entry : batch) each(entry);
    // Copied, not referenced, because the assignment below replaces the batch that holds it.
    const AnnotationIndexKey last = batch.back().key;
    batch = scan(last, true);
  }
}

void scanIndex(const AnnotationObjects& objects, const std::optional<AnnotationObjectRef>& root,
               const std::function<void(const AnnotationIndexEntry&)>& each) {
  const AnnotationIndex index(&objects);
  scanWhole([&](const AnnotationIndexKey& key, bool after) { return index.scan(root, key, after); },
            each);
}

// Does no range check: the caller must know that 16 bytes follow the offset. Payload callers test
// the size first, and keys are of fixed length.
Uuid identityAt(std::span<const uint8_t> bytes, size_t offset) {
  Uuid id{};
  std::copy(bytes.begin() + offset, bytes.begin() + offset + id.size(), id.begin());
  return id;
}

// Tests the half-open range, so 16 to 32 covers bytes 16 through 31.
bool zeroFrom(const AnnotationIndexKey& key, size_t from, size_t to) {
  return std::all_of(key.begin() + from, key.begin() + to, [](uint8_t b) { return b == 0; });
}

// What the marks say about one group: the page of its first mark and how many marks carry it. The
// stored group record has to agree with both.
struct GroupUse {
  Uuid page{};
  uint64_t drawings = 0;
};

struct RestoredPages {
  std::vector<CatalogPage> pages;
  std::set<Uuid> pageIds;
  std::set<Uuid> drawingIds;
  std::map<Uuid, GroupUse> groups;
};

// Fills the sets and groups that the key check in restore relies on, across all pages. The first
// mark of a group fixes its page; three marks of one group on that page give a count of 3, and one
// on another page throws.
void checkIdentities(RestoredPages& restored) {
  for (const CatalogPage& page : restored.pages) {
    if (!restored.pageIds.insert(page.identity).second) throw Error("Duplicate editable page");
    for (const Mark& drawing : page.drawings) {
      if (!restored.drawingIds.insert(drawing.identity).second) {
        throw Error("Duplicate editable drawing");
      }
      if (isNilIdentity(drawing.group)) continue;
      const auto [use, added] = restored.groups.try_emplace(drawing.group, GroupUse{page.identity});
      if (!added && use->second.page != page.identity) throw Error("Editable group spans pages");
      ++use->second.drawings;
    }
  }
}

// The size test comes first among the payload checks because the rest read at fixed offsets: magic
// at 0, page identity at 8, and the mark count at 24 as eight little-endian bytes.
bool isGroupRecord(const AnnotationObject& object, const GroupUse& use) {
  if (object.kind != kAnnotationInnerObject || object.payload.size() != kAnnotationGroupPayloadBytes ||
      !object.children.empty() || !hasPrefix(object.payload, kGroupMagic) ||
      identityAt(object.payload, 8) != use.page) {
    return false;
  }
  return readLittleEndian(std::span(object.payload).subspan(24, 8)) == use.drawings;
}

}  // namespace

// Works in both directions. It first follows the workspace record to stories, pages and marks,
// then goes through every entry of the document and demands that it belongs to something found on
// the way. Receipts are likewise checked from order to identity and back.
AnnotationSnapshot AnnotationWorkspace::restore(const AnnotationCheckpoint& document) {
  const AnnotationObjects& objects = *objects_;
  const std::string& source = objects.scope().source;
  const AnnotationIndex index(objects_);
  const WorkspaceRecord record = readWorkspaceRecord(objects, *documents_, document);

  {
    // Only proves that the legacy archive is still intact and readable.
    const AnnotationMigrationBaseline baseline(objects_, documents_, document);
    decodeAnnotationSnapshot(readBlob(objects, baseline.archive, kLegacyMigrationMaxArchiveBytes),
                             source, geometry_, mode_);
  }

  std::map<Uuid, std::shared_ptr<const PageTextStory>> stories;
  if (record.stories) {
    scanIndex(objects, record.stories, [&](const AnnotationIndexEntry& entry) {
      const Uuid story = identityAt(entry.key, 0);
      // A story key is the 16 identity bytes followed by zeros. Anything else in the tail could
      // give one story two keys.
      if (isNilIdentity(story) || !zeroFrom(entry.key, 16, 32)) {
        throw Error("Invalid story lookup key");
      }
      stories[story] = readTextStory(objects, entry.ref, story);
    });
  }

  // Read whole once: every page and drawing is looked up in it, and every entry is checked below.
  const AnnotationDocumentEntries entries(*documents_, document);
  RestoredPages restored;
  std::set<Uuid> boundStories;
  restored.pages.reserve(record.pageCount);
  scanIndex(objects, record.pages, [&](const AnnotationIndexEntry& entry) {
    // The key must be the one for the number of pages read so far, so after two pages only
    // position 2 is accepted. A gap in the order fails here.
    if (entry.key != annotationOrderKey(restored.pages.size())) {
      throw Error("Invalid editable page order");
    }
    const AnnotationObject object = objects.read(entry.ref);
    if (object.kind != kAnnotationInnerObject ||
        object.payload.size() != kWorkspacePageEntryBytes || object.children.size() > 1 ||
        !hasPrefix(object.payload, kWorkspacePageEntryMagic)) {
      throw Error("Invalid editable page entry");
    }
    const Uuid pageId = identityAt(object.payload, 8);
    const Uuid storyId = identityAt(object.payload, 24);
    const AnnotationPageView view(objects_, documents_, document, pageId, &entries);
    CatalogPage page = metadataPageOf(
        readBlob(objects, view.page().metadata, kWorkspaceMaxMetadataBytes), view.page(),
        "Invalid editable page metadata");

    // The payload and the child list must tell the same story: a nil identity goes with no child,
    // a set identity with exactly one.
    if (isNilIdentity(storyId)) {
      if (!object.children.empty()) throw Error("Unbound editable story");
    } else {
      const auto story = stories.find(storyId);
      // The child must be the very object the story index holds, so a page cannot refer to a
      // different version of the story.
      if (story == stories.end() || object.children.size() != 1 ||
          index.find(record.stories, annotationIdentityKey(storyId)) != object.children[0]) {
        throw Error("Editable story ownership mismatch");
      }
      page.textStory = story->second;
      boundStories.insert(storyId);
    }

    std::vector<AnnotationMarkReader> marks;
    // Each call fills `marks` for the batch it returns, and the next one continues after the order
    // of the last item. An empty batch ends the page.
    std::vector<AnnotationPageItem> items = view.listItems(0, false, marks);
    while (!items.empty()) {
      for (const AnnotationMarkReader& mark : marks) page.drawings.push_back(readStoredMark(mark));
      items = view.listItems(items.back().order, true, marks);
    }
    if (page.drawings.size() != view.page().itemCount) {
      throw Error("Editable drawing count mismatch");
    }
    restored.pages.push_back(std::move(page));
  });
  if (restored.pages.size() != record.pageCount) throw Error("Editable page count mismatch");
  // Only identities found in `stories` were added to the bound set, so equal sizes mean that each
  // story is used by some page. Two pages sharing a story count once.
  if (boundStories.size() != stories.size()) throw Error("Unowned editable text story");

  // Has to run before the entry check, which looks in the sets it fills, and before the pages are
  // moved into the catalog.
  checkIdentities(restored);

  size_t pageKeys = 0, markKeys = 0, groupKeys = 0;
  std::for_each(
      entries.entries().begin(), entries.entries().end(), [&](const AnnotationIndexEntry& entry) {
        const AnnotationIndexKey& key = entry.key;
        // The identity follows the family byte. The cases below rebuild the whole key from it and
        // compare, so stray bytes after the identity are refused.
        const Uuid id = identityAt(key, 1);
        switch (key[0]) {
          case 0:
            // In this family bytes 1 to 30 are zero and the last byte is the record number, from 1
            // to 3.
            if (!zeroFrom(key, 1, 31) || key[31] < 1 || key[31] > 3) {
              throw Error("Unknown editable workspace record");
            }
            // This record is an index of retained archives, each stored under the SHA-256 of its
            // own bytes. The hash is checked first, and the archive must then decode as well.
            if (key[31] == 3) {
              scanIndex(objects, entry.ref, [&](const AnnotationIndexEntry& retained) {
                const std::vector<uint8_t> bytes =
                    readBlob(objects, retained.ref, kWorkspaceMaxRetainedBytes);
                if (sha256Hex(bytes) != toHex(retained.key)) {
                  throw Error("Retained legacy recovery address mismatch");
                }
                decodeAnnotationSnapshot(bytes, source, geometry_, mode_);
              });
            }
            break;
          case kAnnotationPageFamily:
            if (key != annotationPageKey(id) || restored.pageIds.count(id) == 0) {
              throw Error("Unowned editable page record");
            }
            ++pageKeys;
            break;
          case kAnnotationMarkFamily:
            if (key != annotationMarkKey(id) || restored.drawingIds.count(id) == 0) {
              throw Error("Unowned editable drawing record");
            }
            ++markKeys;
            break;
          case kAnnotationGroupFamily: {
            const auto use = restored.groups.find(id);
            // The test for end() must stay ahead of the record check, which uses the group that
            // was found.
            if (key != annotationGroupKey(id) || use == restored.groups.end() ||
                !isGroupRecord(objects.read(entry.ref), use->second)) {
              throw Error("Invalid editable group record");
            }
            ++groupKeys;
            break;
          }
          default:
            throw Error("Unknown editable workspace record lane");
        }
      });
  // Each counted key matched a known identity, so equal counts mean that no page, mark or group
  // lacks its record.
  if (pageKeys != restored.pageIds.size() || markKeys != restored.drawingIds.size() ||
      groupKeys != restored.groups.size()) {
    throw Error("Incomplete editable identity records");
  }

  // Takes the pages out of `restored`, whose page list must not be read after this.
  PageCatalog catalog(std::move(restored.pages),
                      {kCatalogDefaultHistoryEntries, kCatalogDefaultHistoryBytes},
                      kTrustedValidation);

  std::vector<ReviewedNoteReceipt> receipts;
  std::map<Uuid, AnnotationObjectRef> receiptRefs;
  scanIndex(objects, record.receiptOrder, [&](const AnnotationIndexEntry& entry) {
    if (entry.key != annotationOrderKey(receipts.size())) throw Error("Invalid receipt order");
    ReviewedNoteReceipt receipt = readReceipt(objects, entry.ref);
    // The identity index must hold the same object as the order index. The insertion fails on a
    // second receipt for the same note, so one note cannot be consumed twice.
    if (index.find(record.receiptIndex, annotationIdentityKey(receipt.noteIdentity)) !=
            entry.ref ||
        !receiptRefs.try_emplace(receipt.noteIdentity, entry.ref).second) {
      throw Error("Consumed application index mismatch");
    }
    receipts.push_back(std::move(receipt));
  });
  if (receipts.size() != record.receiptCount) throw Error("Consumed application count mismatch");
  uint64_t identityEntries = 0;
  // The opposite direction: an identity entry without a place in the order fails. With both counts
  // equal to the record's, the two indexes describe the same receipts.
  scanIndex(objects, record.receiptIndex, [&](const AnnotationIndexEntry& entry) {
    const Uuid id = identityAt(entry.key, 0);
    const auto known = receiptRefs.find(id);
    if (entry.key != annotationIdentityKey(id) || known == receiptRefs.end() ||
        known->second != entry.ref) {
      throw Error("Unordered consumed annotation receipt");
    }
    ++identityEntries;
  });
  if (identityEntries != record.receiptCount) {
    throw Error("Consumed annotation identity count mismatch");
  }

  std::optional<TextDraft> draft;
  if (record.draft) {
    draft = decodeTextDraft(readBlob(objects, *record.draft, kWorkspaceMaxDraftBytes));
    // The draft is validated against the restored pages, so the catalog has to be built first.
    validateTextDraft(*draft, catalog);
  }

  AnnotationSnapshot snapshot{std::move(catalog), std::move(draft), std::move(receipts)};
  archivedSourceGeometry(snapshot, source, geometry_, mode_);
  // The last step, after every check that can throw on the document's contents. The cache gets its
  // own copy and the caller the original.
  cache_ = WorkspaceCache{document, snapshot};
  return snapshot;
}

}  // namespace quillary::drawing
