/*
 * Tests the sealed record format of annotation objects and the layer that stores them by digest.
 * Encoding and decoding are checked at their size limits, then records are patched byte by byte,
 * resealed and re-addressed so that a chosen check is the one that refuses them. The later tests
 * put objects bottom-up into a memory store, where children must be stored before their parent,
 * and publish a root object by compare-and-swap, including a race with another writer.
 */
#include "drawing/store/annotation_object.h"

#include <gtest/gtest.h>

#include "desktop/sha256.h"
#include "memory_object_store.h"
#include "object_store_contract.h"
#include "store_fixtures.h"

namespace quillary::drawing::testing {
namespace {

// The shared contract suite takes a factory rather than a store, so a call hands over a fresh,
// empty one.
std::unique_ptr<AnnotationObjectStore> makeMemoryStore() {
  return std::make_unique<MemoryObjectStore>();
}
INSTANTIATE_TEST_SUITE_P(Memory, ObjectStoreContract, ::testing::Values(&makeMemoryStore));

// The address covers the whole record, trailer included, so a patched record needs a new reference
// before decoding gets past the address check.
AnnotationObjectRef refOf(uint8_t kind, const std::vector<uint8_t>& record) {
  return {kind, static_cast<uint32_t>(record.size()), sha256Hex(record)};
}

// The record with its trailer recomputed, as a writer with a bug would have sealed it.
std::vector<uint8_t> resealed(std::vector<uint8_t> record) {
  // The trailer is the hex SHA-256 of everything before it, 64 characters long. The record must
  // hold at least that many bytes, or the subtraction wraps around.
  record.resize(record.size() - 64);
  const std::string trailer = sha256Hex(record);
  record.insert(record.end(), trailer.begin(), trailer.end());
  return record;
}

// A well-formed reference to an object that is not stored: size 300 lies within the limits and the
// digest is 64 hex digits. It suits tests of form, and tests of a dependency that cannot be found.
AnnotationObjectRef someRef(uint8_t kind, char digit = '1') {
  return {kind, 300, std::string(64, digit)};
}

TEST(AnnotationObjectTest, SizesAtTheLimits) {
  for (uint8_t kind = 1; kind <= 3; ++kind) {
    const EncodedAnnotationObject empty = encodeAnnotationObject({kind, testScope(), {}, {}});
    // An empty record is 213 bytes of header and a 64-byte trailer, 277 in total.
    EXPECT_EQ(empty.bytes.size(), 277u);
    EXPECT_EQ(empty.ref, refOf(kind, empty.bytes));
    const AnnotationObject back = decodeAnnotationObject(empty.bytes, empty.ref, testScope());
    EXPECT_EQ(back.kind, kind);
  }
  // The limit is 262144 bytes for the whole record: 262144 - 277 leaves 261867 for the payload,
  // and one byte more is refused.
  const EncodedAnnotationObject largest =
      encodeAnnotationObject({1, testScope(), {}, filled(261867)});
  EXPECT_EQ(largest.bytes.size(), 262144u);
  EXPECT_EQ(decodeAnnotationObject(largest.bytes, largest.ref, testScope()).payload,
            filled(261867));
  EXPECT_QERROR(encodeAnnotationObject({1, testScope(), {}, filled(261868)}),
                "Split annotation content into bounded objects");

  std::vector<AnnotationObjectRef> children;
  // Alternates kinds 1 and 2, since kind 3 is not allowed as a child.
  for (int i = 0; i < 128; ++i) children.push_back(someRef(i % 2 + 1));
  // A child takes 69 bytes: one for the kind, four for the size and 64 for the digest. 128 of them
  // take 8832, which leaves 261867 - 8832 = 253035 for the payload.
  const EncodedAnnotationObject full =
      encodeAnnotationObject({2, testScope(), children, filled(253035)});
  EXPECT_EQ(full.bytes.size(), 262144u);
  EXPECT_EQ(decodeAnnotationObject(full.bytes, full.ref, testScope()).children, children);
  EXPECT_QERROR(encodeAnnotationObject({2, testScope(), children, filled(253036)}),
                "Split annotation content into bounded objects");
}

TEST(AnnotationObjectTest, ValidationRefusesBrokenObjects) {
  struct Case {
    AnnotationObject object;
    const char* message;
  };
  const std::vector<AnnotationObjectRef> tooMany(129, someRef(1));
  // The cases cover kinds outside 1 to 3, an upper-case scope digest, 129 children, a child under
  // kind 1, a child of kind 3, and a second child whose size of 276 is one below the smallest
  // record.
  const Case cases[] = {
      {{0, testScope(), {}, {}}, "Invalid annotation object metadata"},
      {{4, testScope(), {}, {}}, "Invalid annotation object metadata"},
      {{1, {"A" + std::string(63, 'a'), std::string(64, 'b'), std::string(64, 'c')}, {}, {}},
       "Invalid annotation object metadata"},
      {{2, testScope(), tooMany, {}}, "Invalid annotation object metadata"},
      {{1, testScope(), {someRef(1)}, {}}, "Invalid annotation object metadata"},
      {{2, testScope(), {someRef(3)}, {}}, "Invalid annotation object child"},
      {{3, testScope(), {someRef(1), {1, 276, std::string(64, '1')}}, {}},
       "Invalid annotation object child"},
  };
  for (const Case& c : cases) EXPECT_QERROR(validateAnnotationObject(c.object), c.message);
}

TEST(AnnotationObjectTest, ReferenceValidity) {
  const AnnotationObjectRef good{2, 277, std::string(64, 'f')};
  EXPECT_TRUE(validAnnotationObjectRef(good));
  EXPECT_TRUE(validAnnotationObjectRef({3, 262144, std::string(64, '0')}));
  // Sizes 277 and 262144 are both allowed, so 276 and 262145 are the nearest wrong ones. Digests
  // must be 64 lower-case hex digits: 'A', 'g' and a length of 63 fail.
  const AnnotationObjectRef bad[] = {
      {0, 300, std::string(64, 'a')},  {4, 300, std::string(64, 'a')},
      {1, 276, std::string(64, 'a')},  {1, 262145, std::string(64, 'a')},
      {1, 300, std::string(64, 'A')},  {1, 300, std::string(63, 'a')},
      {1, 300, std::string(64, 'g')},
  };
  for (const AnnotationObjectRef& ref : bad) EXPECT_FALSE(validAnnotationObjectRef(ref));
}

TEST(AnnotationObjectTest, EveryDecodeRefusalFromAPatchedRecord) {
  const EncodedAnnotationObject base =
      encodeAnnotationObject({2, testScope(), {someRef(1), someRef(2, '2')}, filled(40)});
  struct Case {
    const char* name;
    size_t offset;
    uint8_t value;
    bool reseal;
    const char* message;
  };
  // The header ends at 213: magic at 0, version at 8, kind at 12, three 64-character scope digests
  // from 13, 77 and 141, child count at 205 and payload length at 209. The numbers are
  // little-endian, so patching their first byte changes the low byte.
  const size_t child0 = 213;
  // The body holds 138 bytes of children and 40 of payload, 178 in total. A count of 3 would need
  // 207 bytes for children alone, and a payload length of 41 would make 179, so both are refused.
  const Case cases[] = {
      {"payload without reseal", 213 + 138 + 3, 0, false, "Annotation object checksum mismatch"},
      {"magic", 3, 'X', true, "Unsupported annotation object format"},
      {"version", 8, 2, true, "Unsupported annotation object format"},
      {"kind", 12, 1, true, "Annotation object namespace mismatch"},
      {"document", 13 + 5, 'b', true, "Annotation object namespace mismatch"},
      {"source", 77 + 63, 'a', true, "Annotation object namespace mismatch"},
      {"legacy", 141, 'd', true, "Annotation object namespace mismatch"},
      {"children over 128", 205, 129, true, "Invalid annotation object lengths"},
      {"children past the body", 205, 3, true, "Invalid annotation object lengths"},
      {"payload length", 209, 41, true, "Invalid annotation object lengths"},
      {"child of kind 3", child0, 3, true, "Invalid annotation object child"},
      {"child in upper case", child0 + 5, 'A', true, "Invalid annotation object child"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> record = base.bytes;
    record[c.offset] = c.value;
    // Without a new trailer the checksum refuses the record first, and the later checks would not
    // be reached.
    if (c.reseal) record = resealed(record);
    EXPECT_QERROR(decodeAnnotationObject(record, refOf(2, record), testScope()), c.message);
  }
  // n = 2 with room for one child: the payload's bytes stand in for the second child.
  std::vector<uint8_t> one =
      encodeAnnotationObject({2, testScope(), {someRef(1)}, filled(40)}).bytes;
  // Two children need 138 bytes, but the body has 69 + 40 = 109.
  one[205] = 2;
  one = resealed(one);
  EXPECT_QERROR(decodeAnnotationObject(one, refOf(2, one), testScope()),
                "Invalid annotation object lengths");
  // A kind-1 record holding a child.
  std::vector<uint8_t> leaf = base.bytes;
  // The reference is built with kind 1 as well, so the kinds agree and decoding gets as far as the
  // rule that kind 1 has no children. The "kind" case above keeps a kind-2 reference and stops
  // earlier.
  leaf[12] = 1;
  leaf = resealed(leaf);
  EXPECT_QERROR(decodeAnnotationObject(leaf, refOf(1, leaf), testScope()),
                "Invalid annotation object metadata");
}

TEST(AnnotationObjectTest, AddressAndScopeBindTheRecord) {
  const EncodedAnnotationObject base = encodeAnnotationObject({1, testScope(), {}, filled(50)});
  std::vector<uint8_t> changed = base.bytes;
  // With no children the payload runs from 213 to 262, so byte 240 lies inside it. After resealing
  // the record is consistent in itself, and its digest in the old reference is what gives it away.
  changed[240] ^= 0x40;
  changed = resealed(changed);
  EXPECT_QERROR(decodeAnnotationObject(changed, base.ref, testScope()),
                "Annotation object address mismatch");
  EXPECT_QERROR(decodeAnnotationObject(base.bytes, base.ref, testScope('d')),
                "Annotation object namespace mismatch");
  AnnotationObjectRef wrongKind = base.ref;
  wrongKind.kind = 2;
  AnnotationObjectRef upper = base.ref;
  for (char& c : upper.sha256) c = static_cast<char>(std::toupper(c));
  // The digest and size still match for the wrong kind, so the kind comparison refuses it. The
  // upper-case digest fails as an address, because digests are compared as text.
  for (const AnnotationObjectRef& ref : {wrongKind, upper}) {
    EXPECT_QERROR(decodeAnnotationObject(base.bytes, ref, testScope()),
                  ref.kind == 2 ? "Annotation object namespace mismatch"
                                : "Annotation object address mismatch");
  }
  EXPECT_QERROR(decodeAnnotationObject(base.bytes, base.ref, {"", "", ""}),
                "Annotation object address mismatch");
  // Every cut, even one addressed by its own digest, is refused.
  for (size_t cut = 0; cut < base.bytes.size(); ++cut) {
    const std::vector<uint8_t> part(base.bytes.begin(), base.bytes.begin() + cut);
    EXPECT_THROW(decodeAnnotationObject(part, base.ref, testScope()), Error);
    EXPECT_THROW(decodeAnnotationObject(part, refOf(1, part), testScope()), Error);
  }
}

// The store is declared first because objects keeps a pointer to it.
class AnnotationObjectsTest : public ::testing::Test {
 protected:
  MemoryObjectStore store;
  AnnotationObjects objects{&store, testScope()};
};

TEST_F(AnnotationObjectsTest, PutVerifiesChildrenAndWritesBottomUp) {
  EXPECT_QERROR(AnnotationObjects(&store, {std::string(64, 'a'), "", std::string(64, 'c')}),
                "Invalid annotation storage namespace");
  const AnnotationObjectRef leaf = objects.put(1, filled(9), {});
  const AnnotationObjectRef inner = objects.put(2, filled(3), {leaf});
  EXPECT_EQ(objects.read(inner).children, std::vector<AnnotationObjectRef>{leaf});
  // Equal content has an equal address, so the second put finds the object stored and does not
  // write again.
  EXPECT_EQ(objects.put(1, filled(9), {}), leaf);  // the same object again
  EXPECT_EQ(store.writes(), 2u);

  // These children are not stored either, yet the count is what gets reported, so it is checked
  // before the children are looked up.
  EXPECT_QERROR(objects.put(2, {}, std::vector<AnnotationObjectRef>(129, someRef(1))),
                "Split annotation content into bounded objects");
  EXPECT_QERROR(objects.put(1, filled(262145), {}),
                "Split annotation content into bounded objects");
  EXPECT_QERROR(objects.put(2, {}, {someRef(1)}), "Unverified annotation dependency");
  // A stored child that does not verify fails with the read's message.
  const EncodedAnnotationObject foreign =
      encodeAnnotationObject({1, testScope('e'), {}, filled(4)});
  // writeRaw places a record of another scope under its correct address. It is found, but reading
  // it as a child fails.
  store.writeRaw(foreign.ref, foreign.bytes);
  EXPECT_QERROR(objects.put(2, {}, {leaf, foreign.ref}), "Annotation object namespace mismatch");
  // The refused puts wrote nothing.
  EXPECT_EQ(store.writes(), 2u);
  EXPECT_QERROR(objects.read({1, 276, leaf.sha256}), "Invalid annotation object reference");
}

TEST_F(AnnotationObjectsTest, RootAndPublishing) {
  EXPECT_EQ(objects.root(), std::nullopt);
  const AnnotationObjectRef inner = objects.put(2, {}, {});
  const AnnotationObjectRef r1 = objects.put(3, filled(1), {});
  const AnnotationObjectRef r2 = objects.put(3, filled(2), {});
  // Refusals by kind come first: a kind-2 object can be neither the new root nor the expected one.
  // A kind-3 reference that is not stored fails as unverified.
  EXPECT_QERROR(objects.publishRoot(std::nullopt, inner),
                "Only valid annotation roots can be published");
  EXPECT_QERROR(objects.publishRoot(inner, r1), "Invalid expected annotation root");
  EXPECT_QERROR(objects.publishRoot(std::nullopt, someRef(3)), "Unverified annotation root");

  // The results are 0 when the swap took place, 1 when the root already was the requested one, and
  // 2 when a different root than expected is current.
  EXPECT_EQ(objects.publishRoot(std::nullopt, r1), 0u);
  EXPECT_EQ(objects.root(), r1);
  const size_t swaps = store.casCalls();
  // The expected root is outdated here, but r1 is already published, so the call succeeds without
  // attempting a swap.
  EXPECT_EQ(objects.publishRoot(std::nullopt, r1), 1u);
  EXPECT_EQ(store.casCalls(), swaps);
  EXPECT_EQ(objects.publishRoot(std::nullopt, r2), 2u);
  EXPECT_EQ(objects.root(), r1);
  // Another writer publishes the same root between the check and the swap.
  store.forceRoot(std::nullopt);
  int calls = 0;
  // The hook arms itself again before store calls 1 to 3 and sets r2 before the fourth, the swap.
  // The swap then fails against the expected empty root, but the root found is the requested one,
  // so the result is 1. The count of 4 depends on how many store calls publishRoot makes and has
  // to change with it.
  std::function<void()> step = [&] {
    if (++calls < 4) {  // past contains, the verifying read and the current-root check
      store.beforeNextCall(step);
      return;
    }
    store.forceRoot(r2);
  };
  store.beforeNextCall(step);
  EXPECT_EQ(objects.publishRoot(std::nullopt, r2), 1u);

  // forceRoot bypasses the checks of publishRoot, which shows that root() verifies by itself:
  // first the kind, then that the object is stored.
  store.forceRoot(inner);
  EXPECT_QERROR(objects.root(), "Invalid annotation root reference");
  store.forceRoot(someRef(3));
  EXPECT_QERROR(objects.root(), "Unverified annotation root");
}

}  // namespace
}  // namespace quillary::drawing::testing
