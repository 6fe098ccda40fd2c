/*
 * Edits one page's marks through working copies of the page record and its three indexes, together
 * with a document transaction that names marks and groups. create or open takes the transaction,
 * the change methods run next, and finish stores the page and hands the transaction back. addMark,
 * eraseMark and replaceMark build their result in local copies, update the transaction under a
 * savepoint, and only then replace the members. removeMark and clear chain several such steps, so
 * they also keep a snapshot of the members and restore it if a later step fails.
 */
#include "drawing/records/annotation_page_command.h"

#include <cstring>
#include <utility>
#include <vector>

#include "desktop/byte_cursor.h"
#include "desktop/error.h"
#include "drawing/records/annotation_keys.h"
#include "drawing/records/annotation_mark.h"
#include "drawing/session/drawing_session.h"
#include "drawing/session/sticky_notes.h"
#include "drawing/store/annotation_blob.h"
#include "drawing/store/annotation_index.h"

namespace quillary::drawing {
namespace {

// A group record is this text in bytes 0 to 7, the page identity in bytes 8 to 23 and the member
// count in bytes 24 to 31. The array's terminating null is left out of the comparison, which
// covers 8 bytes.
constexpr char kGroupMagic[] = "QLRYGRP1";

// A sticky key starts with the parent's 16 bytes, followed by the child's 16. The scans below rely
// on this to find a parent's children side by side.
bool parentIs(const AnnotationIndexKey& key, const Uuid& parent) {
  return std::memcmp(key.data(), parent.data(), parent.size()) == 0;
}

Uuid childOf(const AnnotationIndexKey& key) {
  Uuid child{};
  std::memcpy(child.data(), key.data() + 16, child.size());
  return child;
}

}  // namespace

// page_ is declared before indexes_, so it has already been moved into place when the index
// batches take their roots from it. Swapping the two declarations would read an unset page.
AnnotationPageCommand::AnnotationPageCommand(const AnnotationObjects* objects,
                                             AnnotationTransaction&& transaction,
                                             AnnotationPageState page)
    : objects_(objects),
      transaction_(std::move(transaction)),
      page_(std::move(page)),
      indexes_{{objects, page_.orderIndex}, {objects, page_.identityIndex}, {objects, page_.stickyIndex}} {}

AnnotationPageState AnnotationPageCommand::page() const {
  // The new roots go into a copy. page_ keeps the roots the command began with, and the batches go
  // on holding the changes.
  AnnotationPageState page = page_;
  page.orderIndex = indexes_.order.write();
  page.identityIndex = indexes_.identity.write();
  page.stickyIndex = indexes_.sticky.write();
  return page;
}

AnnotationPageCommand AnnotationPageCommand::create(const AnnotationObjects* objects,
                                                    AnnotationTransaction&& transaction,
                                                    const Uuid& page, PageSize size,
                                                    const AnnotationObjectRef& metadata) {
  if (isNilIdentity(page)) throw Error("Invalid annotation page identity");
  if (transaction.find(annotationPageKey(page))) throw Error("Annotation page already exists");
  AnnotationPageState state;
  state.identity = page;
  state.size = size;
  state.metadata = metadata;
  validateAnnotationPage(state);
  // The reader is not used again: building it opens the metadata, so a reference that does not
  // open throws here, before the transaction is moved from the caller.
  const AnnotationBlobReader reader(objects, metadata);
  return AnnotationPageCommand(objects, std::move(transaction), std::move(state));
}

AnnotationPageCommand AnnotationPageCommand::open(const AnnotationObjects* objects,
                                                  AnnotationTransaction&& transaction,
                                                  const Uuid& page) {
  if (isNilIdentity(page)) throw Error("Invalid annotation page identity");
  const std::optional<AnnotationObjectRef> found = transaction.find(annotationPageKey(page));
  if (!found) throw Error("Annotation page does not exist");
  // The identity is passed along so that a record belonging to a different page is refused.
  AnnotationPageState state = readAnnotationPage(*objects, *found, page);
  return AnnotationPageCommand(objects, std::move(transaction), std::move(state));
}

const AnnotationTransaction& AnnotationPageCommand::transaction() const {
  if (!transaction_) throw Error("Annotation page command has no transaction");
  return *transaction_;
}

AnnotationTransaction& AnnotationPageCommand::working() {
  if (!transaction_) throw Error("Annotation page command has no transaction");
  return *transaction_;
}

// prepare() writes the page record a single time, so a change made after it would not reach the
// stored page. The public change methods call this before they touch anything.
void AnnotationPageCommand::requireChangeable() const {
  if (prepared_) throw Error("Annotation page command is already prepared");
}

// Looks the mark up in the page's index first, so a mark that lives on another page gives nullopt,
// not an error.
std::optional<AnnotationPageItem> AnnotationPageCommand::findMark(const Uuid& mark) const {
  if (isNilIdentity(mark)) throw Error("Invalid annotation mark identity");
  const std::optional<AnnotationObjectRef> item =
      indexes_.identity.find(annotationIdentityKey(mark));
  if (!item) return std::nullopt;
  // The document's key must hold the same item reference as the page's index. A missing document
  // key compares unequal as well, and so throws.
  if (transaction().find(annotationMarkKey(mark)) != item) {
    throw Error("Annotation document identity ownership mismatch");
  }
  // The order batch is passed beside page_ because page_ still has the starting roots and would
  // miss marks added by this command.
  return readAnnotationPageItem(*objects_, page_, indexes_.order, mark, *item);
}

// orderLimit is the child's own order, or the next free one for a new mark. A parent must lie
// strictly below it: a child at order 3 may belong to a note at 2, but not to one at 3 or 4.
void AnnotationPageCommand::checkStickyParent(const Mark& mark, uint64_t orderLimit) const {
  if (isNilIdentity(mark.stickyParent)) return;
  if (mark.stickyParent == mark.identity || !isStickyContentType(mark)) {
    throw Error("Invalid sticky content ownership");
  }
  const std::optional<AnnotationPageItem> parent = findMark(mark.stickyParent);
  if (!parent || parent->order >= orderLimit) {
    throw Error("Sticky annotation parent is missing or follows its child");
  }
  const AnnotationMarkReader reader(*objects_, parent->mark, page_.size);
  if (!reader.mark().isStickyNote) throw Error("Sticky annotation parent is unavailable");
}

// Counts a group's members in one record under the group's key. The first add writes 1 and the
// second 2; two removals then take it to 1 and erase the key. The caller holds the savepoint,
// since this changes the transaction directly.
void AnnotationPageCommand::updateAnnotationGroup(const Uuid& group, bool add) {
  if (isNilIdentity(group)) return;
  AnnotationTransaction& transaction = working();
  const AnnotationIndexKey key = annotationGroupKey(group);
  uint64_t count = 0;
  if (const std::optional<AnnotationObjectRef> found = transaction.find(key)) {
    const AnnotationObject record = objects_->read(*found);
    const std::vector<uint8_t>& payload = record.payload;
    // The page identity inside the record ties a group to a single page, so a mark here cannot
    // join a group begun on another page.
    if (record.kind != kAnnotationInnerObject || payload.size() != kAnnotationGroupPayloadBytes ||
        !record.children.empty() || std::memcmp(payload.data(), kGroupMagic, 8) != 0 ||
        std::memcmp(payload.data() + 8, page_.identity.data(), 16) != 0) {
      throw Error("Annotation group belongs to another page or is invalid");
    }
    count = readLittleEndian(std::span(payload).subspan(24, 8));
    // A group that reaches zero has its key erased, so a stored zero can only be a broken record.
    if (count == 0) throw Error("Invalid annotation group membership count");
  }
  if (add) {
    if (count == UINT64_MAX) throw Error("Annotation group count overflow");
    ++count;
  } else {
    // Reached when no record was found, since count then still has its initial 0. Without this the
    // decrement would wrap round.
    if (count == 0) throw Error("Missing annotation group membership");
    --count;
  }
  if (count == 0) {
    transaction.erase(key);
    return;
  }
  std::vector<uint8_t> payload;
  payload.reserve(kAnnotationGroupPayloadBytes);
  desktop::ByteWriter out(payload);
  out.text(kGroupMagic);
  out.identity(page_.identity);
  out.u64(count);
  transaction.put({key, objects_->put(kAnnotationInnerObject, payload, {})});
}

void AnnotationPageCommand::addMark(const Mark& mark) {
  requireChangeable();
  AnnotationTransaction& transaction = working();
  if (isNilIdentity(mark.identity)) throw Error("Invalid annotation mark identity");
  // The page index covers this page and the document key covers the others, so an identity is
  // unique across the document.
  if (indexes_.identity.find(annotationIdentityKey(mark.identity)) ||
      transaction.find(annotationMarkKey(mark.identity))) {
    throw Error("Duplicate annotation mark identity");
  }
  if (page_.nextOrder == UINT64_MAX || page_.itemCount == UINT64_MAX) {
    throw Error("Annotation page order representation overflow");
  }
  // The new mark will get nextOrder, so any mark already on the page is low enough to be its
  // parent.
  checkStickyParent(mark, page_.nextOrder);
  const AnnotationObjectRef markRef = stageAnnotationMark(*objects_, mark, page_.size);

  AnnotationPageState next = page_;
  PageIndexes indexes = indexes_;
  indexes.order.put({annotationOrderKey(page_.nextOrder), markRef});
  const AnnotationObjectRef item =
      writeAnnotationPageItem(*objects_, page_.identity, page_.nextOrder, markRef);
  // The identity index and the document key hold the item record, while the order and sticky
  // indexes hold the mark record itself. removeMark depends on that difference when it compares a
  // sticky entry with the found mark.
  indexes.identity.put({annotationIdentityKey(mark.identity), item});
  if (!isNilIdentity(mark.stickyParent)) {
    indexes.sticky.put({annotationStickyKey(mark.stickyParent, mark.identity), markRef});
  }
  // Orders are not reused after a removal: with marks at 0, 1 and 2, removing 1 leaves nextOrder
  // at 3 and itemCount at 2.
  ++next.nextOrder;
  ++next.itemCount;

  // The group count may already have changed when the second put fails, so both are undone
  // together. page_ and indexes_ have not been touched at that point.
  AnnotationSavepoint savepoint = transaction.savepoint();
  try {
    updateAnnotationGroup(mark.group, true);
    transaction.put({annotationMarkKey(mark.identity), item});
  } catch (...) {
    transaction.rollback(std::move(savepoint));
    throw;
  }
  page_ = std::move(next);
  indexes_ = std::move(indexes);
}

// Removes one mark and leaves any marks written on it alone. Callers must have checked that the
// command is changeable and, for a sticky note, have erased its children first.
bool AnnotationPageCommand::eraseMark(const Uuid& mark) {
  const std::optional<AnnotationPageItem> item = findMark(mark);
  if (!item) return false;
  // The page item gives only the order and the mark reference; the sticky parent and group have to
  // be read from the mark record.
  const AnnotationMarkReader reader(*objects_, item->mark, page_.size);
  AnnotationPageState next = page_;
  PageIndexes indexes = indexes_;
  indexes.order.erase(annotationOrderKey(item->order));
  indexes.identity.erase(annotationIdentityKey(mark));
  const Uuid& parent = reader.mark().stickyParent;
  if (!isNilIdentity(parent)) indexes.sticky.erase(annotationStickyKey(parent, mark));
  if (next.itemCount == 0) throw Error("Invalid annotation page count");
  --next.itemCount;

  AnnotationTransaction& transaction = working();
  AnnotationSavepoint savepoint = transaction.savepoint();
  try {
    updateAnnotationGroup(reader.mark().group, false);
    transaction.erase(annotationMarkKey(mark));
  } catch (...) {
    transaction.rollback(std::move(savepoint));
    throw;
  }
  page_ = std::move(next);
  indexes_ = std::move(indexes);
  return true;
}

bool AnnotationPageCommand::removeMark(const Uuid& mark) {
  requireChangeable();
  const std::optional<AnnotationPageItem> item = findMark(mark);
  if (!item) return false;
  const AnnotationMarkReader reader(*objects_, item->mark, page_.size);
  AnnotationTransaction& transaction = working();
  AnnotationSavepoint savepoint = transaction.savepoint();
  const AnnotationPageState before = page_;
  // Besides restoring the state on failure, this copy is what the loop scans. eraseMark replaces
  // indexes_ on each pass, and the scan must not shift under it.
  const PageIndexes indexesBefore = indexes_;
  try {
    // A nil child gives the lowest key this parent can have, so an inclusive scan from it starts
    // at the parent's first child.
    AnnotationIndexKey start = annotationStickyKey(mark, Uuid{});
    bool after = false;
    for (;;) {
      const std::vector<AnnotationIndexEntry> batch = indexesBefore.sticky.scan(start, after);
      if (batch.empty()) break;
      bool otherParent = false;
      for (const AnnotationIndexEntry& entry : batch) {
        // A batch can run on into the next parent's keys. The first foreign key ends both loops,
        // as no child of this mark can follow it.
        if (!parentIs(entry.key, mark)) {
          otherParent = true;
          break;
        }
        const Uuid child = childOf(entry.key);
        const std::optional<AnnotationPageItem> found = findMark(child);
        // The sticky entry must name the child's current mark record; a stale reference means the
        // indexes have drifted apart.
        if (!found || found->mark != entry.ref) throw Error("Sticky child index is inconsistent");
        const AnnotationMarkReader childReader(*objects_, entry.ref, page_.size);
        if (childReader.mark().stickyParent != mark) throw Error("Sticky child ownership mismatch");
        if (!eraseMark(child)) throw Error("Sticky child index is inconsistent");
      }
      if (otherParent) break;
      // The last key was handled already, so the next scan starts just after it.
      start = batch.back().key;
      after = true;
    }
    return eraseMark(mark);
  } catch (...) {
    // Each successful eraseMark has already replaced the members, so a failure at the second child
    // must bring back the first one too.
    page_ = before;
    indexes_ = indexesBefore;
    transaction.rollback(std::move(savepoint));
    throw;
  }
}

// The mark keeps its order and the page keeps its count, so page_ stays as it is and only the
// indexes and the transaction change.
void AnnotationPageCommand::replaceMark(const Uuid& mark, const Mark& replacement) {
  requireChangeable();
  AnnotationTransaction& transaction = working();
  if (replacement.identity != mark) throw Error("Annotation replacement identity changed");
  const std::optional<AnnotationPageItem> item = findMark(mark);
  if (!item) throw Error("Annotation mark does not exist");
  const AnnotationMarkReader current(*objects_, item->mark, page_.size);
  if (current.mark().isStickyNote && !replacement.isStickyNote) {
    const std::vector<AnnotationIndexEntry> owned =
        indexes_.sticky.scan(annotationStickyKey(mark, Uuid{}), false);
    // One entry is enough to decide: if the first key at or after the parent's lowest key has
    // another parent, the note owns nothing.
    if (!owned.empty() && parentIs(owned.front().key, mark)) {
      throw Error("Sticky paper still owns annotations");
    }
  }
  checkStickyParent(replacement, item->order);
  const AnnotationObjectRef markRef = stageAnnotationMark(*objects_, replacement, page_.size);

  PageIndexes indexes = indexes_;
  indexes.order.put({annotationOrderKey(item->order), markRef});
  const AnnotationObjectRef newItem =
      writeAnnotationPageItem(*objects_, page_.identity, item->order, markRef);
  indexes.identity.put({annotationIdentityKey(mark), newItem});
  const Uuid& oldParent = current.mark().stickyParent;
  // The erase must come before the put. When the parent is unchanged both use the same key, and
  // the other order would delete the entry just written.
  if (!isNilIdentity(oldParent)) indexes.sticky.erase(annotationStickyKey(oldParent, mark));
  if (!isNilIdentity(replacement.stickyParent)) {
    indexes.sticky.put({annotationStickyKey(replacement.stickyParent, mark), markRef});
  }

  AnnotationSavepoint savepoint = transaction.savepoint();
  try {
    // An unchanged group is skipped, which leaves its count and record alone. On a change the old
    // group loses a member before the new one gains it.
    if (current.mark().group != replacement.group) {
      updateAnnotationGroup(current.mark().group, false);
      updateAnnotationGroup(replacement.group, true);
    }
    transaction.put({annotationMarkKey(mark), newItem});
  } catch (...) {
    transaction.rollback(std::move(savepoint));
    throw;
  }
  indexes_ = std::move(indexes);
}

void AnnotationPageCommand::clear() {
  requireChangeable();
  AnnotationTransaction& transaction = working();
  const AnnotationPageState before = page_;
  const PageIndexes indexesBefore = indexes_;
  AnnotationSavepoint savepoint = transaction.savepoint();
  try {
    AnnotationIndexKey start{};
    bool after = false;
    for (;;) {
      const std::vector<AnnotationIndexEntry> batch = indexesBefore.order.scan(start, after);
      if (batch.empty()) break;
      for (const AnnotationIndexEntry& entry : batch) {
        const AnnotationMarkReader reader(*objects_, entry.ref, page_.size);
        // The result is ignored because a child may be gone already: with a note at order 3 and
        // its child at 4, removing the note takes both, and the visit to 4 returns false.
        removeMark(reader.mark().identity);
      }
      start = batch.back().key;
      after = true;
    }
    // With the marks removed no order is in use, so numbering can start from zero again.
    page_.nextOrder = 0;
  } catch (...) {
    page_ = before;
    indexes_ = indexesBefore;
    transaction.rollback(std::move(savepoint));
    throw;
  }
}

void AnnotationPageCommand::setMetadata(const AnnotationObjectRef& metadata) {
  requireChangeable();
  // Opening the blob before the assignment keeps the old metadata in place if the new reference
  // does not open.
  const AnnotationBlobReader reader(objects_, metadata);
  page_.metadata = metadata;
}

void AnnotationPageCommand::prepare() {
  if (prepared_) return;
  AnnotationTransaction& transaction = working();
  // The local variable is already in scope in its own initializer and hides the method of the same
  // name, hence this->.
  const AnnotationObjectRef page = writeAnnotationPage(*objects_, this->page());
  transaction.put({annotationPageKey(page_.identity), page});
  // Set last, so that a write that throws leaves the command unprepared and the call can be
  // repeated.
  prepared_ = true;
}

AnnotationTransaction AnnotationPageCommand::finish() {
  prepare();
  AnnotationTransaction transaction = std::move(*transaction_);
  // Moving out of an optional leaves it engaged. The reset empties it, so that transaction() and
  // working() throw from here on.
  transaction_.reset();
  return transaction;
}

}  // namespace quillary::drawing
