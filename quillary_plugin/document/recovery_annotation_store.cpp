// The sealed object store: location names, the head record, the verified LRU cache, pins and
// the reference journal.
#include "document/recovery_annotation_store.h"

#include <algorithm>
#include <atomic>
#include <list>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "desktop/error.h"
#include "desktop/sealing.h"
#include "desktop/sha256.h"
#include "desktop/side_by_side.h"

namespace quillary::desktop {

using drawing::AnnotationObjectRef;
using drawing::AnnotationObjectScope;

namespace {

constexpr std::string_view kHeadMagic = "QLRYWR01";
constexpr const char* kInvalidReference = "Invalid native object reference";
// Unpublished objects hold their locations open: a few descriptors each.
constexpr size_t kUnpublishedMaxRecords = 64;
constexpr uint64_t kUnpublishedMaxBytes = 4194304;
constexpr size_t kPublishBatchRecords = 64;

bool validRoot(const AnnotationObjectRef& ref) {
  return drawing::validAnnotationObjectRef(ref) && ref.kind == drawing::kAnnotationRootObject;
}

std::optional<std::string> payloadDigest(const std::optional<std::vector<uint8_t>>& bytes) {
  if (!bytes) return std::nullopt;
  return sha256Hex(*bytes);
}

}  // namespace

std::vector<uint8_t> encodeProtectedHead(const AnnotationObjectRef& ref) {
  if (!validRoot(ref)) throw Error(kInvalidReference);
  std::vector<uint8_t> bytes(kHeadMagic.begin(), kHeadMagic.end());
  bytes.reserve(kProtectedHeadBytes);
  bytes.push_back(ref.kind);
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(ref.bytes >> (8 * i)));
  bytes.insert(bytes.end(), ref.sha256.begin(), ref.sha256.end());
  return bytes;
}

AnnotationObjectRef decodeProtectedHead(std::span<const uint8_t> bytes) {
  if (bytes.size() != kProtectedHeadBytes ||
      !std::equal(kHeadMagic.begin(), kHeadMagic.end(), bytes.begin())) {
    throw Error("Invalid protected object head");
  }
  AnnotationObjectRef ref;
  ref.kind = bytes[8];
  for (int i = 0; i < 4; ++i) ref.bytes |= uint32_t(bytes[9 + i]) << (8 * i);
  ref.sha256.assign(bytes.begin() + 13, bytes.end());
  if (!validRoot(ref)) throw Error(kInvalidReference);
  return ref;
}

std::string protectedObjectStoreId(const std::string& identity,
                                   const AnnotationObjectScope& scope) {
  return "quillary-objects-recovery-1:" + std::to_string(identity.size()) + ":" + identity + ":" +
         scope.document + ":" + scope.source + ":" + scope.legacy;
}

struct RecoveryAnnotationStore::State {
  struct Cached {
    std::vector<uint8_t> bytes;
    std::list<std::string>::iterator position;
  };

  RecoveryBackendFactory factory;
  std::string storeId;
  AnnotationObjectScope scope;
  std::unique_ptr<RecoveryBackend> head;
  mutable std::mutex lock;
  std::list<std::string> recency;  // most recently used first
  std::map<std::string, Cached> cache;
  uint64_t cachedBytes = 0;
  uint64_t storageReads = 0;
  uint64_t cacheHits = 0;
  // Objects written since the last head, pin or journal write, not yet on the disk: each with
  // its location, held open (its lease too) until it is published.
  struct Unpublished {
    std::unique_ptr<RecoveryBackend> location;
    std::vector<uint8_t> bytes;
  };
  std::map<std::string, Unpublished> unpublished;
  uint64_t unpublishedBytes = 0;
  // Objects were renamed into place since the folder was last synced.
  bool folderSyncPending = false;
  // A record the key could not open was set aside. Read without the lock: a store's disk
  // flushes hold the lock, and the editor's state reports this flag after every command.
  std::atomic<bool> setAside{false};

