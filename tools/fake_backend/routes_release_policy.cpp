// The release policy the app's update gate and reminder page read. The demo policy asks for
// nothing, so a demo run shows no update prompt; tests set another one through the control
// path (or script a whole reply with a scripted failure).

#include "fake_backend/routes.h"

namespace talvo::fake_backend {
namespace {

// Served when no override is stored. Its platform stays "windows" even if the request names
// another one.
Json demoPolicy() {
  return Json{{"platform", "windows"},      {"channel", "windows"},
              {"enabled", false},           {"minimum_build", 0},
              {"latest_build", 59},         {"notice_enabled", false},
              {"latest_version", "2.2.8"},  {"notes_en", ""},
              {"notes_ar", ""},             {"store_url", "https://127.0.0.1/#downloads"}};
}

// A missing header counts as a mismatch, and values are compared exactly: "Windows" does not match
// "windows".
bool headerIs(const Request& request, const char* name, const std::string& expected) {
  auto value = request.header(name);
  return value && *value == expected;
}

// An empty header value counts as absent.
bool headerPresent(const Request& request, const char* name) {
  auto value = request.header(name);
  return value && !value->empty();
}

Reply releasePolicy(const Request& request, RouteContext& context) {
  auto platform = request.queryParam("platform");
  if (!platform || platform->empty()) {
    return invalidField("platform", "The platform field is required.");
  }
  // The platform is sent twice, in the query and in a header, and both must agree:
  // ?platform=windows with a header of "linux" gets the 400.
  if (!headerIs(request, "X-Talvo-Platform", *platform) ||
      !headerPresent(request, "X-Talvo-App-Id") || !headerPresent(request, "X-Talvo-App-Build") ||
      !headerPresent(request, "X-Talvo-App-Version") ||
      !headerIs(request, "Cache-Control", "no-store") ||
      !headerIs(request, "Accept", "application/json")) {
    return failure(400, "The app headers are missing or do not match.");
  }
  // Empty text means no override. Other text was written by dumpJson in the control handler, so it
  // parses here without an error branch.
  const std::string& stored = context.state.releasePolicy;
  Json data = stored.empty() ? demoPolicy() : Json::parse(stored);
  return jsonReply(200, Json{{"data", data}});
}

}  // namespace

void addReleasePolicyRoutes(RouteTable& routes) {
  routes.add("GET", std::string(kV2) + "/mobile-release-policy", kOpen, releasePolicy);
}

// Accepts a loopback peer in three spellings: IPv4, IPv6, and IPv4 mapped into IPv6, as a
// dual-stack socket reports it.
Reply handleReleasePolicyControl(const Request& request, BackendState& state) {
  const std::string& peer = request.remoteAddr;
  if (peer != "127.0.0.1" && peer != "::1" && peer != "::ffff:127.0.0.1") {
    return forbidden("Control routes are loopback only.");
  }
  if (request.method == "DELETE") {
    state.releasePolicy.clear();
    return ok("Cleared.");
  }
  if (request.method != "PUT") return failure(405, "Method not allowed.");
  // With exceptions turned off, bad JSON comes back as a discarded value instead of throwing.
  Json data = Json::parse(request.body, nullptr, false);
  if (data.is_discarded()) return failure(400, "The body is not JSON.");
  // Replaces the whole policy and merges nothing: after a PUT of {"enabled":true}, the app gets
  // that one field and no demo values.
  state.releasePolicy = dumpJson(data);
  return ok("Set.");
}

}  // namespace talvo::fake_backend
