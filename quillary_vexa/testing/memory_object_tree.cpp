/*
 * Builds hash-addressed annotation objects and keeps them in memory behind the segmented storage
 * interface. A parent's bytes hold the kind, size and hash of each child, so trees and chains are
 * built from the leaves up and a changed stroke needs a new page and a new root. The methods here
 * never erase an object, so an older root can still be read after a stroke is added.
 */
#include "testing/memory_object_tree.h"

#include "utils/crypto.h"

namespace quillary_vexa::testing {

namespace {

// Least significant byte first: 258 (0x102) becomes 02 01 00 00.
void appendU32(QByteArray& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.append(char((value >> (8 * i)) & 0xff));
}

}  // namespace

QByteArray annotationObjectBytes(int kind, const QuillaryObjectScope& scope,
                                 const QList<QuillaryObjectRef>& children,
                                 const QByteArray& payload) {
  QByteArray out("QLRYOBJ1");
  appendU32(out, 1);
  out.append(char(kind));
  out.append(scope.document.toLatin1());
  out.append(scope.source.toLatin1());
  out.append(scope.legacy.toLatin1());
  appendU32(out, uint32_t(children.size()));
  appendU32(out, uint32_t(payload.size()));
  for (const QuillaryObjectRef& child : children) {
    out.append(char(child.kind));
    appendU32(out, uint32_t(child.bytes));
    out.append(child.sha256.toLatin1());
  }
  out.append(payload);
  // The hash covers everything appended so far, so this step has to stay last.
  out.append(talvo::hexSha256(out).toLatin1());
  return out;
}

qsizetype MemoryObjectTree::objectCount() const {
  // The 1 is the root: 2 pages of 3 strokes give 1 + 2 + 6 = 9.
  qsizetype count = 1 + pages.size();
  for (const auto& page : strokes) count += page.size();
  return count;
}

MemorySegmentedStorage::MemorySegmentedStorage(QuillaryObjectScope scope)
    : scope_(std::move(scope)) {}

QuillaryObjectRef MemorySegmentedStorage::add(int kind, const QList<QuillaryObjectRef>& children,
                                              const QByteArray& payload) {
  QByteArray bytes = annotationObjectBytes(kind, scope_, children, payload);
  // Size and hash are taken before the bytes are moved into the map. Equal content gives the same
  // key, so adding it twice keeps one entry.
  const QuillaryObjectRef reference{kind, bytes.size(), talvo::hexSha256(bytes)};
  objects[reference.sha256] = std::move(bytes);
  return reference;
}

MemoryObjectTree MemorySegmentedStorage::addTree(int pageCount, int strokesPerPage,
                                                 const QByteArray& tag) {
  MemoryObjectTree tree;
  for (int page = 0; page < pageCount; ++page) {
    QList<QuillaryObjectRef> strokes;
    for (int stroke = 0; stroke < strokesPerPage; ++stroke)
      strokes.append(add(1, {}, tag + " stroke " + QByteArray::number(page) + "/" +
                                    QByteArray::number(stroke)));
    tree.pages.append(add(2, strokes, tag + " page " + QByteArray::number(page)));
    tree.strokes.append(strokes);
  }
  tree.root = add(3, tree.pages, tag + " root");
  return tree;
}

void MemorySegmentedStorage::addStroke(MemoryObjectTree& tree, int page, const QByteArray& tag) {
  // A reference into the tree, so the page built below already includes the new stroke; `page`
  // must be an existing index.
  QList<QuillaryObjectRef>& strokes = tree.strokes[page];
  strokes.append(add(1, {}, tag + " stroke " + QByteArray::number(strokes.size())));
  tree.pages[page] = add(2, strokes, tag + " page " + QByteArray::number(page));
  tree.root = add(3, tree.pages, tag + " root");
}

QuillaryObjectRef MemorySegmentedStorage::addChain(int length, const QByteArray& tag) {
  QuillaryObjectRef below = add(1, {}, tag + " leaf");
  // Length 4 gives the leaf, levels 2 and 1, and the root. A length below 2 still gives two
  // objects, leaf and root.
  for (int level = length - 2; level >= 1; --level)
    below = add(2, {below}, tag + " level " + QByteArray::number(level));
  return add(3, {below}, tag + " root");
}

QCoro::Task<std::optional<QByteArray>> MemorySegmentedStorage::readJournal() {
  ++journalReads;
  co_return std::optional<QByteArray>(journal);
}

QCoro::Task<void> MemorySegmentedStorage::writeJournal(QByteArray bytes) {
  // Runs before the count and the store, so a throw leaves both unchanged.
  if (beforeJournalWrite) beforeJournalWrite();
  ++journalWrites;
  journal = std::move(bytes);
  co_return;
}

QCoro::Task<QByteArray> MemorySegmentedStorage::readObject(QuillaryObjectRef reference) {
  ++objectReads;
  const auto found = objects.find(reference.sha256);
  // An unknown hash answers empty bytes, not an error, and the filter sees those too.
  QByteArray bytes = found == objects.end() ? QByteArray() : found->second;
  if (readFilter) bytes = readFilter(reference, std::move(bytes));
  co_return bytes;
}

}  // namespace quillary_vexa::testing
