#pragma once

#include <cstdint>
#include <optional>

#include "drawing/formats/annotation_object_ref.h"
#include "vexa/encodable_value.h"
#include "vexa/method_codec.h"
#include "vexa/standard_codec.h"

namespace quillary::vexa_windows {

// Writes like the standard serializer, except that an empty typed numeric list is followed by
// the alignment padding its elements would have needed: app's reader aligns before the elements
// of every typed list, empty or not, and would otherwise read the padding out of the next value.
class QuillaryCodecSerializer : public vexa::StandardCodecSerializer {
 protected:
  bool PadsEmptyTypedLists() const override { return true; }
};

// The one method codec of every engine channel.
const vexa::StandardMethodCodec& engineMethodCodec();

// The integer of a 32-bit (widened) or 64-bit integer value; nothing for any other kind.
std::optional<int64_t> channelInteger(const vexa::EncodableValue& value);

// {"kind": int32, "bytes": int32, "sha256": string}
vexa::EncodableValue encodeObjectRef(const drawing::AnnotationObjectRef& reference);

}  // namespace quillary::vexa_windows
