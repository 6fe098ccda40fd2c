#pragma once

#include "drawing/geometry/mark.h"
#include "drawing/store/annotation_index.h"

// The key forms of a page's records. Document keys are a family byte, the 16 identity bytes
// and 15 zero bytes; page-level keys are the order key of the store, the identity key
// (identity then zeros) and the sticky key (parent then child), so one parent's children are
// contiguous.
namespace quillary::drawing {

inline constexpr uint8_t kAnnotationPageFamily = 0x01;
inline constexpr uint8_t kAnnotationMarkFamily = 0x02;
inline constexpr uint8_t kAnnotationGroupFamily = 0x04;

AnnotationIndexKey annotationPageKey(const Uuid& page);
AnnotationIndexKey annotationMarkKey(const Uuid& mark);
AnnotationIndexKey annotationGroupKey(const Uuid& group);
AnnotationIndexKey annotationIdentityKey(const Uuid& mark);
AnnotationIndexKey annotationStickyKey(const Uuid& parent, const Uuid& child);

}  // namespace quillary::drawing
