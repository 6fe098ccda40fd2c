/*
 * Loads one document's record of its legacy import and throws unless the record, its page count
 * and its archive size are within the rules, so a constructed baseline has passed them all.
 */
#include "drawing/store/annotation_migration_baseline.h"

#include <cstring>
#include <string_view>

#include "desktop/byte_cursor.h"
#include "desktop/error.h"
#include "drawing/store/annotation_blob.h"

namespace quillary::drawing {
namespace {

constexpr std::string_view kBaselineMagic = "QLRYIMP1";

}  // namespace

AnnotationMigrationBaseline::AnnotationMigrationBaseline(const AnnotationObjects* objects,
                                                         const AnnotationDocuments* documents,
                                                         const AnnotationCheckpoint& document)
    : objects(objects), documents(documents), document(document), archive{1, 0, {}} {
  const std::optional<AnnotationObjectRef> ref =
      documents->find(document, annotationSingletonKey(1));
  if (!ref) throw Error("Annotation migration baseline is missing");
  const AnnotationObject object = objects->read(*ref);
  // The payload is eight magic bytes and an eight-byte page count. The two children are the
  // archive and then the root of the page map.
  if (object.kind != kAnnotationInnerObject || object.payload.size() != 16 ||
      std::memcmp(object.payload.data(), kBaselineMagic.data(), kBaselineMagic.size()) != 0 ||
      object.children.size() != 2) {
    throw Error("Invalid annotation migration baseline");
  }
  desktop::ByteReader in(object.payload, "Invalid annotation migration baseline");
  in.skip(kBaselineMagic.size());
  const uint64_t count = in.u64();
  // A count of 0 is refused, 10000 still passes. The page map must be an inner object, as tree
  // nodes are.
  if (count < 1 || count > kLegacyMigrationMaxPages ||
      object.children[1].kind != kAnnotationInnerObject) {
    throw Error("Invalid legacy migration page count");
  }
  archive = object.children[0];
  pages = object.children[1];
  pageCount = count;
  // The reader is opened only to learn the archive's total size.
  const AnnotationBlobReader blob(objects, archive);
  if (blob.total() > kLegacyMigrationMaxArchiveBytes) {
    throw Error("Invalid legacy migration archive");
  }
}

}  // namespace quillary::drawing
