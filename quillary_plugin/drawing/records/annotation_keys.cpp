/*
 * Builds fixed-size index keys by copying identity bytes to set offsets in a zeroed array, one
 * form led by a family byte and one by the parent's identity.
 */
#include "drawing/records/annotation_keys.h"

#include <algorithm>

namespace quillary::drawing {
namespace {

AnnotationIndexKey familyKey(uint8_t family, const Uuid& identity) {
  // Zeroing matters: the bytes after the identity are never written, and equal identities must
  // give equal keys.
  AnnotationIndexKey key{};
  key[0] = family;
  std::copy(identity.begin(), identity.end(), key.begin() + 1);
  return key;
}

}  // namespace

AnnotationIndexKey annotationPageKey(const Uuid& page) {
  return familyKey(kAnnotationPageFamily, page);
}

AnnotationIndexKey annotationMarkKey(const Uuid& mark) {
  return familyKey(kAnnotationMarkFamily, mark);
}

AnnotationIndexKey annotationGroupKey(const Uuid& group) {
  return familyKey(kAnnotationGroupFamily, group);
}

AnnotationIndexKey annotationIdentityKey(const Uuid& mark) {
  // A nil child leaves the second half zero.
  return annotationStickyKey(mark, Uuid{});
}

AnnotationIndexKey annotationStickyKey(const Uuid& parent, const Uuid& child) {
  AnnotationIndexKey key{};
  std::copy(parent.begin(), parent.end(), key.begin());
  std::copy(child.begin(), child.end(), key.begin() + 16);
  return key;
}

}  // namespace quillary::drawing
