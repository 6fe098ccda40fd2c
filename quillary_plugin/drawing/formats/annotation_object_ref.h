#pragma once

#include <cstdint>
#include <string>

#include "desktop/sha256.h"

namespace quillary::drawing {

// The address of one content-addressed annotation object: its kind, the length of its
// whole record and the SHA-256 of that record.
struct AnnotationObjectRef {
  uint8_t kind = 0;    // 1 leaf, 2 inner, 3 root
  uint32_t bytes = 0;  // 277..262,144
  std::string sha256;  // 64 lower-case hex digits
  friend bool operator==(const AnnotationObjectRef&, const AnnotationObjectRef&) = default;
};

// The namespace binding objects to one document: three 64-digit lower-case hex digests.
struct AnnotationObjectScope {
  std::string document;
  std::string source;
  std::string legacy;
  friend bool operator==(const AnnotationObjectScope&, const AnnotationObjectScope&) = default;
};

inline constexpr uint32_t kAnnotationObjectMinBytes = 277;
inline constexpr uint32_t kAnnotationObjectMaxBytes = 262144;
inline constexpr uint32_t kAnnotationObjectMaxChildren = 128;

inline constexpr uint8_t kAnnotationLeafObject = 1;
inline constexpr uint8_t kAnnotationInnerObject = 2;
inline constexpr uint8_t kAnnotationRootObject = 3;


inline bool validAnnotationObjectRef(const AnnotationObjectRef& ref) {
  return ref.kind >= 1 && ref.kind <= 3 && ref.bytes >= kAnnotationObjectMinBytes &&
         ref.bytes <= kAnnotationObjectMaxBytes && isLowerHexDigest(ref.sha256);
}

inline bool validAnnotationObjectScope(const AnnotationObjectScope& scope) {
  return isLowerHexDigest(scope.document) && isLowerHexDigest(scope.source) &&
         isLowerHexDigest(scope.legacy);
}

}  // namespace quillary::drawing
