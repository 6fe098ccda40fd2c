/*
 * Exercises RecoveryAnnotationStore, which keeps encoded annotation objects, a head naming the
 * current root, candidate pins and a reference journal in named recovery locations. Two kinds of
 * backend sit beneath it: SealedFolder opens real WindowsRecovery files that a test can damage on
 * disk, and MemoryLocations keeps payloads in maps and logs the order of writes and folder syncs.
 * Objects go in through write, compareAndSetRoot then makes the head name one of them, and several
 * tests open another store over the same locations to see what lasted. On sealed files the first
 * store must be gone before its identity is opened again.
 */
#include "document/recovery_annotation_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/error.h"
#include "desktop/recovery_store.h"
#include "desktop/sha256.h"
#include "desktop/tests/recovery_test_support.h"
#include "drawing/store/annotation_object.h"
#include "drawing/store/tests/object_store_contract.h"

namespace quillary::desktop {
namespace {

using drawing::AnnotationObject;
using drawing::AnnotationObjectRef;
using drawing::AnnotationObjectScope;
using drawing::EncodedAnnotationObject;
using testing_support::errorOf;

using Bytes = std::vector<uint8_t>;

// Three distinct 64-character lowercase fields, so a location name that swapped or dropped one of
// them would not match what the tests expect.
const AnnotationObjectScope kScope{std::string(64, 'a'), std::string(64, 'b'),
                                   std::string(64, 'c')};
const std::string kIdentity = "quillary-desktop-v2:5:talvo:8:member-1:";

// The serial fills the first four payload bytes, lowest byte first, and the other eight stay zero:
// serial 300 (0x12C) gives 2C 01 00 00. Distinct serials therefore give distinct records, while
// the same kind and serial rebuild the same record and address.
EncodedAnnotationObject objectOf(uint8_t kind, uint32_t serial) {
  Bytes payload(12);
  for (int i = 0; i < 4; ++i) payload[i] = static_cast<uint8_t>(serial >> (8 * i));
  return drawing::encodeAnnotationObject(AnnotationObject{kind, kScope, {}, payload});
}

// Real sealed stores in one scratch folder; each factory call is a fresh identity for the
// shared contract.
struct SealedFolder {
  testing_support::ScratchFolder scratch;
  // WindowsRecovery gets its key provider from here on each open, so putting another provider in
  // this field changes the key for locations opened later, even through a factory made earlier.
  std::shared_ptr<testing_support::FixedKey> keys = std::make_shared<testing_support::FixedKey>(9);
  std::filesystem::path root() const { return scratch.path() / "recovery"; }
  // The returned function captures this folder by pointer, so the folder must outlive the factory
  // and must not be moved while the factory is in use.
  RecoveryBackendFactory factory() {
    return [this](const std::string& name) -> std::unique_ptr<RecoveryBackend> {
      return std::make_unique<WindowsRecovery>(root(), name, keys);
    };
  }
  // Opens one location directly, past the store and its checks, so a test can plant a payload that
  // is correctly sealed but wrong in content.
  std::unique_ptr<WindowsRecovery> location(const std::string& name) {
    return std::make_unique<WindowsRecovery>(root(), name, keys);
  }
  // Maps a location name to its file on disk. The stem depends on the root as well as the name, so
  // it has to be computed with the same root the factory uses.
  std::filesystem::path sealedFile(const std::string& name) const {
    return root() / (recoveryFileStem(root(), name) + ".sealed");
  }
};

// Built on the first call and kept until the program ends, because the stores made for the
// contract suite hold a factory that points into it.
SealedFolder& contractFolder() {
  static SealedFolder folder;
  return folder;
}

std::unique_ptr<drawing::AnnotationObjectStore> makeSealedStore() {
  // Every call takes the next number and appends it to the identity, so the contract tests share
  // one folder without seeing each other's objects or contending for one store's locations.
  static std::atomic<int> serial{0};
  return std::make_unique<RecoveryAnnotationStore>(contractFolder().factory(),
                                                   kIdentity + std::to_string(++serial), kScope);
}

}  // namespace
}  // namespace quillary::desktop

namespace quillary::drawing::testing {
// The suite is instantiated in the namespace that declares it. Its parameter is the factory
// function itself, so each contract test can make its own store.
INSTANTIATE_TEST_SUITE_P(Sealed, ObjectStoreContract,
                         ::testing::Values(&quillary::desktop::makeSealedStore));
}  // namespace quillary::drawing::testing

