/*
 * Reduces native failure details to an operation and a stage taken from one fixed table. tryParse
 * accepts a pair only as the table lists it, tags() hands the accepted pair on, and allowsTag
 * checks single tags against the same table.
 */
#include "monitoring/quillary_native_failure_context.h"

#include <array>
#include <initializer_list>

namespace talvo {
namespace {

struct OperationStages {
  const char* operation;
  std::initializer_list<const char*> stages;
};

// The stage lists do not own their words, so the table is a static returned by reference. A new
// stage has to be added under its operation to be accepted.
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

std::optional<QuillaryNativeFailureContext> QuillaryNativeFailureContext::tryParse(
    const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto operation = value.find("operation");
  const auto stage = value.find("stage");
  // A missing or non-string entry counts as no context; checking the type first keeps
  // get<std::string>() from throwing.
  if (operation == value.end() || stage == value.end() || !operation->is_string() ||
      !stage->is_string()) {
    return std::nullopt;
  }
  const QString operationText = QString::fromStdString(operation->get<std::string>());
  const QString stageText = QString::fromStdString(stage->get<std::string>());
  for (const OperationStages& pair : whitelist()) {
    // Both words must come from the same row: "render" with "ink_render" passes, "render" with
    // "text_format" does not, although each is listed somewhere.
    if (operationText == QLatin1String(pair.operation) && contains(pair.stages, stageText)) {
      return QuillaryNativeFailureContext(operationText, stageText);
    }
  }
  return std::nullopt;
}

// Operation first, stage second; callers that index the result depend on this order.
std::vector<std::pair<QString, QString>> QuillaryNativeFailureContext::tags() const {
  return {{QStringLiteral("native_operation"), operation_},
          {QStringLiteral("native_stage"), stage_}};
}

// Judges one tag at a time, so a stage passes if any operation lists it. The keys here carry the
// "reader." prefix, which those from tags() lack, and any other key is refused.
bool QuillaryNativeFailureContext::allowsTag(const QString& key, const QString& value) {
  if (key == QLatin1String("reader.native_operation")) {
    for (const OperationStages& pair : whitelist()) {
      if (value == QLatin1String(pair.operation)) return true;
    }
    return false;
  }
  if (key == QLatin1String("reader.native_stage")) {
    for (const OperationStages& pair : whitelist()) {
      if (contains(pair.stages, value)) return true;
    }
    return false;
  }
  return false;
}

}  // namespace talvo
