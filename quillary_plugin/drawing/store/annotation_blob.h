#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "drawing/store/annotation_index.h"
#include "drawing/store/annotation_object.h"

// Data larger than one object: 128 KiB chunk objects listed in an index by chunk number,
// named by one small QLRYBLOB descriptor.
namespace quillary::drawing {

inline constexpr uint64_t kAnnotationBlobChunkBytes = 131072;

class AnnotationBlobWriter {
 public:
  // The objects are not owned and must outlive the writer.
  explicit AnnotationBlobWriter(const AnnotationObjects* objects);

  void write(std::span<const uint8_t> bytes);
  AnnotationObjectRef finish();

  uint64_t total() const { return total_; }
  const std::optional<AnnotationObjectRef>& chunks() const { return chunks_; }
  std::span<const uint8_t> buffered() const { return buffer_; }

 private:
  void writeChunk();

  const AnnotationObjects* objects_;
  AnnotationIndex index_;
  std::optional<AnnotationObjectRef> chunks_;
  std::optional<AnnotationObjectRef> descriptor_;
  std::vector<uint8_t> buffer_;
  uint64_t total_ = 0;
  uint64_t nextChunk_ = 0;
  bool finishing_ = false;
};

class AnnotationBlobReader {
 public:
  using Visitor = std::function<void(std::span<const uint8_t>)>;

  AnnotationBlobReader(const AnnotationObjects* objects, const AnnotationObjectRef& descriptor);

  uint64_t total() const { return total_; }
  // At most one chunk's worth of bytes from anywhere inside the blob.
  std::vector<uint8_t> read(uint64_t offset, uint64_t length) const;
  // Every chunk in order, each once.
  void visit(const Visitor& visitor) const;

 private:
  const AnnotationObjects* objects_;
  AnnotationIndex index_;
  std::optional<AnnotationObjectRef> chunks_;
  std::optional<AnnotationObjectRef> lastChunk_;
  uint64_t total_ = 0;
};

}  // namespace quillary::drawing
