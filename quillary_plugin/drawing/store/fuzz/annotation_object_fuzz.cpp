// libFuzzer target over the object record reader. The first input byte chooses whether the
// rest is a whole record or a body to be sealed with its trailer here; the reference and
// scope are taken from the record itself, so the parser is reached. Every record the reader
// accepts must encode back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "desktop/error.h"
#include "drawing/store/annotation_object.h"
#include "fuzz_graph.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillary::drawing;
  if (size == 0) return 0;
  const std::span<const uint8_t> rest(data + 1, size - 1);
  const std::vector<uint8_t> record =
      (data[0] & 1) ? fuzzing::sealed(rest) : std::vector<uint8_t>(rest.begin(), rest.end());
  AnnotationObjectScope scope = fuzzing::fuzzScope();
  if (record.size() >= 205) {
    scope.document.assign(record.begin() + 13, record.begin() + 77);
    scope.source.assign(record.begin() + 77, record.begin() + 141);
    scope.legacy.assign(record.begin() + 141, record.begin() + 205);
  }
  const AnnotationObjectRef ref = fuzzing::addressOf(record);
  AnnotationObject object;
  try {
    object = decodeAnnotationObject(record, ref, scope);
  } catch (const quillary::Error&) {
    return 0;
  }
  try {
    const EncodedAnnotationObject again = encodeAnnotationObject(object);
    if (again.bytes != record || !(again.ref == ref)) std::abort();
  } catch (const quillary::Error&) {
    std::abort();  // a record the reader accepted must be writable
  }
  return 0;
}
