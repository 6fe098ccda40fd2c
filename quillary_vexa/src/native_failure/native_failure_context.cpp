/*
 * Accepts an operation and a stage from codec values or JSON only when both strings match one row
 * of a fixed table, and hands them back as name and value lists. The tryParse overloads only
 * unpack their container; fromPair does the lookup and is what calls the private constructor.
 * allowsTag reads the same table for a single value that arrives without its partner. The table is
 * constant, so no call depends on an earlier one.
 */
#include "native_failure/native_failure_context.h"

#include "vexa/encodable_value.h"
#include "utils/json.h"

#include <nlohmann/json.hpp>

#include <array>
#include <initializer_list>

namespace quillary_vexa {
namespace {

// One row of the table. The list does not own its strings; the static table's aggregate
// initialisation keeps the arrays behind it alive as long as the table.
struct OperationStages {
  const char* operation;
  std::initializer_list<const char*> stages;
};

// The array length must match the rows: a seventh row would not compile, while a missing one would
// leave an entry with a null operation and no stages.
const std::array<OperationStages, 6>& whitelist() {
  static const std::array<OperationStages, 6> pairs = {{
      {"legacy_prepare", {"validation", "source_geometry", "legacy_decode", "snapshot_encode"}},
      {"document_open",
       {"validation", "pdf_open", "session_ownership", "local_storage", "recovery_read",
        "recovery_decrypt", "snapshot_decode", "model_restore", "renderer_admission",
        "legacy_augment", "native_present"}},
      {"local_save", {"snapshot_encode", "archive_seal", "recovery_write", "object_checkpoint"}},
      {"render",
       {"ink_render", "pencil_material", "page_text", "page_geometry", "image_render",
        "paper_template", "source_raster", "draft_overlay"}},
      {"drawing", {"selection_preview", "gesture_commit"}},
      {"text", {"draft_capture", "text_format", "text_change"}},
  }};
  return pairs;
}

bool contains(std::initializer_list<const char*> names, const QString& value) {
  for (const char* name : names) {
    if (value == QLatin1String(name)) return true;
  }
  return false;
}

}  // namespace

std::optional<QuillaryNativeFailureContext> QuillaryNativeFailureContext::fromPair(
    const QString& operation, const QString& stage) {
  for (const OperationStages& pair : whitelist()) {
    if (operation == QLatin1String(pair.operation) && contains(pair.stages, stage)) {
      return QuillaryNativeFailureContext(operation, stage);
    }
  }
  return std::nullopt;
}

std::optional<QuillaryNativeFailureContext> QuillaryNativeFailureContext::tryParse(
    const talvo::Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto operation = value.find("operation");
  const auto stage = value.find("stage");
  // A missing key gives end(), which must be ruled out before the iterator is dereferenced.
  if (operation == value.end() || stage == value.end() || !operation->is_string() ||
      !stage->is_string()) {
    return std::nullopt;
  }
  return fromPair(QString::fromStdString(operation->get<std::string>()),
                  QString::fromStdString(stage->get<std::string>()));
}

std::optional<QuillaryNativeFailureContext> QuillaryNativeFailureContext::tryParse(
    const vexa::EncodableValue& value) {
  const auto* map = std::get_if<vexa::EncodableMap>(&value);
  if (!map) return std::nullopt;
  const auto operation = map->find(vexa::EncodableValue("operation"));
  const auto stage = map->find(vexa::EncodableValue("stage"));
  if (operation == map->end() || stage == map->end()) return std::nullopt;
  // get_if yields null for a value of another type, such as the integer 3, so nothing is thrown.
  const auto* operationText = std::get_if<std::string>(&operation->second);
  const auto* stageText = std::get_if<std::string>(&stage->second);
  if (!operationText || !stageText) return std::nullopt;
  return fromPair(QString::fromStdString(*operationText), QString::fromStdString(*stageText));
}

std::vector<std::pair<QString, QString>> QuillaryNativeFailureContext::details() const {
  return {{QStringLiteral("operation"), operation_}, {QStringLiteral("stage"), stage_}};
}

// allowsTag knows these names with "reader." in front.
std::vector<std::pair<QString, QString>> QuillaryNativeFailureContext::tags() const {
  return {{QStringLiteral("native_operation"), operation_},
          {QStringLiteral("native_stage"), stage_}};
}

bool QuillaryNativeFailureContext::allowsTag(const QString& key, const QString& value) {
  if (key == QLatin1String("reader.native_operation")) {
    for (const OperationStages& pair : whitelist()) {
      if (value == QLatin1String(pair.operation)) return true;
    }
    return false;
  }
  if (key == QLatin1String("reader.native_stage")) {
    // The operation is not known here, so "pdf_open" passes although fromPair refuses it beside
    // "render".
    for (const OperationStages& pair : whitelist()) {
      if (contains(pair.stages, value)) return true;
    }
    return false;
  }
  return false;
}

}  // namespace quillary_vexa