  // A read of `location` that sets aside a record the key cannot open, and notes it.
  std::optional<std::vector<uint8_t>> readSettingAside(RecoveryBackend& location, uint32_t purpose,
                                                       size_t limit) {
    bool aside = false;
    std::optional<std::vector<uint8_t>> bytes =
        readSettingAsideUnreadable(location, purpose, limit, aside);
    if (aside) setAside = true;
    return bytes;
  }
  // The factory's locations may be opened and read on several threads at once.
  bool readsOnAnyThread = false;
  // Verified records read ahead for a restore, until it is done.
  std::unordered_map<std::string, std::vector<uint8_t>> held;

  std::unique_ptr<RecoveryBackend> openLocation(const std::string& suffix) const {
    std::unique_ptr<RecoveryBackend> location = factory(storeId + suffix);
    if (!location) throw Error("Private object storage adapter unavailable");
    return location;
  }

  static std::string objectKey(const AnnotationObjectRef& ref) {
    if (!drawing::validAnnotationObjectRef(ref)) throw Error(kInvalidReference);
    // Built in one allocation: every read, a cached or held one too, names its object.
    std::string key;
    key.reserve(32 + ref.sha256.size());
    key.append(":object:").append(std::to_string(ref.kind)).append(":");
    key.append(std::to_string(ref.bytes)).append(":").append(ref.sha256);
    return key;
  }

  // The cached record of `key`, checked again and made the most recent; null when not cached.
  const std::vector<uint8_t>* cachedObject(const std::string& key, const AnnotationObjectRef& ref) {
    const auto found = cache.find(key);
    if (found == cache.end()) return nullptr;
    recency.splice(recency.begin(), recency, found->second.position);
    // A hit is checked again: memory is no more trusted than the disk. The record was decoded
    // in full under this address and scope before it was cached, so bytes that still hash to
    // the address are that same valid record.
    checkCachedBytes(found->second.bytes, ref);
    ++cacheHits;
    return &found->second.bytes;
  }

  static void checkCachedBytes(std::span<const uint8_t> bytes, const AnnotationObjectRef& ref) {
    if (bytes.size() != ref.bytes || sha256Hex(bytes) != ref.sha256) {
      throw Error("Annotation object address mismatch");
    }
  }

  void cacheObject(const std::string& key, const std::vector<uint8_t>& bytes) noexcept {
    try {
      if (cache.count(key)) return;
      recency.push_front(key);
      try {
        cache.emplace(key, Cached{bytes, recency.begin()});
      } catch (...) {
        recency.pop_front();
        throw;
      }
      cachedBytes += bytes.size();
      while (cachedBytes > kObjectCacheMaxBytes || cache.size() > kObjectCacheMaxRecords) {
        const auto last = cache.find(recency.back());
        cachedBytes -= last->second.bytes.size();
        cache.erase(last);
        recency.pop_back();
      }
    } catch (...) {
    }
  }

  std::optional<std::vector<uint8_t>> readStored(const std::string& key,
                                                 const AnnotationObjectRef& ref) {
    if (const auto waiting = unpublished.find(key); waiting != unpublished.end()) {
      return waiting->second.bytes;
    }
    ++storageReads;
    return readSettingAside(*openLocation(key), kRecoveryAnnotations, ref.bytes);
  }

  std::optional<std::vector<uint8_t>> loadObject(const AnnotationObjectRef& ref, bool fromStorage) {
    const std::string key = objectKey(ref);
    if (!fromStorage) {
      // Not hashed again here: the walk decoded it under this address moments ago, and every
      // read through AnnotationObjects, as the restore's are, verifies both digests itself.
      if (const auto ahead = held.find(key); ahead != held.end()) {
        ++cacheHits;
        return ahead->second;
      }
      if (const std::vector<uint8_t>* hit = cachedObject(key, ref)) return *hit;
    }
    std::optional<std::vector<uint8_t>> bytes = readStored(key, ref);
    if (bytes) {
      drawing::decodeAnnotationObject(*bytes, ref, scope);
      cacheObject(key, *bytes);
    }
    return bytes;
  }

  // An object of the walk, named by its entry in `held`, which it fills once read.
  struct Ahead {
    AnnotationObjectRef ref;
    const std::string* key = nullptr;
    std::vector<uint8_t>* slot = nullptr;
    std::optional<std::vector<uint8_t>> bytes;
    std::vector<AnnotationObjectRef> children;
    bool fromStorage = false;
    bool setAside = false;
  };

