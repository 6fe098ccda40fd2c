/*
 * Holds changes to a stored tree in memory, so that a run of puts and erases writes only the nodes
 * of the final tree. A change copies the nodes from leaf to root, hangs each new child in its
 * parent's copy and makes the top one root_; subtrees it does not touch stay in the store and are
 * read when reached. Lookups and scans take the same route and so see changes not yet written.
 * Writing goes down through the changed children and fills in their references on the way back.
 */
#include "drawing/store/annotation_index_batch.h"

#include <utility>

namespace quillary::drawing {

// A node of the map in memory. The entry of a changed child has the child's last key and no
// reference until the child is written; `changed` holds the child itself (null for a stored
// child) and is empty in a leaf.
struct AnnotationIndexBatch::Node {
  AnnotationIndexNode index;
  // In an inner node this runs parallel to the entries, so each insert, erase or cut must be made
  // in both at the same position.
  std::vector<NodePtr> changed;
  // Set through a pointer to const once the node is stored. A node built from another starts
  // without it, because its content differs. Copies of a batch share it, so they must not be
  // written from two threads at once.
  mutable std::optional<AnnotationObjectRef> written;
};

namespace {

using Node = AnnotationIndexBatch::Node;
using NodePtr = std::shared_ptr<const Node>;

// Wraps a node just read. With `written` already set, it is not stored again, and its children all
// begin as null, meaning stored.
NodePtr stored(AnnotationIndexNode index, const AnnotationObjectRef& ref) {
  auto node = std::make_shared<Node>();
  if (index.level > 0) node->changed.resize(index.entries.size());
  node->index = std::move(index);
  node->written = ref;
  return node;
}

struct Piece {
  AnnotationIndexKey key{};
  NodePtr node;
};

NodePtr made(Node node) { return std::make_shared<const Node>(std::move(node)); }

// The one-at-a-time writer's split: a node over the fan-out becomes its two halves.
std::vector<Piece> split(Node node) {
  std::vector<AnnotationIndexEntry>& entries = node.index.entries;
  if (entries.size() <= kAnnotationIndexFanout) {
    // The key is copied before the move, since `entries` refers into the node that is moved away.
    const AnnotationIndexKey last = entries.back().key;
    return {{last, made(std::move(node))}};
  }
  // Must match AnnotationIndex::writeSplit, 65 entries into 32 and 33, or the final tree and its
  // root address would differ from the one-at-a-time result.
  const size_t half = entries.size() / 2;
  Node second{{node.index.level, {entries.begin() + half, entries.end()}}, {}, std::nullopt};
  entries.resize(half);
  if (!node.changed.empty()) {
    second.changed.assign(node.changed.begin() + half, node.changed.end());
    node.changed.resize(half);
  }
  const AnnotationIndexKey firstLast = entries.back().key;
  const AnnotationIndexKey secondLast = second.index.entries.back().key;
  return {{firstLast, made(std::move(node))}, {secondLast, made(std::move(second))}};
}

// A changed copy of an inner node: the entry at `at` becomes the pieces that replace its child.
Node replaced(const Node& parent, size_t at, const std::vector<Piece>& pieces) {
  // The parent itself is left alone, because an older copy of the batch may still share it.
  Node node{parent.index, parent.changed, std::nullopt};
  auto entry = node.index.entries.begin() + static_cast<std::ptrdiff_t>(at);
  auto child = node.changed.begin() + static_cast<std::ptrdiff_t>(at);
  *entry = {pieces[0].key, {}};
  *child = pieces[0].node;
  if (pieces.size() == 2) {
    node.index.entries.insert(entry + 1, {pieces[1].key, {}});
    node.changed.insert(child + 1, pieces[1].node);
  }
  return node;
}

}  // namespace

// The caller must have made sure that root_ or stored_ is set. root_ wins, as it holds the
// changes.
AnnotationIndexBatch::NodePtr AnnotationIndexBatch::rootNode() const {
  if (root_) return root_;
  return stored(index_.readNode(*stored_, std::nullopt), *stored_);
}

AnnotationIndexBatch::NodePtr AnnotationIndexBatch::child(
    const Node& parent, size_t i, const std::optional<AnnotationIndexKey>& bound) const {
  // A child in memory was built from checked nodes and is used as it is; a stored one has its
  // level and range checked. It is not hung into the parent, so a later descent reads it again,
  // from the known nodes if there are any.
  if (parent.changed[i]) return parent.changed[i];
  const AnnotationIndexEntry& entry = parent.index.entries[i];
  return stored(index_.readChild(entry, parent.index.level - 1, bound), entry.ref);
}

AnnotationIndexBatch::NodePtr AnnotationIndexBatch::descend(const AnnotationIndexKey& key,
                                                            std::vector<Step>& path) const {
  NodePtr node = rootNode();
  std::optional<AnnotationIndexKey> bound;
  while (node->index.level > 0) {
    const size_t i = AnnotationIndex::childFor(node->index, key);
    // For the first child the limit found higher up stays in force.
    if (i > 0) bound = node->index.entries[i - 1].key;
    NodePtr next = child(*node, i, bound);
    // The node moves into the path only after its child has been fetched from it.
    path.push_back({std::move(node), i});
    node = std::move(next);
  }
  return node;
}

void AnnotationIndexBatch::put(const AnnotationIndexEntry& entry) {
  if (!root_ && !stored_) {
    root_ = made({{0, {entry}}, {}, std::nullopt});
    return;
  }
  std::vector<Step> path;
  const NodePtr leaf = descend(entry.key, path);
  const std::vector<AnnotationIndexEntry>& entries = leaf->index.entries;
  const size_t i = AnnotationIndex::lowerBound(entries, entry.key);
  const bool present = i < entries.size() && entries[i].key == entry.key;
  // Returning before root_ is set means that a batch of such puts writes nothing and keeps the
  // stored root.
  if (present && entries[i].ref == entry.ref) return;
  Node changed{leaf->index, {}, std::nullopt};
  if (present) {
    changed.index.entries[i].ref = entry.ref;
  } else {
    changed.index.entries.insert(changed.index.entries.begin() + static_cast<std::ptrdiff_t>(i),
                                 entry);
  }
  std::vector<Piece> pieces = split(std::move(changed));
  for (auto step = path.rbegin(); step != path.rend(); ++step) {
    // Each parent takes in one or two pieces and may itself split, so a split can travel up to the
    // root.
    pieces = split(replaced(*step->node, step->position, pieces));
  }
  if (pieces.size() == 1) {
    root_ = std::move(pieces[0].node);
    return;
  }
  // Two pieces remain above the old root, so a new root is put over them, one level up.
  const uint32_t level = pieces[0].node->index.level + 1;
  root_ = made({{level, {{pieces[0].key, {}}, {pieces[1].key, {}}}},
                {pieces[0].node, pieces[1].node},
                std::nullopt});
}

void AnnotationIndexBatch::erase(const AnnotationIndexKey& key) {
  if (!root_ && !stored_) return;
  std::vector<Step> path;
  const NodePtr leaf = descend(key, path);
  const std::vector<AnnotationIndexEntry>& entries = leaf->index.entries;
  const size_t i = AnnotationIndex::lowerBound(entries, key);
  if (i >= entries.size() || entries[i].key != key) return;
  Node current{leaf->index, {}, std::nullopt};
  current.index.entries.erase(current.index.entries.begin() + static_cast<std::ptrdiff_t>(i));
  for (auto step = path.rbegin(); step != path.rend(); ++step) {
    // The emptied child leaves both lists of its parent and is never made into a node. The parent
    // may be empty now too, which the next turn handles.
    if (current.index.entries.empty()) {
      Node parent{step->node->index, step->node->changed, std::nullopt};
      const auto at = static_cast<std::ptrdiff_t>(step->position);
      parent.index.entries.erase(parent.index.entries.begin() + at);
      parent.changed.erase(parent.changed.begin() + at);
      current = std::move(parent);
    } else {
      // Taken before `current` is moved into the new child.
      const AnnotationIndexKey last = current.index.entries.back().key;
      current = replaced(*step->node, step->position, {{last, made(std::move(current))}});
    }
  }
  if (current.index.entries.empty()) {
    root_.reset();
    // The stored root has to go too, or the next call would fall back to the old map and bring its
    // entries back.
    stored_.reset();
    return;
  }
  NodePtr top = made(std::move(current));
  // The child that takes over may be a stored one. It then has its reference already, and writing
  // the map stores nothing for it.
  while (top->index.level > 0 && top->index.entries.size() == 1) {
    top = child(*top, 0, std::nullopt);
  }
  root_ = std::move(top);
}

std::optional<AnnotationObjectRef> AnnotationIndexBatch::find(const AnnotationIndexKey& key) const {
  if (!root_ && !stored_) return std::nullopt;
  std::vector<Step> path;
  const NodePtr leaf = descend(key, path);
  const std::vector<AnnotationIndexEntry>& entries = leaf->index.entries;
  const size_t i = AnnotationIndex::lowerBound(entries, key);
  if (i < entries.size() && entries[i].key == key) return entries[i].ref;
  return std::nullopt;
}

// In key order from the node down: on the first path, from the child that holds `start`; after
// it, every child. True once the result is full.
bool AnnotationIndexBatch::collect(const Node& node, const std::optional<AnnotationIndexKey>& bound,
                                   bool first, const AnnotationIndexKey& start, bool after,
                                   std::vector<AnnotationIndexEntry>& result) const {
  const std::vector<AnnotationIndexEntry>& entries = node.index.entries;
  if (node.index.level == 0) {
    for (const AnnotationIndexEntry& entry : entries) {
      if (after ? !(start < entry.key) : entry.key < start) continue;
      result.push_back(entry);
      if (result.size() == kAnnotationIndexFanout) return true;
    }
    return false;
  }
  // Children left of the one for `start` hold only smaller keys. After the first child `first` is
  // false, so the subtrees that follow are read from their beginning.
  for (size_t i = first ? AnnotationIndex::childFor(node.index, start) : 0; i < entries.size();
       ++i) {
    const std::optional<AnnotationIndexKey> below = i > 0 ? std::optional(entries[i - 1].key) : bound;
    if (collect(*child(node, i, below), below, first, start, after, result)) return true;
    first = false;
  }
  return false;
}

std::vector<AnnotationIndexEntry> AnnotationIndexBatch::scan(const AnnotationIndexKey& start,
                                                             bool after) const {
  std::vector<AnnotationIndexEntry> result;
  if (!root_ && !stored_) return result;
  result.reserve(kAnnotationIndexFanout);
  collect(*rootNode(), std::nullopt, true, start, after, result);
  return result;
}

AnnotationObjectRef AnnotationIndexBatch::writeNode(const Node& node) const {
  // Ends the walk at a subtree that is already stored, so a second write, or one from a copy,
  // costs nothing for shared nodes.
  if (node.written) return *node.written;
  AnnotationIndexNode out = node.index;
  for (size_t i = 0; i < node.changed.size(); ++i) {
    if (node.changed[i]) out.entries[i].ref = writeNode(*node.changed[i]);
  }
  // Remembered only after the store has taken the node; if that throws, a later write tries it
  // again.
  node.written = index_.writeNode(out);
  return *node.written;
}

std::optional<AnnotationObjectRef> AnnotationIndexBatch::write() const {
  // Nothing has changed, or the map is empty and both members are unset. After a write root_
  // stays, so the batch can go on taking changes.
  if (!root_) return stored_;
  return writeNode(*root_);
}

}  // namespace quillary::drawing