namespace quillary::desktop {
namespace {

// Locations in memory with compare-and-swap writes, for what would take thousands of sealed
// files; counts reads and writes per location name.
struct MemoryLocations {
  struct Location {
    // Keyed by purpose. The head record and the reference journal share the location ending in
    // ":head" and differ only in this key.
    std::map<uint32_t, Bytes> payloads;
  };
  class Backend : public RecoveryBackend {
   public:
    // Keeps a plain pointer to the owner, so MemoryLocations must outlive every backend, and with
    // it every store, opened on it. Data lives in the owner, which is how a reopened store finds
    // what an earlier one wrote.
    Backend(MemoryLocations* owner, std::string name) : owner_(owner), name_(std::move(name)) {}
    std::optional<Bytes> read(uint32_t purpose) override { return read(purpose, SIZE_MAX); }
    std::optional<Bytes> read(uint32_t purpose, size_t limit) override {
      // Counted before the lookup, so a read that finds nothing still counts.
      ++owner_->reads;
      const auto location = owner_->locations.find(name_);
      if (location == owner_->locations.end()) return std::nullopt;
      const auto found = location->second.payloads.find(purpose);
      if (found == location->second.payloads.end()) return std::nullopt;
      // A payload of exactly the limit is returned; one byte more throws instead of being cut
      // short.
      if (found->second.size() > limit) throw Error("Private recovery payload too large");
      return found->second;
    }
    // Replaces a payload only if the caller knows what is there: expected must be the SHA-256 of
    // the current bytes, or nullopt when nothing is stored yet. A mismatch throws before the
    // payload, the write count or the event log changes.
    void write(uint32_t purpose, std::span<const uint8_t> payload,
               const std::optional<std::string>& expected) override {
      auto& payloads = owner_->locations[name_].payloads;
      const auto found = payloads.find(purpose);
      const std::optional<std::string> current =
          found == payloads.end() ? std::nullopt : std::optional(sha256Hex(found->second));
      if (current != expected) throw Error("Private recovery changed; refresh the session");
      payloads[purpose] = Bytes(payload.begin(), payload.end());
      ++owner_->writes;
      // Goes by location and not by purpose, so a journal write is logged as "head" too.
      owner_->events.push_back(name_.ends_with(":head") ? "head" : "full");
    }
    // The failure flag is tested here and not in write, so a test can refuse objects while the
    // head, the journal and pins could still be written.
    void writeDeferringFolderSync(uint32_t purpose, std::span<const uint8_t> payload,
                                  const std::optional<std::string>& expected) override {
      if (owner_->objectWritesFail) throw Error("Device out of space for private recovery");
      write(purpose, payload, expected);
      // The write above has just logged "head" or "full", and this relabels that entry. If the
      // write throws, the line is not reached and the earlier events keep their labels.
      owner_->events.back() = "deferred";
    }
    void syncFolder() override {
      // A failed sync throws before it is logged, so "sync" in the events means a sync that
      // succeeded.
      if (owner_->syncFails) throw Error("Cannot flush private recovery");
      owner_->events.push_back("sync");
    }

