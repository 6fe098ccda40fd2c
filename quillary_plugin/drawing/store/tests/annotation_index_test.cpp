/*
 * Tests a persistent search tree that maps ordered keys to object references, where a change
 * yields a new root and older roots stay readable. The fixture builds trees in a memory store by
 * repeated puts, reads them back through paged scans, and walks or hand-builds nodes to check
 * their shape. Splits, collapses, refusals of malformed nodes and reuse of nodes already read are
 * tested first. Two random runs then compare the tree with a std::map, and a batch of changes with
 * the same changes made singly.
 */
#include "drawing/store/annotation_index.h"

#include <algorithm>

#include <map>
#include <random>

#include <gtest/gtest.h>

#include "desktop/byte_cursor.h"
#include "drawing/store/annotation_index_batch.h"
#include "memory_object_store.h"
#include "store_fixtures.h"

namespace quillary::drawing::testing {
namespace {

using Map = std::map<AnnotationIndexKey, AnnotationObjectRef>;

// Members are built in declaration order, so the store exists before the objects that point to it,
// and those before the index. The constructor body runs after that and can already store values.
class AnnotationIndexTest : public ::testing::Test {
 protected:
  AnnotationIndexTest() {
    // These forty small kind-1 objects serve as map values. They have to be stored first, because
    // a put of a node refuses a child that is not in the store.
    for (uint8_t i = 0; i < 40; ++i) values.push_back(objects.put(1, filled(3, i), {}));
  }

  // Puts ascending keys, so growth happens at the right edge and the tree's shape is predictable.
  // Values repeat after 40: entry 50 gets values[10]. A count of zero returns no root, which is
  // the form an empty map takes.
  std::optional<AnnotationObjectRef> fill(size_t count) {
    std::optional<AnnotationObjectRef> root;
    for (size_t i = 0; i < count; ++i) root = index.put(root, {key(i), values[i % 40]});
    return root;
  }

  // Spaces keys three apart so a test can ask for one that lies between two stored keys: n = 0, 1,
  // 2 gives order numbers 1, 4, 7, and 2 falls in the first gap.
  static AnnotationIndexKey key(uint64_t n) { return annotationOrderKey(n * 3 + 1); }

  // Reads a whole map through scan. The first page includes its start bound, later pages start
  // strictly after the last key received; with an inclusive bound there the loop would get that
  // key again and not end.
  Map contents(const std::optional<AnnotationObjectRef>& root) {
    Map all;
    std::vector<AnnotationIndexEntry> page = index.scan(root, {}, false);
    while (!page.empty()) {
      for (const AnnotationIndexEntry& e : page) all.emplace(e.key, e.ref);
      page = index.scan(root, page.back().key, true);
    }
    return all;
  }

  // The map's nodes, root first.
  std::vector<AnnotationObjectRef> nodesOf(const std::optional<AnnotationObjectRef>& root) {
    // The list doubles as the queue of a breadth-first walk. It grows while the loop runs, so the
    // loop goes by index: a push_back may invalidate iterators and references into it.
    std::vector<AnnotationObjectRef> nodes;
    if (root) nodes.push_back(*root);
    for (size_t i = 0; i < nodes.size(); ++i) {
      const AnnotationIndexNode node = index.readNode(nodes[i], std::nullopt);
      // Entries of a level 0 node refer to values, not to nodes, so the walk stops there.
      if (node.level == 0) continue;
      for (const AnnotationIndexEntry& entry : node.entries) nodes.push_back(entry.ref);
    }
    return nodes;
  }

