#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "drawing/store/annotation_object.h"

namespace quillary::drawing::testing {

// A second, in-memory object store: the same contract as the recovery store, plus counters
// and fault hooks for the layers above it.
class MemoryObjectStore : public AnnotationObjectStore {
 public:
  std::vector<uint8_t> read(const AnnotationObjectRef& ref) override;
  void write(const AnnotationObjectRef& ref, std::span<const uint8_t> bytes) override;
  bool contains(const AnnotationObjectRef& ref) override;
  std::optional<AnnotationObjectRef> root() override;
  bool compareAndSetRoot(const std::optional<AnnotationObjectRef>& expected,
                         const AnnotationObjectRef& next) override;

  // Stores bytes under a reference without any check (fuzzing and hand-built objects).
  void writeRaw(const AnnotationObjectRef& ref, std::vector<uint8_t> bytes);
  // Sets the root without compare-and-set, as another writer would.
  void forceRoot(std::optional<AnnotationObjectRef> ref);

  // The k-th write from now (1 = the next one) throws "Injected object write failure";
  // 0 disarms.
  void failWrite(size_t k);
  // Runs once, under no lock, just before the next store call: another writer stepping in.
  void beforeNextCall(std::function<void()> step);

  size_t reads() const;
  size_t writes() const;       // writes that stored a new object
  size_t bytesWritten() const;
  size_t objectCount() const;
  size_t casCalls() const;

 private:
  void enter();

  struct RefHash {
    size_t operator()(const AnnotationObjectRef& ref) const {
      return std::hash<std::string_view>{}(ref.sha256) ^ (size_t{ref.bytes} << 2 | ref.kind);
    }
  };

  mutable std::mutex mutex_;
  std::unordered_map<AnnotationObjectRef, std::vector<uint8_t>, RefHash> objects_;
  std::optional<AnnotationObjectRef> root_;
  std::function<void()> interleave_;
  size_t failAt_ = 0;
  size_t reads_ = 0;
  size_t writes_ = 0;
  size_t bytes_ = 0;
  size_t cas_ = 0;
};

}  // namespace quillary::drawing::testing