   private:
    MemoryLocations* owner_;
    std::string name_;
  };
  RecoveryBackendFactory factory() {
    return [this](const std::string& name) -> std::unique_ptr<RecoveryBackend> {
      return std::make_unique<Backend>(this, name);
    };
  }
  std::map<std::string, Location> locations;
  size_t reads = 0;
  size_t writes = 0;
  // "deferred", "full" (an object or pin location) or "head" for each write, "sync" for each
  // folder sync, in order.
  std::vector<std::string> events;
  bool syncFails = false;
  bool objectWritesFail = false;
};

// Member order matters: locations is built before the store that opens backends on it, and
// destroyed after that store, whose backends point into it.
struct MemoryStore {
  MemoryLocations locations;
  RecoveryAnnotationStore store{locations.factory(), kIdentity, kScope};
  // Returning from here does not mean the backend has the bytes. The store may still hold the
  // object as pending until the head, a pin or the journal is written.
  EncodedAnnotationObject stored(uint8_t kind, uint32_t serial) {
    EncodedAnnotationObject object = objectOf(kind, serial);
    store.write(object.ref, object.bytes);
    return object;
  }
};

// The record is 77 bytes: 8 of magic, 1 of kind, 4 of length and 64 of digest in hexadecimal text.
// Decoding must refuse a wrong size or magic with one message and a wrong reference inside a
// well-formed record with another.
TEST(ProtectedHead, RecordIsMagicKindLengthAndDigest) {
  const AnnotationObjectRef ref{3, 0x00030201, std::string(64, 'f')};
  const Bytes bytes = encodeProtectedHead(ref);
  ASSERT_EQ(bytes.size(), 77u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "QLRYWR01");
  EXPECT_EQ(bytes[8], 3);
  // The length is stored lowest byte first, so 0x00030201 becomes 1, 2, 3, 0. Four different bytes
  // would expose any other order.
  EXPECT_EQ((Bytes{bytes.begin() + 9, bytes.begin() + 13}), (Bytes{1, 2, 3, 0}));
  EXPECT_EQ(decodeProtectedHead(bytes), ref);

  Bytes otherMagic = bytes;
  otherMagic[7] = '2';
  Bytes kindTwo = bytes;
  kindTwo[8] = 2;
  Bytes upper = bytes;
  // Offset 20 falls inside the digest, which starts at 13, so this checks that uppercase
  // hexadecimal is refused.
  upper[20] = 'F';
  const struct {
    Bytes bytes;
    const char* message;
  } cases[] = {
      {Bytes(bytes.begin(), bytes.end() - 1), "Invalid protected object head"},
      {otherMagic, "Invalid protected object head"},
      {kindTwo, "Invalid native object reference"},
      {upper, "Invalid native object reference"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf([&] { decodeProtectedHead(c.bytes); }), c.message);
  }
  // Encoding checks the kind as well, so a head naming something other than a root cannot be
  // produced in the first place.
  EXPECT_EQ(errorOf([&] {
              encodeProtectedHead({2, 300, std::string(64, 'f')});
            }),
            "Invalid native object reference");
}

TEST(RecoveryAnnotationStore, RefusesIdentitiesBeyondThreeThousandBytesOrWithZeroBytes) {
  MemoryLocations locations;
  EXPECT_NO_THROW(RecoveryAnnotationStore(locations.factory(), std::string(3000, 'i'), kScope));
  AnnotationObjectScope badScope = kScope;
  // One uppercase letter is enough to make a scope field invalid, and the constructor reports it
  // with the same message as a bad identity.
  badScope.legacy[0] = 'A';
  const struct {
    RecoveryBackendFactory factory;
    std::string identity;
    AnnotationObjectScope scope;
  } cases[] = {
      {locations.factory(), std::string(3001, 'i'), kScope},
      {locations.factory(), std::string("a\0b", 3), kScope},
      {locations.factory(), "", kScope},
      {nullptr, kIdentity, kScope},
      {locations.factory(), kIdentity, badScope},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf([&] { RecoveryAnnotationStore(c.factory, c.identity, c.scope); }),
              "Invalid protected object identity");
  }
  // The factory itself is present here, so the argument checks pass and the failure appears only
  // when the store calls it and gets no backend, hence the different message.
  EXPECT_EQ(errorOf([] {
              RecoveryAnnotationStore([](const std::string&) { return nullptr; }, kIdentity,
                                      kScope);
            }),
            "Private object storage adapter unavailable");
}

TEST(RecoveryAnnotationStore, LocationNamesCarryTheIdentityScopeAndAddress) {
  MemoryStore s;
  const EncodedAnnotationObject root = s.stored(3, 1);
  s.store.pinCandidate(root.ref);
  ASSERT_TRUE(s.store.compareAndSetRoot(std::nullopt, root.ref));
  // The identity contains colons of its own, so its length goes in front of it (39 for kIdentity).
  // That keeps the boundary between identity and scope unambiguous.
  const std::string id = "quillary-objects-recovery-1:" + std::to_string(kIdentity.size()) + ":" +
                         kIdentity + ":" + kScope.document + ":" + kScope.source + ":" +
                         kScope.legacy;
  EXPECT_EQ(s.store.storeId(), id);
  std::vector<std::string> names;
  for (const auto& [name, location] : s.locations.locations) names.push_back(name);
  // The map iterates in name order, so the pin comes before the head and the head before the
  // object, whatever order they were written in.
  EXPECT_EQ(names, (std::vector<std::string>{id + ":candidate:" + root.ref.sha256, id + ":head",
                                             id + ":object:3:" + std::to_string(root.ref.bytes) +
                                                 ":" + root.ref.sha256}));
}

// The checks have an order. A reference of the wrong kind throws, an expected root that is not the
// current one returns false, and only after a match does a missing next root throw. Callers can
// therefore treat false as a lost race and an exception as a bad request.
TEST(RecoveryAnnotationStore, HeadMovesByCompareAndSetOfStoredRootsOnly) {
  MemoryStore s;
  const EncodedAnnotationObject r = s.stored(3, 1);
  const EncodedAnnotationObject t = s.stored(3, 2);
  const AnnotationObjectRef unstored = objectOf(3, 99).ref;
  EXPECT_EQ(s.store.root(), std::nullopt);
  EXPECT_TRUE(s.store.compareAndSetRoot(std::nullopt, r.ref));
  EXPECT_FALSE(s.store.compareAndSetRoot(std::nullopt, t.ref));
  // A stale expected root loses before the next root is looked at.
  EXPECT_FALSE(s.store.compareAndSetRoot(t.ref, unstored));
  EXPECT_EQ(errorOf([&] { s.store.compareAndSetRoot(r.ref, unstored); }),
            "Protected next root missing");
  // Setting the root to the value it already has must succeed without touching storage, so the
  // write count has to stay the same.
  const size_t writes = s.locations.writes;
  EXPECT_TRUE(s.store.compareAndSetRoot(r.ref, r.ref));
  EXPECT_EQ(s.locations.writes, writes);
  EXPECT_EQ(errorOf([&] { s.store.compareAndSetRoot(r.ref, objectOf(2, 5).ref); }),
            "Invalid native object reference");
  EXPECT_TRUE(s.store.compareAndSetRoot(r.ref, t.ref));
  EXPECT_EQ(s.store.root(), t.ref);
}

// An object's file may be written without making its folder entry durable, so one sync must follow
// the objects and precede whatever names them. However many objects wait, one sync covers them.
TEST(RecoveryAnnotationStore, ObjectsShareOneFolderSyncTakenBeforeTheHeadOrAPinIsWritten) {
  MemoryStore s;
  using Events = std::vector<std::string>;
  const EncodedAnnotationObject leaf = s.stored(2, 1);
  const EncodedAnnotationObject root = s.stored(3, 2);
  ASSERT_TRUE(s.store.compareAndSetRoot(std::nullopt, root.ref));
  EXPECT_EQ(s.locations.events, (Events{"deferred", "deferred", "sync", "head"}));

  // The journal takes the pending sync; the head written after it needs none.
  s.locations.events.clear();
  // Expected events here: "deferred" for the new object, "sync" and "head" for the journal, which
  // lives in the head location, then "head" for the root. A second "sync" would mean the store
  // forgot that nothing was pending.
  const EncodedAnnotationObject next = s.stored(3, 3);
  s.stored(3, 3);  // already stored: neither written nor synced again
  s.store.writeReferenceJournal(Bytes{1});
  ASSERT_TRUE(s.store.compareAndSetRoot(root.ref, next.ref));
  EXPECT_EQ(s.locations.events, (Events{"deferred", "sync", "head", "head"}));

  s.locations.events.clear();
  const EncodedAnnotationObject candidate = s.stored(3, 4);
  s.store.pinCandidate(candidate.ref);
  EXPECT_EQ(s.locations.events, (Events{"deferred", "sync", "full"}));

  // A folder that cannot be synced stops the head from naming what it would lose.
  s.locations.events.clear();
  const EncodedAnnotationObject unsynced = s.stored(3, 5);
  s.locations.syncFails = true;
  // The object itself is written before the sync fails, and the exception must leave the old root
  // in place.
  EXPECT_EQ(errorOf([&] { s.store.compareAndSetRoot(next.ref, unsynced.ref); }),
            "Cannot flush private recovery");
  EXPECT_EQ(s.store.root(), next.ref);
  s.locations.syncFails = false;
  ASSERT_TRUE(s.store.compareAndSetRoot(next.ref, unsynced.ref));
  // Across the failed attempt and the retry there is one "deferred" and one "sync": the object is
  // not written twice, but the store still remembered that it owed the sync.
  EXPECT_EQ(s.locations.events, (Events{"deferred", "sync", "head"}));
}

TEST(RecoveryAnnotationStore, AHeadNamingAMissingRootFailsOpeningAndLeavesEverything) {
  MemoryLocations locations;
  const AnnotationObjectRef missing = objectOf(3, 7).ref;
  // Builds the location name without opening a store, since opening one is what should fail here.
  const std::string head = protectedObjectStoreId(kIdentity, kScope) + ":head";
  locations.factory()(head)->write(kRecoveryAnnotations, encodeProtectedHead(missing),
                                   std::nullopt);
  const auto before = locations.locations;
  EXPECT_EQ(errorOf([&] { RecoveryAnnotationStore(locations.factory(), kIdentity, kScope); }),
            "Protected object head is incomplete; original notes retained");
  // A refused opening must not repair or clear anything. Backend reads add no locations, so a
  // changed size here would mean the store had written something.
  EXPECT_EQ(locations.locations.size(), before.size());
  EXPECT_EQ(locations.locations[head].payloads, before.at(head).payloads);
}

TEST(RecoveryAnnotationStore, WritesEachObjectOnceWhetherCachedOrOnlyStored) {
  MemoryLocations locations;
  const EncodedAnnotationObject a = objectOf(1, 1);
  {
    RecoveryAnnotationStore store(locations.factory(), kIdentity, kScope);
    store.write(a.ref, a.bytes);
    const uint64_t reads = store.storageReads();
    store.write(a.ref, a.bytes);  // answered from the cache
    EXPECT_EQ(store.storageReads(), reads);
  }
  // Checked after the store is gone, so the object must have reached the backend by then even
  // though no head was ever set.
  EXPECT_EQ(locations.writes, 1u);
  RecoveryAnnotationStore reopened(locations.factory(), kIdentity, kScope);
  reopened.write(a.ref, a.bytes);  // answered from storage
  EXPECT_EQ(locations.writes, 1u);
  // The new store starts with an empty cache, so it needs one look at storage to learn that the
  // object is already there, and then writes nothing.
  EXPECT_EQ(reopened.storageReads(), 1u);
  {
    RecoveryAnnotationStore other(locations.factory(), kIdentity + "x", kScope);
    other.write(a.ref, a.bytes);  // another identity keeps its own copy
  }
  EXPECT_EQ(locations.writes, 2u);
}

TEST(RecoveryAnnotationStore, AWriteUnderACachedAddressMustBeThatAddresssRecord) {
  MemoryLocations locations;
  const EncodedAnnotationObject a = objectOf(1, 1);
  // A valid record, but for another address. With the flipped copy below it covers both ways to be
  // wrong: sound bytes in the wrong place and damaged bytes in the right one.
  const EncodedAnnotationObject b = objectOf(2, 1);
  {
    RecoveryAnnotationStore store(locations.factory(), kIdentity, kScope);
    store.write(a.ref, a.bytes);
    Bytes flipped = a.bytes;
    flipped[flipped.size() / 2] ^= 0x01;
    // The cache already knows this address, yet the shortcut for known objects must still compare
    // the bytes. Otherwise a caller with wrong data would be told that it was stored.
    for (const Bytes& wrong : {b.bytes, flipped}) {
      EXPECT_EQ(errorOf([&] { store.write(a.ref, wrong); }), "Annotation object address mismatch");
    }
    EXPECT_EQ(store.read(a.ref), a.bytes);
  }
  EXPECT_EQ(locations.writes, 1u);
  // Reads through a fresh store, so the answer comes from storage and shows that neither wrong
  // record replaced the first one.
  EXPECT_EQ(RecoveryAnnotationStore(locations.factory(), kIdentity, kScope).read(a.ref), a.bytes);
}

TEST(RecoveryAnnotationStore, PinsFixWhichRootADigestStandsFor) {
  MemoryStore s;
  const AnnotationObjectRef pin = objectOf(3, 3).ref;  // a pin does not need the object
  EXPECT_FALSE(s.store.hasCandidate(pin));
  const size_t locationsBefore = s.locations.writes;
  // Looking for a pin must not create its location.
  EXPECT_EQ(s.locations.locations.count(s.store.storeId() + ":candidate:" + pin.sha256), 0u);
  s.store.pinCandidate(pin);
  s.store.pinCandidate(pin);
  EXPECT_TRUE(s.store.hasCandidate(pin));
  // The second pin of the same reference finds the first and writes nothing, so two calls cost one
  // write.
  EXPECT_EQ(s.locations.writes, locationsBefore + 1);
  // The pin's location is named by the digest alone, so a reference with the same digest but
  // another length lands on the same pin. It must throw, both when pinning and when asking,
  // instead of replacing the pin or answering false.
  AnnotationObjectRef longer = pin;
  longer.bytes += 1;
  EXPECT_EQ(errorOf([&] { s.store.pinCandidate(longer); }), "Protected candidate pin changed");
  EXPECT_EQ(errorOf([&] { s.store.hasCandidate(longer); }), "Protected candidate pin changed");
  EXPECT_EQ(errorOf([&] { s.store.pinCandidate(objectOf(1, 3).ref); }),
            "Invalid native object reference");
}

// Valid sizes run from 1 to 8192 bytes, and each write replaces the whole journal: after 8192
// bytes, writing one byte leaves exactly one.
TEST(RecoveryAnnotationStore, TheReferenceJournalHoldsOneToEightKibibytes) {
  MemoryStore s;
  EXPECT_EQ(s.store.readReferenceJournal(), std::nullopt);
  for (const size_t size : {size_t(0), size_t(8193)}) {
    EXPECT_EQ(errorOf([&] { s.store.writeReferenceJournal(Bytes(size, 1)); }),
              "Invalid protected reference journal size");
  }
  s.store.writeReferenceJournal(Bytes(8192, 2));
  EXPECT_EQ(s.store.readReferenceJournal(), Bytes(8192, 2));
  s.store.writeReferenceJournal(Bytes{3});
  EXPECT_EQ(s.store.readReferenceJournal(), Bytes{3});
  // An empty journal was never written by the store; it is refused, not taken as absent.
  s.locations.locations[s.store.storeId() + ":head"].payloads[kRecoverySyncJournal].clear();
  EXPECT_EQ(errorOf([&] { s.store.readReferenceJournal(); }), "Invalid protected object journal");
  // Writing over the bad journal is refused too, so the damage stays visible instead of being
  // replaced.
  EXPECT_EQ(errorOf([&] { s.store.writeReferenceJournal(Bytes{4}); }),
            "Invalid protected object journal");
}

TEST(RecoveryAnnotationStore, TheLeastRecentlyUsedObjectLeavesTheCacheAfter4096) {
  MemoryStore s;
  std::vector<EncodedAnnotationObject> objects;
  // One object more than the cache holds, so the first one stored is pushed out while the last is
  // still there.
  for (uint32_t i = 0; i < kObjectCacheMaxRecords + 1; ++i) objects.push_back(s.stored(1, i));
  EXPECT_EQ(s.store.cachedRecords(), kObjectCacheMaxRecords);
  uint64_t reads = s.store.storageReads();
  EXPECT_EQ(s.store.read(objects.back().ref), objects.back().bytes);
  EXPECT_EQ(s.store.storageReads(), reads);
  EXPECT_EQ(s.store.read(objects.front().ref), objects.front().bytes);
  EXPECT_EQ(s.store.storageReads(), reads + 1);
  // Using an object keeps it: the second one is now the oldest and goes next.
  EXPECT_TRUE(s.store.contains(objects[2].ref));
  s.stored(1, 100000);
  reads = s.store.storageReads();
  EXPECT_TRUE(s.store.contains(objects[2].ref));
  EXPECT_EQ(s.store.storageReads(), reads);
  EXPECT_TRUE(s.store.contains(objects[1].ref));
  EXPECT_EQ(s.store.storageReads(), reads + 1);
}

TEST(RecoveryAnnotationStore, CachedBytesStayWithinSixteenMebibytes) {
  MemoryStore s;
  std::vector<AnnotationObjectRef> refs;
  for (uint32_t i = 0; i < 65; ++i) {
    // Each payload is filled with its own index, since equal payloads would share one address and
    // be stored once.
    Bytes payload(drawing::kAnnotationObjectMaxPayload, static_cast<uint8_t>(i));
    const EncodedAnnotationObject object =
        drawing::encodeAnnotationObject(AnnotationObject{1, kScope, {}, payload});
    s.store.write(object.ref, object.bytes);
    refs.push_back(object.ref);
  }
  // 64 objects of 256 KiB fill the budget exactly; the 65th pushes out the first.
  EXPECT_EQ(s.store.cachedRecords(), 64u);
  const uint64_t reads = s.store.storageReads();
  s.store.read(refs[1]);
  EXPECT_EQ(s.store.storageReads(), reads);
  s.store.read(refs[0]);
  EXPECT_EQ(s.store.storageReads(), reads + 1);
}

// A file that cannot be opened gives an empty result and no error, so a missing file shows up as a
// failed comparison in the caller.
Bytes fileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The file a record was set aside to, next to `file`; empty when there is none.
std::filesystem::path setAsideFile(const std::filesystem::path& file) {
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    // The part after ".unreadable-" is not known to the tests, so the match is by prefix and the
    // first file found is returned.
    if (entry.path().filename().string().starts_with(file.filename().string() + ".unreadable-"))
      return entry.path();
  }
  return {};
}

