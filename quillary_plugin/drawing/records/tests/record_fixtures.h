/*
 * Builds small inputs for tests of stored records: an in-memory store with an object layer over
 * it, blobs, pen strokes and altered copies of stored objects. A test usually stores something
 * first, then passes its reference to edited(), which reads the object, changes it in memory and
 * stores the result as a further object. The byte helpers produce replacement values for such
 * edits.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "desktop/byte_cursor.h"
#include "drawing/formats/tests/session_file_fixtures.h"
#include "drawing/geometry/tests/error_matchers.h"
#include "drawing/records/annotation_mark.h"
#include "drawing/session/tests/session_fixtures.h"
#include "drawing/store/annotation_blob.h"
#include "drawing/store/annotation_object.h"
#include "drawing/store/tests/memory_object_store.h"
#include "drawing/store/tests/store_fixtures.h"

namespace quillary::drawing::testing {

inline constexpr PageSize kLetter{612, 792};

struct RecordStore {
  MemoryObjectStore store;
  // Holds a pointer to `store`, so `store` must be declared first, and a copied or moved
  // RecordStore would still point at the old one.
  AnnotationObjects objects{&store, testScope()};
};

inline AnnotationObjectRef putBlob(const AnnotationObjects& objects,
                                   std::span<const uint8_t> bytes) {
  AnnotationBlobWriter writer(&objects);
  writer.write(bytes);
  return writer.finish();
}

// A pen stroke of `count` points along a gentle wave, with or without a width profile.
inline Mark wavePen(size_t count, bool widths, uint8_t seed = 1) {
  std::vector<Point> points;
  for (size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i);
    // With a count of 4 the x values are 0.1, 0.3, 0.5 and 0.7; x stays below 0.9 and y between
    // 0.3 and 0.7.
    points.push_back({0.1 + 0.8 * t / static_cast<double>(count), 0.5 + 0.2 * std::sin(t * 0.05)});
  }
  Mark pen = identified(storedPen(std::move(points)), seed);
  pen.pathKind = kSmoothedPath;
  if (widths) {
    // One width per point, repeating every seven points from 0.3 up to about 0.73.
    for (size_t i = 0; i < count; ++i) pen.widthProfile.push_back(0.3 + 0.5 * (i % 7) / 7.0);
  }
  return pen;
}

// The same object with its payload or children changed, stored under its new address.
struct ObjectEdit {
  std::optional<uint8_t> kind;
  std::vector<std::pair<size_t, std::vector<uint8_t>>> bytes;  // offset, replacement
  std::optional<std::vector<uint8_t>> payload;
  std::optional<std::vector<AnnotationObjectRef>> children;
};

inline AnnotationObjectRef edited(const AnnotationObjects& objects, const AnnotationObjectRef& ref,
                                  const ObjectEdit& edit) {
  AnnotationObject object = objects.read(ref);
  // A whole new payload goes in before the byte patches, so the offsets count within the new
  // payload. Patches overwrite and never lengthen it: offset plus replacement size must fit.
  if (edit.payload) object.payload = *edit.payload;
  for (const auto& [offset, replacement] : edit.bytes) {
    std::copy(replacement.begin(), replacement.end(), object.payload.begin() + offset);
  }
  if (edit.children) object.children = *edit.children;
  return objects.put(edit.kind.value_or(object.kind), object.payload, object.children);
}

inline std::vector<uint8_t> le64(uint64_t value) {
  std::vector<uint8_t> out;
  desktop::ByteWriter(out).u64(value);
  return out;
}

inline std::vector<uint8_t> f64Bytes(double value) {
  std::vector<uint8_t> out;
  desktop::ByteWriter(out).f64(value);
  return out;
}

}  // namespace quillary::drawing::testing
