#pragma once

#include "utils/json_fwd.h"
#include "vexa/encodable_value.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace quillary_vexa {

// Where inside the reader engine a failure happened: one of the engine's whitelisted pairs of
// operation and stage, so both may travel as diagnostic tags.
class QuillaryNativeFailureContext {
 public:
  // A context only for a map whose "operation" and "stage" are strings forming a whitelisted
  // pair; never throws. The engine's state delivers codec values, monitoring holds JSON.
  static std::optional<QuillaryNativeFailureContext> tryParse(const vexa::EncodableValue& value);
  static std::optional<QuillaryNativeFailureContext> tryParse(const talvo::Json& value);

  const QString& operation() const { return operation_; }
  const QString& stage() const { return stage_; }
  // {"operation": operation, "stage": stage}
  std::vector<std::pair<QString, QString>> details() const;
  // {"native_operation": operation, "native_stage": stage}
  std::vector<std::pair<QString, QString>> tags() const;

  // "reader.native_operation": a known operation; "reader.native_stage": a stage of any
  // operation; false for every other key.
  static bool allowsTag(const QString& key, const QString& value);

 private:
  QuillaryNativeFailureContext(QString operation, QString stage)
      : operation_(std::move(operation)), stage_(std::move(stage)) {}
  static std::optional<QuillaryNativeFailureContext> fromPair(const QString& operation,
                                                              const QString& stage);

  QString operation_;
  QString stage_;
};

}  // namespace quillary_vexa
