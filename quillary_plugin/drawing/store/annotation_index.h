#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "drawing/store/annotation_object.h"

// The one map structure of the object graph: a copy-on-write B+-tree of QLRYTREE nodes.
// A map is named by its root node's reference; none is the empty map.
namespace quillary::drawing {

using AnnotationIndexKey = std::array<uint8_t, 32>;

struct AnnotationIndexEntry {
  AnnotationIndexKey key{};
  AnnotationObjectRef ref;
  friend bool operator==(const AnnotationIndexEntry&, const AnnotationIndexEntry&) = default;
};

struct AnnotationIndexNode {
  uint32_t level = 0;
  std::vector<AnnotationIndexEntry> entries;
};

inline constexpr size_t kAnnotationIndexFanout = 64;
inline constexpr uint32_t kAnnotationIndexMaxLevel = 256;

// Order key: 24 zero bytes then the number big-endian.
AnnotationIndexKey annotationOrderKey(uint64_t number);
// Singleton key: 31 zero bytes then the record's number.
AnnotationIndexKey annotationSingletonKey(uint8_t number);

// Nodes already read and checked, by address, for a reader that descends the same maps many
// times (a page's two indexes, once for each of its marks). An object never changes under its
// address, so a node read once stands for every later read of the same reference; each use
// still checks what depends on where the node is met (its level, its range). One thread at a
// time; it keeps at most kMaxNodes nodes and reads the rest as they come.
class AnnotationIndexNodes {
 public:
  static constexpr size_t kMaxNodes = 1024;
  const AnnotationIndexNode* find(const AnnotationObjectRef& ref) const;
  void keep(const AnnotationObjectRef& ref, const AnnotationIndexNode& node);

 private:
  std::unordered_map<std::string, std::pair<AnnotationObjectRef, AnnotationIndexNode>> nodes_;
};

class AnnotationIndex {
 public:
  // The objects (and the nodes, when given) are not owned and must outlive the handle.
  explicit AnnotationIndex(const AnnotationObjects* objects, AnnotationIndexNodes* known = nullptr)
      : objects_(objects), known_(known) {}

  std::optional<AnnotationObjectRef> find(const std::optional<AnnotationObjectRef>& root,
                                          const AnnotationIndexKey& key) const;
  AnnotationObjectRef put(const std::optional<AnnotationObjectRef>& root,
                          const AnnotationIndexEntry& entry) const;
  std::optional<AnnotationObjectRef> erase(const std::optional<AnnotationObjectRef>& root,
                                           const AnnotationIndexKey& key) const;
  // At most 64 entries with keys >= start (or > start when `after`), in key order.
  std::vector<AnnotationIndexEntry> scan(const std::optional<AnnotationObjectRef>& root,
                                         const AnnotationIndexKey& start, bool after) const;

  AnnotationIndexNode readNode(const AnnotationObjectRef& ref,
                               std::optional<uint32_t> expectedLevel) const;
  AnnotationObjectRef writeNode(const AnnotationIndexNode& node) const;
  std::vector<AnnotationIndexEntry> writeSplit(const AnnotationIndexNode& node) const;

  struct PathStep {
    uint32_t level = 0;
    std::vector<AnnotationIndexEntry> entries;
    size_t position = 0;
    std::optional<AnnotationIndexKey> bound;
  };
  struct Descent {
    AnnotationIndexNode leaf;
    std::vector<PathStep> path;  // root first
  };
  Descent descend(AnnotationIndexNode node, const AnnotationIndexKey& key) const;

  // Reads the node under an inner entry and checks it is the entry's range, above `bound`.
  AnnotationIndexNode readChild(const AnnotationIndexEntry& entry, uint32_t level,
                                const std::optional<AnnotationIndexKey>& bound) const;

  // The first entry whose key is not below `key`; in an inner node, the child that holds it.
  static size_t lowerBound(const std::vector<AnnotationIndexEntry>& entries,
                           const AnnotationIndexKey& key);
  static size_t childFor(const AnnotationIndexNode& node, const AnnotationIndexKey& key);

  const AnnotationObjects* objects() const { return objects_; }
  AnnotationIndexNodes* known() const { return known_; }

 private:
  const AnnotationObjects* objects_;
  AnnotationIndexNodes* known_;
};

}  // namespace quillary::drawing
