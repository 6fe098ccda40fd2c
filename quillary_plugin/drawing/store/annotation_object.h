#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "drawing/formats/annotation_object_ref.h"

// The QLRYOBJ1 envelope of every stored annotation object, the abstract store the objects
// live in, and the verified handle every higher layer reads and writes them through.
namespace quillary::drawing {

struct AnnotationObject {
  uint8_t kind = 0;
  AnnotationObjectScope scope;
  std::vector<AnnotationObjectRef> children;
  std::vector<uint8_t> payload;
};

struct EncodedAnnotationObject {
  AnnotationObjectRef ref;
  std::vector<uint8_t> bytes;
};

// Largest payload of an object without children; each child takes 69 bytes of it.
inline constexpr uint32_t kAnnotationObjectMaxPayload = 261867;

void validateAnnotationObject(const AnnotationObject& object);
EncodedAnnotationObject encodeAnnotationObject(const AnnotationObject& object);
AnnotationObject decodeAnnotationObject(std::span<const uint8_t> bytes,
                                        const AnnotationObjectRef& ref,
                                        const AnnotationObjectScope& scope);

// Objects are immutable and content-addressed; only the root moves, by compare-and-set.
class AnnotationObjectStore {
 public:
  virtual ~AnnotationObjectStore() = default;
  virtual std::vector<uint8_t> read(const AnnotationObjectRef& ref) = 0;
  virtual void write(const AnnotationObjectRef& ref, std::span<const uint8_t> bytes) = 0;
  virtual bool contains(const AnnotationObjectRef& ref) = 0;
  virtual std::optional<AnnotationObjectRef> root() = 0;
  virtual bool compareAndSetRoot(const std::optional<AnnotationObjectRef>& expected,
                                 const AnnotationObjectRef& next) = 0;
};

class AnnotationObjects {
 public:
  // The store is not owned and must outlive every copy of the handle.
  AnnotationObjects(AnnotationObjectStore* store, AnnotationObjectScope scope);

  AnnotationObject read(const AnnotationObjectRef& ref) const;
  AnnotationObjectRef put(uint8_t kind, std::span<const uint8_t> payload,
                          const std::vector<AnnotationObjectRef>& children) const;
  std::optional<AnnotationObjectRef> root() const;
  // 0 published, 1 already current, 2 conflict.
  uint32_t publishRoot(const std::optional<AnnotationObjectRef>& expected,
                       const AnnotationObjectRef& next) const;

  AnnotationObjectStore* store() const { return store_; }
  const AnnotationObjectScope& scope() const { return scope_; }

 private:
  AnnotationObjectStore* store_;
  AnnotationObjectScope scope_;
};

}  // namespace quillary::drawing
