#pragma once

#include "fake_backend/backend_state.h"
#include "fake_backend/json_views.h"
#include "fake_backend/replies.h"
#include "fake_backend/route_table.h"

namespace talvo::fake_backend {

inline constexpr const char* kV1 = "/api/v1";
inline constexpr const char* kV2 = "/api/v2";

// One installer per area; each adds its routes to the table.
void addAccountRoutes(RouteTable& routes);
void addNotificationRoutes(RouteTable& routes);
void addCatalogueRoutes(RouteTable& routes);
void addNoteRoutes(RouteTable& routes);
void addQuizRoutes(RouteTable& routes);
void addCartOrderRoutes(RouteTable& routes);
void addMediaRoutes(RouteTable& routes);
void addSignInBrokerRoutes(RouteTable& routes);
void addReaderRoutes(RouteTable& routes);
void addReleasePolicyRoutes(RouteTable& routes);
void addPageRoutes(RouteTable& routes);
void addMonitoringRoutes(RouteTable& routes);
void addDeviceRoutes(RouteTable& routes);
void addFileRoutes(RouteTable& routes);
void addPaymentGatewayRoutes(RouteTable& routes);
// The demo map: drawn tiles and reverse look-ups of the demo places.
void addMapRoutes(RouteTable& routes);
void addAllRoutes(RouteTable& routes);

// PUT /__control/release-policy sets the route's "data" (any JSON value, served as sent);
// DELETE restores the demo policy.
inline constexpr const char* kReleasePolicyControlPath = "/__control/release-policy";
// POST {"kind": "book"|"note", "id", "member_id", "revision"}: the document's notes put back
// to that revision, as a restore of the server from a backup would (loopback only).
inline constexpr const char* kReaderRestoreControlPath = "/__control/reader/restore";
Reply handleReaderRestoreControl(const Request& request, BackendState& state);
Reply handleReleasePolicyControl(const Request& request, BackendState& state);

inline Views viewsOf(const RouteContext& context) { return Views{context.state, context.origin}; }
// The member of a route with Access::member (the dispatcher has checked the token).
inline Member& signedIn(RouteContext& context) { return *context.state.member(context.memberId); }

inline constexpr RouteOptions kOpen{Access::open, false};
inline constexpr RouteOptions kMember{Access::member, false};
inline constexpr RouteOptions kMemberSensitive{Access::member, true};

}  // namespace talvo::fake_backend
