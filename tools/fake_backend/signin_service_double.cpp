/*
 * Plays the token service that a client calls after the broker's exchange. An identity moves along
 * a chain of random tokens: a custom token is traded once for a refresh token and an ID token, and
 * the refresh token then yields further ID tokens. Custom and refresh tokens live in this object's
 * maps, while ID tokens go into the shared BackendState. Both handlers check the key, then the
 * JSON body, then the token, and change nothing until all have passed.
 */
#include "fake_backend/signin_service_double.h"

#include "fake_backend/backend_state.h"
#include "fake_backend/replies.h"

namespace talvo::fake_backend {

namespace {

// The service's own error shape, not the publisher's envelope.
Reply serviceError(int status, const std::string& code) {
  return jsonReply(status, Json{{"error", Json{{"code", status}, {"message", code}}}});
}

// Valid JSON that is not an object, such as a list, is refused too, because callers look up
// members by name.
std::optional<Json> objectBody(const Request& request) {
  Json body = Json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return std::nullopt;
  return body;
}

// Missing, non-text and empty members all come back as nullopt, so callers need a single test.
std::optional<std::string> textMember(const Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
  return it->get<std::string>();
}

// Any non-empty key will do; its value is not compared with anything.
bool hasKey(const Request& request) {
  auto key = request.queryParam("key");
  return key && !key->empty();
}

}  // namespace

std::string SignInServiceDouble::mintCustomToken(const SignInIdentity& identity) {
  std::string token = "ct." + randomHex(24);
  customTokens_[token] = identity;
  return token;
}

std::string SignInServiceDouble::issueIdToken(const SignInIdentity& identity, BackendState& state) {
  std::string idToken = "id." + randomHex(32);
  state.idTokens[idToken] = {identity.uid, identity.email};
  return idToken;
}

Reply SignInServiceDouble::signInWithCustomToken(const Request& request, BackendState& state) {
  if (!hasKey(request)) return serviceError(400, "API_KEY_INVALID");
  auto body = objectBody(request);
  if (!body) return serviceError(400, "INVALID_JSON");
  auto token = textMember(*body, "token");
  auto found = token ? customTokens_.find(*token) : customTokens_.end();
  if (found == customTokens_.end()) return serviceError(400, "INVALID_CUSTOM_TOKEN");
  // Copied before the erase, which destroys the map entry. Erasing makes the token single use: a
  // second trade gets INVALID_CUSTOM_TOKEN.
  SignInIdentity identity = found->second;
  customTokens_.erase(found);
  std::string refreshToken = takePlanted(state.plantedRefreshTokens, "rt." + randomHex(32));
  refreshTokens_[refreshToken] = identity;
  return jsonReply(200, Json{{"idToken", issueIdToken(identity, state)},
                             {"refreshToken", refreshToken},
                             {"expiresIn", "3600"},
                             {"localId", identity.uid}});
}

Reply SignInServiceDouble::refresh(const Request& request, BackendState& state) {
  if (!hasKey(request)) return serviceError(400, "API_KEY_INVALID");
  auto body = objectBody(request);
  if (!body) return serviceError(400, "INVALID_JSON");
  // Comparing optionals makes a missing grant_type fail like a wrong one.
  if (textMember(*body, "grant_type") != std::optional<std::string>("refresh_token"))
    return serviceError(400, "INVALID_GRANT_TYPE");
  auto token = textMember(*body, "refresh_token");
  auto found = token ? refreshTokens_.find(*token) : refreshTokens_.end();
  if (found == refreshTokens_.end()) return serviceError(400, "INVALID_REFRESH_TOKEN");
  const SignInIdentity identity = found->second;
  return jsonReply(200, Json{{"id_token", issueIdToken(identity, state)},
                             {"refresh_token", *token},
                             {"expires_in", "3600"},
                             {"user_id", identity.uid}});
}

}  // namespace talvo::fake_backend
