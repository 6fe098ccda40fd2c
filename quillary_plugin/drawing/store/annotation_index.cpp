/*
 * Keeps a sorted map from 32-byte keys to object references as a tree whose stored nodes are never
 * altered. Lookups, changes and scans begin with the same descent from root to leaf; a change then
 * walks the recorded path back up and writes a new copy of each node on it, while a scan steps
 * along that path to the next leaf. The key of an inner entry is the last key in its child, and
 * each rewrite must keep it so, because readChild rejects a child that differs. Children are
 * written before the parent that names them. The old root still names the old map after a change.
 */
#include "drawing/store/annotation_index.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "desktop/byte_cursor.h"
#include "desktop/error.h"

namespace quillary::drawing {
namespace {

constexpr std::string_view kIndexMagic = "QLRYTREE";
// Eight magic bytes and a four-byte level. The keys follow at 32 bytes each; their references are
// not in the payload but in the object's child list, in the same order.
constexpr size_t kHeader = 12;

}  // namespace

size_t AnnotationIndex::lowerBound(const std::vector<AnnotationIndexEntry>& entries,
                                   const AnnotationIndexKey& key) {
  // Keys compare byte by byte from the front as unsigned values, which is why numbers are stored
  // in them big-endian. The result equals the size when every key is below `key`.
  const auto it = std::lower_bound(
      entries.begin(), entries.end(), key,
      [](const AnnotationIndexEntry& entry, const AnnotationIndexKey& k) { return entry.key < k; });
  return static_cast<size_t>(it - entries.begin());
}

size_t AnnotationIndex::childFor(const AnnotationIndexNode& node, const AnnotationIndexKey& key) {
  // A key above every entry goes to the last child, so a put can extend the map at its end: with
  // entries 10 and 20, key 25 gives lower bound 2, cut to child 1. The node must have an entry, or
  // the size minus one would wrap.
  return std::min(lowerBound(node.entries, key), node.entries.size() - 1);
}

AnnotationIndexKey annotationOrderKey(uint64_t number) {
  AnnotationIndexKey key{};
  // The lowest byte lands in key[31]: 258 gives key[31] = 2 and key[30] = 1, so byte order is
  // numeric order.
  for (int i = 0; i < 8; ++i) key[31 - i] = static_cast<uint8_t>(number >> (8 * i));
  return key;
}

AnnotationIndexKey annotationSingletonKey(uint8_t number) {
  AnnotationIndexKey key{};
  // These are the same bytes annotationOrderKey makes for the same number, so the two sorts of key
  // would collide if mixed in one map.
  key[31] = number;
  return key;
}

const AnnotationIndexNode* AnnotationIndexNodes::find(const AnnotationObjectRef& ref) const {
  const auto found = nodes_.find(ref.sha256);
  // The table is keyed by digest alone, so the whole reference is compared too; a difference
  // counts as a miss and the caller reads the object itself.
  return found != nodes_.end() && found->second.first == ref ? &found->second.second : nullptr;
}

void AnnotationIndexNodes::keep(const AnnotationObjectRef& ref, const AnnotationIndexNode& node) {
  // Once full, the table takes no new nodes and drops none. A node already held under the digest
  // stays as it is.
  if (nodes_.size() < kMaxNodes) nodes_.try_emplace(ref.sha256, ref, node);
}

AnnotationIndexNode AnnotationIndex::readNode(const AnnotationObjectRef& ref,
                                              std::optional<uint32_t> expectedLevel) const {
  if (ref.kind != kAnnotationInnerObject) throw Error("Invalid annotation tree reference");
  if (known_ != nullptr) {
    if (const AnnotationIndexNode* node = known_->find(ref)) {
      if (expectedLevel && *expectedLevel != node->level) {
        throw Error("Invalid annotation tree node");
      }
      return *node;
    }
  }
  const AnnotationObject object = objects_->read(ref);
  const std::vector<uint8_t>& payload = object.payload;
  if (payload.size() < kHeader ||
      std::memcmp(payload.data(), kIndexMagic.data(), kIndexMagic.size()) != 0) {
    throw Error("Invalid annotation tree format");
  }
  desktop::ByteReader in(payload, "Invalid annotation tree format");
  in.skip(kIndexMagic.size());
  AnnotationIndexNode node;
  node.level = in.u32();
  const size_t n = object.children.size();
  // The child count sets the exact payload size: 3 children need 12 + 96 = 108 bytes. An empty
  // node is refused, which lets callers use back() and front() on what they get.
  if (n == 0 || n > kAnnotationIndexFanout || node.level > kAnnotationIndexMaxLevel ||
      payload.size() != kHeader + 32 * n || (expectedLevel && *expectedLevel != node.level)) {
    throw Error("Invalid annotation tree node");
  }
  node.entries.resize(n);
  for (size_t i = 0; i < n; ++i) {
    AnnotationIndexEntry& entry = node.entries[i];
    const std::span<const uint8_t> key = in.bytes(32);
    std::copy(key.begin(), key.end(), entry.key.begin());
    entry.ref = object.children[i];
    // Keys must rise strictly, so duplicates are refused as well, and binary search depends on it.
    // Above the leaves each reference must be to an inner object; a leaf may refer to other kinds.
    if ((i > 0 && !(node.entries[i - 1].key < entry.key)) ||
        (node.level > 0 && entry.ref.kind != kAnnotationInnerObject)) {
      throw Error("Invalid annotation tree order");
    }
  }
  // Kept only after all checks have passed, since a later hit repeats none of them but the level.
  if (known_ != nullptr) known_->keep(ref, node);
  return node;
}

AnnotationObjectRef AnnotationIndex::writeNode(const AnnotationIndexNode& node) const {
  if (node.entries.empty() || node.entries.size() > kAnnotationIndexFanout ||
      node.level > kAnnotationIndexMaxLevel) {
    throw Error("Invalid annotation tree write");
  }
  std::vector<uint8_t> payload;
  payload.reserve(kHeader + 32 * node.entries.size());
  desktop::ByteWriter out(payload);
  out.text(kIndexMagic);
  out.u32(node.level);
  std::vector<AnnotationObjectRef> children;
  children.reserve(node.entries.size());
  // Key and reference go to separate lists at the same index, and readNode pairs them again by
  // that index.
  for (const AnnotationIndexEntry& entry : node.entries) {
    out.bytes(entry.key);
    children.push_back(entry.ref);
  }
  // The object store's put reads each child back first, so the nodes below must have been stored
  // by now.
  return objects_->put(kAnnotationInnerObject, payload, children);
}

// Returns one entry, or two after a split, each carrying its node's last key and ready to stand in
// the parent. A put adds at most one entry to a node, so the largest case is 65, cut into 32 and
// 33. The node must not be empty.
std::vector<AnnotationIndexEntry> AnnotationIndex::writeSplit(const AnnotationIndexNode& node) const {
  if (node.entries.size() <= kAnnotationIndexFanout) {
    return {{node.entries.back().key, writeNode(node)}};
  }
  const size_t half = node.entries.size() / 2;
  AnnotationIndexNode first{node.level, {node.entries.begin(), node.entries.begin() + half}};
  AnnotationIndexNode second{node.level, {node.entries.begin() + half, node.entries.end()}};
  const AnnotationObjectRef a = writeNode(first);
  const AnnotationObjectRef b = writeNode(second);
  return {{first.entries.back().key, a}, {second.entries.back().key, b}};
}

AnnotationIndexNode AnnotationIndex::readChild(const AnnotationIndexEntry& entry, uint32_t level,
                                               const std::optional<AnnotationIndexKey>& bound) const {
  AnnotationIndexNode child = readNode(entry.ref, level);
  // The last key must match the parent's entry and the first must lie above the left neighbour's
  // last key. With the order inside the node already checked, this places all its keys in the
  // range that the parent promised.
  if (child.entries.back().key != entry.key ||
      (bound && !(*bound < child.entries.front().key))) {
    throw Error("Invalid annotation tree branch range");
  }
  return child;
}

AnnotationIndex::Descent AnnotationIndex::descend(AnnotationIndexNode node,
                                                  const AnnotationIndexKey& key) const {
  Descent result;
  std::optional<AnnotationIndexKey> bound;
  while (node.level > 0) {
    const size_t i = childFor(node, key);
    // Under the first child there is no left neighbour in this node, so the limit from further up
    // still applies.
    const std::optional<AnnotationIndexKey> childBound =
        i > 0 ? std::optional(node.entries[i - 1].key) : bound;
    AnnotationIndexNode child = readChild(node.entries[i], node.level - 1, childBound);
    // The entries are moved out only now, because reading the child needed them. The saved bound
    // is the one for this node, not for the child.
    result.path.push_back({node.level, std::move(node.entries), i, bound});
    bound = childBound;
    node = std::move(child);
  }
  result.leaf = std::move(node);
  return result;
}

std::optional<AnnotationObjectRef> AnnotationIndex::find(
    const std::optional<AnnotationObjectRef>& root, const AnnotationIndexKey& key) const {
  if (!root) return std::nullopt;
  const Descent d = descend(readNode(*root, std::nullopt), key);
  const size_t i = lowerBound(d.leaf.entries, key);
  if (i < d.leaf.entries.size() && d.leaf.entries[i].key == key) return d.leaf.entries[i].ref;
  return std::nullopt;
}

AnnotationObjectRef AnnotationIndex::put(const std::optional<AnnotationObjectRef>& root,
                                         const AnnotationIndexEntry& entry) const {
  if (!root) return writeNode({0, {entry}});
  Descent d = descend(readNode(*root, std::nullopt), entry.key);
  std::vector<AnnotationIndexEntry>& leaf = d.leaf.entries;
  const size_t i = lowerBound(leaf, entry.key);
  if (i < leaf.size() && leaf[i].key == entry.key) {
    // Nothing would change, so nothing is written and the caller gets the same root back.
    if (leaf[i].ref == entry.ref) return *root;
    leaf[i].ref = entry.ref;
  } else {
    leaf.insert(leaf.begin() + static_cast<std::ptrdiff_t>(i), entry);
  }
  std::vector<AnnotationIndexEntry> pieces = writeSplit(d.leaf);
  uint32_t level = 0;
  for (auto step = d.path.rbegin(); step != d.path.rend(); ++step) {
    std::vector<AnnotationIndexEntry>& entries = step->entries;
    // The parent's entry is replaced even without a split: the child has a new reference, and a
    // new last key if the entry was added at its end.
    const auto at = entries.begin() + static_cast<std::ptrdiff_t>(step->position);
    *at = pieces[0];
    if (pieces.size() == 2) entries.insert(at + 1, pieces[1]);
    level = step->level;
    pieces = writeSplit({step->level, std::move(entries)});
  }
  if (pieces.size() == 1) return pieces[0].ref;
  // Unreachable while the node writer caps levels at 256; kept against a change of that cap.
  if (level == UINT32_MAX) throw Error("Annotation index level overflow");
  // Two pieces at the top need a new root one level higher; this is the only way the tree grows
  // taller.
  return writeNode({level + 1, std::move(pieces)});
}

std::optional<AnnotationObjectRef> AnnotationIndex::erase(
    const std::optional<AnnotationObjectRef>& root, const AnnotationIndexKey& key) const {
  if (!root) return std::nullopt;
  Descent d = descend(readNode(*root, std::nullopt), key);
  const size_t i = lowerBound(d.leaf.entries, key);
  if (i >= d.leaf.entries.size() || d.leaf.entries[i].key != key) return root;
  d.leaf.entries.erase(d.leaf.entries.begin() + static_cast<std::ptrdiff_t>(i));
  AnnotationIndexNode current = std::move(d.leaf);
  for (auto step = d.path.rbegin(); step != d.path.rend(); ++step) {
    const auto at = step->entries.begin() + static_cast<std::ptrdiff_t>(step->position);
    // An emptied child is removed from its parent, since writeNode refuses empty nodes, and this
    // can empty the parent in turn. Nodes that are merely small are not merged with neighbours.
    if (current.entries.empty()) {
      step->entries.erase(at);
    } else {
      *at = {current.entries.back().key, writeNode(current)};
    }
    current = {step->level, std::move(step->entries)};
  }
  if (current.entries.empty()) return std::nullopt;
  // A root with one child adds a level and no choice, so the child takes its place, over several
  // levels if need be. Writing a node that was already stored gives the same reference, because
  // the content makes the address.
  while (current.level > 0 && current.entries.size() == 1) {
    current = readChild(current.entries[0], current.level - 1, std::nullopt);
  }
  return writeNode(current);
}

std::vector<AnnotationIndexEntry> AnnotationIndex::scan(
    const std::optional<AnnotationObjectRef>& root, const AnnotationIndexKey& start,
    bool after) const {
  std::vector<AnnotationIndexEntry> result;
  if (!root) return result;
  Descent d = descend(readNode(*root, std::nullopt), start);
  result.reserve(kAnnotationIndexFanout);
  AnnotationIndexNode leaf = std::move(d.leaf);
  for (;;) {
    for (const AnnotationIndexEntry& entry : leaf.entries) {
      // Only the first leaf can hold keys to skip; later leaves lie wholly above it.
      if (after ? !(start < entry.key) : entry.key < start) continue;
      result.push_back(entry);
      if (result.size() == kAnnotationIndexFanout) return result;
    }
    // Drops the nodes whose last child has been visited. The step left on top has a next child; if
    // none is left, the map is finished.
    while (!d.path.empty() && d.path.back().position + 1 == d.path.back().entries.size()) {
      d.path.pop_back();
    }
    if (d.path.empty()) return result;
    PathStep& step = d.path.back();
    ++step.position;
    // This is the last key of the subtree just finished, so it is the lower limit for the next one
    // and for each first child on the way down to its leaf.
    const std::optional<AnnotationIndexKey> bound = step.entries[step.position - 1].key;
    AnnotationIndexNode node = readChild(step.entries[step.position], step.level - 1, bound);
    while (node.level > 0) {
      AnnotationIndexNode child = readChild(node.entries[0], node.level - 1, bound);
      d.path.push_back({node.level, std::move(node.entries), 0, bound});
      node = std::move(child);
    }
    leaf = std::move(node);
  }
}

}  // namespace quillary::drawing