TEST(RecoveryAnnotationStore, AFlippedByteInASealedObjectSetsItAsideAndAGoodCopyReplacesIt) {
  SealedFolder folder;
  const EncodedAnnotationObject object = objectOf(1, 1);
  std::string name;
  {
    // The inner block closes this store before its file is altered, so the second store below
    // cannot answer from the first one's memory.
    RecoveryAnnotationStore store(folder.factory(), kIdentity, kScope);
    store.write(object.ref, object.bytes);
    name =
        store.storeId() + ":object:1:" + std::to_string(object.ref.bytes) + ":" + object.ref.sha256;
  }
  const std::filesystem::path file = folder.sealedFile(name);
  ASSERT_TRUE(std::filesystem::exists(file));
  Bytes sealed = fileBytes(file);
  sealed[sealed.size() / 2] ^= 0x20;
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(sealed.data()), std::streamsize(sealed.size()));
  }
  RecoveryAnnotationStore store(folder.factory(), kIdentity, kScope);
  // Opening does not touch the object, as no head leads to it, so the damage is found only by the
  // read that follows.
  EXPECT_FALSE(store.setAsideUnreadable());
  // Damaged bytes are reported as missing, which tells the caller to fetch the object again; the
  // flag is what distinguishes this from an object that was never stored.
  EXPECT_EQ(errorOf([&] { store.read(object.ref); }), "Protected annotation object missing");
  EXPECT_TRUE(store.setAsideUnreadable());
  // The altered file is moved aside byte for byte and not deleted, which also leaves the original
  // name free for the good copy written below.
  EXPECT_EQ(fileBytes(setAsideFile(file)), sealed);
  EXPECT_FALSE(store.contains(object.ref));
  store.write(object.ref, object.bytes);
  EXPECT_EQ(store.read(object.ref), object.bytes);
}

