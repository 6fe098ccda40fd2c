#pragma once

#include <map>
#include <optional>
#include <string>

#include "fake_backend/http_types.h"

namespace talvo::fake_backend {

class BackendState;

// Who a browser sign-in or a token stands for.
struct SignInIdentity {
  std::string uid;
  std::string email;
};

// The sign-in service double: custom tokens minted by the broker are traded for an ID token
// and a refresh token; refreshing issues a new ID token. Every ID token it issues is one the
// backend's sign-in route accepts (BackendState::idTokens). Not thread-safe by itself: it is
// used from the route handlers, which run under the server's lock.
class SignInServiceDouble {
 public:
  std::string mintCustomToken(const SignInIdentity& identity);

  // POST <base>/v1/accounts:signInWithCustomToken?key=...  {"token", "returnSecureToken"}
  Reply signInWithCustomToken(const Request& request, BackendState& state);
  // POST <base>/v1/token?key=...  {"grant_type": "refresh_token", "refresh_token"}
  Reply refresh(const Request& request, BackendState& state);

 private:
  std::string issueIdToken(const SignInIdentity& identity, BackendState& state);
  std::map<std::string, SignInIdentity> customTokens_;  // single use
  std::map<std::string, SignInIdentity> refreshTokens_;
};

// "/signin": the path under the fake's origin where the double serves.
inline constexpr const char* kSignInServicePrefix = "/signin";

}  // namespace talvo::fake_backend
