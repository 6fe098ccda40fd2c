/*
 * Posts the two JSON requests of the browser sign-in and unpacks their replies. Both calls build a
 * body, send it to a path under the client's origin, pass the reply through dataOrThrow and read
 * the needed fields with requiredText. A caller therefore gets complete, non-empty values or an
 * exception, never a half-filled result.
 */
#include "platform/signin_broker_repository.h"

#include "api/api.h"
#include "api/http_manager.h"
#include "utils/exceptions.h"
#include "utils/json.h"

namespace talvo {

namespace {

QString responseMessage(const Json& body) {
  if (body.is_object()) {
    const auto message = body.find("message");
    if (message != body.end() && message->is_string()) {
      return QString::fromStdString(message->get<std::string>());
    }
  }
  return QStringLiteral("Invalid Windows authentication response.");
}

// Returns a reference into `body`, so the reply must outlive it; both callers keep the reply in a
// local. An "error" that is not a boolean does not count as failure: {"error": "x", "data": {}} is
// accepted.
const Json& dataOrThrow(const Json& body) {
  if (body.is_object()) {
    const auto error = body.find("error");
    const bool failed = error != body.end() && error->is_boolean() && error->get<bool>();
    const auto data = body.find("data");
    if (!failed && data != body.end() && data->is_object()) return *data;
  }
  throw StateError(responseMessage(body));
}

// Treats a missing, non-text or empty field alike. `body` is passed along with `data` because the
// error text comes from the top level of the reply.
QString requiredText(const Json& body, const Json& data, const char* key) {
  const auto value = data.find(key);
  if (value == data.end() || !value->is_string() || value->get<std::string>().empty()) {
    throw StateError(responseMessage(body));
  }
  return QString::fromStdString(value->get<std::string>());
}

}  // namespace

WindowsAuthBrokerRepository::WindowsAuthBrokerRepository(HTTPManager* http) : http_(http) {}

// Chosen on each call, so a repository built with nullptr does not touch the shared client until
// its first request.
HTTPManager& WindowsAuthBrokerRepository::http() const {
  return http_ ? *http_ : Api::httpManager();
}

QCoro::Task<WindowsAuthSession> WindowsAuthBrokerRepository::createSession(
    QString provider, std::optional<QString> phone, std::optional<QString> redirectUri,
    std::optional<QString> codeChallenge) const {
  Json body = Json::object();
  body["provider"] = provider.toStdString();
  // An absent optional leaves its key out of the request instead of sending null.
  if (phone) body["phone"] = phone->toStdString();
  if (redirectUri) body["redirect_uri"] = redirectUri->toStdString();
  if (codeChallenge) {
    body["code_challenge"] = codeChallenge->toStdString();
    body["code_challenge_method"] = "S256";
  }
  HTTPManager& client = http();
  const QString url = client.origin() + QStringLiteral("/api/v2/auth/windows/session");
  auto posting = client.post(url, std::move(body), std::nullopt, HttpRequestOptions::sensitive());
  const Json reply = co_await std::move(posting);
  const Json& data = dataOrThrow(reply);
  co_return WindowsAuthSession{requiredText(reply, data, "session"),
                               requiredText(reply, data, "state"),
                               requiredText(reply, data, "authorize_url")};
}

QCoro::Task<QString> WindowsAuthBrokerRepository::exchange(
    QString code, QString session, QString state, std::optional<QString> codeVerifier) const {
  Json body = Json::object();
  body["code"] = code.toStdString();
  body["session"] = session.toStdString();
  body["state"] = state.toStdString();
  if (codeVerifier) body["code_verifier"] = codeVerifier->toStdString();
  HTTPManager& client = http();
  const QString url = client.origin() + QStringLiteral("/api/v2/auth/windows/exchange");
  auto posting = client.post(url, std::move(body), std::nullopt, HttpRequestOptions::sensitive());
  const Json reply = co_await std::move(posting);
  const Json& data = dataOrThrow(reply);
  co_return requiredText(reply, data, "custom_token");
}

}  // namespace talvo
