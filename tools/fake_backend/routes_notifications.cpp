/*
 * Shows a member their notifications, newest first, and marks single ones as read. Both handlers
 * filter the one shared list by memberId, so a member cannot list or mark another's entries.
 */
#include <algorithm>
#include <string>

#include "fake_backend/routes.h"

namespace talvo::fake_backend {
namespace {

// The inbox reply has no envelope: {"notifications": [...], "result": true}.
Reply inbox(const Request&, RouteContext& context) {
  std::vector<const Notification*> mine;
  for (const auto& n : context.state.notifications)
    if (n.memberId == context.memberId) mine.push_back(&n);
  // Sorting pointers leaves the shared list in its own order; entries with equal times keep that
  // order.
  std::stable_sort(mine.begin(), mine.end(), [](const Notification* a, const Notification* b) {
    return a->createdAt > b->createdAt;
  });
  Json list = Json::array();
  for (const auto* n : mine) list.push_back(viewsOf(context).notification(*n));
  return jsonReply(200, Json{{"notifications", list}, {"result", true}});
}

Reply markRead(const Request& request, RouteContext& context) {
  std::string id = request.pathParam("id");
  for (auto& n : context.state.notifications) {
    // The id is compared as text without parsing. Another member's notification is passed over and
    // ends in the same 404 as an unknown id.
    if (n.id != id || n.memberId != context.memberId) continue;
    // The first read time is kept: marking again succeeds without changing it.
    if (!n.readAt) n.readAt = nowIso();
    return ok("Notification marked as read.");
  }
  return notFound("Notification not found.");
}

}  // namespace

void addNotificationRoutes(RouteTable& routes) {
  const std::string v1 = kV1;
  routes.add("GET", v1 + "/notifications", kMember, inbox);
  routes.add("POST", v1 + "/notifications/{id}/read", kMember, markRead);
}

}  // namespace talvo::fake_backend
