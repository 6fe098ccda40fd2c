#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "desktop/recovery_store.h"
#include "drawing/store/annotation_object.h"

// The annotation objects of one document in the user's private recovery storage: each object,
// the head naming the current root and each candidate pin is its own sealed location, named
// from the store's identity and opened through the editor's backend factory. Objects are
// written once; the root moves only by compare-and-set of the head. The objects written since the
// last head, pin or journal write are held (and read) in memory and go to the disk together before
// the next of those is written: their bytes written side by side, each synced and renamed into
// place, then one folder sync for all. One mutex around every public operation; the head location
// (and its lease) is held for the store's lifetime. The objects a restore needs may be read ahead
// into memory held for it, on a few threads inside one operation.
namespace quillary::desktop {

inline constexpr size_t kProtectedHeadBytes = 77;
inline constexpr size_t kProtectedIdentityMaxBytes = 3000;
inline constexpr size_t kReferenceJournalMaxBytes = 8192;
inline constexpr size_t kObjectCacheMaxRecords = 4096;
inline constexpr uint64_t kObjectCacheMaxBytes = 16777216;
inline constexpr size_t kHeldMaxRecords = 131072;
inline constexpr uint64_t kHeldMaxBytes = 67108864;
inline constexpr size_t kHoldReaders = 8;

// "QLRYWR01", kind, u32 length, 64 hex digits: the record of the head and of every pin.
std::vector<uint8_t> encodeProtectedHead(const drawing::AnnotationObjectRef& ref);
drawing::AnnotationObjectRef decodeProtectedHead(std::span<const uint8_t> bytes);

// "quillary-objects-recovery-1:" + identity length + ":" + identity + the three scope digests.
std::string protectedObjectStoreId(const std::string& identity,
                                   const drawing::AnnotationObjectScope& scope);

class RecoveryAnnotationStore : public drawing::AnnotationObjectStore {
 public:
  RecoveryAnnotationStore(RecoveryBackendFactory factory, const std::string& identity,
                          const drawing::AnnotationObjectScope& scope);
  ~RecoveryAnnotationStore() override;
  RecoveryAnnotationStore(const RecoveryAnnotationStore&) = delete;
  RecoveryAnnotationStore& operator=(const RecoveryAnnotationStore&) = delete;

  std::vector<uint8_t> read(const drawing::AnnotationObjectRef& ref) override;
  void write(const drawing::AnnotationObjectRef& ref, std::span<const uint8_t> bytes) override;
  bool contains(const drawing::AnnotationObjectRef& ref) override;
  std::optional<drawing::AnnotationObjectRef> root() override;
  bool compareAndSetRoot(const std::optional<drawing::AnnotationObjectRef>& expected,
                         const drawing::AnnotationObjectRef& next) override;

  void pinCandidate(const drawing::AnnotationObjectRef& ref);
  bool hasCandidate(const drawing::AnnotationObjectRef& ref);
  std::optional<std::vector<uint8_t>> readReferenceJournal();
  void writeReferenceJournal(std::span<const uint8_t> bytes);

  // Reads every object reachable from `root`, each from its own location and verified as a read
  // verifies it, and holds them until releaseHeld for the reads that follow: a document's restore
  // reads them all. The locations are read a few at a time when the factory allows it. Objects
  // past the bound, and any that is missing or fails its checks, are left to the reads, which
  // report them as they would have. A held record is answered without hashing it again: every
  // read through AnnotationObjects verifies both its digests.
  void holdReachable(const drawing::AnnotationObjectRef& root);
  void releaseHeld();

  // Whether a record sealed under a key that is gone, or damaged, was set aside; the store then
  // reads as if it had never held it.
  bool setAsideUnreadable() const;

  const std::string& storeId() const;
  // Observation for tests and the benchmark: records held, object reads that reached storage
  // and object reads answered from the cache.
  size_t cachedRecords() const;
  size_t heldRecords() const;
  uint64_t storageReads() const;
  uint64_t cacheHits() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace quillary::desktop
