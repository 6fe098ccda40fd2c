/*
 * Keeps a document's annotations as a tree of objects addressed by hash, where a revision refers
 * to the root of one tree. objectDocument resolves the document for each handler and gives it the
 * shared entry in overrides, with its objects, leases, operations and revisions. A write goes in
 * order: begin gives a lease, contains tells whether an object is already held, putObject stores
 * the others with children before parents, and commit appends the revision. The head and history
 * handlers report the result, and fetchObject reads back the objects of one revision.
 */
#include <algorithm>
#include <string>

#include "fake_backend/reader_objects.h"
#include "fake_backend/reader_routes.h"

namespace talvo::fake_backend {
namespace {

using std::string;

constexpr int kPage = 20;

// The object document a version-3 route names; a document not in object mode is 404.
struct ObjectDocument {
  ResolvedDocument resolved;
  ReaderDocumentOverrides* state = nullptr;
  ObjectScope scope;
};

// Returns the reply to send, or nullopt with out filled; state and scope may be used only after
// nullopt.
std::optional<Reply> objectDocument(const Request& request, RouteContext& context,
                                    const string& kind, ObjectDocument& out) {
  out.resolved = resolveDocument(request, context, kind);
  if (out.resolved.refusal) return out.resolved.refusal;
  if (!out.resolved.view->objectMode) return notFound("Document has no object store.");
  // Comes after the mode check because operator[] adds an entry when there is none, so a refused
  // document gets none here.
  out.state = &context.state.reader.overrides[out.resolved.key];
  out.scope = {documentNamespace(kind, out.resolved.key.memberId, out.resolved.key.id),
               sha256Hex(out.resolved.view->source), sha256Hex(out.resolved.view->legacyXfdf)};
  return std::nullopt;
}

// checkBase compares the text of this object with the client's base, so a change to its keys or
// nulls changes which commits are accepted. Without a revision it is 0 with two nulls; a plain
// archive has a hash but a null root.
Json headJson(const ReaderDocumentView& view) {
  if (!view.latest) return Json{{"revision", 0}, {"hash", nullptr}, {"root", nullptr}};
  return Json{{"revision", view.latest->revision},
              {"hash", view.latest->snapshotSha256},
              {"root", view.latest->root ? objectRefJson(*view.latest->root) : Json(nullptr)}};
}

Json scopeJson(const ObjectScope& scope) {
  return Json{{"document", scope.document}, {"source", scope.source}, {"legacy", scope.legacy}};
}

Json entryJson(const ArchiveRevision& a) {
  return Json{{"revision", a.revision},
              {"snapshot_sha256", a.snapshotSha256},
              {"root", a.root ? objectRefJson(*a.root) : Json(nullptr)},
              {"source_sha256", a.sourceSha256},
              {"legacy_sha256", a.legacySha256},
              {"format", a.root ? "quillary-objects-v1" : "quillary-document-v1"}};
}

Reply objectsManifest(const Request& request, RouteContext& context, const string& kind) {
  // Runs before objectDocument, which reads the view this call may change and refuses a document
  // not in object mode. An id that does not parse is left for objectDocument to answer.
  if (auto id = parseId(request.pathParam("id")))
    context.state.reader.promoteIfArchived(context.state, {kind, *id, context.memberId});
  ObjectDocument d;
  if (auto refusal = objectDocument(request, context, kind, d)) return *refusal;
  const ReaderDocumentView& view = *d.resolved.view;
  Json data = documentHeader(d.resolved);
  data["source_sha256"] = d.scope.source;
  data["source_bytes"] = view.source.size();
  data["revision"] = view.revision;
  data["legacy_xfdf"] = view.legacyXfdf;
  data["legacy_sha256"] = d.scope.legacy;
  data["format"] = "quillary-objects-v1";
  data["namespace"] = scopeJson(d.scope);
  if (const ArchiveRevision* latest = view.latest) {
    // One of the two is sent: the root reference to fetch objects from, or the whole archive when
    // the revision has no root.
    if (latest->root)
      data["object_root"] = objectRefJson(*latest->root);
    else
      data["snapshot_base64"] = base64Encode(latest->archive);
    data["snapshot_source_sha256"] = latest->sourceSha256;
    data["snapshot_legacy_sha256"] = latest->legacySha256;
    data["snapshot_sha256"] = latest->snapshotSha256;
  }
  return ok("Document retrieved.", data);
}

// Gives the hashes of objectsManifest without the XFDF text or an archive. The head object can be
// sent back unchanged as the base of a commit.
Reply objectsHead(const Request& request, RouteContext& context, const string& kind) {
  ObjectDocument d;
  if (auto refusal = objectDocument(request, context, kind, d)) return *refusal;
  const ReaderDocumentView& view = *d.resolved.view;
  Json data{{"format", "quillary-objects-v1"}};
  data.update(documentHeader(d.resolved));
  data["namespace"] = scopeJson(d.scope);
  data["source_sha256"] = d.scope.source;
  data["legacy_sha256"] = d.scope.legacy;
  data["source_bytes"] = view.source.size();
  data["head"] = headJson(view);
  data["snapshot_source_sha256"] = view.latest ? Json(view.latest->sourceSha256) : Json(nullptr);
  data["snapshot_legacy_sha256"] = view.latest ? Json(view.latest->legacySha256) : Json(nullptr);
  return ok("Head retrieved.", data);
}

// Pages like listRevisions but includes revisions with and without a root. Of 21 revisions the
// first reply lists 21 to 2 and gives 2; the next lists 1 and gives null.
Reply history(const Request& request, RouteContext& context, const string& kind) {
  ObjectDocument d;
  if (auto refusal = objectDocument(request, context, kind, d)) return *refusal;
  int64_t before = int64_t(1) << 31;
  if (auto given = request.queryParam("before_revision")) {
    auto value = parseId(*given);
    if (!value) return invalidField("before_revision", "The before revision is invalid.");
    before = *value;
  }
  Json list = Json::array();
  bool older = false;
  for (auto it = d.state->revisions.rbegin(); it != d.state->revisions.rend(); ++it) {
    if (it->revision >= before) continue;
    if (int(list.size()) == kPage) {
      older = true;
      break;
    }
    list.push_back(entryJson(*it));
  }
  Json data = documentHeader(d.resolved);
  data["source_sha256"] = d.scope.source;
  data["legacy_sha256"] = d.scope.legacy;
  data["revisions"] = list;
  data["next_before_revision"] = older ? list.back()["revision"] : Json(nullptr);
  return ok("Revisions retrieved.", data);
}

// Describes one revision without its content; the client gets that through fetchObject when the
// entry has a root.
Reply objectsOneRevision(const Request& request, RouteContext& context, const string& kind) {
  ObjectDocument d;
  if (auto refusal = objectDocument(request, context, kind, d)) return *refusal;
  auto number = parseId(request.pathParam("revision"));
  if (!number || *number > int(d.state->revisions.size())) return notFound("Revision not found.");
  Json data = documentHeader(d.resolved);
  data["revision"] = entryJson(d.state->revisions[size_t(*number - 1)]);
  return ok("Revision retrieved.", data);
}

// The commit body of begin and commit, checked; its canonical text binds a lease.
struct CommitBody {
  int baseRevision = 0;
  Json base;
  ObjectRef root;
  string operation, source, legacy;
  // Rebuilt from the checked fields, so extra fields in the body or another order of them give the
  // same text. begin puts it in the lease, commit compares it, and it becomes the contentKey of
  // the applied operation.
  string key() const {
    return dumpJson(Json{{"base", base},
                         {"root", objectRefJson(root)},
                         {"operation_id", operation},
                         {"source_sha256", source},
                         {"legacy_sha256", legacy}});
  }
};

std::optional<CommitBody> commitBody(const Request& request, Reply& error) {
  auto body = jsonObjectBody(request, error);
  if (!body) return std::nullopt;
  CommitBody c;
  auto text = [&body](const char* key) {
    auto it = body->find(key);
    return it != body->end() && it->is_string() ? it->get<string>() : string();
  };
  auto base = body->find("base");
  auto root = body->find("root");
  std::optional<ObjectRef> rootRef = root != body->end() ? objectRefFromJson(*root) : std::nullopt;
  c.operation = text("operation_id");
  c.source = text("source_sha256");
  c.legacy = text("legacy_sha256");
  const bool baseOk = base != body->end() && base->is_object() && base->contains("revision") &&
                      (*base)["revision"].is_number_integer() &&
                      (*base)["revision"].get<int64_t>() >= 0;
  if (!baseOk || !rootRef || rootRef->kind != 3 || !isOperationId(c.operation, true) ||
      !isLowerHex64(c.source) || !isLowerHex64(c.legacy)) {
    error = invalidField("base", "The commit is invalid.");
    return std::nullopt;
  }
  // Keeps three fields and turns a missing hash or root into null. A first commit may thus send
  // {"revision": 0} alone and still match headJson for a document with no revision.
  c.base = Json{{"revision", (*base)["revision"]},
                {"hash", base->value("hash", Json(nullptr))},
                {"root", base->value("root", Json(nullptr))}};
  c.baseRevision = int((*base)["revision"].get<int64_t>());
  c.root = *rootRef;
  return c;
}

// 409 unless the base is the objectsHead, 412 when the source or legacy moved.
std::optional<Reply> checkBase(const CommitBody& c, const ObjectDocument& d) {
  // Comparing the whole text also catches a base with the right revision number but another hash
  // or root.
  if (dumpJson(c.base) != dumpJson(headJson(*d.resolved.view)))
    return failure(409, "The base is not the head.");
  if (c.source != d.scope.source || c.legacy != d.scope.legacy)
    return failure(412, "The source or the legacy annotations have changed.");
  return std::nullopt;
}

// Makes a random version 4 UUID out of 32 hex digits. leaseOf puts it through isOperationId, so
// its form must pass there.
string newLease() {
  string hex = randomHex(16);
  hex[12] = '4';
  // This digit carries the UUID variant: its low two bits choose among 8, 9, a and b. An e is 14,
  // 14 & 3 is 2, and the digit becomes a.
  hex[16] = "89ab"[std::stoi(hex.substr(16, 1), nullptr, 16) & 3];
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

Reply begin(const Request& request, RouteContext& context, const string& kind) {
  ObjectDocument d;
  if (auto refusal = objectDocument(request, context, kind, d)) return *refusal;
  Reply error;
  auto c = commitBody(request, error);
  if (!c) return error;
  // An operation already applied with the same content skips checkBase, since its own commit has
  // moved the head. The client gets a lease and can send commit again to learn the result it
  // missed.
  auto applied = d.state->operations.find(c->operation);
  if (applied != d.state->operations.end()) {
    if (applied->second.contentKey != c->key())
      return failure(409, "The operation id was used for another write.");
  } else if (auto refused = checkBase(*c, d)) {
    return *refused;
  }
  const string lease = newLease();
  // Each call adds a lease, even for the same operation, and a lease does not reserve the head.
  d.state->leases[lease] = UploadLease{c->key(), c->operation};
  return ok("Upload started.", Json{{"lease", lease}});
}

// Searches this document's leases only, so one begun for another document is not found. The
// pointer is good until the lease is erased.
UploadLease* leaseOf(const Request& request, ObjectDocument& d) {
  const string lease = request.pathParam("lease");
  if (!isOperationId(lease, true)) return nullptr;
  auto found = d.state->leases.find(lease);
  return found == d.state->leases.end() ? nullptr : &found->second;
}

Reply contains(const Request& request, RouteContext& context, const string& kind) {
  ObjectDocument d;
  if (auto refusal = objectDocument(request, context, kind, d)) return *refusal;
  if (!leaseOf(request, d)) return notFound("Upload not found.");
  Reply error;
  auto body = jsonObjectBody(request, error);
  if (!body) return error;
  auto ref = body->contains("reference") ? objectRefFromJson((*body)["reference"]) : std::nullopt;
  if (!ref) return invalidField("reference", "The reference is invalid.");
  // Only the hash is looked up. Objects from earlier uploads count too, so a client need not send
  // them again.
  return ok("Checked.", Json{{"present", d.state->objects.count(ref->sha256) > 0}});
}

Reply putObject(const Request& request, RouteContext& context, const string& kind) {
  ObjectDocument d;
  if (auto refusal = objectDocument(request, context, kind, d)) return *refusal;
  if (!leaseOf(request, d)) return notFound("Upload not found.");
  auto kindHeader = request.header("X-Quillary-Object-Kind");
  auto bytesHeader = request.header("X-Quillary-Object-Bytes");
  auto objectKind = kindHeader ? parseId(*kindHeader) : std::nullopt;
  auto objectBytes = bytesHeader ? parseId(*bytesHeader) : std::nullopt;
  if (!objectKind || !objectBytes || size_t(*objectBytes) != request.body.size())
    return invalidField("object", "The object headers do not describe the body.");
  ObjectRef ref{*objectKind, *objectBytes, request.pathParam("sha256")};
  auto children = objectChildren(request.body, ref, d.scope);
  if (!children) return invalidField("object", "The object does not match its address or scope.");
  // Makes the upload run from the leaves up: a parent is refused until each object it refers to is
  // stored.
  for (const ObjectRef& child : *children)
    if (!d.state->objects.count(child.sha256))
      return invalidField("object", "A child object is missing.");
  // Goes into the document's store, not the lease, so the object stays when the upload is
  // abandoned and a later one can use it.
  d.state->objects[ref.sha256] = request.body;
  return ok("Stored.", Json{{"reference", objectRefJson(ref)}});
}

Reply commit(const Request& request, RouteContext& context, const string& kind) {
  ObjectDocument d;
  if (auto refusal = objectDocument(request, context, kind, d)) return *refusal;
  UploadLease* lease = leaseOf(request, d);
  if (!lease) return notFound("Upload not found.");
  Reply error;
  auto c = commitBody(request, error);
  if (!c) return error;
  // The client must repeat the commit it gave to begin; another root or base needs a new lease.
  if (c->key() != lease->commitKey) return failure(409, "The commit is not the one begun.");
  // Answers a resend with the revision the operation made, which may no longer be the head, and
  // appends nothing.
  auto applied = d.state->operations.find(c->operation);
  if (applied != d.state->operations.end()) {
    const ArchiveRevision& done = d.state->revisions[size_t(applied->second.revision - 1)];
    return ok("Committed.", Json{{"head", Json{{"revision", done.revision},
                                               {"hash", done.snapshotSha256},
                                               {"root", objectRefJson(*done.root)}}}});
  }
  // begin checked this too, but another write may have moved the head since then.
  if (auto refused = checkBase(*c, d)) return *refused;
  // putObject looks at direct children only. The whole tree is checked here, before a revision can
  // point at it.
  if (!holdsWholeTree(*d.state, c->root, d.scope))
    return invalidField("root", "The object tree is not complete.");
  // A revision made here has no archive bytes, and its snapshotSha256 is the hash of the root,
  // which headJson then reports as hash.
  ArchiveRevision stored{
      d.resolved.view->revision + 1, c->source, c->legacy, c->root.sha256, "", c->root};
  d.state->revisions.push_back(stored);
  d.state->operations[c->operation] = AppliedOperation{c->key(), stored.revision, c->root.sha256};
  // The lease pointer must not be used after this. A later resend finds no lease and has to start
  // again at begin, which lets the applied operation through.
  d.state->leases.erase(request.pathParam("lease"));
  return ok("Committed.", Json{{"head", Json{{"revision", stored.revision},
                                             {"hash", stored.snapshotSha256},
                                             {"root", objectRefJson(c->root)}}}});
}

// Only objects of the named revision's tree, and only against the current hashes.
Reply fetchObject(const Request& request, RouteContext& context, const string& kind) {
  ObjectDocument d;
  if (auto refusal = objectDocument(request, context, kind, d)) return *refusal;
  if (request.header("If-Match") != "\"" + d.scope.source + "\"" ||
      request.header("X-Quillary-Legacy-SHA256") != d.scope.legacy)
    return failure(412, "The source or the legacy annotations have changed.");
  auto revision = request.queryParam("revision");
  auto number = revision ? parseId(*revision) : std::nullopt;
  if (!number || *number > int(d.state->revisions.size())) return notFound("Revision not found.");
  const ArchiveRevision& stored = d.state->revisions[size_t(*number - 1)];
  if (!stored.root) return notFound("Revision has no objects.");
  // Remembers the tree walked last by its root hash, so fetching many objects of one revision
  // walks it once. A revision with another root replaces it, and a failed walk leaves it as it
  // was.
  if (d.state->fetchedRoot != stored.root->sha256) {
    auto reachable = reachableObjects(d.state->objects, *stored.root, d.scope);
    if (!reachable) return notFound("Object not found.");
    d.state->fetchedTree = std::set<string>(reachable->begin(), reachable->end());
    d.state->fetchedRoot = stored.root->sha256;
  }
  const string sha = request.pathParam("sha256");
  // The test is against the tree, not the store: an object that was uploaded but is not part of
  // this revision is a 404.
  if (!d.state->fetchedTree.count(sha)) return notFound("Object not found.");
  Reply reply;
  reply.contentType = "application/octet-stream";
  reply.body = d.state->objects[sha];
  return reply;
}

}  // namespace

void addReaderObjectRoutes(RouteTable& routes, const string& kind) {
  const string v3 = "/api/v3/quillary/" + kind + "s/{id}";
  using Handler = Reply (*)(const Request&, RouteContext&, const string&);
  // routes can be held by reference because add is used only during this call. The inner lambda
  // copies kind and handler, which it still needs when requests arrive later.
  const auto add = [&routes, kind](const char* method, const string& pattern, RouteOptions options,
                                   Handler handler) {
    routes.add(method, pattern, options,
               [kind, handler](const Request& q, RouteContext& c) { return handler(q, c, kind); });
  };
  add("GET", v3, kMember, objectsManifest);
  add("GET", v3 + "/head", kMember, objectsHead);
  add("GET", v3 + "/revisions", kMember, history);
  add("GET", v3 + "/revisions/{revision}", kMember, objectsOneRevision);
  add("POST", v3 + "/uploads", kMember, begin);
  add("POST", v3 + "/uploads/{lease}/contains", kMember, contains);
  // The names in braces are the ones the handlers pass to pathParam, so the two must change
  // together.
  add("PUT", v3 + "/uploads/{lease}/objects/{sha256}", kMemberSensitive, putObject);
  add("POST", v3 + "/uploads/{lease}/commit", kMember, commit);
  add("GET", v3 + "/objects/{sha256}", kMember, fetchObject);
}

}  // namespace talvo::fake_backend
