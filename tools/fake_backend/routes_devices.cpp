#include "fake_backend/routes.h"

namespace talvo::fake_backend {
namespace {

// The app-version report: a bearer and the Device-Token header, nothing else of the device
// identity. One installation id per device token, kept across reports.
Reply appVersionReport(const Request& request, RouteContext& context) {
  auto token = request.header("Device-Token");
  if (!token || token->empty() || token->size() > 512)
    return failure(400, "The Device-Token header is required.");
  if (request.header("Device-Id")) return failure(400, "A device report carries no Device-Id.");
  Reply error;
  if (!jsonObjectBody(request, error)) return error;
  auto& installations = context.state.installations;
  auto found = installations.find(*token);
  if (found == installations.end())
    found = installations.emplace(*token, static_cast<int>(installations.size()) + 1).first;
  return jsonReply(200, Json{{"error", false}, {"data", {{"installation_id", found->second}}}});
}

}  // namespace

void addDeviceRoutes(RouteTable& routes) {
  RouteOptions report = kMember;
  report.ownDeviceHeaders = true;
  routes.add("POST", std::string(kV1) + "/devices/app-version", report, appVersionReport);
}

}  // namespace talvo::fake_backend
