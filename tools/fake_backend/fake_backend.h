#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "fake_backend/http_types.h"
#include "fake_backend/request_log.h"
#include "fake_backend/scripted_failure.h"

namespace talvo::fake_backend {

class BackendState;
using Json = nlohmann::ordered_json;

// The publisher API double: an HTTPS server on 127.0.0.1 with the build's test
// certificate, serving the demo data set. Usable in-process by tests and by the
// talvo_fake_backend program.
class FakeBackend {
 public:
  struct Options {
    uint16_t port = 0;            // 0 picks a free port
    std::string certificateFile;  // "" takes the build's test-ca/server.pem
    std::string keyFile;          // "" takes the build's test-ca/server.key
    // Replies go out without Nagle's delay: each small reply on a kept-alive connection
    // otherwise waits for the client's delayed acknowledgement (about 40 ms a request), which
    // long request chains cannot afford.
    bool noDelay = false;
    // The session tokens the sign-in routes issue first, in order; random ones follow.
    std::vector<std::string> plantedSessionTokens;
    // The refresh tokens the sign-in service double issues first, the same way.
    std::vector<std::string> plantedRefreshTokens;
    // A current server that keeps notes as objects (the program's default): the demo books on
    // the object road and every notebook are served under version 3. Off, every document is on
    // an older server's whole-archive road.
    bool keepsObjects = false;
  };

  FakeBackend();
  explicit FakeBackend(Options options);
  ~FakeBackend();
  FakeBackend(const FakeBackend&) = delete;
  FakeBackend& operator=(const FakeBackend&) = delete;

  // Binds and serves on a worker thread; throws std::runtime_error when it cannot.
  void start();
  void stop();
  uint16_t port() const;
  std::string origin() const;  // "https://127.0.0.1:PORT"

  // The CA certificate (PEM) clients must trust to talk to this server.
  static std::string testCaFile();

  std::vector<LoggedRequest> requestLog() const;
  // The unredacted requests, passwords and tokens included: for assertions only, never
  // print them.
  std::vector<Request> rawRequests() const;
  void clearRequestLog();

  // Routes are named by their key, "POST /api/v1/login" (method, space, pattern); an
  // unknown key throws std::invalid_argument.
  void scriptFailure(const std::string& routeKey, ScriptedFailure failure);
  void clearFailure(const std::string& routeKey);
  void clearFailures();
  // The failures still scripted, by route key: one scripted for `times` requests leaves as the
  // last of them arrives, before its delay.
  std::map<std::string, ScriptedFailure> scriptedFailures() const;
  std::vector<std::string> routeKeys() const;
  // From the next request on, every connection is closed and new handshakes present a
  // certificate of the test CA for another host name (PUT /__control/certificate does the same).
  void presentOtherNameCertificate(bool on);

  // Sessions: a token for a member as if they had signed in, and revoking them all.
  std::string issueToken(int memberId);
  void revokeTokens(int memberId);
  // An ID token that the sign-in service vouches for, for the sign-in service route.
  void acceptIdToken(const std::string& idToken, const std::string& uid,
                     const std::string& email = "");

  // Reader documents ("book" or "note", the document id, the member): what the reader API
  // serves from now on, and its current state as the manifest gives it (null when the member
  // has no such document).
  void replaceReaderSource(const std::string& kind, int id, int memberId, std::string pdf);
  void replaceReaderXfdf(const std::string& kind, int id, int memberId, std::string xfdf);
  // From now on the document keeps its annotations as objects under version 3.
  void moveReaderToObjects(const std::string& kind, int id, int memberId);
  Json readerState(const std::string& kind, int id, int memberId);
  // Puts a document's notes back to `revision`, as a restore from a backup would.
  bool restoreReaderRevision(const std::string& kind, int id, int memberId, int revision);

  // Runs `fn` with the data under the server's lock (inspect or change it between requests).
  void withState(const std::function<void(BackendState&)>& fn);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace talvo::fake_backend
