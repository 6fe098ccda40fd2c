#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace talvo {

enum class QuillaryTransportOperation {
  manifest,
  head,
  source,
  snapshot,
  revisions,
  revision,
  createNote,
  other
};
// headers: no response headers yet; body: a 200 response was being read.
enum class QuillaryTransportStage { headers, body };
enum class QuillaryTransportFailure {
  paused,
  cancelled,
  deadline,
  connectionTimeout,
  sendTimeout,
  receiveTimeout,
  badCertificate,
  badResponse,
  connectionError,
  unknown,
};

QString enumName(QuillaryTransportOperation operation);
QString enumName(QuillaryTransportStage stage);
QString enumName(QuillaryTransportFailure failure);

// The record of a failed reader request, made of names only so it may leave as tags.
struct QuillaryTransportDiagnostic {
  QuillaryTransportOperation operation = QuillaryTransportOperation::other;
  QuillaryTransportStage stage = QuillaryTransportStage::headers;
  QuillaryTransportFailure failure = QuillaryTransportFailure::unknown;
  std::optional<int> statusCode;

  // In order: "transport_operation", "transport_stage", "transport_failure",
  // "transport_status" (the status in 100..599 as decimal text, else "none").
  std::vector<std::pair<QString, QString>> tags() const;

  // Judges the four "reader.transport_" keys; every other key is allowed here.
  static bool allowsTag(const QString& key, const QString& value);

  bool operator==(const QuillaryTransportDiagnostic&) const = default;
};

}  // namespace talvo