// A root over two inner objects that share a leaf: R -> {I1 -> {L1, L2, L3}, I2 -> {L3, L4, L5}}.
struct Graph {
  std::vector<EncodedAnnotationObject> leaves;
  EncodedAnnotationObject first, second, root;
  // The pointers lead into this Graph, so they hold only while it stays in place and its leaves
  // are not changed. The root comes first, so storing in this order gives the store parents before
  // their children.
  std::vector<const EncodedAnnotationObject*> all() const {
    std::vector<const EncodedAnnotationObject*> objects{&root, &first, &second};
    for (const EncodedAnnotationObject& leaf : leaves) objects.push_back(&leaf);
    return objects;
  }
};

Graph storedGraph(const RecoveryBackendFactory& factory) {
  Graph g;
  for (uint32_t i = 1; i <= 5; ++i) g.leaves.push_back(objectOf(1, i));
  // Positions count from zero, so {0, 1, 2} means L1 to L3 and {2, 3, 4} means L3 to L5, with L3
  // shared by both.
  const auto refs = [&](std::initializer_list<size_t> at) {
    std::vector<AnnotationObjectRef> children;
    for (size_t i : at) children.push_back(g.leaves[i].ref);
    return children;
  };
  g.first = drawing::encodeAnnotationObject(AnnotationObject{2, kScope, refs({0, 1, 2}), {1}});
  g.second = drawing::encodeAnnotationObject(AnnotationObject{2, kScope, refs({2, 3, 4}), {2}});
  g.root = drawing::encodeAnnotationObject(
      AnnotationObject{3, kScope, {g.first.ref, g.second.ref}, {3}});
  RecoveryAnnotationStore store(factory, kIdentity, kScope);
  for (const EncodedAnnotationObject* object : g.all()) store.write(object->ref, object->bytes);
  // EXPECT and not ASSERT, because a GoogleTest ASSERT returns without a value and cannot be used
  // in a function that returns one. The local store closes on return, leaving the identity free
  // for the caller.
  EXPECT_TRUE(store.compareAndSetRoot(std::nullopt, g.root.ref));
  return g;
}