  // One object of the walk: its record from memory or its own location, decoded under its
  // address and scope. Any failure leaves it unread, for the restore's own read to report.
  void readAhead(Ahead& next) const noexcept {
    try {
      if (!next.bytes) {
        next.fromStorage = true;
        next.bytes = readSettingAsideUnreadable(*openLocation(*next.key), kRecoveryAnnotations,
                                                next.ref.bytes, next.setAside);
      }
      if (next.bytes) {
        next.children = drawing::decodeAnnotationObject(*next.bytes, next.ref, scope).children;
      }
    } catch (...) {
      next.bytes.reset();
      next.children.clear();
    }
  }

  void readAheadAll(std::vector<Ahead>& level) const {
    runSideBySide(level.size(), readsOnAnyThread ? kHoldReaders : 1,
                  [&](size_t k) { readAhead(level[k]); });
  }

  // Breadth first from the root, one level at a time; an object is read once however many
  // parents name it, and only while the held records stay within their bound. Each planned
  // object has its entry in `held` from the start; those not read are dropped at the end.
  void holdReachable(const AnnotationObjectRef& root) {
    held.clear();
    uint64_t plannedBytes = 0;
    std::vector<std::string> unread;
    std::vector<Ahead> level;
    const auto plan = [&](const AnnotationObjectRef& ref) {
      if (held.size() >= kHeldMaxRecords || ref.bytes > kHeldMaxBytes - plannedBytes) return;
      const auto [entry, added] = held.try_emplace(objectKey(ref));
      if (!added) return;
      plannedBytes += ref.bytes;
      Ahead next;
      next.ref = ref;
      next.key = &entry->first;
      next.slot = &entry->second;
      if (const auto waiting = unpublished.find(entry->first); waiting != unpublished.end()) {
        next.bytes = waiting->second.bytes;
      } else if (const auto cached = cache.find(entry->first); cached != cache.end()) {
        next.bytes = cached->second.bytes;
      }
      level.push_back(std::move(next));
    };
    plan(root);
    while (!level.empty()) {
      readAheadAll(level);
      std::vector<Ahead> done = std::move(level);
      level.clear();
      for (Ahead& object : done) {
        if (object.fromStorage) ++storageReads;
        if (object.setAside) setAside = true;
        if (!object.bytes) {
          unread.push_back(*object.key);
          continue;
        }
        *object.slot = std::move(*object.bytes);
        for (const AnnotationObjectRef& child : object.children) plan(child);
      }
    }
    for (const std::string& key : unread) held.erase(key);
  }

  std::optional<AnnotationObjectRef> readHead() {
    const std::optional<std::vector<uint8_t>> bytes =
        readSettingAside(*head, kRecoveryAnnotations, kProtectedHeadBytes);
    if (!bytes) return std::nullopt;
    const AnnotationObjectRef ref = decodeProtectedHead(*bytes);
    if (!loadObject(ref, true)) {
      throw Error("Protected object head is incomplete; original notes retained");
    }
    return ref;
  }

  bool candidatePin(const AnnotationObjectRef& ref, bool create) {
    if (!validRoot(ref)) throw Error(kInvalidReference);
    const std::unique_ptr<RecoveryBackend> pin = openLocation(":candidate:" + ref.sha256);
    const std::optional<std::vector<uint8_t>> stored =
        readSettingAside(*pin, kRecoveryAnnotations, kProtectedHeadBytes);
    if (stored) {
      bool same = false;
      try {
        same = decodeProtectedHead(*stored) == ref;
      } catch (const Error&) {
      }
      if (!same) throw Error("Protected candidate pin changed");
      return true;
    }
    if (!create) return false;
    syncWrittenObjects();
    pin->write(kRecoveryAnnotations, encodeProtectedHead(ref), std::nullopt);
    return true;
  }

