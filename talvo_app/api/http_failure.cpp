/*
 * Turns a failed request into the JSON body its caller gets in place of a reply. HTTPManager
 * normally takes the body and status from errorEnvelopeFor, and turns to fallbackErrorEnvelope
 * when its error hook throws. Both build the body through envelope(), so callers can read the same
 * success, error and message members whatever went wrong. What the server said is used only when
 * the request is not marked sensitive.
 */
#include "api/http_failure.h"
#include "utils/json.h"

namespace talvo {

namespace {

Json envelope(const QString& message, const char* extraKey, Json extra) {
  Json body = Json::object();
  body["success"] = false;
  body["error"] = true;
  body["message"] = message.toStdString();
  body[extraKey] = std::move(extra);
  return body;
}

// The server's member when the request may show it and the body is an object holding it.
const Json* serverMember(const HttpFailure& failure, const char* key) {
  // The pointer leads into failure.body, so it must not outlive the failure. A null body, as left
  // by timeouts, is not an object and ends here too.
  if (failure.sensitive || !failure.body.is_object()) return nullptr;
  auto it = failure.body.find(key);
  if (it == failure.body.end()) return nullptr;
  return &*it;
}

// A missing or null message yields the fallback, but an empty string is kept as it is. A number is
// shown as text: {"message": 5} gives "5".
QString messageOr(const HttpFailure& failure, const QString& fallback) {
  const Json* message = serverMember(failure, "message");
  return message && !message->is_null() ? jsonText(*message) : fallback;
}

// Unlike a null message, a null "data" member is passed on as null; only an absent one becomes {}.
Json dataOrEmpty(const HttpFailure& failure) {
  const Json* data = serverMember(failure, "data");
  return data ? *data : Json::object();
}

}  // namespace

QString toString(HttpFailureKind kind) {
  switch (kind) {
    case HttpFailureKind::connectionTimeout:
      return QStringLiteral("connectionTimeout");
    case HttpFailureKind::sendTimeout:
      return QStringLiteral("sendTimeout");
    case HttpFailureKind::receiveTimeout:
      return QStringLiteral("receiveTimeout");
    case HttpFailureKind::badCertificate:
      return QStringLiteral("badCertificate");
    case HttpFailureKind::badResponse:
      return QStringLiteral("badResponse");
    case HttpFailureKind::cancel:
      return QStringLiteral("cancel");
    case HttpFailureKind::connectionError:
      return QStringLiteral("connectionError");
    case HttpFailureKind::unknown:
      return QStringLiteral("unknown");
  }
  // Reached only by a value outside the enumerators, since each case above returns.
  return QStringLiteral("unknown");
}

QString jsonText(const Json& value) {
  // Strings bypass writeJson, which would put them in quotes.
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  return QString::fromStdString(writeJson(value));
}

HttpResponse errorEnvelopeFor(const HttpFailure& failure) {
  switch (failure.kind) {
    case HttpFailureKind::connectionTimeout:
      return {0, envelope(QStringLiteral("Connection timeout. Please check your internet "
                                         "connection and try again."),
                          "data", Json::object())};
    case HttpFailureKind::connectionError:
    case HttpFailureKind::sendTimeout:
    case HttpFailureKind::receiveTimeout:
      return {0, envelope(QStringLiteral("Unable to connect to server. Please check your "
                                         "internet connection."),
                          "data", Json::object())};
    // The other kinds are told apart by status. perform() sets one only for badResponse, so the
    // rest reach the general envelope at the end.
    default:
      break;
  }
  if (failure.status == 403) {
    return {403, envelope(messageOr(failure, QStringLiteral("Access denied")), "data",
                          dataOrEmpty(failure))};
  }
  // The whole body goes under "details", not just its "data" member, so that whatever the server
  // says about the rejected input reaches the caller.
  if (failure.status == 422) {
    return {422, envelope(messageOr(failure, QStringLiteral("Invalid input data. Please check your "
                                                            "request.")),
                          "details", failure.sensitive ? Json::object() : failure.body)};
  }
  QString message;
  // Even the client's own text is withheld for a sensitive request.
  if (failure.sensitive) {
    message = QStringLiteral("Request failed.");
  } else {
    // The server's message wins over the client's. A 500 with {"message": "Busy"} shows "Busy";
    // with an empty body it shows the text perform() wrote about the status code.
    const Json* server = serverMember(failure, "message");
    if (server && !server->is_null()) {
      message = jsonText(*server);
    } else if (!failure.message.isEmpty()) {
      message = failure.message;
    } else {
      message = QStringLiteral("Unknown error");
    }
  }
  return {std::nullopt, envelope(message, "data", dataOrEmpty(failure))};
}

Json fallbackErrorEnvelope(const HttpFailure& failure) {
  switch (failure.kind) {
    case HttpFailureKind::connectionTimeout:
      return envelope(QStringLiteral("Connection timeout. Please check your internet connection."),
                      "data", Json::object());
    case HttpFailureKind::sendTimeout:
      return envelope(QStringLiteral("Send timeout. Please try again."), "data", Json::object());
    case HttpFailureKind::receiveTimeout:
      return envelope(QStringLiteral("Receive timeout. Please try again."), "data", Json::object());
    case HttpFailureKind::badCertificate:
      return envelope(QStringLiteral("Security certificate error."), "data", Json::object());
    case HttpFailureKind::cancel:
      return envelope(QStringLiteral("Request cancelled."), "data", Json::object());
    case HttpFailureKind::connectionError:
      return envelope(QStringLiteral("Connection error. Please check your internet connection."),
                      "data", Json::object());
    case HttpFailureKind::badResponse:
    case HttpFailureKind::unknown:
      break;
  }
  // This has to precede the reading of the body, because the code below uses it directly and not
  // through serverMember.
  if (failure.sensitive) return envelope(QStringLiteral("Request failed."), "data", Json::object());
  const Json& body = failure.body;
  // Null stands for a reply without bytes, and an empty string can come from a reply holding just
  // "". Neither has text to show, so the client's message is used.
  if (body.is_null() || (body.is_string() && body.get<std::string>().empty())) {
    return envelope(
        failure.message.isEmpty() ? QStringLiteral("Unknown error occurred") : failure.message,
        "data", Json::object());
  }
  if (body.is_object()) {
    auto it = body.find("message");
    const QString message =
        it != body.end() && !it->is_null() ? jsonText(*it) : QStringLiteral("Unknown error");
    // The full object becomes "data" here, whereas errorEnvelopeFor picks out its "data" member.
    return envelope(message, "data", body);
  }
  // A reply that was not JSON arrives as a string and becomes the message itself.
  if (body.is_string()) {
    return envelope(QString::fromStdString(body.get<std::string>()), "data", Json::object());
  }
  // Arrays, numbers and booleans end up here.
  return envelope(QStringLiteral("Unknown error"), "data", Json::object());
}

}  // namespace talvo