// The folder's key for locations used on several threads at once: it counts nothing.
class SharedKey : public RecoveryKeyProvider {
 public:
  explicit SharedKey(const std::array<uint8_t, kRecoveryKeyBytes>& key) : key_(key) {}
  bool loadKey(std::span<uint8_t, kRecoveryKeyBytes> out) override {
    std::copy(key_.begin(), key_.end(), out.begin());
    return true;
  }

 private:
  const std::array<uint8_t, kRecoveryKeyBytes> key_;
};

// Holding loads everything below a root into memory ahead of use. Damage must not make
// holdReachable throw: the damaged object is left out, the rest is held, and the error comes when
// that object is read. Each row runs with a factory that opens locations on any thread and with
// one that does not, and both must give the same counts.
TEST(RecoveryAnnotationStore, HoldingWhatARootReachesReadsEachObjectOnceAndKeepsEveryCheck) {
  enum class Damage { none, flipped, removed, foreign };
  struct Row {
    const char* name;
    Damage damage;
    bool inner;  // the second inner object is damaged, else the fourth leaf
    const char* message;
    // The graph has 8 objects. A bad leaf leaves 7. A bad second inner object also hides L4 and
    // L5, leaving the root, the first inner object and L1 to L3, which is 5.
    size_t held;
  };
  const std::vector<Row> rows{
      {"intact", Damage::none, false, nullptr, 8},
      {"leaf flipped", Damage::flipped, false, "Protected annotation object missing", 7},
      {"leaf removed", Damage::removed, false, "Protected annotation object missing", 7},
      {"leaf under another's address", Damage::foreign, false, "Annotation object address mismatch",
       7},
      {"inner removed", Damage::removed, true, "Protected annotation object missing", 5},
      {"inner under another's address", Damage::foreign, true, "Annotation object address mismatch",
       5},
  };
  for (const Row& row : rows) {
    for (const bool shared : {true, false}) {
      SCOPED_TRACE(std::string(row.name) + (shared ? ", shared folder" : ", own locations"));
      SealedFolder folder;
      const RecoveryBackendFactory factory =
          shared ? sharedFolderRecoveryFactory(folder.root(),
                                               std::make_shared<SharedKey>(folder.keys->key))
                 : folder.factory();
      ASSERT_EQ(opensLocationsOnAnyThread(factory), shared);
      const Graph g = storedGraph(factory);
      // Both targets avoid the shared path: leaves[3] is L4, which only the second inner object
      // names.
      const EncodedAnnotationObject& target = row.inner ? g.second : g.leaves[3];
      const std::string name = protectedObjectStoreId(kIdentity, kScope) +
                               ":object:" + std::to_string(target.ref.kind) + ":" +
                               std::to_string(target.ref.bytes) + ":" + target.ref.sha256;
      const std::filesystem::path file = folder.sealedFile(name);
      if (row.damage == Damage::flipped) {
        Bytes sealed = fileBytes(file);
        sealed[sealed.size() / 2] ^= 0x20;
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(sealed.data()), std::streamsize(sealed.size()));
      } else if (row.damage == Damage::removed) {
        std::filesystem::remove(file);
      } else if (row.damage == Damage::foreign) {
        // Seals another leaf's bytes under the target's name with the right key, so unsealing
        // succeeds and only the address check can notice. The digest of the target's own bytes is
        // passed because the write must match what is stored now.
        folder.location(name)->write(kRecoveryAnnotations, g.leaves[0].bytes,
                                     sha256Hex(target.bytes));
      }

      RecoveryAnnotationStore store(factory, kIdentity, kScope);
      const uint64_t opened = store.storageReads();
      store.holdReachable(g.root.ref);
      EXPECT_EQ(store.heldRecords(), row.held);
      // The root was read when the store opened; each other object is read once, even the leaf
      // that both inner objects name, and what the damage hides is not read.
      const size_t hidden = row.inner ? 2 : 0;  // the damaged inner object's own leaves
      // Of the 7 objects besides the root, a damaged one still costs its failed read. With the
      // inner object damaged, L4 and L5 are never learned of, so 5 reads remain; L3 is still
      // reached through the first inner object.
      EXPECT_EQ(store.storageReads() - opened, 7 - hidden);
      for (const EncodedAnnotationObject* object : g.all()) {
        const uint64_t before = store.storageReads();
        if (object == &target && row.message) {
          EXPECT_EQ(errorOf([&] { store.read(object->ref); }), row.message);
          // A failed load is not remembered, so asking again goes back to storage and costs one
          // read.
          EXPECT_EQ(store.storageReads(), before + 1);
          continue;
        }
        EXPECT_EQ(store.read(object->ref), object->bytes);
        // L4 and L5 are intact on disk even when the inner object naming them is not. They can be
        // read directly, at one storage read each, because they were never held.
        const bool held = !(row.inner && (object == &g.leaves[3] || object == &g.leaves[4]));
        EXPECT_EQ(store.storageReads(), before + (held ? 0 : 1));
      }
      // Only bytes that cannot be unsealed are set aside. A removed file leaves nothing to move,
      // and a record under the wrong address unseals correctly.
      EXPECT_EQ(store.setAsideUnreadable(), row.damage == Damage::flipped);
      store.releaseHeld();
      EXPECT_EQ(store.heldRecords(), 0u);
      const uint64_t released = store.storageReads();
      EXPECT_EQ(store.read(g.first.ref), g.first.bytes);
      // Needs storage again after the release, so held objects are kept apart from the ordinary
      // cache and answering from them does not fill it.
      EXPECT_EQ(store.storageReads(), released + 1);
    }
  }
}

