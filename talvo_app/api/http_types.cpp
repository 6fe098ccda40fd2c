/*
 * Builds and queries the plain values that describe a request: its options, its form parts and its
 * headers. Options are flags in a JSON object, each written by a factory function and read by a
 * matching query that falls back to a default. requestLogSnapshot turns a whole record into JSON
 * with secret values masked.
 */
#include "api/http_types.h"

namespace talvo {

namespace {

const char kRedacted[] = "<redacted>";

}  // namespace

HttpRequestOptions HttpRequestOptions::sensitive() {
  // Starts from fresh options, as unloggedReply() does, so a request needing both flags must set
  // the second one on the result.
  HttpRequestOptions options;
  options.extra["sensitive"] = true;
  return options;
}

bool isSensitiveRequest(const HttpRequestOptions& options) {
  if (!options.extra.is_object()) return false;
  auto it = options.extra.find("sensitive");
  // Only a real boolean true counts; the string "true" or the number 1 does not.
  return it != options.extra.end() && it->is_boolean() && it->get<bool>();
}

HttpRequestOptions HttpRequestOptions::unloggedReply() {
  HttpRequestOptions options;
  options.extra["logReply"] = false;
  return options;
}

bool isReplyLogged(const HttpRequestOptions& options) {
  if (!options.extra.is_object()) return true;
  auto it = options.extra.find("logReply");
  // Logging is the default: anything but an explicit false leaves it on.
  return it == options.extra.end() || !it->is_boolean() || it->get<bool>();
}

HttpFormData& HttpFormData::addField(const QString& name, const QString& value) {
  // The missing file name is what makes perform() send this part as a plain field.
  parts.push_back(HttpFormPart{name, value.toUtf8(), std::nullopt, {}});
  return *this;
}

HttpFormData& HttpFormData::addFile(const QString& name, const QString& fileName,
                                    QByteArray content, QByteArray contentType) {
  parts.push_back(HttpFormPart{name, std::move(content), fileName, std::move(contentType)});
  return *this;
}

bool HttpRequestRecord::hasHeader(const QByteArray& name) const {
  for (const auto& header : headers) {
    if (header.first.compare(name, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

Json requestLogSnapshot(const HttpRequestRecord& request) {
  Json snapshot = Json::object();
  snapshot["method"] = request.method.toStdString();
  snapshot["uri"] = request.uri.toString(QUrl::FullyEncoded).toStdString();
  Json headers = Json::object();
  for (const auto& [name, value] : request.headers) {
    // Names are lowered so that any spelling of the two secret headers is matched.
    const QByteArray lower = name.toLower();
    const bool secret = lower == "authorization" || lower == "device-token";
    headers[name.toStdString()] = secret ? std::string(kRedacted) : value.toStdString();
  }
  snapshot["headers"] = std::move(headers);
  if (request.method == "GET") snapshot["queryParameters"] = request.queryParameters;
  snapshot["data"] = isSensitiveRequest(request.options) ? Json(kRedacted) : request.data;
  return snapshot;
}

}  // namespace talvo
