/*
 * Turns a transport diagnostic into name and value tags, and judges whether a given tag is
 * acceptable. Both directions use the same name tables, so a name that can be written is also one
 * that is allowed.
 */
#include "reader_errors/quillary_transport_diagnostic.h"

#include <QRegularExpression>

#include <array>

namespace talvo {
namespace {

// The enum value is the index into these tables, so their order must follow the enumerations in
// the header: snapshot is 3 and gives "snapshot". A new enum value needs its name at the same
// position.
constexpr std::array<const char*, 8> kOperationNames = {
    "manifest", "head", "source", "snapshot", "revisions", "revision", "createNote", "other"};
constexpr std::array<const char*, 2> kStageNames = {"headers", "body"};
constexpr std::array<const char*, 10> kFailureNames = {
    "paused",         "cancelled",      "deadline",    "connectionTimeout", "sendTimeout",
    "receiveTimeout", "badCertificate", "badResponse", "connectionError",   "unknown"};

// The comparison is exact and case sensitive.
template <size_t N>
bool isOneOf(const std::array<const char*, N>& names, const QString& value) {
  for (const char* name : names) {
    if (value == QLatin1String(name)) return true;
  }
  return false;
}

}  // namespace

// at() throws std::out_of_range for a value beyond the table instead of reading past its end.
QString enumName(QuillaryTransportOperation operation) {
  return QString::fromLatin1(kOperationNames.at(static_cast<size_t>(operation)));
}
QString enumName(QuillaryTransportStage stage) {
  return QString::fromLatin1(kStageNames.at(static_cast<size_t>(stage)));
}
QString enumName(QuillaryTransportFailure failure) {
  return QString::fromLatin1(kFailureNames.at(static_cast<size_t>(failure)));
}

std::vector<std::pair<QString, QString>> QuillaryTransportDiagnostic::tags() const {
  // A missing status and one such as 99 or 600 both become "none".
  const bool statusInRange = statusCode && *statusCode >= 100 && *statusCode <= 599;
  return {
      {QStringLiteral("transport_operation"), enumName(operation)},
      {QStringLiteral("transport_stage"), enumName(stage)},
      {QStringLiteral("transport_failure"), enumName(failure)},
      {QStringLiteral("transport_status"),
       statusInRange ? QString::number(*statusCode) : QStringLiteral("none")},
  };
}

bool QuillaryTransportDiagnostic::allowsTag(const QString& key, const QString& value) {
  // Text counterpart of the 100 to 599 range in tags(): "404" matches, while "600", "99" and "404"
  // followed by a newline do not.
  static const QRegularExpression status(QStringLiteral("\\A[1-5][0-9]{2}\\z"));
  // The keys judged here carry the "reader." prefix, which tags() does not add.
  if (key == QLatin1String("reader.transport_operation")) return isOneOf(kOperationNames, value);
  if (key == QLatin1String("reader.transport_stage")) return isOneOf(kStageNames, value);
  if (key == QLatin1String("reader.transport_failure")) return isOneOf(kFailureNames, value);
  if (key == QLatin1String("reader.transport_status")) {
    return value == QLatin1String("none") || status.match(value).hasMatch();
  }
  return true;
}

}  // namespace talvo
