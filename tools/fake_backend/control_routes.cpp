/*
 * Serves the routes a test uses to script failures and read the request log. handleControl refuses
 * peers that are not loopback before it looks at the path, then passes the request to the handler
 * for that path. The handlers work directly on the failure script and log they are given.
 */
#include "fake_backend/control_routes.h"

namespace talvo::fake_backend {

bool isLoopback(const std::string& address) {
  return address == "127.0.0.1" || address == "::1" || address == "::ffff:127.0.0.1";
}

namespace {

bool knownRoute(const RouteTable& routes, const std::string& key) {
  for (const auto& r : routes.routes())
    if (r.key() == key) return true;
  return false;
}

Reply failuresRoute(const Request& request, FailureScript& failures, const RouteTable& routes) {
  if (request.method == "GET") {
    Json all = Json::object();
    for (const auto& [key, f] : failures.all()) all[key] = f.toJson();
    return ok("", Json{{"failures", all}});
  }
  Reply error;
  auto body = jsonObjectBody(request, error);
  if (!body) return error;
  auto route = body->find("route");
  // A DELETE may come without a route, so its absence becomes an error only further down, for
  // POST.
  bool hasRoute = route != body->end() && route->is_string();
  if (request.method == "DELETE") {
    if (hasRoute)
      failures.clear(route->get<std::string>());
    else
      failures.clearAll();
    return ok("Cleared.");
  }
  if (request.method != "POST") return failure(405, "Method not allowed.");
  if (!hasRoute) return invalidField("route", "The route field is required.");
  std::string key = route->get<std::string>();
  // Checking the key against the route table turns a misspelt route into a 404 instead of a
  // failure that would never fire.
  if (!knownRoute(routes, key)) return notFound("No route " + key + ".");
  auto scripted = ScriptedFailure::fromJson(*body);
  if (!scripted) return failure(422, "The failure is not valid.");
  failures.set(key, *scripted);
  // The reply carries the failure as it was parsed, so the caller can see the values in force.
  return ok("Scripted.", scripted->toJson());
}

Reply requestsRoute(const Request& request, RequestLog& log) {
  if (request.method == "DELETE") {
    log.clear();
    return ok("Cleared.");
  }
  if (request.method != "GET") return failure(405, "Method not allowed.");
  Json entries = Json::array();
  for (const auto& e : log.entries()) entries.push_back(e.toJson());
  return ok("", Json{{"requests", entries}});
}

}  // namespace

// rfind with position 0 can match only at the start, so this is a prefix test.
bool isControlPath(const std::string& path) { return path.rfind("/__control/", 0) == 0; }

Reply handleControl(const Request& request, FailureScript& failures, RequestLog& log,
                    const RouteTable& routes) {
  if (!isLoopback(request.remoteAddr)) return forbidden("Control routes are loopback only.");
  if (request.path == "/__control/failures") return failuresRoute(request, failures, routes);
  if (request.path == "/__control/requests") return requestsRoute(request, log);
  if (request.path == "/__control/routes" && request.method == "GET") {
    Json keys = Json::array();
    for (const auto& r : routes.routes()) keys.push_back(r.key());
    return ok("", Json{{"routes", keys}});
  }
  // A method other than GET on the routes path also ends here, with 404 and not 405.
  return notFound("No such control route.");
}

}  // namespace talvo::fake_backend
