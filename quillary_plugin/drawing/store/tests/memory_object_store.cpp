/*
 * Keeps annotation objects and a root in memory behind one mutex, so that tests can watch and
 * disturb a store. The calls of the store interface pass through enter() first, which runs a
 * pending hook before the lock is taken. The raw setters, the arming calls and the counters take
 * only the lock, so they neither use up the hook nor set it off.
 */
#include "memory_object_store.h"

#include <algorithm>
#include <utility>

#include "desktop/error.h"

namespace quillary::drawing::testing {
// The hook is taken out under the lock but run after its release, so it may call this store
// without deadlock. Since it is cleared first, such a nested call finds nothing pending and does
// not recurse.
void MemoryObjectStore::enter() {
  std::function<void()> step;
  {
    std::lock_guard lock(mutex_);
    step = std::exchange(interleave_, nullptr);
  }
  if (step) step();
}

std::vector<uint8_t> MemoryObjectStore::read(const AnnotationObjectRef& ref) {
  enter();
  std::lock_guard lock(mutex_);
  ++reads_;
  const auto found = objects_.find(ref);
  if (found == objects_.end()) throw Error("Memory annotation object missing");
  return found->second;
}

void MemoryObjectStore::write(const AnnotationObjectRef& ref, std::span<const uint8_t> bytes) {
  enter();
  std::lock_guard lock(mutex_);
  // Runs before the lookup, so a repeat of a stored object counts too. After failWrite(2) the
  // first write leaves 1 and the second reaches 0 and throws; the 0 then leaves it disarmed.
  if (failAt_ > 0 && --failAt_ == 0) throw Error("Injected object write failure");
  const auto found = objects_.find(ref);
  if (found != objects_.end()) {
    if (!std::equal(found->second.begin(), found->second.end(), bytes.begin(), bytes.end())) {
      throw Error("Memory annotation object collision");
    }
    return;
  }
  objects_.emplace(ref, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  ++writes_;
  bytes_ += bytes.size();
}

bool MemoryObjectStore::contains(const AnnotationObjectRef& ref) {
  enter();
  std::lock_guard lock(mutex_);
  return objects_.count(ref) != 0;
}

std::optional<AnnotationObjectRef> MemoryObjectStore::root() {
  enter();
  std::lock_guard lock(mutex_);
  return root_;
}

bool MemoryObjectStore::compareAndSetRoot(const std::optional<AnnotationObjectRef>& expected,
                                          const AnnotationObjectRef& next) {
  enter();
  std::lock_guard lock(mutex_);
  // Counted before the comparison, so lost swaps show up in casCalls() as well.
  ++cas_;
  if (root_ != expected) return false;
  if (objects_.count(next) == 0) throw Error("Memory annotation root missing");
  root_ = next;
  return true;
}

void MemoryObjectStore::writeRaw(const AnnotationObjectRef& ref, std::vector<uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  // Replaces whatever the reference held and leaves the write and byte counters alone.
  objects_[ref] = std::move(bytes);
}

void MemoryObjectStore::forceRoot(std::optional<AnnotationObjectRef> ref) {
  std::lock_guard lock(mutex_);
  root_ = std::move(ref);
}

void MemoryObjectStore::failWrite(size_t k) {
  std::lock_guard lock(mutex_);
  failAt_ = k;
}

void MemoryObjectStore::beforeNextCall(std::function<void()> step) {
  std::lock_guard lock(mutex_);
  interleave_ = std::move(step);
}

size_t MemoryObjectStore::reads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}
size_t MemoryObjectStore::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}
size_t MemoryObjectStore::bytesWritten() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}
size_t MemoryObjectStore::objectCount() const {
  std::lock_guard lock(mutex_);
  return objects_.size();
}
size_t MemoryObjectStore::casCalls() const {
  std::lock_guard lock(mutex_);
  return cas_;
}

}  // namespace quillary::drawing::testing
