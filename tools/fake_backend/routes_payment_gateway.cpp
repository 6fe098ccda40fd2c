// The payment gateway played on the backend origin: a gateway page that sends the browser on
// to one of the three return pages, by a redirect or by a script navigation, and the return
// pages themselves. The fail page can go on to another return page, as a gateway that changes
// its mind would.

#include "fake_backend/routes.h"

#include <string>

namespace talvo::fake_backend {
namespace {

constexpr const char* kReturnBase = "/payments/fawaterak/";

// Only the three return names are ever put into a page or a Location header.
std::string returnPath(const std::optional<std::string>& name) {
  if (name == "success" || name == "fail" || name == "pending") return kReturnBase + *name;
  return {};
}

Reply html(const std::string& title, const std::string& body) {
  Reply reply;
  reply.contentType = "text/html; charset=utf-8";
  reply.body = "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + title +
               "</title></head><body>" + body + "</body></html>";
  return reply;
}

Reply gateway(const Request& request, RouteContext&) {
  const std::string target = returnPath(request.queryParam("return"));
  if (target.empty()) return html("Gateway", "<h1>Gateway</h1><p>No return chosen.</p>");
  // The return page's own "then" takes a return name, never an address.
  const std::string then = returnPath(request.queryParam("then"));
  const std::string address =
      target + (then.empty() ? "" : "?then=" + then.substr(then.rfind('/') + 1));
  if (request.queryParam("via") == "script") {
    return html("Gateway", "<h1>Gateway</h1><script>setTimeout(function(){location.href='" +
                               address + "';}, 200);</script>");
  }
  Reply reply;
  reply.status = 302;
  reply.contentType = "text/html; charset=utf-8";
  reply.headers.push_back({"Location", address});
  return reply;
}

Reply returnPage(const Request& request, const char* title) {
  std::string body = std::string("<h1>") + title + "</h1>";
  const std::string then = returnPath(request.queryParam("then"));
  if (!then.empty())
    body += "<script>setTimeout(function(){location.href='" + then + "';}, 200);</script>";
  return html(title, body);
}

Reply success(const Request& request, RouteContext&) { return returnPage(request, "Payment received"); }
Reply fail(const Request& request, RouteContext&) { return returnPage(request, "Payment failed"); }
Reply pending(const Request& request, RouteContext&) { return returnPage(request, "Payment pending"); }

}  // namespace

void addPaymentGatewayRoutes(RouteTable& routes) {
  routes.add("GET", "/payments/fawaterak/gateway", kOpen, gateway);
  routes.add("GET", "/payments/fawaterak/success", kOpen, success);
  routes.add("GET", "/payments/fawaterak/fail", kOpen, fail);
  routes.add("GET", "/payments/fawaterak/pending", kOpen, pending);
}

}  // namespace talvo::fake_backend