  // The unpublished objects put in place: all of them prepared first, so that their bytes go to
  // the disk together, then synced and renamed side by side, so that their waits overlap. One
  // that fails stays unpublished, for the next attempt.
  void publishWrittenObjects() {
    while (!unpublished.empty()) {
      std::vector<std::map<std::string, Unpublished>::iterator> entries;
      std::vector<std::unique_ptr<PreparedRecoveryWrite>> prepared;
      for (auto it = unpublished.begin();
           it != unpublished.end() && prepared.size() < kPublishBatchRecords; ++it) {
        prepared.push_back(it->second.location->prepareWrite(kRecoveryAnnotations, it->second.bytes,
                                                             std::nullopt));
        entries.push_back(it);
      }
      std::vector<char> published;
      const auto forget = [&] {
        for (size_t i = 0; i < entries.size(); ++i) {
          if (i >= published.size() || !published[i]) continue;
          folderSyncPending = true;
          unpublishedBytes -= entries[i]->second.bytes.size();
          unpublished.erase(entries[i]);
        }
      };
      try {
        publishRecoveryWrites(prepared, published);
      } catch (...) {
        forget();
        throw;
      }
      forget();
    }
  }

  // Every location lives in the head's folder, so one sync there makes the folder entries of all
  // objects written since durable. Taken before any record that may name them is written.
  void syncWrittenObjects() {
    publishWrittenObjects();
    if (!folderSyncPending) return;
    head->syncFolder();
    folderSyncPending = false;
  }

  std::optional<std::vector<uint8_t>> readJournal() {
    std::optional<std::vector<uint8_t>> bytes =
        readSettingAside(*head, kRecoverySyncJournal, kReferenceJournalMaxBytes);
    if (bytes && bytes->empty()) throw Error("Invalid protected object journal");
    return bytes;
  }
};

RecoveryAnnotationStore::RecoveryAnnotationStore(RecoveryBackendFactory factory,
                                                 const std::string& identity,
                                                 const AnnotationObjectScope& scope)
    : state_(std::make_unique<State>()) {
  if (!factory || identity.empty() || identity.size() > kProtectedIdentityMaxBytes ||
      identity.find('\0') != std::string::npos || !drawing::validAnnotationObjectScope(scope)) {
    throw Error("Invalid protected object identity");
  }
  state_->factory = std::move(factory);
  state_->scope = scope;
  state_->storeId = protectedObjectStoreId(identity, scope);
  state_->readsOnAnyThread = opensLocationsOnAnyThread(state_->factory);
  state_->head = state_->openLocation(":head");
  state_->readHead();
}

RecoveryAnnotationStore::~RecoveryAnnotationStore() {
  // Nothing names the unpublished objects yet; they are kept when the disk takes them, and a
  // failure only loses objects that a later write brings again.
  try {
    std::lock_guard guard(state_->lock);
    state_->syncWrittenObjects();
  } catch (...) {
  }
}

std::vector<uint8_t> RecoveryAnnotationStore::read(const AnnotationObjectRef& ref) {
  std::lock_guard guard(state_->lock);
  std::optional<std::vector<uint8_t>> bytes = state_->loadObject(ref, false);
  if (!bytes) throw Error("Protected annotation object missing");
  return std::move(*bytes);
}

void RecoveryAnnotationStore::write(const AnnotationObjectRef& ref,
                                    std::span<const uint8_t> bytes) {
  std::lock_guard guard(state_->lock);
  const std::string key = State::objectKey(ref);
  const auto found = state_->cache.find(key);
  // Bytes equal to a cached record that still hashes to its address are that valid record.
  if (found != state_->cache.end() && std::ranges::equal(found->second.bytes, bytes)) {
    State::checkCachedBytes(bytes, ref);
    return;
  }
  drawing::decodeAnnotationObject(bytes, ref, state_->scope);
  const auto same = [&](const std::vector<uint8_t>& stored) {
    if (!std::ranges::equal(stored, bytes)) {
      throw Error("Immutable object collision; original notes retained");
    }
  };
  if (found != state_->cache.end()) {
    same(found->second.bytes);
    return;
  }
  if (const auto waiting = state_->unpublished.find(key); waiting != state_->unpublished.end()) {
    same(waiting->second.bytes);
    return;
  }
  std::unique_ptr<RecoveryBackend> location = state_->openLocation(key);
  ++state_->storageReads;
  if (const std::optional<std::vector<uint8_t>> stored =
          state_->readSettingAside(*location, kRecoveryAnnotations, ref.bytes)) {
    same(*stored);
    state_->cacheObject(key, *stored);
    return;
  }
  // Stored on the disk with the others of its save, before the head, a pin or the journal is
  // written: none of them can name it before it is durable.
  std::vector<uint8_t> copy(bytes.begin(), bytes.end());
  state_->unpublished.emplace(key, State::Unpublished{std::move(location), copy});
  state_->unpublishedBytes += bytes.size();
  state_->cacheObject(key, std::move(copy));
  if (state_->unpublished.size() >= kUnpublishedMaxRecords ||
      state_->unpublishedBytes >= kUnpublishedMaxBytes) {
    state_->publishWrittenObjects();
  }
}

