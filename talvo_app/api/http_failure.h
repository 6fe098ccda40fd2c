#pragma once

#include "api/http_types.h"
#include "utils/json_fwd.h"

#include <QString>

#include <optional>

namespace talvo {

// How a request failed, as the client reports it.
enum class HttpFailureKind {
  connectionTimeout,
  sendTimeout,
  receiveTimeout,
  badCertificate,
  badResponse,  // a reply arrived with a status outside 200 to 299
  cancel,
  connectionError,
  unknown,
};

QString toString(HttpFailureKind kind);

struct HttpFailure {
  HttpFailureKind kind = HttpFailureKind::unknown;
  QString message;            // the client's own text; may be empty
  std::optional<int> status;  // the reply's status when one arrived
  Json body;                  // the reply's decoded body, null when none
  bool sensitive = false;
};

// The envelope body every failure resolves to (connection failures with status 0, 403 and
// 422 with their status, everything else without one).
HttpResponse errorEnvelopeFor(const HttpFailure& failure);

// The fallback for a failure that escaped the error hook: its envelope and toast text.
Json fallbackErrorEnvelope(const HttpFailure& failure);

// The text of a JSON value as the envelope shows it (a string unquoted, other values as
// JSON text).
QString jsonText(const Json& value);

}  // namespace talvo
