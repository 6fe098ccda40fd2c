#include <string>

#include "fake_backend/pdf_writer.h"
#include "fake_backend/routes.h"

namespace talvo::fake_backend {
namespace {

// A public file host: any name answers a one-page PDF titled with it, without sign-in, the way
// a catalogue's PDF links point at an outside server.
Reply publicPdf(const Request& request, RouteContext&) {
  const std::string name = request.pathParam("name");
  Reply reply;
  reply.contentType = "application/pdf";
  reply.body = makeTextPdf(name, {name});
  reply.headers.push_back({"Cache-Control", "no-store"});
  return reply;
}

}  // namespace

void addFileRoutes(RouteTable& routes) {
  routes.add("GET", "/files/{name}.pdf", kOpen, publicPdf);
}

}  // namespace talvo::fake_backend
