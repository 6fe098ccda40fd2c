// The desktop sign-in broker and the sign-in service double. A browser plays the provider's
// page by opening the authorize address; it may add "uid" and "email" (the account chosen on
// the page) or "cancel=1" (the user gave up). The page then sends the browser back to the
// loop-back address with the state and a one-time code.

#include <openssl/evp.h>

#include <memory>
#include <regex>

#include "fake_backend/demo_data.h"
#include "fake_backend/routes.h"
#include "fake_backend/signin_service_double.h"

namespace talvo::fake_backend {
namespace {

// One sign-in from its creation to its exchange. An empty redirectUri, challenge or code means
// "not given" or "not issued yet", and the handlers test for that.
struct BrokerSession {
  std::string provider;
  std::string phone;
  std::string redirectUri;
  std::string challenge;
  std::string state;
  std::string code;  // issued by the authorize page, single use
  SignInIdentity identity;
};

// State shared by the broker and service routes. It has no lock of its own, so handlers must not
// run at the same time.
struct SignInDoubles {
  std::map<std::string, BrokerSession> sessions;
  SignInServiceDouble service;
};

// Base64 with the URL alphabet and no padding. Each group of up to three bytes fills 24 bits, read
// six at a time; a group of n bytes gives n + 1 characters. The single byte 0xFF gives indexes 63
// and 48, so "_w".
std::string base64Url(const unsigned char* data, size_t size) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  for (size_t i = 0; i < size; i += 3) {
    uint32_t chunk = data[i] << 16;
    if (i + 1 < size) chunk |= data[i + 1] << 8;
    if (i + 2 < size) chunk |= data[i + 2];
    out.push_back(alphabet[(chunk >> 18) & 63]);
    out.push_back(alphabet[(chunk >> 12) & 63]);
    if (i + 1 < size) out.push_back(alphabet[(chunk >> 6) & 63]);
    if (i + 2 < size) out.push_back(alphabet[chunk & 63]);
  }
  return out;
}

// The S256 transform of PKCE: SHA-256 of the verifier, then base64url. The 32-byte digest makes
// ten full groups and one of two bytes, so 40 + 3 = 43 characters. The result must match the
// challenge byte for byte, so padding or another alphabet would break the exchange.
std::string s256(const std::string& verifier) {
  unsigned char digest[32];
  unsigned int length = 0;
  EVP_Digest(verifier.data(), verifier.size(), digest, &length, EVP_sha256(), nullptr);
  return base64Url(digest, length);
}

// Leaves the unreserved URL characters alone and writes other bytes as two upper-case hex digits:
// "/" is 0x2F and becomes "%2F". The unsigned loop variable keeps c >> 4 within 0 to 15, so it is
// a valid index into hex.
std::string percentEncode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

// One reply for an unknown session, a wrong code, a wrong state and a failed verifier, so the
// client cannot tell them apart.
Reply invalidCode() { return failure(422, "The sign-in code is invalid or expired."); }

// Three steps in order: create a session, visit its authorize page, exchange the code. Each lambda
// holds a copy of the shared pointer, which keeps the sessions alive as long as the routes are.
void addBrokerRoutes(RouteTable& routes, std::shared_ptr<SignInDoubles> doubles) {
  const std::string v2 = kV2;
  routes.add(
      "POST", v2 + "/auth/windows/session", {Access::open, true},
      [doubles](const Request& request, RouteContext& context) {
        Reply error;
        auto body = jsonObjectBody(request, error);
        if (!body) return error;
        BodyCheck check(*body);
        auto provider = check.text("provider", 16);
        if (provider && *provider != "google" && *provider != "apple" && *provider != "phone")
          check.fail("provider", "The selected provider is invalid.");
        auto phone = check.optionalText("phone", 32);
        auto redirect = check.optionalText("redirect_uri", 512);
        // The whole address must match, and the pattern leaves no room for a query string. The
        // authorize page relies on that when it appends "?state=".
        static const std::regex loopback(
            "^http://127\\.0\\.0\\.1:[0-9]{1,5}/auth/callback/[A-Za-z0-9_-]{43}$");
        if (redirect && !std::regex_match(*redirect, loopback))
          check.fail("redirect_uri", "The redirect uri is invalid.");
        auto challenge = check.optionalText("code_challenge", 128);
        auto method = check.optionalText("code_challenge_method", 16);
        // A challenge sent without a method fails too, because an empty optional differs from
        // "S256".
        if (challenge && method != std::optional<std::string>("S256"))
          check.fail("code_challenge_method", "The code challenge method must be S256.");
        if (!check.ok()) return check.reply();
        BrokerSession session;
        // Reads provider without a test, so it must stay below the check.ok() return.
        session.provider = *provider;
        session.phone = phone.value_or("");
        session.redirectUri = redirect.value_or("");
        session.challenge = challenge.value_or("");
        session.state = randomHex(16);
        std::string id = "ws_" + randomHex(12);
        std::string authorize =
            context.origin + "/auth/windows/authorize?session=" + percentEncode(id);
        // Copied first, because the session is moved into the map on the next line and the reply
        // still needs its state.
        std::string state = session.state;
        doubles->sessions[id] = std::move(session);
        return ok("Sign-in session created.",
                  Json{{"session", id}, {"state", state}, {"authorize_url", authorize}});
      });

  routes.add("GET", "/auth/windows/authorize", kOpen,
             [doubles](const Request& request, RouteContext&) {
               auto id = request.queryParam("session");
               // A missing id and an unknown id both end up as end(), so one test covers them.
               auto found = id ? doubles->sessions.find(*id) : doubles->sessions.end();
               // A session may be created without a redirect address, but then this page has
               // nowhere to send the browser and refuses it.
               if (found == doubles->sessions.end() || found->second.redirectUri.empty()) {
                 Reply page{400, "text/html", "<!doctype html><p>Unknown sign-in session.</p>", {}};
                 return page;
               }
               BrokerSession& session = found->second;
               std::string target = session.redirectUri + "?state=" + percentEncode(session.state);
               // Cancelling changes nothing in the session: it stays in the map, and no new code
               // is issued.
               if (request.queryParam("cancel") == std::optional<std::string>("1")) {
                 target += "&cancelled=1";
               } else {
                 SignInIdentity who;
                 if (session.provider == "phone") {
                   who = {"phone:" + session.phone, ""};
                 } else {
                   who = {demo::kSignInUid, demo::kEmail};
                 }
                 // A non-empty uid replaces the provider's default identity as a whole. An email
                 // sent without a uid is ignored, and a uid sent without an email gives an empty
                 // one.
                 if (auto uid = request.queryParam("uid"); uid && !uid->empty()) {
                   who = {*uid, request.queryParam("email").value_or("")};
                 }
                 session.identity = who;
                 // Each visit that is not cancelled overwrites the code and the identity, so a
                 // code from an earlier visit to the same session stops working.
                 session.code = randomHex(36);  // 72 letters and digits
                 target += "&code=" + session.code;
               }
               Reply redirect{302, "text/html", "", {{"Location", target}}};
               return redirect;
             });

  routes.add(
      "POST", v2 + "/auth/windows/exchange", {Access::open, true},
      [doubles](const Request& request, RouteContext&) {
        Reply error;
        auto body = jsonObjectBody(request, error);
        if (!body) return error;
        BodyCheck check(*body);
        auto code = check.text("code", 128);
        auto id = check.text("session", 64);
        auto state = check.text("state", 64);
        auto verifier = check.optionalText("code_verifier", 128);
        if (!check.ok()) return check.reply();
        auto found = doubles->sessions.find(*id);
        if (found == doubles->sessions.end()) return invalidCode();
        BrokerSession& session = found->second;
        // The empty test rejects an exchange made before the authorize page has issued a code. A
        // failed attempt leaves the session in place, so the client can try again with the right
        // values.
        if (session.code.empty() || !constantTimeEquals(session.code, *code) ||
            !constantTimeEquals(session.state, *state))
          return invalidCode();
        // A session created with a challenge needs the verifier that hashes to it; leaving the
        // verifier out fails like a wrong one.
        if (!session.challenge.empty() && (!verifier || s256(*verifier) != session.challenge))
          return invalidCode();
        // A copy, not a reference: erasing the map entry destroys the session, and the identity is
        // still needed to mint the token.
        SignInIdentity identity = session.identity;
        doubles->sessions.erase(found);  // the code and the session are single use
        return ok("Signed in.", Json{{"custom_token", doubles->service.mintCustomToken(identity)}});
      });
}

// These handlers pass on the backend's state because the ID tokens they issue are recorded there.
void addServiceRoutes(RouteTable& routes, std::shared_ptr<SignInDoubles> doubles) {
  const std::string base = std::string(kSignInServicePrefix) + "/v1";
  routes.add("POST", base + "/accounts:signInWithCustomToken", {Access::open, true},
             [doubles](const Request& request, RouteContext& context) {
               return doubles->service.signInWithCustomToken(request, context.state);
             });
  routes.add("POST", base + "/token", {Access::open, true},
             [doubles](const Request& request, RouteContext& context) {
               return doubles->service.refresh(request, context.state);
             });
}

}  // namespace

void addSignInBrokerRoutes(RouteTable& routes) {
  // Both groups must get the same object: the exchange route mints a custom token into its
  // service, and the service route looks that token up there. With two objects the lookup would
  // fail.
  auto doubles = std::make_shared<SignInDoubles>();
  addBrokerRoutes(routes, doubles);
  addServiceRoutes(routes, doubles);
}

}  // namespace talvo::fake_backend
