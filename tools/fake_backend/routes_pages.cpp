// The publisher's information pages the app shows in its in-app web page. Each has a link to
// another origin (the app must hand it to the browser) and a download (the app must refuse it).

#include "fake_backend/routes.h"

namespace talvo::fake_backend {
namespace {

Reply page(const char* title, const char* text) {
  Reply reply;
  reply.contentType = "text/html; charset=utf-8";
  reply.body = std::string("<!doctype html><html><head><meta charset=\"utf-8\"><title>") + title +
               "</title></head><body><h1>" + title + "</h1><p>" + text +
               "</p><p><a id=\"foreign\" href=\"https://foreign.invalid/elsewhere\">Elsewhere"
               "</a></p><p><a id=\"download\" href=\"/pages/talvo-terms.txt\" download>"
               "Download</a></p></body></html>";
  return reply;
}

Reply aboutUs(const Request&, RouteContext&) {
  return page("About us", "Talvo helps students read, take notes and practise.");
}

Reply terms(const Request&, RouteContext&) {
  return page("Terms and conditions", "Use Talvo for your own studies.");
}

Reply privacy(const Request&, RouteContext&) {
  return page("Privacy policy", "Talvo keeps only what your account needs.");
}

Reply downloadable(const Request&, RouteContext&) {
  Reply reply;
  reply.contentType = "text/plain";
  reply.body = "Talvo terms.\n";
  reply.headers.push_back({"Content-Disposition", "attachment; filename=\"talvo-terms.txt\""});
  return reply;
}

}  // namespace

void addPageRoutes(RouteTable& routes) {
  routes.add("GET", "/about-us", kOpen, aboutUs);
  routes.add("GET", "/tearms-conditions", kOpen, terms);
  routes.add("GET", "/privacy-policy", kOpen, privacy);
  routes.add("GET", "/pages/talvo-terms.txt", kOpen, downloadable);
}

}  // namespace talvo::fake_backend
