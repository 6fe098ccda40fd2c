#pragma once

#include <cstdint>
#include <optional>

#include "drawing/store/annotation_documents.h"

namespace quillary::drawing {

// The legacy import baseline a document holds under singleton key 1, read back and tested.
struct AnnotationMigrationBaseline {
  AnnotationMigrationBaseline(const AnnotationObjects* objects,
                              const AnnotationDocuments* documents,
                              const AnnotationCheckpoint& document);

  const AnnotationObjects* objects;
  const AnnotationDocuments* documents;
  AnnotationCheckpoint document;
  AnnotationObjectRef archive;
  std::optional<AnnotationObjectRef> pages;
  uint64_t pageCount = 0;
};

inline constexpr uint64_t kLegacyMigrationMaxPages = 10000;
inline constexpr uint64_t kLegacyMigrationMaxArchiveBytes = 16777216;

}  // namespace quillary::drawing
