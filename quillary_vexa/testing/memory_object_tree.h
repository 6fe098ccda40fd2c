#pragma once

#include "segmented_sync_coordinator/segmented_sync_coordinator.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace quillary_vexa::testing {

// One QLRYOBJ1 object laid out from the format: magic, version, kind, scope, counts, child
// records, payload and the hex SHA-256 trailer.
QByteArray annotationObjectBytes(int kind, const QuillaryObjectScope& scope,
                                 const QList<QuillaryObjectRef>& children,
                                 const QByteArray& payload);

// A tree shaped as a reader keeps one: a root over pages, each page over its strokes.
struct MemoryObjectTree {
  QuillaryObjectRef root;
  QList<QuillaryObjectRef> pages;
  QList<QList<QuillaryObjectRef>> strokes;

  // Every object of the tree.
  qsizetype objectCount() const;
};

// A local object tree and object-sync journal in memory, standing in for the engine's object
// store where a test is about object sync and not about the engine.
class MemorySegmentedStorage : public QuillarySegmentedStorage {
 public:
  explicit MemorySegmentedStorage(QuillaryObjectScope scope);

  const QuillaryObjectScope& scope() const { return scope_; }

  // Stores one object built from the parts and answers its address.
  QuillaryObjectRef add(int kind, const QList<QuillaryObjectRef>& children,
                        const QByteArray& payload);
  // `pageCount` pages of `strokesPerPage` strokes each; `tag` keeps trees apart.
  MemoryObjectTree addTree(int pageCount, int strokesPerPage, const QByteArray& tag);
  // One more stroke on `page`: a new stroke, page and root; the other pages stay.
  void addStroke(MemoryObjectTree& tree, int page, const QByteArray& tag);
  // A root over a chain of inner objects ending in a leaf: `length` objects in all.
  QuillaryObjectRef addChain(int length, const QByteArray& tag);

  QCoro::Task<std::optional<QByteArray>> readJournal() override;
  QCoro::Task<void> writeJournal(QByteArray bytes) override;
  QCoro::Task<QByteArray> readObject(QuillaryObjectRef reference) override;

  std::optional<QByteArray> journal;
  std::map<QString, QByteArray> objects;  // sha256 -> bytes
  int journalReads = 0;
  int journalWrites = 0;
  int objectReads = 0;
  // Runs before a journal write is stored; throw from it to fail the write.
  std::function<void()> beforeJournalWrite;
  // Replaces the bytes `readObject` answers (a store that went wrong).
  std::function<QByteArray(const QuillaryObjectRef&, QByteArray)> readFilter;

 private:
  QuillaryObjectScope scope_;
};

}  // namespace quillary_vexa::testing