TEST(RecoveryAnnotationStore, AHeadUnderAReplacedKeyIsSetAsideAndTheStoreStartsEmpty) {
  SealedFolder folder;
  const EncodedAnnotationObject object = objectOf(3, 1);
  {
    RecoveryAnnotationStore store(folder.factory(), kIdentity, kScope);
    store.write(object.ref, object.bytes);
    ASSERT_TRUE(store.compareAndSetRoot(std::nullopt, object.ref));
    store.pinCandidate(object.ref);
    store.writeReferenceJournal(Bytes{1, 2, 3});
  }
  const std::filesystem::path head =
      folder.sealedFile(protectedObjectStoreId(kIdentity, kScope) + ":head");
  // Taken before the next store opens, since opening is what moves the head file aside.
  const Bytes sealedHead = fileBytes(head);
  // From here the files written above no longer unseal. Opening must then succeed with no root,
  // where an unsealed head that names a missing root makes it fail.
  folder.keys = std::make_shared<testing_support::FixedKey>(10);
  RecoveryAnnotationStore store(folder.factory(), kIdentity, kScope);
  EXPECT_TRUE(store.setAsideUnreadable());
  EXPECT_EQ(store.root(), std::nullopt);
  EXPECT_EQ(fileBytes(setAsideFile(head)), sealedHead);
  EXPECT_EQ(store.readReferenceJournal(), std::nullopt);
  // The same tree fetched again takes the place of the old one.
  EXPECT_FALSE(store.hasCandidate(object.ref));
  store.write(object.ref, object.bytes);
  store.pinCandidate(object.ref);
  // The expected root is nullopt because the head set aside no longer counts as a current one.
  EXPECT_TRUE(store.compareAndSetRoot(std::nullopt, object.ref));
  EXPECT_EQ(store.root(), object.ref);
}

// These heads unseal correctly but do not decode. That is not treated like a replaced key: opening
// throws and does not start empty.
TEST(RecoveryAnnotationStore, StoredHeadsOfTheWrongShapeFailOpening) {
  SealedFolder folder;
  const std::string head = protectedObjectStoreId(kIdentity, kScope) + ":head";
  const Bytes good = encodeProtectedHead(objectOf(3, 1).ref);
  Bytes kindTwo = good;
  kindTwo[8] = 2;
  const struct {
    Bytes bytes;
    const char* message;
  } cases[] = {
      {Bytes(good.begin(), good.end() - 1), "Invalid protected object head"},
      {kindTwo, "Invalid native object reference"},
  };
  for (const auto& c : cases) {
    // Each case needs an empty folder, since the write below expects no head to exist and would be
    // refused by the one from the previous case.
    std::filesystem::remove_all(folder.root());
    folder.location(head)->write(kRecoveryAnnotations, c.bytes, std::nullopt);
    EXPECT_EQ(errorOf([&] { RecoveryAnnotationStore(folder.factory(), kIdentity, kScope); }),
              c.message);
  }
}