bool RecoveryAnnotationStore::contains(const AnnotationObjectRef& ref) {
  std::lock_guard guard(state_->lock);
  // A cached record is checked where it lies, without a copy.
  if (state_->cachedObject(State::objectKey(ref), ref) != nullptr) return true;
  return state_->loadObject(ref, true).has_value();
}

std::optional<AnnotationObjectRef> RecoveryAnnotationStore::root() {
  std::lock_guard guard(state_->lock);
  return state_->readHead();
}

bool RecoveryAnnotationStore::compareAndSetRoot(const std::optional<AnnotationObjectRef>& expected,
                                                const AnnotationObjectRef& next) {
  std::lock_guard guard(state_->lock);
  if (!validRoot(next) || (expected && !validRoot(*expected))) throw Error(kInvalidReference);
  const std::optional<std::vector<uint8_t>> bytes =
      state_->readSettingAside(*state_->head, kRecoveryAnnotations, kProtectedHeadBytes);
  std::optional<AnnotationObjectRef> current;
  if (bytes) {
    current = decodeProtectedHead(*bytes);
    if (!state_->loadObject(*current, true)) throw Error("Protected current root missing");
  }
  if (current != expected) return false;
  // The next root counts as stored only once it is on the disk.
  state_->publishWrittenObjects();
  if (!state_->loadObject(next, true)) throw Error("Protected next root missing");
  if (current == next) return true;
  state_->syncWrittenObjects();
  state_->head->write(kRecoveryAnnotations, encodeProtectedHead(next), payloadDigest(bytes));
  return true;
}

void RecoveryAnnotationStore::pinCandidate(const AnnotationObjectRef& ref) {
  std::lock_guard guard(state_->lock);
  state_->candidatePin(ref, true);
}

bool RecoveryAnnotationStore::hasCandidate(const AnnotationObjectRef& ref) {
  std::lock_guard guard(state_->lock);
  return state_->candidatePin(ref, false);
}

std::optional<std::vector<uint8_t>> RecoveryAnnotationStore::readReferenceJournal() {
  std::lock_guard guard(state_->lock);
  return state_->readJournal();
}

void RecoveryAnnotationStore::writeReferenceJournal(std::span<const uint8_t> bytes) {
  std::lock_guard guard(state_->lock);
  if (bytes.empty() || bytes.size() > kReferenceJournalMaxBytes) {
    throw Error("Invalid protected reference journal size");
  }
  const std::optional<std::vector<uint8_t>> current = state_->readJournal();
  state_->syncWrittenObjects();
  state_->head->write(kRecoverySyncJournal, bytes, payloadDigest(current));
}

void RecoveryAnnotationStore::holdReachable(const AnnotationObjectRef& root) {
  std::lock_guard guard(state_->lock);
  try {
    state_->holdReachable(root);
  } catch (...) {
    state_->held = {};  // the reads go to the locations themselves
  }
}

void RecoveryAnnotationStore::releaseHeld() {
  std::lock_guard guard(state_->lock);
  state_->held = {};
}

bool RecoveryAnnotationStore::setAsideUnreadable() const { return state_->setAside; }

const std::string& RecoveryAnnotationStore::storeId() const { return state_->storeId; }

size_t RecoveryAnnotationStore::cachedRecords() const {
  std::lock_guard guard(state_->lock);
  return state_->cache.size();
}

size_t RecoveryAnnotationStore::heldRecords() const {
  std::lock_guard guard(state_->lock);
  return state_->held.size();
}

uint64_t RecoveryAnnotationStore::storageReads() const {
  std::lock_guard guard(state_->lock);
  return state_->storageReads;
}

uint64_t RecoveryAnnotationStore::cacheHits() const {
  std::lock_guard guard(state_->lock);
  return state_->cacheHits;
}

}  // namespace quillary::desktop
