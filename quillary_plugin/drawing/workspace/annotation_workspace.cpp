// Saving a workspace as differences from the cached snapshot, and the first workspace of a
// legacy archive.
#include "drawing/workspace/annotation_workspace.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "desktop/byte_cursor.h"
#include "desktop/error.h"
#include "drawing/records/annotation_keys.h"
#include "drawing/records/annotation_page.h"
#include "drawing/records/annotation_page_command.h"
#include "drawing/snapshot/annotation_snapshot_file.h"
#include "drawing/snapshot/text_draft.h"
#include "drawing/snapshot/text_draft_file.h"
#include "drawing/store/annotation_index.h"
#include "drawing/store/annotation_index_batch.h"
#include "drawing/workspace/workspace_records.h"
#include "text/rich_text.h"

namespace quillary::drawing {
namespace {

// The layout is an 8-byte magic, the page identity at offset 8 and the story identity at offset
// 24, which is where restore reads them. A nil story identity stands for a page without a story.
std::vector<uint8_t> pageEntryPayload(const Uuid& page, const Uuid& story) {
  std::vector<uint8_t> payload;
  payload.reserve(kWorkspacePageEntryBytes);
  desktop::ByteWriter out(payload);
  out.text(kWorkspacePageEntryMagic);
  out.identity(page);
  out.identity(story);
  return payload;
}

// A kept page whose marks keep their identities, groups and sticky links in place is changed
// in place; any other change writes its marks again.
bool needsRewrite(const CatalogPage& before, const CatalogPage& after) {
  // Only a shorter list forces a rewrite. Marks added at the end pass, because the loop below
  // looks at the old positions only and the save can append the rest.
  if (after.drawings.size() < before.drawings.size()) return true;
  for (size_t i = 0; i < before.drawings.size(); ++i) {
    const Mark& a = before.drawings[i];
    const Mark& b = after.drawings[i];
    if (a.identity != b.identity || a.group != b.group || a.stickyParent != b.stickyParent ||
        a.isStickyNote != b.isStickyNote) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool sameMark(const Mark& a, const Mark& b) {
  // Rich text is compared by content, not by pointer. A mark that has it and one that lacks it are
  // different.
  const bool sameText = (!a.richText && !b.richText) ||
                        (a.richText && b.richText && text::sameRichText(*a.richText, *b.richText));
  return a.kind == b.kind && a.page == b.page && a.style == b.style && a.points == b.points &&
         a.bounds == b.bounds &&
         a.pathKind == b.pathKind && a.noteText == b.noteText && a.identity == b.identity &&
         a.group == b.group && a.tapeRevealed == b.tapeRevealed && a.tapePattern == b.tapePattern &&
         a.widthProfile == b.widthProfile && a.hasPencil == b.hasPencil &&
         a.pencilSettings == b.pencilSettings && a.pencilFrame == b.pencilFrame &&
         a.image == b.image && a.crop == b.crop && a.locked == b.locked && sameText &&
         a.textInputMode == b.textInputMode && a.hasFill == b.hasFill &&
         a.fillColor == b.fillColor && samePaperTemplate(a.stickyPaper, b.stickyPaper) &&
         a.stickyPaperSize == b.stickyPaperSize && a.isStickyNote == b.isStickyNote &&
         a.stickyParent == b.stickyParent &&
         sameLegacyMetadata(a.legacyMetadata, b.legacyMetadata) && a.sourceAnchor == b.sourceAnchor;
}

AnnotationWorkspace::AnnotationWorkspace(const AnnotationObjects* objects,
                                         const AnnotationDocuments* documents,
                                         std::vector<PageSize> geometry, uint32_t mode)
    : objects_(objects), documents_(documents), geometry_(std::move(geometry)), mode_(mode) {}

AnnotationTransaction AnnotationWorkspace::prepareSave(
    const AnnotationSnapshot& snapshot, const std::optional<AnnotationObjectRef>& root) {
  // Without a root there is no base to compare with, so the first save has to go through
  // prepareMigration.
  if (!root) throw Error("Editable workspace migration is required");
  const AnnotationCheckpoint base = documents_->read(*root);
  return prepareChanges(snapshot, base, documents_->begin(root));
}

AnnotationTransaction AnnotationWorkspace::prepareChanges(const AnnotationSnapshot& snapshot,
                                                          const AnnotationCheckpoint& base,
                                                          AnnotationTransaction transaction) {
  // The differences must be taken against the document the transaction starts from. If the cache
  // holds another root, restoring `base` reads and checks that document and puts it in the cache.
  if (!cache_ || cache_->checkpoint.root != base.root) restore(base);
  // Held apart from the cache, which is replaced at the end.
  const PageList before = cache_->snapshot.catalog.pages();
  const PageList& after = snapshot.catalog.pages();
  // The old page of each new one, or null for a new page. When the pages keep their places, as
  // they do for every edit but those of the page list itself, that is the page at the same
  // place, and a book of many pages needs no lookup tables.
  std::vector<const SharedPage*> oldOf(after.size(), nullptr);
  // The old pages to clear, in identity order; each with whether it was removed.
  std::vector<std::pair<Uuid, bool>> cleared;
  // True only if both lists have the same length and the same identity at each position. Swapping
  // two pages or inserting one leads to the lookup by identity below.
  const bool samePlaces =
      before.size() == after.size() &&
      std::equal(before.begin(), before.end(), after.begin(),
                 [](const SharedPage& a, const SharedPage& b) { return a->identity == b->identity; });
  std::set<Uuid> rewritten;
  std::map<Uuid, SharedPage> oldPages;  // oldOf points into it
  if (samePlaces) {
    for (size_t i = 0; i < after.size(); ++i) {
      oldOf[i] = &before[i];
      // Comparing the handles first means that a page both snapshots share costs no walk over its
      // marks.
      if (before[i] != after[i] && needsRewrite(*before[i], *after[i])) {
        rewritten.insert(after[i]->identity);
      }
    }
    // The set iterates in identity order, which gives `cleared` the order it promises.
    for (const Uuid& identity : rewritten) cleared.emplace_back(identity, false);
  } else {
    for (const SharedPage& page : before) oldPages.emplace(page->identity, page);
    std::set<Uuid> newIds;
    for (size_t i = 0; i < after.size(); ++i) {
      const SharedPage& page = after[i];
      newIds.insert(page->identity);
      const auto old = oldPages.find(page->identity);
      if (old == oldPages.end()) continue;
      // Pointers to map values stay valid while the map is not erased from, and `oldPages` lives
      // until writeChanges has returned.
      oldOf[i] = &old->second;
      if (needsRewrite(*old->second, *page)) rewritten.insert(page->identity);
    }
    // Going through the old pages finds those no longer in the new list. A removed page and a
    // rewritten one are both cleared, but only the flag tells the writer to drop the page record
    // as well.
    for (const auto& [identity, page] : oldPages) {
      const bool removed = newIds.count(identity) == 0;
      if (removed || rewritten.count(identity) != 0) cleared.emplace_back(identity, removed);
    }
  }
  return writeChanges(snapshot, base, std::move(transaction), oldOf, cleared, rewritten);
}

AnnotationTransaction AnnotationWorkspace::writeChanges(
    const AnnotationSnapshot& snapshot, const AnnotationCheckpoint& base,
    AnnotationTransaction transaction, const std::vector<const SharedPage*>& oldOf,
    const std::vector<std::pair<Uuid, bool>>& cleared, const std::set<Uuid>& rewritten) {
  // All clearing comes before any adding, because a mark's key is made from its identity alone. If
  // a mark moves from page A to page B, A has fewer marks and is cleared here, so it has given the
  // identity up before B adds it.
  for (const auto& [identity, removed] : cleared) {
    AnnotationPageCommand command =
        AnnotationPageCommand::open(objects_, std::move(transaction), identity);
    command.clear();
    // The command owns the transaction while it is open. It has to be taken back from finish()
    // before the next command or the erase can use it.
    transaction = command.finish();
    if (removed) transaction.erase(annotationPageKey(identity));
  }

  const PageList& after = snapshot.catalog.pages();
  for (size_t p = 0; p < after.size(); ++p) {
    const SharedPage& shared = after[p];
    const CatalogPage& page = *shared;
    const SharedPage* old = oldOf[p];
    // The same handle means the same page contents, so the page's records stay as they are. A
    // change of its position alone is handled by the page index in stageWorkspace.
    if (old && *old == shared) continue;
    const AnnotationObjectRef metadata = storeAnnotationBlob(*objects_, pageMetadataBytes(page));
    if (!old) {
      AnnotationPageCommand command = AnnotationPageCommand::create(
          objects_, std::move(transaction), page.identity, page.size, metadata);
      for (const Mark& drawing : page.drawings) command.addMark(drawing);
      transaction = command.finish();
      continue;
    }
    const CatalogPage& previous = **old;
    // Written as negated equality so that a NaN size counts as changed and is refused too.
    if (!(page.size.width == previous.size.width) || !(page.size.height == previous.size.height)) {
      throw Error("Editable page geometry changed");
    }
    AnnotationPageCommand command =
        AnnotationPageCommand::open(objects_, std::move(transaction), page.identity);
    command.setMetadata(metadata);
    // The number of leading marks already stored on the page. With 3 old marks and 5 new ones, the
    // first 3 are compared and replaced where they differ, and marks 3 and 4 are added. A
    // rewritten page was cleared above, so it stays at 0 and all 5 are added.
    size_t kept = 0;
    if (rewritten.count(page.identity) == 0) {
      kept = previous.drawings.size();
      for (size_t i = 0; i < kept; ++i) {
        if (!sameMark(previous.drawings[i], page.drawings[i])) {
          command.replaceMark(page.drawings[i].identity, page.drawings[i]);
        }
      }
    }
    for (size_t i = kept; i < page.drawings.size(); ++i) command.addMark(page.drawings[i]);
    transaction = command.finish();
  }

  // Must run before the cache is replaced, since it compares page places with the cached base
  // document.
  stageWorkspace(transaction, snapshot, base);
  const AnnotationCheckpoint prepared = transaction.prepare();
  // Assigned only after prepare() has succeeded, so a failure while writing leaves the base
  // document in the cache. The next save can then be compared with this prepared root without a
  // restore.
  cache_ = WorkspaceCache{prepared, {snapshot.catalog, snapshot.draft, snapshot.receipts}};
  return transaction;
}

void AnnotationWorkspace::stageWorkspace(AnnotationTransaction& transaction,
                                         const AnnotationSnapshot& snapshot,
                                         const std::optional<AnnotationCheckpoint>& base) {
  const AnnotationObjects& objects = *objects_;
  // Called for its checks, as is the draft validation; the result is not used. Both come before
  // any workspace object is stored.
  archivedSourceGeometry(snapshot, objects.scope().source, geometry_, mode_);
  if (snapshot.draft) validateTextDraft(*snapshot.draft, snapshot.catalog);

  // Without a base, as in a migration, the old record is a default one and everything is staged as
  // new.
  const WorkspaceRecord old =
      base ? readWorkspaceRecord(objects, *documents_, *base) : WorkspaceRecord{};
  // Starting from the old record carries its index roots forward, so the batches below only add
  // differences. The draft is the exception: it is reset, or a draft dropped by the user would
  // live on in the next record.
  WorkspaceRecord next = old;
  const PageList& pages = snapshot.catalog.pages();
  next.pageCount = pages.size();
  next.draft.reset();

  const AnnotationIndex index(objects_);
  AnnotationIndexBatch stories(objects_, next.stories);
  AnnotationIndexBatch pageIndex(objects_, next.pages);
  AnnotationIndexBatch receiptIndex(objects_, next.receiptIndex);
  AnnotationIndexBatch receiptOrder(objects_, next.receiptOrder);
  // The cached document is the base's own when it has the base's root: its page order is the
  // order the base's page index holds.
  const PageList* before =
      base && cache_ && cache_->checkpoint.root == base->root ? &cache_->snapshot.catalog.pages()
                                                              : nullptr;
  // Stories written in this call, by identity. A story shared by several pages is written and
  // indexed once, and the map later tells which old stories are still in use.
  std::map<Uuid, AnnotationObjectRef> staged;
  for (size_t i = 0; i < pages.size(); ++i) {
    const CatalogPage& page = *pages[i];
    // A page without a story that keeps its place has the same entry object at the same key,
    // so neither the entry nor the index changes: staging it again would only read the index.
    if (before && i < before->size() && !page.textStory && !(*before)[i]->textStory &&
        (*before)[i]->identity == page.identity) {
      continue;
    }
    std::vector<AnnotationObjectRef> children;
    Uuid storyId{};
    if (page.textStory) {
      storyId = page.textStory->identity();
      auto story = staged.find(storyId);
      // A page with a story gets here even if it kept its place, because the story's text may have
      // changed while the page order did not.
      if (story == staged.end()) {
        story = staged.emplace(storyId, writeTextStory(objects, *page.textStory)).first;
        stories.put({annotationIdentityKey(storyId), story->second});
      }
      // The page entry refers to the story object as its child, and restore demands that this
      // child equals the story index's entry.
      children.push_back(story->second);
    }
    const AnnotationObjectRef entry =
        objects.put(kAnnotationInnerObject, pageEntryPayload(page.identity, storyId), children);
    pageIndex.put({annotationOrderKey(i), entry});
  }
  // Drops the positions past the new end. Going from 5 pages to 3 erases 3 and 4; if they stayed,
  // restore would find more pages than the record counts.
  for (uint64_t position = pages.size(); position < old.pageCount; ++position) {
    pageIndex.erase(annotationOrderKey(position));
  }

  // Walks the old story index in batches. The first scan starts at the zero key and may include
  // it; later ones start after the last key seen. The scan reads the old root while the erasures
  // collect in the batch, so they do not disturb the walk.
  AnnotationIndexKey from{};
  for (bool after = false;; after = true) {
    const std::vector<AnnotationIndexEntry> batch = index.scan(old.stories, from, after);
    if (batch.empty()) break;
    for (const AnnotationIndexEntry& entry : batch) {
      Uuid story{};
      std::copy(entry.key.begin(), entry.key.begin() + 16, story.begin());
      // A story no page uses any more must leave the index, because restore rejects a document
      // with an unowned story.
      if (staged.count(story) == 0) stories.erase(entry.key);
    }
    from = batch.back().key;
  }

  const std::vector<ReviewedNoteReceipt>& receipts = snapshot.receipts;
  const uint64_t stored = old.receiptCount;
  // Receipts are append-only: the stored ones must remain as the leading part of the new list.
  if (receipts.size() < stored) throw Error("Consumed annotation applications must be retained");
  next.receiptCount = receipts.size();
  for (size_t i = 0; i < receipts.size(); ++i) {
    const AnnotationIndexKey key = annotationIdentityKey(receipts[i].noteIdentity);
    const std::optional<AnnotationObjectRef> found = receiptIndex.find(key);
    // Encoding a stored receipt again must give the reference it already has, so any change to its
    // contents shows up as a different reference.
    const AnnotationObjectRef ref =
        objects.put(kAnnotationInnerObject, encodeReceipt(receipts[i]), {});
    if (i < stored) {
      // Both indexes must agree. With 2 stored and 3 given, receipts 0 and 1 must match by
      // identity and by position, and only receipt 2 is added. The position check also catches two
      // stored receipts that traded places.
      if (found != ref || index.find(old.receiptOrder, annotationOrderKey(i)) != ref) {
        throw Error("Consumed annotation application changed or reordered");
      }
      continue;
    }
    if (found) throw Error("Duplicate consumed annotation application");
    receiptIndex.put({key, ref});
    receiptOrder.put({annotationOrderKey(i), ref});
  }
  // The record below names these roots, so the batches have to be written before it is encoded.
  next.stories = stories.write();
  next.pages = pageIndex.write();
  next.receiptIndex = receiptIndex.write();
  next.receiptOrder = receiptOrder.write();

  if (snapshot.draft) {
    next.draft = storeAnnotationBlob(objects, encodeTextDraft(*snapshot.draft));
  }
  // The objects stored so far are not yet named by the document; this entry links them to it
  // through the workspace record.
  transaction.put({annotationSingletonKey(2), writeWorkspaceRecord(objects, next)});
  transaction.raiseReaderFloor(2);
}

// Stages the legacy archive, restores the result and compares it with the archive decoded on its
// own. Only after that comparison does it return the migration or build the newer snapshot on top.
AnnotationTransaction AnnotationWorkspace::prepareMigration(std::span<const uint8_t> archive,
                                                            const AnnotationLegacyBinding& binding,
                                                            const AnnotationSnapshot* newer) {
  // Passed as a callback so that the workspace records enter the same transaction as the migrated
  // pages. There is no earlier workspace, hence no base.
  const LegacyMigrationCompletion stage = [this](AnnotationTransaction& transaction,
                                                 const AnnotationSnapshot& legacy) {
    stageWorkspace(transaction, legacy, std::nullopt);
  };
  AnnotationTransaction migration = stageLegacyMigration(*objects_, *documents_, archive, binding,
                                                         geometry_, mode_, stage);
  const AnnotationCheckpoint migrated = migration.prepare();
  // Reads the prepared records back through the full set of restore checks. It also leaves the
  // migrated document in the cache, where prepareChanges will look for it.
  const AnnotationSnapshot restored = restore(migrated);

  const AnnotationSnapshot legacy =
      decodeAnnotationSnapshot(archive, binding.source, geometry_, mode_);
  const std::vector<PageSize> sourceGeometry =
      archivedSourceGeometry(legacy, binding.source, geometry_, mode_);
  // Both sides are encoded with the same source and geometry, so equal bytes mean that everything
  // the snapshot format carries came through.
  if (encodeAnnotationSnapshot(legacy, binding.source, sourceGeometry, false) !=
      encodeAnnotationSnapshot(restored, binding.source, sourceGeometry, false)) {
    throw Error("Editable migration did not preserve the complete original state");
  }
  if (!newer) return migration;
  // The new transaction starts from the migrated candidate and still expects an empty root, so it
  // is returned in place of `migration`. The cache already holds the migrated root, and no second
  // restore is needed.
  return prepareChanges(*newer, migrated,
                        documents_->beginFromCandidate(std::nullopt, *migrated.root));
}

}  // namespace quillary::drawing