// Objects are published on threads of their own.
std::mutex savedStepsLock;
// Kept outside the test because the hook is a plain function with no place to carry a pointer to a
// local list.
std::vector<RecoveryWriteStep> savedSteps;
void recordSavedStep(RecoveryWriteStep step) {
  std::lock_guard guard(savedStepsLock);
  savedSteps.push_back(step);
}

TEST(RecoveryAnnotationStore, TheObjectsOfASaveAreAllWrittenBeforeTheFirstIsSynced) {
  SealedFolder folder;
  using Step = RecoveryWriteStep;
  RecoveryAnnotationStore store(folder.factory(), kIdentity, kScope);
  const EncodedAnnotationObject leaf = objectOf(1, 1);
  const EncodedAnnotationObject inner = objectOf(2, 2);
  const EncodedAnnotationObject root = objectOf(3, 3);
  savedSteps.clear();
  // Installed after the store is opened, so steps taken while opening are not recorded.
  setRecoveryWriteHookForTesting(&recordSavedStep);
  for (const EncodedAnnotationObject* object : {&leaf, &inner, &root}) {
    store.write(object->ref, object->bytes);
  }
  const bool moved = store.compareAndSetRoot(std::nullopt, root.ref);
  // The hook is removed before anything is asserted, because a failing ASSERT returns at once and
  // would leave it recording in later tests.
  setRecoveryWriteHookForTesting(nullptr);
  ASSERT_TRUE(moved);
  // All three objects on their way to the disk before any sync waits for them, each synced
  // before a rename (side by side, so in any order), and the head last.
  ASSERT_EQ(savedSteps.size(), 17u);
  const std::vector<Step> written(savedSteps.begin(), savedSteps.begin() + 6);
  EXPECT_EQ(written, (std::vector<Step>{Step::kTemporaryCreated, Step::kTemporaryWritten,
                                        Step::kTemporaryCreated, Step::kTemporaryWritten,
                                        Step::kTemporaryCreated, Step::kTemporaryWritten}));
  int synced = 0, renamed = 0;
  for (size_t i = 6; i < 12; ++i) {
    synced += savedSteps[i] == Step::kTemporarySynced;
    renamed += savedSteps[i] == Step::kRenamed;
    // Steps do not say which object they belong to, so the order is checked by counting: at no
    // point may there be more renames than syncs. Sync, sync, rename passes; sync, rename, rename
    // fails.
    EXPECT_GE(synced, renamed) << "a rename before its sync at step " << i;
  }
  EXPECT_EQ(synced, 3);
  EXPECT_EQ(renamed, 3);
  const std::vector<Step> head(savedSteps.begin() + 12, savedSteps.end());
  EXPECT_EQ(head, (std::vector<Step>{Step::kTemporaryCreated, Step::kTemporaryWritten,
                                     Step::kTemporarySynced, Step::kRenamed, Step::kFolderSynced}));
}

TEST(RecoveryAnnotationStore, ObjectsTheDiskRefusedAreWrittenAgainBeforeTheHeadNamesThem) {
  MemoryStore s;
  const EncodedAnnotationObject leaf = s.stored(2, 1);
  const EncodedAnnotationObject root = s.stored(3, 2);
  EXPECT_EQ(s.store.read(leaf.ref), leaf.bytes);  // read while it waits for the disk
  // Raised after both writes have returned, so the error has to come from compareAndSetRoot, which
  // needs the objects on disk before it may write the head.
  s.locations.objectWritesFail = true;
  EXPECT_EQ(errorOf([&] { s.store.compareAndSetRoot(std::nullopt, root.ref); }),
            "Device out of space for private recovery");
  EXPECT_EQ(s.store.root(), std::nullopt);
  s.locations.objectWritesFail = false;
  // The retry does not write the objects again from the test, so the store must have kept their
  // bytes after the failure.
  ASSERT_TRUE(s.store.compareAndSetRoot(std::nullopt, root.ref));
  for (const EncodedAnnotationObject* object : {&leaf, &root}) {
    const std::string name = s.store.storeId() + ":object:" + std::to_string(object->ref.kind) +
                             ":" + std::to_string(object->ref.bytes) + ":" + object->ref.sha256;
    // Looks straight into the backend's map, since a read through the store could be answered from
    // memory. An object that was not written would show up as empty bytes.
    EXPECT_EQ(s.locations.locations[name].payloads[kRecoveryAnnotations], object->bytes);
  }
}

TEST(RecoveryAnnotationStore, ASecondStoreOfTheSameIdentityFailsOnTheLease) {
  SealedFolder folder;
  // A named variable, so this store stays open while the second one is tried.
  RecoveryAnnotationStore first(folder.factory(), kIdentity, kScope);
  // Asks only that opening throws, not for a certain message; "(no error)" is what errorOf returns
  // when nothing was thrown.
  EXPECT_NE(errorOf([&] { RecoveryAnnotationStore(folder.factory(), kIdentity, kScope); }),
            "(no error)");
  EXPECT_NO_THROW(RecoveryAnnotationStore(folder.factory(), kIdentity + "2", kScope));
}

}  // namespace
}  // namespace quillary::desktop
