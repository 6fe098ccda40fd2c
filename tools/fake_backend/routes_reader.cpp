/*
 * Serves the documents a reader opens, stores the annotation archives saved on them, and lists or
 * returns stored revisions. addReaderRoutes binds the document handlers to their paths, once for
 * books and once for notes. Each of those handlers first calls resolve, then returns its refusal
 * or answers from the view it holds. Saves append to the document's entry in
 * context.state.reader.overrides, which the revision handlers read. A client takes the source hash
 * from manifest or head and sends it back in If-Match to get the source or one revision.
 */
#include <algorithm>
#include <optional>
#include <regex>
#include <string>

#include "fake_backend/control_routes.h"
#include "fake_backend/reader_routes.h"

namespace talvo::fake_backend {

using std::string;

// Leaves either refusal or view set, so a caller must test refusal before it touches view.
// objectDocument relies on the same rule.
ResolvedDocument resolveDocument(const Request& request, RouteContext& context,
                                 const string& kind) {
  ResolvedDocument r;
  auto id = parseId(request.pathParam("id"));
  if (!id) {
    r.refusal = notFound("Document not found.");
    return r;
  }
  r.key = ReaderDocumentKey{kind, *id, context.memberId};
  // Only a book goes through canOpen. For a note the lookup by key below decides, and a null view
  // gives the same 404 as an unknown id.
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

// The ids go out as text: kind book, id 7 and member 3 give document_id "book:7" and member_id
// "3".
Json documentHeader(const ResolvedDocument& r) {
  return Json{{"document_id", r.key.kind + ":" + std::to_string(r.key.id)},
              {"member_id", std::to_string(r.key.memberId)}};
}

namespace {

using Resolved = ResolvedDocument;

Resolved resolve(const Request& request, RouteContext& context, const string& kind) {
  return resolveDocument(request, context, kind);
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
  // A revision with a root keeps its content as objects and has no archive to send. The snapshot
  // fields are then left out, as they are when there is no revision yet.
  if (const ArchiveRevision* latest = r.view->latest; latest && !latest->root) {
    data["snapshot_base64"] = base64Encode(latest->archive);
    data["snapshot_source_sha256"] = latest->sourceSha256;
    data["snapshot_legacy_sha256"] = latest->legacySha256;
    data["snapshot_sha256"] = latest->snapshotSha256;
  }
  return ok("Document retrieved.", data);
}

Reply head(const Request& request, RouteContext& context, const string& kind) {
  Resolved r = resolve(request, context, kind);
  if (r.refusal) return *r.refusal;
  Json data = documentHeader(r);
  data["source_sha256"] = sha256Hex(r.view->source);
  data["legacy_sha256"] = sha256Hex(r.view->legacyXfdf);
  data["source_bytes"] = r.view->source.size();
  data["revision"] = r.view->revision;
  // Unlike manifest, this gives the hash of the latest revision with or without a root, and an
  // explicit null when there is none.
  data["snapshot_sha256"] =
      r.view->latest ? Json(r.view->latest->snapshotSha256) : Json(nullptr);
  return ok("Head retrieved.", data);
}

// "bytes=FIRST-" or "bytes=FIRST-LAST" as one range of a body of `size` bytes, LAST clamped to
// the end; nullopt for a header this server does not take as one range (the whole body then).
struct ByteRange {
  size_t first = 0;
  size_t last = 0;
  bool satisfiable = false;
};
// With size 100, "bytes=90-" and "bytes=90-500" both give 90 to 99, "bytes=100-" gives an
// unsatisfiable range, and "bytes=5-2" or "bytes=-5" gives nullopt.
std::optional<ByteRange> singleRange(const string& header, size_t size) {
  // The limit of 15 digits keeps stoull from overflowing and throwing. A longer number or a list
  // of ranges does not match.
  static const std::regex shape(R"(^bytes=(\d{1,15})-(\d{0,15})$)");
  std::smatch m;
  if (!std::regex_match(header, m, shape)) return std::nullopt;
  ByteRange range;
  range.first = size_t(std::stoull(m[1].str()));
  // An empty body ends here too, so size - 1 below cannot wrap around.
  if (range.first >= size) return range;  // past the end: not satisfiable
  range.last = m[2].length() > 0 ? size_t(std::stoull(m[2].str())) : size - 1;
  // Compared before the clamp, so a reversed range is told apart from one that only runs past the
  // end. As first is below size, the clamp cannot push last under first.
  if (range.last < range.first) return std::nullopt;
  range.last = std::min(range.last, size - 1);
  range.satisfiable = true;
  return range;
}

// The file, only when If-Match names the source served now; one byte range of it when asked,
// so that an interrupted download goes on where it stopped.
Reply source(const Request& request, RouteContext& context, const string& kind) {
  Resolved r = resolve(request, context, kind);
  if (r.refusal) return *r.refusal;
  auto ifMatch = request.header("If-Match");
  const string& body = r.view->source;
  // The hash must stand in double quotes, as an entity tag does. A missing header is refused like
  // a wrong one, so a resumed download cannot join bytes of two different sources.
  if (!ifMatch || *ifMatch != "\"" + sha256Hex(body) + "\"")
    return failure(412, "The source has changed.");
  Reply reply;
  reply.contentType = "application/pdf";
  reply.headers.push_back({"Accept-Ranges", "bytes"});
  const auto asked = request.header("Range");
  const std::optional<ByteRange> range = asked ? singleRange(*asked, body.size()) : std::nullopt;
  if (range && !range->satisfiable) {
    Reply refused = failure(416, "The range is outside the source.");
    refused.headers.push_back({"Content-Range", "bytes */" + std::to_string(body.size())});
    return refused;
  }
  if (range) {
    reply.status = 206;
    reply.headers.push_back({"Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                                  std::to_string(range->last) + "/" +
                                                  std::to_string(body.size())});
    // Both ends are inclusive, hence the + 1: 90 to 99 of 100 bytes is substr(90, 10), announced
    // as "bytes 90-99/100".
    reply.body = body.substr(range->first, range->last - range->first + 1);
    return reply;
  }
  reply.body = body;
  return reply;
}

Json revisionEntry(const ArchiveRevision& a) {
  return Json{{"revision", a.revision},
              {"source_sha256", a.sourceSha256},
              {"legacy_sha256", a.legacySha256},
              {"snapshot_sha256", a.snapshotSha256}};
}

Json receipt(const AppliedOperation& applied) {
  return Json{{"snapshot_sha256", applied.snapshotSha256}, {"revision", applied.revision}};
}

// Stores a whole archive on top of the head. The operation id makes a resend safe: the same
// write gets its first receipt again; the id with other content is a conflict.
Reply saveSnapshot(const Request& request, RouteContext& context, const string& kind) {
  // The order of checks matters: field shapes, then the operation id, the head, the hashes and
  // last the archive. No revision is appended until all have passed.
  Resolved r = resolve(request, context, kind);
  if (r.refusal) return *r.refusal;
  Reply error;
  auto body = jsonObjectBody(request, error);
  if (!body) return error;
  const Json& b = *body;
  // A missing field and one of the wrong type both read as an empty string, so the checks below
  // have one case to handle.
  auto text = [&b](const char* key) -> string {
    auto it = b.find(key);
    return it != b.end() && it->is_string() ? it->get<string>() : string();
  };
  auto base = b.find("base_revision");
  if (base == b.end() || !base->is_number_integer() || base->get<int64_t>() < 0)
    return invalidField("base_revision", "The base revision is invalid.");
  const string operation = text("operation_id");
  if (!isOperationId(operation)) return invalidField("operation_id", "The operation id is invalid.");
  if (text("format") != "quillary-document-v1")
    return invalidField("format", "The format is not supported.");
  if (!isLowerHex64(text("source_sha256")) || !isLowerHex64(text("legacy_sha256")))
    return invalidField("source_sha256", "The hashes are invalid.");
  auto archive = base64Decode(text("snapshot_base64"));
  if (!archive || archive->empty())
    return invalidField("snapshot_base64", "The snapshot is not valid Base64.");

  // Adds an empty entry when the key has none. listRevisions and oneRevision use find instead, so
  // they add nothing.
  ReaderDocumentOverrides& document = context.state.reader.overrides[r.key];
  const string snapshotSha = sha256Hex(*archive);
  const string contentKey = std::to_string(base->get<int64_t>()) + "|" + text("source_sha256") +
                            "|" + text("legacy_sha256") + "|" + snapshotSha;
  // Must come before the head check. A save on base 4 makes revision 5; if its reply is lost and
  // it is sent again, base 4 is no longer the head, and only this lookup gives the client its
  // receipt instead of a 409.
  auto applied = document.operations.find(operation);
  if (applied != document.operations.end()) {
    if (applied->second.contentKey != contentKey)
      return failure(409, "The operation id was used for another write.");
    return ok("Snapshot saved.", receipt(applied->second));
  }
  if (base->get<int64_t>() != r.view->revision) return failure(409, "The base is not the head.");
  // The archive belongs to particular source bytes and legacy annotations, so it is refused once
  // either has changed, even if the head has not.
  if (text("source_sha256") != sha256Hex(r.view->source) ||
      text("legacy_sha256") != sha256Hex(r.view->legacyXfdf))
    return failure(412, "The source or the legacy annotations have changed.");
  if (!validArchive(*archive, text("source_sha256")))
    return invalidField("snapshot_base64", "The annotation archive is invalid.");
  // r.view was read before this write, so its revision plus one is the next number. oneRevision
  // looks for number n at index n - 1, which works only while revisions are appended without gaps
  // and not removed.
  ArchiveRevision stored{r.view->revision + 1, text("source_sha256"), text("legacy_sha256"),
                         snapshotSha, *archive};
  document.revisions.push_back(stored);
  AppliedOperation done{contentKey, stored.revision, snapshotSha};
  // Lets the lookup above answer a resend. A refused save records no operation, so its id can be
  // used again with other content.
  document.operations[operation] = done;
  return ok("Snapshot saved.", receipt(done));
}

constexpr int kRevisionPage = 20;

// Walks from newest to oldest and stops after one page. With archives 1 to 25, the first reply
// lists 25 to 6 and gives 6 as next_before_revision; asking before 6 lists 5 to 1 and gives null.
Reply listRevisions(const Request& request, RouteContext& context, const string& kind) {
  Resolved r = resolve(request, context, kind);
  if (r.refusal) return *r.refusal;
  // One more than the largest 32-bit int, so without the parameter no revision that fits an int is
  // cut off.
  int64_t before = int64_t(1) << 31;
  if (auto given = request.queryParam("before_revision")) {
    auto value = parseId(*given);
    if (!value) return invalidField("before_revision", "The before revision is invalid.");
    before = *value;
  }
  Json data = documentHeader(r);
  data["source_sha256"] = sha256Hex(r.view->source);
  data["legacy_sha256"] = sha256Hex(r.view->legacyXfdf);
  Json list = Json::array();
  auto found = context.state.reader.overrides.find(r.key);
  bool older = false;
  if (found != context.state.reader.overrides.end()) {
    const auto& revisions = found->second.revisions;
    for (auto it = revisions.rbegin(); it != revisions.rend(); ++it) {
      // The bound is exclusive. Revisions with a root do not count towards the page, so the
      // numbers in a reply can have gaps.
      if (it->revision >= before || it->root) continue;
      // The flag needs one more match after a full page, so exactly 20 matches end with null. It
      // also means list.back() below has an entry to read.
      if (int(list.size()) == kRevisionPage) {
        older = true;
        break;
      }
      list.push_back(revisionEntry(*it));
    }
  }
  data["next_before_revision"] = older ? list.back()["revision"] : Json(nullptr);
  data["revisions"] = list;
  return ok("Revisions retrieved.", data);
}

// One stored archive, only against the source and legacy annotations served now.
Reply oneRevision(const Request& request, RouteContext& context, const string& kind) {
  Resolved r = resolve(request, context, kind);
  if (r.refusal) return *r.refusal;
  auto number = parseId(request.pathParam("revision"));
  auto found = context.state.reader.overrides.find(r.key);
  if (!number || found == context.state.reader.overrides.end() ||
      *number > int(found->second.revisions.size()))
    return notFound("Revision not found.");
  // header gives an optional, and an empty one is unequal to any string, so leaving out either
  // header also ends in 412.
  if (request.header("If-Match") != "\"" + sha256Hex(r.view->source) + "\"" ||
      request.header("X-Quillary-Legacy-SHA256") != sha256Hex(r.view->legacyXfdf))
    return failure(412, "The source or the legacy annotations have changed.");
  const ArchiveRevision& stored = found->second.revisions[size_t(*number - 1)];
  if (stored.root) return notFound("Revision not found.");
  Json data = documentHeader(r);
  data["revision"] = stored.revision;
  data["source_sha256"] = stored.sourceSha256;
  data["legacy_sha256"] = stored.legacySha256;
  data["snapshot_sha256"] = stored.snapshotSha256;
  data["snapshot_base64"] = base64Encode(stored.archive);
  return ok("Revision retrieved.", data);
}

Reply createNote(const Request&, RouteContext& context) {
  Note note;
  note.id = BackendState::nextId(context.state.notes);
  note.memberId = context.memberId;
  // No title of its own: the app names an untitled notebook, in the list as in the reader. Its
  // file is made with a name of the file's own, so naming the notebook later keeps the file.
  note.title.clear();
  note.fileTitle = "My notes";
  note.createdAt = note.updatedAt = nowIso();
  context.state.notes[note.id] = note;
  return ok("Note created.",
            Json{{"id", note.id}, {"member_id", std::to_string(context.memberId)}});
}

// The body is parsed only to refuse what is not a JSON object or is empty. The text is stored as
// it came, not as parsed.
Reply failureReport(const Request& request, RouteContext& context) {
  Reply error;
  auto body = jsonObjectBody(request, error);
  if (!body) return error;
  if (body->empty()) return invalidField("report", "The report is empty.");
  context.state.reader.failureReports.push_back(request.body);
  return ok("Report received.", Json::object());
}

}  // namespace

// Takes the state directly, without a signed-in member, so the member whose document is restored
// comes from the body.
Reply handleReaderRestoreControl(const Request& request, BackendState& state) {
  if (!isLoopback(request.remoteAddr)) return forbidden("Control routes are loopback only.");
  if (request.method != "POST") return failure(405, "Method not allowed.");
  // With false as the last argument a parse error gives a discarded value instead of an exception.
  // is_object is false for it, so broken JSON gets the same field error as a missing key.
  const Json body = Json::parse(request.body, nullptr, false);
  const auto integer = [&body](const char* key) -> std::optional<int> {
    if (!body.is_object() || !body.contains(key) || !body[key].is_number_integer())
      return std::nullopt;
    return body[key].get<int>();
  };
  const auto kind = body.is_object() && body.contains("kind") && body["kind"].is_string()
                        ? std::optional<string>(body["kind"].get<string>())
                        : std::nullopt;
  const auto id = integer("id");
  const auto member = integer("member_id");
  const auto revision = integer("revision");
  if (!kind || (*kind != "book" && *kind != "note") || !id || !member || !revision)
    return invalidField("revision", "kind, id, member_id and revision are required.");
  if (!state.reader.restore({*kind, *id, *member}, *revision))
    return notFound("The document has no such revision.");
  return ok("Restored.");
}

void addReaderRoutes(RouteTable& routes) {
  for (const string kind : {"book", "note"}) {
    const string v2 = string(kV2) + "/quillary/" + kind + "s/{id}";
    // Each lambda keeps its own copy of kind, because the loop variable is gone by the time a
    // request arrives.
    routes.add("GET", v2, kMember,
               [kind](const Request& q, RouteContext& c) { return manifest(q, c, kind); });
    routes.add("GET", v2 + "/head", kMember,
               [kind](const Request& q, RouteContext& c) { return head(q, c, kind); });
    routes.add("GET", v2 + "/source", kMember,
               [kind](const Request& q, RouteContext& c) { return source(q, c, kind); });
    routes.add("PUT", v2 + "/snapshot", kMemberSensitive,
               [kind](const Request& q, RouteContext& c) { return saveSnapshot(q, c, kind); });
    routes.add("GET", v2 + "/revisions", kMember,
               [kind](const Request& q, RouteContext& c) { return listRevisions(q, c, kind); });
    routes.add("GET", v2 + "/revisions/{revision}", kMember,
               [kind](const Request& q, RouteContext& c) { return oneRevision(q, c, kind); });
    addReaderObjectRoutes(routes, kind);
  }
  routes.add("POST", string(kV2) + "/quillary/notes", kMember, createNote);
  routes.add("POST", string(kV2) + "/quillary/failures", kMember, failureReport);
}

}  // namespace talvo::fake_backend
