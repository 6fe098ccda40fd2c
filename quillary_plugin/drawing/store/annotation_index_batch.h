#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "drawing/store/annotation_index.h"

// Many changes to one map held in memory. Each put and erase has exactly the effect that
// AnnotationIndex::put and ::erase would have on the stored map (the same splits, collapses and
// no-ops, so the same final tree), but nodes are stored only by `write`: the changed ones,
// children before parents. The nodes a one-at-a-time sequence writes in between would be named
// by nothing afterwards.
namespace quillary::drawing {

class AnnotationIndexBatch {
 public:
  // The objects (and the nodes, when given) are not owned and must outlive the batch and its
  // copies.
  AnnotationIndexBatch(const AnnotationObjects* objects, std::optional<AnnotationObjectRef> root,
                       AnnotationIndexNodes* known = nullptr)
      : index_(objects, known), stored_(std::move(root)) {}

  void put(const AnnotationIndexEntry& entry);
  void erase(const AnnotationIndexKey& key);
  std::optional<AnnotationObjectRef> find(const AnnotationIndexKey& key) const;
  // At most 64 entries with keys >= start (or > start when `after`), in key order.
  std::vector<AnnotationIndexEntry> scan(const AnnotationIndexKey& start, bool after) const;

  // Stores the nodes not stored yet and returns the map's root; none for the empty map. A copy
  // shares the nodes, so writing either stores them once.
  std::optional<AnnotationObjectRef> write() const;

  struct Node;  // a node in memory, known only to the batch's own file

 private:
  using NodePtr = std::shared_ptr<const Node>;
  struct Step {
    NodePtr node;
    size_t position = 0;
  };

  NodePtr rootNode() const;
  NodePtr child(const Node& parent, size_t i, const std::optional<AnnotationIndexKey>& bound) const;
  NodePtr descend(const AnnotationIndexKey& key, std::vector<Step>& path) const;
  bool collect(const Node& node, const std::optional<AnnotationIndexKey>& bound, bool first,
               const AnnotationIndexKey& start, bool after,
               std::vector<AnnotationIndexEntry>& result) const;
  AnnotationObjectRef writeNode(const Node& node) const;

  AnnotationIndex index_;
  NodePtr root_;                                // the changed map, when it has changed
  std::optional<AnnotationObjectRef> stored_;  // the map otherwise
};

}  // namespace quillary::drawing
