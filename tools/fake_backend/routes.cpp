/*
 * Fills a route table by running one installer per area in a fixed order; RouteTable::find returns
 * the first match, so that order decides between overlapping patterns of different areas.
 */
#include "fake_backend/routes.h"

namespace talvo::fake_backend {

void addAllRoutes(RouteTable& routes) {
  addAccountRoutes(routes);
  addNotificationRoutes(routes);
  addCatalogueRoutes(routes);
  addNoteRoutes(routes);
  addQuizRoutes(routes);
  addCartOrderRoutes(routes);
  addMediaRoutes(routes);
  addSignInBrokerRoutes(routes);
  addReaderRoutes(routes);
  addReleasePolicyRoutes(routes);
  addPageRoutes(routes);
  addMonitoringRoutes(routes);
  addDeviceRoutes(routes);
  addFileRoutes(routes);
  addPaymentGatewayRoutes(routes);
  addMapRoutes(routes);
}

}  // namespace talvo::fake_backend
