#include "fake_backend/routes.h"

namespace talvo::fake_backend {
namespace {

// The error-monitoring service's event intake. Events are kept only in the request log, where
// the tests read what left the app; a scripted failure stands for a refusing service.
Reply acceptEvent(const Request&, RouteContext&) { return jsonReply(200, Json::object()); }

}  // namespace

void addMonitoringRoutes(RouteTable& routes) {
  routes.add("POST", "/api/{project}/events/", kOpen, acceptEvent);
}

}  // namespace talvo::fake_backend
