#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "fake_backend/replies.h"

namespace talvo::fake_backend {

// How one route misbehaves until cleared (or for the next `times` requests).
struct ScriptedFailure {
  int status = 0;                      // 0: the route answers with its own status and body
  std::string body;                    // the reply body with `status`; "" gives an error envelope
  std::chrono::milliseconds delay{0};  // waited before anything else happens
  bool malformedBody = false;          // the reply body is cut short, no longer valid JSON
  bool dropConnection = false;         // the socket is closed before any reply byte
  int times = -1;                      // -1: until cleared
  int fromRequest = 1;                 // applies from the n-th matching request on
  // How the reply's bytes go out (the route's own reply, or the scripted one):
  bool chunked = false;                        // chunked, without Content-Length
  std::optional<int64_t> contentLength;        // announced instead of the body's length
  std::optional<int64_t> stallAfterBytes;      // headers and n body bytes, then silence
  std::optional<int64_t> dropAfterBytes;       // headers and n body bytes, then closed
  bool applyThenStall = false;                 // the route runs, its reply is withheld
  std::optional<int64_t> bytesPerSecond;       // the body goes out no faster (a slow link)
  // Hostile replies:
  std::optional<int64_t> fillerBytes;  // the body is this many filler bytes, not JSON
  bool endless = false;                // a chunked body of filler that never ends
  std::string location;                // sent as "Location" (a redirect with a 3xx status)

  bool streams() const {
    return chunked || contentLength || stallAfterBytes || dropAfterBytes || endless ||
           bytesPerSecond;
  }

  // {"status", "body", "delay_ms", "malformed", "drop", "times", "from_request", "chunked",
  //  "content_length", "stall_after_bytes", "drop_after_bytes", "apply_then_stall",
  //  "filler_bytes", "endless", "location", "bytes_per_second"};
  // nullopt when invalid.

  static std::optional<ScriptedFailure> fromJson(const Json& json);
  Json toJson() const;
};

class FailureScript {
 public:
  void set(const std::string& routeKey, ScriptedFailure failure);
  void clear(const std::string& routeKey);
  void clearAll();
  // The failure that applies to this request, counting it against `times`.
  std::optional<ScriptedFailure> take(const std::string& routeKey);
  std::map<std::string, ScriptedFailure> all() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, ScriptedFailure> failures_;
  std::map<std::string, int> seen_;  // matching requests since the script was set
};

// The reply body of a scripted status without a body of its own.
Reply scriptedReply(const ScriptedFailure& failure);
// The reply with the script's filler body and Location header applied.
void applyHostileParts(const ScriptedFailure& failure, Reply& reply);
// Cuts a body short so that no JSON reader accepts it.
std::string malformed(const std::string& body);

}  // namespace talvo::fake_backend
