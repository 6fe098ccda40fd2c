#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "fake_backend/http_types.h"
#include "fake_backend/replies.h"

namespace talvo::fake_backend {

inline constexpr const char* kRedacted = "<redacted>";

// What the server saw of one request, safe to print: the "Authorization" and
// "Device-Token" values and the bodies of sensitive routes are "<redacted>", and so is any
// password or token key inside other JSON bodies.
struct LoggedRequest {
  std::string method;
  std::string path;
  std::string query;
  std::vector<HeaderField> headers;
  std::string body;
  std::string route;       // the matched route's key ("POST /api/v1/login"), "" for none
  bool sensitive = false;  // the route's body is redacted
  bool hadBearer = false;  // an "Authorization: Bearer ..." header was sent
  int memberId = 0;        // whose valid session token it carried, 0 for none
  int status = 0;          // the reply's status, 0 when the connection was dropped

  std::optional<std::string> header(std::string_view name) const;
  Json toJson() const;
};

// A bounded log of what reached the server; the raw requests sit beside the redacted ones
// and only come out through `raw`.
class RequestLog {
 public:
  static constexpr size_t kCapacity = 2000;

  void append(LoggedRequest entry, Request raw);
  std::vector<LoggedRequest> entries() const;
  std::vector<Request> raw() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::deque<LoggedRequest> entries_;
  std::deque<Request> raw_;
};

LoggedRequest redactedEntry(const Request& request, bool sensitive);
std::string redactBody(const Request& request, bool sensitive);

}  // namespace talvo::fake_backend
