// Object transport: the version-3 upload and download routes of one object document, and
// the repository operations that make capabilities and transports.

#include "platform/quillary/quillary_object_transport.h"

#include "platform/quillary/quillary_repository.h"
#include "utils/exceptions.h"
#include "utils/json.h"

#include <chrono>

namespace talvo {

namespace {

using quillary_vexa::QuillaryObjectCommit;
using quillary_vexa::QuillaryObjectRef;
using quillary_vexa::QuillarySegmentedConflict;
using quillary_vexa::QuillarySegmentedHead;

// Largest body accepted for a JSON receipt; the request frame fails a longer one with
// "response_too_large". Objects are fetched with their own length as the cap instead.
constexpr qint64 kReceiptCap = 4096;
// Covers the whole call, connecting and body included, and shows up as "network_failed" with a
// deadline diagnostic.
constexpr auto kObjectDeadline = std::chrono::seconds(30);

[[noreturn]] void formatError(const char* message) {
  throw FormatException(QString::fromLatin1(message));
}

[[noreturn]] void accessError(const char* code) {
  throw QuillaryAccessException(QString::fromLatin1(code));
}

// Runs before a lease goes into a path, since leasePath joins it in without escaping, and also on
// the lease that a server reply hands out.
void checkLease(const QString& lease) {
  if (!quillary_vexa::isQuillaryOperationId(lease)) formatError("Invalid annotation upload lease");
}

// The body of begin and commit; its checks run before any request.
QByteArray commitBody(const QuillaryObjectCommit& commit,
                      const quillary_vexa::QuillaryObjectScope& scope) {
  commit.base.validate();
  commit.root.validate(true);
  if (!quillary_vexa::isQuillaryOperationId(commit.operation))
    formatError("Invalid annotation operation identity");
  Json body = Json::object();
  body["base"] = commit.base.toJson();
  body["root"] = commit.root.toJson();
  body["operation_id"] = commit.operation.toStdString();
  body["source_sha256"] = scope.source.toStdString();
  body["legacy_sha256"] = scope.legacy.toStdString();
  return writeJsonBytes(body);
}

QByteArray containsBody(const QuillaryObjectRef& reference) {
  Json body = Json::object();
  body["reference"] = reference.toJson();
  return writeJsonBytes(body);
}

// The receipt's "data" object.
Json receiptData(const QByteArray& reply) {
  std::optional<Json> json = tryParseJson(std::string_view(reply.constData(), size_t(reply.size())));
  if (!json || !json->is_object()) formatError("Invalid annotation receipt");
  const auto data = json->find("data");
  if (data == json->end() || !data->is_object()) formatError("Invalid annotation receipt");
  return *data;
}

QString leaseOf(const Json& data) {
  const auto lease = data.find("lease");
  if (lease == data.end() || !lease->is_string()) formatError("Invalid annotation upload lease");
  QString text = QString::fromStdString(lease->get<std::string>());
  checkLease(text);
  return text;
}

bool presenceOf(const Json& data) {
  // A missing field is an error and does not count as "not present": only a JSON true or false
  // answers the question whether the server holds the object.
  const auto present = data.find("present");
  if (present == data.end() || !present->is_boolean())
    formatError("Invalid annotation availability receipt");
  return present->get<bool>();
}

void checkStored(const Json& data, const QuillaryObjectRef& reference) {
  const auto stored = data.find("reference");
  bool same = false;
  // A reference that cannot be decoded counts as a mismatch, just like one that names another
  // object. Only FormatException is folded in; other failures pass through.
  try {
    same = stored != data.end() && QuillaryObjectRef::fromJson(*stored) == reference;
  } catch (const FormatException&) {
  }
  if (!same) formatError("Annotation upload receipt mismatch");
}

QuillarySegmentedHead committedHead(const Json& data) {
  const auto head = data.find("head");
  return QuillarySegmentedHead::fromJson(head == data.end() ? Json(nullptr) : *head);
}

QString leasePath(const QString& lease, const char* tail) {
  return QStringLiteral("/uploads/") + lease + QLatin1String(tail);
}

QuillaryRequestOptions objectRequest(QByteArray method, std::optional<QByteArray> body,
                                     QuillaryHeaderList headers) {
  QuillaryRequestOptions options;
  // Makes the repository swap the "/v2/" at the end of its API base for "/v3/"; a base with
  // another ending fails with ArgumentError.
  options.protocol = 3;
  options.method = std::move(method);
  options.data = std::move(body);
  options.headers = std::move(headers);
  options.deadline = kObjectDeadline;
  return options;
}

// The body is the bare object, so its kind and length travel in headers. The frame's Accept of
// application/json stays, because an upload is answered with a JSON receipt.
QuillaryHeaderList putHeaders(const QuillaryObjectRef& reference, qsizetype length) {
  return {{"Content-Type", "application/octet-stream"},
          {"Content-Length", QByteArray::number(length)},
          {"X-Quillary-Object-Kind", QByteArray::number(reference.kind)},
          {"X-Quillary-Object-Bytes", QByteArray::number(qint64(reference.bytes))}};
}

// Accept replaces the frame's JSON default, since the reply is raw bytes. The source hash stands
// in double quotes because HTTP writes entity tags that way in If-Match; a 412 answer comes back
// as "revision_conflict".
QuillaryHeaderList fetchHeaders(const quillary_vexa::QuillaryObjectScope& scope) {
  return {{"Accept", "application/octet-stream"},
          {"If-Match", '"' + scope.source.toLatin1() + '"'},
          {"X-Quillary-Legacy-SHA256", scope.legacy.toLatin1()}};
}

bool isRevisionConflict(const QuillaryAccessException& error) {
  return error.code() == QLatin1String("revision_conflict");
}

bool sameScope(const quillary_vexa::QuillaryObjectScope& a,
               const quillary_vexa::QuillaryObjectScope& b) {
  return a.document == b.document && a.source == b.source && a.legacy == b.legacy;
}

[[noreturn]] void noRevisionSelected() {
  throw StateError(QStringLiteral("Select a retained segmented revision before downloading"));
}

}  // namespace

// The `capabilities` parameter has been moved from by the time `pinned_` is set, so the default is
// read from the member. This relies on `capabilities_` being declared before `pinned_`, as members
// are initialised in declaration order.
TalvoPdfObjectRemote::TalvoPdfObjectRemote(QuillaryRepository& repository,
                                           TalvoPdfObjectCapabilities capabilities,
                                           std::optional<QuillarySegmentedHead> pinned)
    : repository_(repository),
      capabilities_(std::move(capabilities)),
      pinned_(pinned ? *pinned : capabilities_.head) {}

// Throws "authentication_changed" once the member or token differs from those the capabilities
// were made with.
void TalvoPdfObjectRemote::current() const { repository_.checkIdentity(capabilities_.credentials); }

// Sends one control call and returns the "data" object of its receipt. With `cas` set, as begin
// and commit do, a "revision_conflict" refusal (from a 412, for example) becomes
// QuillarySegmentedConflict; contains passes false and lets the access error through.
QCoro::Task<Json> TalvoPdfObjectRemote::json(QString suffix, QByteArray body, bool cas,
                                             QByteArray method) {
  current();
  QuillaryRequestOptions options = objectRequest(std::move(method), std::move(body), {});
  bool conflicted = false;
  QByteArray reply;
  try {
    reply = co_await repository_.request(int(capabilities_.bookId), suffix,
                                         capabilities_.credentials, kReceiptCap,
                                         std::move(options));
  } catch (const QuillaryAccessException& error) {
    if (!cas || !isRevisionConflict(error)) throw;
    conflicted = true;
  }
  if (conflicted) throw QuillarySegmentedConflict();
  // Tested again because the sign-in may have changed during the await; a reply obtained under the
  // earlier one is then dropped unread.
  current();
  co_return receiptData(reply);
}

QCoro::Task<QuillarySegmentedHead> TalvoPdfObjectRemote::head() {
  current();
  // Asks the repository for new capabilities, because the stored head stays as it was when the
  // transport was made.
  const std::optional<TalvoPdfObjectCapabilities> fresh =
      co_await repository_.objectCapabilities(int(capabilities_.bookId));
  current();
  if (!fresh) accessError("unavailable");
  // Uploads and commits keep sending the hashes stored in `capabilities_`, so a document whose
  // hashes have moved cannot go on with this transport.
  if (fresh->needsReconciliation() || !sameScope(fresh->scope, capabilities_.scope))
    throw QuillarySegmentedConflict();
  co_return QuillarySegmentedHead(fresh->head);
}

QCoro::Task<QString> TalvoPdfObjectRemote::begin(QuillaryObjectCommit commit) {
  QByteArray body = commitBody(commit, capabilities_.scope);
  const QString suffix = QStringLiteral("/uploads");
  const Json data = co_await json(suffix, std::move(body), true, "POST");
  co_return leaseOf(data);
}

QCoro::Task<bool> TalvoPdfObjectRemote::contains(QString lease, QuillaryObjectRef reference) {
  checkLease(lease);
  reference.validate();
  const QString suffix = leasePath(lease, "/contains");
  const Json data = co_await json(suffix, containsBody(reference), false, "POST");
  co_return presenceOf(data);
}

// Checks the object locally, sends it, then expects a receipt naming the same reference. It calls
// the repository directly and not through json(), so a "revision_conflict" stays a
// QuillaryAccessException here.
QCoro::Task<void> TalvoPdfObjectRemote::put(QString lease, QuillaryObjectRef reference,
                                            QByteArray bytes) {
  checkLease(lease);
  reference.validate();
  if (bytes.size() != reference.bytes) formatError("Annotation object length mismatch");
  // A private copy: the caller may reuse its buffer while the upload runs.
  const QByteArray object(bytes.constData(), bytes.size());
  (void)quillary_vexa::quillaryObjectChildren(object, reference, capabilities_.scope);
  current();
  const QString suffix = leasePath(lease, "/objects/") + reference.sha256;
  QuillaryRequestOptions options =
      objectRequest("PUT", object, putHeaders(reference, object.size()));
  const QByteArray reply = co_await repository_.request(
      int(capabilities_.bookId), suffix, capabilities_.credentials, kReceiptCap,
      std::move(options));
  current();
  checkStored(receiptData(reply), reference);
}

// The returned head is the server's new one. `pinned_` does not move to it, so fetchObject goes on
// reading the revision the transport was made for.
QCoro::Task<QuillarySegmentedHead> TalvoPdfObjectRemote::commit(QString lease,
                                                                QuillaryObjectCommit commit) {
  checkLease(lease);
  QByteArray body = commitBody(commit, capabilities_.scope);
  const QString suffix = leasePath(lease, "/commit");
  const Json data = co_await json(suffix, std::move(body), true, "POST");
  co_return committedHead(data);
}

QCoro::Task<QByteArray> TalvoPdfObjectRemote::fetchObject(QuillaryObjectRef reference) {
  current();
  reference.validate();
  if (!pinned_.root) noRevisionSelected();
  // With a pinned revision of 7 the path ends in "?revision=7": the object is asked for as part of
  // the pinned head, not of the server's current one.
  const QString suffix = QStringLiteral("/objects/") + reference.sha256 +
                         QStringLiteral("?revision=") + QString::number(pinned_.revision);
  QuillaryRequestOptions options =
      objectRequest("GET", std::nullopt, fetchHeaders(capabilities_.scope));
  // The cap is the length stated in the reference, so a longer reply fails during the transfer and
  // is not collected to its end.
  QByteArray bytes = co_await repository_.request(int(capabilities_.bookId), suffix,
                                                  capabilities_.credentials, reference.bytes,
                                                  std::move(options));
  current();
  (void)quillary_vexa::quillaryObjectChildren(bytes, reference, capabilities_.scope);
  co_return bytes;
}

std::optional<TalvoPdfObjectCapabilities> QuillaryRepository::objectCapabilitiesForDocument(
    const QuillaryRemoteDocument& document) {
  // Decided before the identity is read, so a document without an object scope gives no
  // capabilities and raises nothing.
  if (!document.objectScope) return std::nullopt;
  TalvoPdfObjectCapabilities capabilities;
  // Throws unless the member the document was opened for is still signed in, and captures the
  // token against which the transport's later calls are tested.
  capabilities.credentials = identity(document.memberId);
  if (document.kind != kind()) accessError("invalid_manifest");
  capabilities.repository = this;
  capabilities.bookId = document.bookId;
  capabilities.sourceBytes = document.sourceBytes;
  capabilities.scope = *document.objectScope;
  capabilities.head.revision = document.revision;
  capabilities.head.hash = document.snapshotSha256;
  capabilities.head.root = document.objectRoot;
  capabilities.snapshotSourceSha256 = document.snapshotSourceSha256;
  capabilities.snapshotLegacySha256 = document.snapshotLegacySha256;
  return capabilities;
}

std::shared_ptr<TalvoPdfObjectRemote> QuillaryRepository::objectTransport(
    const TalvoPdfObjectCapabilities& capabilities) {
  // Capabilities carry the credentials and document kind of the repository that made them, so
  // another instance refuses them, even one for the same member.
  if (capabilities.repository != this) accessError("invalid_manifest");
  checkIdentity(capabilities.credentials);
  if (capabilities.needsReconciliation()) accessError("revision_conflict");
  return std::make_shared<TalvoPdfObjectRemote>(*this, capabilities);
}

}  // namespace talvo
