#pragma once

#include "controller/xfdf_expanded_migration.h"
#include "reader_errors/quillary_errors.h"
#include "xfdf/xfdf_xml.h"

#include <QString>

#include <optional>
#include <vector>

namespace quillary_vexa::testing_support {

// An XFDF snapshot of one annotation list holding `annotations`.
inline QString xfdfDocument(const QString& annotations) {
  return QStringLiteral("<xfdf xmlns=\"") + kXfdfNamespace + QStringLiteral("\"><annots>") + annotations +
         QStringLiteral("</annots></xfdf>");
}

// The expanded run over a snapshot of `annotations`, refused annotations left out.
inline QuillaryXfdfInkMigration expandedOf(const QString& annotations) {
  return _prepareExpanded(QuillaryXfdfInventory::_inspect(xfdfDocument(annotations)), true);
}

// The code the strict run refuses `annotations` with; none when it migrates them.
inline std::optional<QString> expandedRefusal(const QString& annotations) {
  try {
    _prepareExpanded(QuillaryXfdfInventory::_inspect(xfdfDocument(annotations)), false);
    return std::nullopt;
  } catch (const talvo::QuillaryXfdfError& error) {
    return error.code();
  }
}

inline std::vector<QString> recordKinds(const QuillaryXfdfInkMigration& migration) {
  std::vector<QString> out;
  for (const QuillaryLegacyInk& record : migration.strokes()) out.push_back(record.effectiveKind().value_or("-"));
  return out;
}

// The entry of a payload; none when absent.
inline std::optional<vexa::EncodableValue> payloadEntry(const QuillaryLegacyMap& map, const std::string& key) {
  for (const auto& [name, value] : map)
    if (name == key) return value;
  return std::nullopt;
}

}  // namespace quillary_vexa::testing_support