  // A node object built by hand, bypassing the node writer's checks.
  AnnotationObjectRef rawNode(uint32_t level, const std::vector<AnnotationIndexKey>& keys,
                              const std::vector<AnnotationObjectRef>& children,
                              size_t extraBytes = 0) {
    // The payload holds the magic, the level and the keys, while the references travel in the
    // object's own child list; key i belongs to child i.
    std::vector<uint8_t> payload;
    desktop::ByteWriter out(payload);
    out.text("QLRYTREE");
    out.u32(level);
    for (const AnnotationIndexKey& k : keys) out.bytes(k);
    payload.insert(payload.end(), extraBytes, 0);
    // The object layer requires the children to be stored but accepts wrong levels, counts and key
    // orders, which leaves them for the index to refuse on reading.
    return objects.put(2, payload, children);
  }

  MemoryObjectStore store;
  AnnotationObjects objects{&store, testScope()};
  AnnotationIndex index{&objects};
  std::vector<AnnotationObjectRef> values;
};

TEST_F(AnnotationIndexTest, EmptyMapAndSingleLeaf) {
  // No root is a valid map for find, scan and erase, and erasing from it gives no root again.
  EXPECT_EQ(index.find(std::nullopt, key(1)), std::nullopt);
  EXPECT_TRUE(index.scan(std::nullopt, key(1), false).empty());
  EXPECT_EQ(index.erase(std::nullopt, key(1)), std::nullopt);
  const AnnotationObjectRef root = index.put(std::nullopt, {key(1), values[0]});
  const AnnotationIndexNode node = index.readNode(root, std::nullopt);
  EXPECT_EQ(node.level, 0u);
  EXPECT_EQ(node.entries, (std::vector<AnnotationIndexEntry>{{key(1), values[0]}}));
  EXPECT_EQ(index.find(root, key(1)), values[0]);
  EXPECT_EQ(index.find(root, key(2)), std::nullopt);
  // Erasing the last entry leads back to no root rather than to an empty leaf, which readers
  // refuse.
  EXPECT_EQ(index.erase(root, key(1)), std::nullopt);
}

TEST_F(AnnotationIndexTest, PutsWriteOnlyWhatChanged) {
  const std::optional<AnnotationObjectRef> root = fill(100);
  const size_t writes = store.writes();
  // Entry 50 already holds values[10], so the put changes nothing and has to return the same root.
  EXPECT_EQ(index.put(root, {key(50), values[50 % 40]}), root);
  EXPECT_EQ(index.erase(root, annotationOrderKey(2)), root);  // between stored keys
  EXPECT_EQ(store.writes(), writes);
  const AnnotationObjectRef changed = index.put(root, {key(50), values[0]});
  EXPECT_NE(changed, *root);
  // A tree of 100 entries is a root above leaves, so the path to key(50) is two nodes long. The
  // old root still leads to the old leaf and answers values[10].
  EXPECT_EQ(store.writes(), writes + 2);  // the leaf and the root above it
  EXPECT_EQ(index.find(changed, key(50)), values[0]);
  EXPECT_EQ(index.find(root, key(50)), values[10]);
}

TEST_F(AnnotationIndexTest, SixtyFifthEntrySplitsUnderANewRoot) {
  const std::optional<AnnotationObjectRef> full = fill(64);
  EXPECT_EQ(index.readNode(*full, std::nullopt).level, 0u);
  const AnnotationObjectRef split = index.put(full, {key(64), values[0]});
  const AnnotationIndexNode root = index.readNode(split, std::nullopt);
  ASSERT_EQ(root.level, 1u);
  ASSERT_EQ(root.entries.size(), 2u);
  // Entries 0 to 31 go left and 32 to 64 go right, 32 and 33 of them. A branch entry carries the
  // largest key of its child, hence key(31) and key(64).
  EXPECT_EQ(root.entries[0].key, key(31));
  EXPECT_EQ(root.entries[1].key, key(64));
  EXPECT_EQ(index.readNode(root.entries[0].ref, 0).entries.size(), 32u);
  EXPECT_EQ(index.readNode(root.entries[1].ref, 0).entries.size(), 33u);

  // Beyond the largest key: appended on the right, branch keys raised on the way.
  const AnnotationObjectRef appended = index.put(split, {key(1000), values[1]});
  const AnnotationIndexNode raised = index.readNode(appended, std::nullopt);
  EXPECT_EQ(raised.entries[0], root.entries[0]);
  EXPECT_EQ(raised.entries[1].key, key(1000));
  EXPECT_EQ(index.readNode(raised.entries[1].ref, 0).entries.back().key, key(1000));
}

TEST_F(AnnotationIndexTest, ErasingCollapsesSingleEntryRoots) {
  const AnnotationObjectRef one = index.put(std::nullopt, {key(0), values[0]});
  EXPECT_EQ(index.erase(one, key(0)), std::nullopt);

  std::optional<AnnotationObjectRef> root = fill(65);  // leaves of 32 and 33 under level 1
  const AnnotationObjectRef right = index.readNode(*root, std::nullopt).entries[1].ref;
  // Removing entries 0 to 31 empties the left leaf and leaves the root with one child. That child
  // becomes the root itself, so the result equals the old right leaf's reference.
  for (size_t i = 0; i < 32; ++i) root = index.erase(root, key(i));
  EXPECT_EQ(root, right);
  EXPECT_EQ(index.readNode(*root, std::nullopt).level, 0u);

  // Two levels of single entries collapse at once.
  std::optional<AnnotationObjectRef> deep = fill(64 * 33 + 1);
  // If later appending splits also leave 32 entries behind, leaves number 2 at 65 entries and one
  // more per 32, so the 65th leaf appears at entry 2081. The 2113 entries filled here are past
  // that and need a second branch level.
  const AnnotationIndexNode top = index.readNode(*deep, std::nullopt);
  ASSERT_EQ(top.level, 2u);
  const Map before = contents(deep);
  Map expected;
  const AnnotationIndexKey last = before.rbegin()->first;
  expected.emplace(last, before.rbegin()->second);
  // Walks the map copied beforehand, so the tree can change under the loop. The largest entry
  // survives and must end up in a leaf that is itself the root.
  for (const auto& [k, v] : before) {
    if (k != last) deep = index.erase(deep, k);
  }
  EXPECT_EQ(index.readNode(*deep, std::nullopt).level, 0u);
  EXPECT_EQ(contents(deep), expected);
}

TEST_F(AnnotationIndexTest, ScanPagesAndBounds) {
  const std::optional<AnnotationObjectRef> root = fill(100);
  const std::vector<AnnotationIndexEntry> first = index.scan(root, {}, false);
  // A page stops at 64 entries and may run across leaves, so 100 entries come as 64 and 36.
  ASSERT_EQ(first.size(), 64u);
  const std::vector<AnnotationIndexEntry> second = index.scan(root, first.back().key, true);
  ASSERT_EQ(second.size(), 36u);
  EXPECT_EQ(second.front().key, key(64));
  EXPECT_EQ(second.back().key, key(99));
  EXPECT_TRUE(index.scan(root, key(99), true).empty());
  EXPECT_EQ(index.scan(root, key(40), false).front().key, key(40));
  EXPECT_EQ(index.scan(root, key(40), true).front().key, key(41));
  // Order number 122 lies between key(40) at 121 and key(41) at 124, so an inclusive start at an
  // absent key moves on to the next stored one.
  EXPECT_EQ(index.scan(root, annotationOrderKey(3 * 40 + 2), false).front().key, key(41));
}

TEST_F(AnnotationIndexTest, HandBuiltNodesAreRefused) {
  const AnnotationIndexKey a = key(1), b = key(2), c = key(3);
  const AnnotationObjectRef leafAB = rawNode(0, {a, b}, {values[0], values[1]});
  const AnnotationObjectRef leafBC = rawNode(0, {b, c}, {values[1], values[2]});
  // Both branch keys match the last key of their child, but leafBC starts at b, which is also the
  // upper end of leafAB. A key in the second child has to be greater than b, so the fault shows
  // only on entering that child.
  const AnnotationObjectRef overlapping = rawNode(1, {b, c}, {leafAB, leafBC});
  struct Case {
    const char* name;
    std::function<void(const AnnotationIndex&)> run;
    const char* message;
  };
  // The index is a parameter, hiding the fixture's member of the same name, so that one list of
  // cases can run against two readers.
  const std::vector<Case> cases = {
      {"kind 1 as a node", [&](const AnnotationIndex& index) { index.find(values[0], a); }, "Invalid annotation tree reference"},
      {"no magic",
       [&](const AnnotationIndex& index) { index.find(objects.put(2, filled(20), {values[0]}), a); },
       "Invalid annotation tree format"},
      {"short payload",
       [&](const AnnotationIndex& index) { index.find(objects.put(2, std::vector<uint8_t>(8, 'Q'), {values[0]}), a); },
       "Invalid annotation tree format"},
      {"extra payload byte", [&](const AnnotationIndex& index) { index.find(rawNode(0, {a}, {values[0]}, 1), a); },
       "Invalid annotation tree node"},
      {"no children", [&](const AnnotationIndex& index) { index.find(rawNode(0, {}, {}), a); }, "Invalid annotation tree node"},
      {"level 257", [&](const AnnotationIndex& index) { index.find(rawNode(257, {a}, {leafAB}), a); },
       "Invalid annotation tree node"},
      {"65 children",
       [&](const AnnotationIndex& index) {
         std::vector<AnnotationIndexKey> keys;
         // The keys ascend as a node requires, so the count of 65, one over a full node, is what
         // gets it refused.
         for (uint64_t i = 0; i < 65; ++i) keys.push_back(key(i));
         index.find(rawNode(0, keys, std::vector<AnnotationObjectRef>(65, values[0])), a);
       },
       "Invalid annotation tree node"},
      {"wrong level below", [&](const AnnotationIndex& index) { index.find(rawNode(2, {b}, {leafAB}), a); },
       "Invalid annotation tree node"},
      {"repeated key", [&](const AnnotationIndex& index) { index.find(rawNode(0, {a, a}, {values[0], values[1]}), a); },
       "Invalid annotation tree order"},
      {"decreasing keys", [&](const AnnotationIndex& index) { index.find(rawNode(0, {b, a}, {values[0], values[1]}), a); },
       "Invalid annotation tree order"},
      {"inner child of kind 1", [&](const AnnotationIndex& index) { index.find(rawNode(1, {a}, {values[0]}), a); },
       "Invalid annotation tree order"},
      {"branch key not the child's last", [&](const AnnotationIndex& index) { index.find(rawNode(1, {c}, {leafAB}), a); },
       "Invalid annotation tree branch range"},
      {"child not above its lower bound", [&](const AnnotationIndex& index) { index.find(overlapping, c); },
       "Invalid annotation tree branch range"},
      {"scan meets an overlapping sibling", [&](const AnnotationIndex& index) { index.scan(overlapping, a, false); },
       "Invalid annotation tree branch range"},
      {"write of no entries", [&](const AnnotationIndex& index) { index.writeNode({0, {}}); }, "Invalid annotation tree write"},
      {"write of level 257", [&](const AnnotationIndex& index) { index.writeNode({257, {{a, leafAB}}}); },
       "Invalid annotation tree write"},
  };
  // Again through nodes already read and checked elsewhere (as roots of their own): where a
  // node is met still decides whether it belongs there.
  AnnotationIndexNodes known;
  const AnnotationIndex remembering(&objects, &known);
  // Both leaves are valid on their own, so reading them as roots puts them among the known nodes.
  // The branch range cases must still fail, because those checks depend on the parent.
  for (const AnnotationObjectRef& leaf : {leafAB, leafBC}) ASSERT_TRUE(remembering.find(leaf, b));
  // The cast gives both pointers one type; without it the braced list has no single element type
  // to deduce.
  for (const AnnotationIndex* reader : {static_cast<const AnnotationIndex*>(&index), &remembering}) {
    for (const Case& test : cases) {
      SCOPED_TRACE(std::string(test.name) + (reader == &index ? "" : ", nodes known"));
      EXPECT_QERROR(test.run(*reader), test.message);
    }
  }
}

// Nodes once read stand for later reads of the same reference: each node of the map comes from
// the store once, and every answer is the one the store's nodes give.
TEST_F(AnnotationIndexTest, KnownNodesAreReadOnceAndAnswerAsTheStore) {
  // With splits that leave 32 entries behind, 200 entries make six leaves and a root, seven nodes
  // in total.
  const std::optional<AnnotationObjectRef> root = fill(200);
  const std::vector<AnnotationObjectRef> nodes = nodesOf(root);
  ASSERT_GT(nodes.size(), 2u);
  std::vector<std::optional<AnnotationObjectRef>> found;
  std::vector<std::vector<AnnotationIndexEntry>> scanned;
  // The plain index gives the expected answers first, before the read counter is sampled, so its
  // own reads stay out of the count. Numbers 200 to 209 are absent keys past the end.
  for (uint64_t i = 0; i < 210; ++i) {
    found.push_back(index.find(root, key(i)));
    scanned.push_back(index.scan(root, key(i), true));
  }
  AnnotationIndexNodes known;
  const AnnotationIndex remembering(&objects, &known);
  const size_t before = store.reads();
  for (uint64_t i = 0; i < 210; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(remembering.find(root, key(i)), found[i]);
    ASSERT_EQ(remembering.scan(root, key(i), true), scanned[i]);
  }
  // 420 calls cost one store read per node, so a repeated visit to a node has to be answered from
  // the known ones.
  EXPECT_EQ(store.reads() - before, nodes.size());
}

TEST_F(AnnotationIndexTest, RandomChangesMatchAnOrderedMap) {
  std::mt19937 random(20261215);
  // With 5000 steps over 2500 possible keys, keys must repeat, so puts also replace entries and
  // erases also find some.
  std::uniform_int_distribution<uint64_t> pick(0, 2499);
  Map model;
  std::optional<AnnotationObjectRef> root;
  std::vector<std::pair<std::optional<AnnotationObjectRef>, Map>> history;
  struct Answer {
    std::optional<AnnotationObjectRef> root;
    AnnotationIndexKey key;
    std::optional<AnnotationObjectRef> value;
  };
  std::vector<Answer> answers;  // one per step: what that step's root held under its key
  for (int step = 0; step < 5000; ++step) {
    const AnnotationIndexKey k = key(pick(random));
    if (random() % 3 == 0) {
      root = index.erase(root, k);
      model.erase(k);
    } else {
      const AnnotationObjectRef v = values[random() % values.size()];
      root = index.put(root, {k, v});
      model[k] = v;
    }
    const auto found = model.find(k);
    const std::optional<AnnotationObjectRef> expected =
        found == model.end() ? std::nullopt : std::optional(found->second);
    ASSERT_EQ(index.find(root, k), expected);
    answers.push_back({root, k, expected});
    ASSERT_EQ(contents(root), model) << "step " << step;
    // Keeps 100 snapshots, from steps 0, 50 and so on to 4950. They are compared after the last
    // change, which shows that later changes left the nodes of older roots intact.
    if (step % 50 == 0) history.emplace_back(root, model);
  }
  EXPECT_EQ(contents(root), model);
  for (const auto& [oldRoot, oldModel] : history) EXPECT_EQ(contents(oldRoot), oldModel);
  for (const Answer& answer : answers) EXPECT_EQ(index.find(answer.root, answer.key), answer.value);
}

// A memory store that keeps the reference of every write call.
class WriteLog : public MemoryObjectStore {
 public:
  // The reference is logged after the base call, so a write that throws is not recorded.
  void write(const AnnotationObjectRef& ref, std::span<const uint8_t> bytes) override {
    MemoryObjectStore::write(ref, bytes);
    refs.push_back(ref);
  }
  std::vector<AnnotationObjectRef> refs;
};

TEST_F(AnnotationIndexTest, BatchedChangesStoreTheTreeOfOneAtATime) {
  std::mt19937 random(20260314);
  std::uniform_int_distribution<uint64_t> pick(0, 2499);
  // One run starts from an empty map, the other from a tree with two branch levels.
  for (const size_t start : {size_t{0}, size_t{64 * 33 + 1}}) {
    SCOPED_TRACE(start);
    std::optional<AnnotationObjectRef> root = fill(start);
    // The batch writes to a store of its own that holds only the values and its starting map.
    WriteLog batchStore;
    // Seeding goes through writeRaw, which must not count as a write: the test later expects zero
    // writes until the batch is written.
    for (const AnnotationObjectRef& ref : values) batchStore.writeRaw(ref, store.read(ref));
    for (const AnnotationObjectRef& ref : nodesOf(root)) batchStore.writeRaw(ref, store.read(ref));
    const AnnotationObjects batchObjects(&batchStore, testScope());
    AnnotationIndexBatch batch(&batchObjects, root);

    std::optional<AnnotationIndexBatch> halfway;
    std::optional<AnnotationObjectRef> halfwayRoot;
    Map model = contents(root);
    // Applies one change to the single-step index, the batch and the model. The value is drawn
    // once, so the three stay comparable.
    const auto change = [&](const AnnotationIndexKey& k, bool erase) {
      if (erase) {
        root = index.erase(root, k);
        batch.erase(k);
        model.erase(k);
      } else {
        const AnnotationObjectRef v = values[random() % values.size()];
        root = index.put(root, {k, v});
        batch.put({k, v});
        model[k] = v;
      }
    };
    for (int step = 0; step < 1500; ++step) {
      const AnnotationIndexKey k = key(pick(random));
      change(k, random() % 3 == 0);
      // Queries the batch while its changes are still pending; the scan bound alternates between
      // exclusive at steps 0, 200, 400 and inclusive at 100, 300, 500.
      if (step % 100 == 0) {
        ASSERT_EQ(batch.find(k), index.find(root, k)) << "step " << step;
        ASSERT_EQ(batch.scan(k, step % 200 == 0), index.scan(root, k, step % 200 == 0));
      }
      if (step == 750) {
        halfway = batch;
        halfwayRoot = root;
      }
    }
    // Erasing down to one entry empties nodes and collapses the root level by level.
    std::vector<AnnotationIndexKey> keys;
    // The keys are copied first because change erases from model, which would invalidate an
    // iterator running over it.
    for (const auto& [k, v] : model) keys.push_back(k);
    std::shuffle(keys.begin(), keys.end(), random);
    // Starting at 1 spares keys[0], so one entry remains.
    for (size_t i = 1; i < keys.size(); ++i) change(keys[i], true);
    // Random keys stop at 2499, so this one was never put.
    change(key(2500), true);  // absent

    EXPECT_EQ(batchStore.writes(), 0u);
    EXPECT_EQ(batch.write(), root);
    ASSERT_TRUE(root);
    const std::vector<AnnotationObjectRef> reachable = nodesOf(root);
    // Intermediate nodes must not reach the store, so a written reference has to belong to the
    // final tree. This check precedes the write of the halfway copy, which would add nodes of
    // another tree to refs.
    for (const AnnotationObjectRef& ref : batchStore.refs) {
      EXPECT_NE(std::find(reachable.begin(), reachable.end(), ref), reachable.end());
    }
    // The reverse direction: the final nodes must be present in the batch's store, byte for byte.
    for (const AnnotationObjectRef& ref : reachable) {
      EXPECT_EQ(batchStore.read(ref), store.read(ref));
    }
    EXPECT_EQ(contents(root), model);
    // A copy taken halfway is the map of that moment, unchanged by the later changes.
    EXPECT_EQ(halfway->write(), halfwayRoot);
  }
}

}  // namespace
}  // namespace quillary::drawing::testing
