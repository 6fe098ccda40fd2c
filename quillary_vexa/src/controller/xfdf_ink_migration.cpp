#include "controller/xfdf_ink_migration.h"

#include "controller/codec_values.h"

namespace quillary_vexa {

vexa::EncodableMap QuillaryXfdfInkMigration::toPlatformArguments(const QByteArray& sourceBytes) const {
  vexa::EncodableList records;
  records.reserve(strokes.size());
  for (const auto& stroke : strokes) records.emplace_back(stroke);
  return codecMap({{"bytes", codecBytes(sourceBytes)}, {"strokes", vexa::EncodableValue(records)}});
}

}  // namespace quillary_vexa
