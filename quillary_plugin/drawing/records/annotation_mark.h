#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "drawing/geometry/geometry_types.h"
#include "drawing/geometry/mark.h"
#include "drawing/store/annotation_blob.h"
#include "drawing/store/annotation_object.h"

// QLRYMARK: one drawing stored as a fixed 69-byte record naming two blobs, the metadata form
// of the drawing (a one-drawing session file) and the plain stream of all its samples. Neither
// writing nor reading ever holds more than one piece of 1024 samples.
namespace quillary::drawing {

inline constexpr size_t kAnnotationMarkPayloadBytes = 69;
inline constexpr uint64_t kAnnotationMarkMaxMetadataBytes = 134217728;

// The bytes as an unsigned little-endian number; 0..8 bytes, 0 for none.
uint64_t readLittleEndian(std::span<const uint8_t> bytes);

bool isAnnotationInkKind(uint32_t kind);

// The cubic segments of an ink path, one pushed point at a time: the same bits as
// inkPathSegments over the whole path, without building it.
class InkSegmentStream {
 public:
  using Sink = std::function<void(const CubicSegment&)>;

  InkSegmentStream(uint32_t pathKind, uint64_t expected, Sink sink);

  void push(Point p);
  // Throws "Incomplete annotation ink stream" unless exactly `expected` points came.
  void finish();

 private:
  uint32_t pathKind_;
  uint64_t expected_;
  uint64_t consumed_ = 0;
  Point previous_;
  Point anchor_;
  std::array<Point, 4> cubic_{};
  Sink sink_;
};

// Writes the drawing's blobs and its QLRYMARK object; publishes nothing.
AnnotationObjectRef stageAnnotationMark(const AnnotationObjects& objects, const Mark& drawing,
                                        PageSize pageSize);

class AnnotationMarkReader {
 public:
  using Visitor = std::function<void(std::span<const Point>, std::span<const double>)>;

  // Checks the record, its metadata and the samples blob's length; throws when invalid.
  AnnotationMarkReader(const AnnotationObjects& objects, const AnnotationObjectRef& ref,
                       PageSize pageSize);

  // Streams every sample with the full checks, in pieces of at most 1024. The visitor may
  // already have seen pieces when a later check throws.
  void visitSamples(const Visitor& visitor) const;

  const Mark& mark() const { return mark_; }
  uint64_t sampleCount() const { return sampleCount_; }
  bool hasWidths() const { return hasWidths_; }
  const AnnotationObjectRef& samples() const { return samples_; }
  const AnnotationObjectRef& ref() const { return ref_; }

 private:
  AnnotationObjectRef ref_;
  AnnotationObjectRef samples_;
  // Checked with the record; streaming reads its chunks through it.
  std::optional<AnnotationBlobReader> samplesBlob_;
  Mark mark_;
  uint64_t sampleCount_ = 0;
  bool hasWidths_ = false;
};

}  // namespace quillary::drawing
