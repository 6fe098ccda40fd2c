#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fake_backend/http_types.h"

namespace talvo::fake_backend {

class BackendState;

struct RouteContext {
  BackendState& state;
  std::string origin;  // "https://127.0.0.1:PORT", for the URLs the replies carry
  int memberId = 0;    // the signed-in member on routes that need a bearer token
};

using RouteHandler = std::function<Reply(const Request&, RouteContext&)>;

enum class Access {
  open,    // no token needed (a token that is sent is still checked)
  member,  // a valid bearer token is required
};

struct RouteOptions {
  Access access = Access::member;
  // The body (or form) carries a password, a token or personal notes: the request log
  // keeps "<redacted>" in its place.
  bool sensitive = false;
  // The route reads the device headers itself (a device report sends the token alone).
  bool ownDeviceHeaders = false;
};

struct Route {
  std::string method;
  std::string pattern;  // "/api/v1/academic-year/{id}"; "{name}" matches one path segment
  RouteOptions options;
  RouteHandler handler;

  // The key that scripted failures and the request log name the route by.
  std::string key() const { return method + " " + pattern; }
};

class RouteTable {
 public:
  void add(std::string method, std::string pattern, RouteOptions options, RouteHandler handler);

  struct Match {
    const Route* route = nullptr;
    std::map<std::string, std::string> params;
  };
  std::optional<Match> find(const std::string& method, const std::string& path) const;
  // Methods of the routes whose pattern matches the path (for 405 and its Allow header).
  std::vector<std::string> methodsFor(const std::string& path) const;
  const std::vector<Route>& routes() const { return routes_; }

 private:
  std::vector<Route> routes_;
};

bool matchPattern(const std::string& pattern, const std::string& path,
                  std::map<std::string, std::string>& params);

}  // namespace talvo::fake_backend
