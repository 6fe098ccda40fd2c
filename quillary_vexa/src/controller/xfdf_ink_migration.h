#pragma once

#include "vexa/encodable_value.h"

#include <QByteArray>

#include <vector>

namespace quillary_vexa {

// Older ink carried into the engine: the legacy ink records, each in its map form.
struct QuillaryXfdfInkMigration {
  std::vector<vexa::EncodableMap> strokes;

  bool isEmpty() const { return strokes.empty(); }
  // {"bytes": the source PDF, "strokes": each record's map}
  vexa::EncodableMap toPlatformArguments(const QByteArray& sourceBytes) const;
};

}  // namespace quillary_vexa
