#include <string>

#include "fake_backend/routes.h"

namespace talvo::fake_backend {
namespace {

using std::string;

// The document a reader route names, or the reply that refuses it.
struct Resolved {
  ReaderDocumentKey key;
  std::optional<ReaderDocumentView> view;
  std::optional<Reply> refusal;
};

Resolved resolve(const Request& request, RouteContext& context, const string& kind) {
  Resolved r;
  auto id = parseId(request.pathParam("id"));
  if (!id) {
    r.refusal = notFound("Document not found.");
    return r;
  }
  r.key = ReaderDocumentKey{kind, *id, context.memberId};
  if (kind == "book") {
    auto book = context.state.books.find(*id);
    if (book == context.state.books.end()) {
      r.refusal = notFound("Document not found.");
      return r;
    }
    if (!context.state.canOpen(signedIn(context), book->second)) {
      r.refusal = forbidden("You do not have access to this book.");
      return r;
    }
  }
  r.view = context.state.reader.view(context.state, r.key);
  if (!r.view) r.refusal = notFound("Document not found.");
  return r;
}

Json documentHeader(const Resolved& r) {
  return Json{{"document_id", r.key.kind + ":" + std::to_string(r.key.id)},
              {"member_id", std::to_string(r.key.memberId)}};
}

Reply manifest(const Request& request, RouteContext& context, const string& kind) {
  Resolved r = resolve(request, context, kind);
  if (r.refusal) return *r.refusal;
  Json data{{"member_id", std::to_string(r.key.memberId)},
            {"document_id", kind + ":" + std::to_string(r.key.id)},
            {"source_sha256", sha256Hex(r.view->source)},
            {"source_bytes", r.view->source.size()},
            {"revision", r.view->revision},
            {"legacy_xfdf", r.view->legacyXfdf},
            {"legacy_sha256", sha256Hex(r.view->legacyXfdf)}};
  return ok("Document retrieved.", data);
}

// Version 3 serves object documents only; every demo document keeps its whole snapshots.
Reply objectManifest(const Request& request, RouteContext& context, const string& kind) {
  Resolved r = resolve(request, context, kind);
  if (r.refusal) return *r.refusal;
  return notFound("Document has no object store.");
}

Reply head(const Request& request, RouteContext& context, const string& kind) {
  Resolved r = resolve(request, context, kind);
  if (r.refusal) return *r.refusal;
  Json data = documentHeader(r);
  data["source_sha256"] = sha256Hex(r.view->source);
  data["legacy_sha256"] = sha256Hex(r.view->legacyXfdf);
  data["source_bytes"] = r.view->source.size();
  data["revision"] = r.view->revision;
  data["snapshot_sha256"] = nullptr;
  return ok("Head retrieved.", data);
}

// The whole file, only when If-Match names the source served now.
Reply source(const Request& request, RouteContext& context, const string& kind) {
  Resolved r = resolve(request, context, kind);
  if (r.refusal) return *r.refusal;
  auto ifMatch = request.header("If-Match");
  if (!ifMatch || *ifMatch != "\"" + sha256Hex(r.view->source) + "\"")
    return failure(412, "The source has changed.");
  Reply reply;
  reply.contentType = "application/pdf";
  reply.body = r.view->source;
  return reply;
}

Reply createNote(const Request&, RouteContext& context) {
  Note note;
  note.id = BackendState::nextId(context.state.notes);
  note.memberId = context.memberId;
  note.title = "Untitled note";
  note.createdAt = note.updatedAt = nowIso();
  context.state.notes[note.id] = note;
  return ok("Note created.",
            Json{{"id", note.id}, {"member_id", std::to_string(context.memberId)}});
}

Reply failureReport(const Request& request, RouteContext& context) {
  Reply error;
  auto body = jsonObjectBody(request, error);
  if (!body) return error;
  if (body->empty()) return invalidField("report", "The report is empty.");
  context.state.reader.failureReports.push_back(request.body);
  return ok("Report received.", Json::object());
}

}  // namespace

void addReaderRoutes(RouteTable& routes) {
  for (const string kind : {"book", "note"}) {
    const string v2 = string(kV2) + "/quillary/" + kind + "s/{id}";
    const string v3 = "/api/v3/quillary/" + kind + "s/{id}";
    routes.add("GET", v2, kMember,
               [kind](const Request& q, RouteContext& c) { return manifest(q, c, kind); });
    routes.add("GET", v3, kMember,
               [kind](const Request& q, RouteContext& c) { return objectManifest(q, c, kind); });
    routes.add("GET", v2 + "/head", kMember,
               [kind](const Request& q, RouteContext& c) { return head(q, c, kind); });
    routes.add("GET", v2 + "/source", kMember,
               [kind](const Request& q, RouteContext& c) { return source(q, c, kind); });
  }
  routes.add("POST", string(kV2) + "/quillary/notes", kMember, createNote);
  routes.add("POST", string(kV2) + "/quillary/failures", kMember, failureReport);
}

}  // namespace talvo::fake_backend
