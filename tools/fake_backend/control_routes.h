#pragma once

#include <string>

#include "fake_backend/http_types.h"
#include "fake_backend/request_log.h"
#include "fake_backend/route_table.h"
#include "fake_backend/scripted_failure.h"

namespace talvo::fake_backend {

// The test-control routes under "/__control/", answered only to loopback peers and never
// written to the request log:
//   GET    /__control/routes     the route keys
//   GET    /__control/failures   the scripted failures
//   POST   /__control/failures   {"route": key, "status", "body", "delay_ms", "malformed",
//                                 "drop", "times"}
//   DELETE /__control/failures   {"route": key} clears one, no body clears all
//   GET    /__control/requests   the redacted request log
//   DELETE /__control/requests   clears the request log
bool isControlPath(const std::string& path);
bool isLoopback(const std::string& address);
Reply handleControl(const Request& request, FailureScript& failures, RequestLog& log,
                    const RouteTable& routes);

}  // namespace talvo::fake_backend
