// libFuzzer target over what the app reads of object sync: byte 0 picks the reader, the rest
// is its input. 0: a stored QLRYREF1 checkpoint reference; 1: an object reference and 2: an
// object head, both from server JSON. Each refuses with talvo::FormatException (or the JSON
// reader's); what one reads writes to JSON that reads back to the same value.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <QByteArrayView>

#include "controller/object_checkpoint.h"
#include "utils/exceptions.h"
#include "utils/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillary_vexa;
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    switch (data[0] % 3) {
      case 0: {
        const auto checkpoint =
            QuillaryObjectCheckpoint::decode(QByteArrayView(body.data(), qsizetype(body.size())));
        if (checkpoint) {
          checkpoint->scope.validate();
          checkpoint->root.validate(true);
        }
        break;
      }
      case 1: {
        const QuillaryObjectRef reference = QuillaryObjectRef::fromJson(talvo::parseJson(body));
        if (!(QuillaryObjectRef::fromJson(reference.toJson()) == reference)) std::abort();
        break;
      }
      default: {
        const QuillarySegmentedHead head = QuillarySegmentedHead::fromJson(talvo::parseJson(body));
        if (!QuillarySegmentedHead::fromJson(head.toJson()).same(head)) std::abort();
        break;
      }
    }
  } catch (const talvo::FormatException&) {
  } catch (const talvo::TypeError&) {
  }
  return 0;
}
