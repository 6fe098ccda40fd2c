/*
 * Serves generated cover images, stored avatars, and PDFs made from book and note records. Each
 * handler looks its record up in the backend state before producing any bytes, and binary() wraps
 * the result with its content type and a no-store header. Covers and avatars are open routes,
 * while the PDF handlers depend on the signed-in member to decide access.
 */
#include <string>

#include "fake_backend/pdf_writer.h"
#include "fake_backend/png_writer.h"
#include "fake_backend/routes.h"

namespace talvo::fake_backend {
namespace {

using std::string;

// With no-store, clients fetch again each time, so a change in the state shows up on the next
// request.
Reply binary(const string& contentType, string bytes) {
  Reply reply;
  reply.contentType = contentType;
  reply.body = std::move(bytes);
  reply.headers.push_back({"Cache-Control", "no-store"});
  return reply;
}

// "book-3" names the cover of book 3; only records that exist have a cover.
bool coverExists(const BackendState& state, const string& name) {
  // Splitting at the last dash leaves everything before it as the kind, which must match in full:
  // "my-book-3" gives the kind "my-book" and finds nothing.
  size_t dash = name.rfind('-');
  if (dash == string::npos) return false;
  auto id = parseId(name.substr(dash + 1));
  if (!id) return false;
  string kind = name.substr(0, dash);
  if (kind == "book") return state.books.count(*id) > 0;
  if (kind == "module") return state.modules.count(*id) > 0;
  if (kind == "subject") return state.subjects.count(*id) > 0;
  if (kind == "note") return state.notes.count(*id) > 0;
  if (kind == "facility") return state.facilities.count(*id) > 0;
  if (kind == "category") return state.quizCategories.count(*id) > 0;
  // Banners and payment methods are searched by their id field, one by one, unlike the kinds above
  // that are looked up by key.
  if (kind == "banner") {
    for (const auto& b : state.banners)
      if (b.id == *id) return true;
    return false;
  }
  if (kind == "payment") {
    for (const auto& p : state.paymentMethods)
      if (p.id == *id) return true;
  }
  return false;
}

Reply cover(const Request& request, RouteContext& context) {
  string name = request.pathParam("name");
  if (!coverExists(context.state, name)) return notFound("Image not found.");
  // rfind with position 0 is a prefix test. Banners are drawn 320 by 120, other covers 96 by 128.
  bool wide = name.rfind("banner-", 0) == 0;
  return binary("image/png", makeCoverPng(name, wide ? 320 : 96, wide ? 120 : 128));
}

Reply bookPdf(const Request& request, RouteContext& context) {
  auto id = parseId(request.pathParam("id"));
  // An unparsable id is mapped to end(), so it shares the not-found branch with an unknown id and
  // is never dereferenced.
  auto it = id ? context.state.books.find(*id) : context.state.books.end();
  if (it == context.state.books.end()) return notFound("Book not found.");
  // Access is checked after existence, so a locked book answers 403 and an unknown one 404.
  if (!context.state.canOpen(signedIn(context), it->second))
    return forbidden("You do not have access to this book.");
  return binary("application/pdf", makeTextPdf(it->second.name, it->second.pageTexts));
}

Reply notePdf(const Request& request, RouteContext& context) {
  auto id = parseId(request.pathParam("id"));
  auto it = id ? context.state.notes.find(*id) : context.state.notes.end();
  // Another member's note gets the same reply as a missing one, so the reply does not reveal that
  // the id is in use.
  if (it == context.state.notes.end() || it->second.memberId != context.memberId)
    return notFound("Note not found.");
  // The list holds one text per page: the title first, then an empty page.
  return binary("application/pdf",
                makeTextPdf(it->second.sourceTitle(), {it->second.sourceTitle(), ""}));
}

Reply avatar(const Request& request, RouteContext& context) {
  auto it = context.state.avatars.find(request.pathParam("name"));
  if (it == context.state.avatars.end()) return notFound("Image not found.");
  return binary(it->second.contentType, it->second.bytes);
}

}  // namespace

void addMediaRoutes(RouteTable& routes) {
  routes.add("GET", "/media/covers/{name}.png", kOpen, cover);
  routes.add("GET", "/media/avatars/{name}", kOpen, avatar);
  routes.add("GET", "/media/books/{id}.pdf", kMember, bookPdf);
  routes.add("GET", "/media/notes/{id}.pdf", kMember, notePdf);
}

}  // namespace talvo::fake_backend
