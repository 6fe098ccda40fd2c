/*
 * Turns the server's JSON replies into structs whose fields agree with each other and with the
 * book and member the caller asked for. Each parser reads the `data` part of the reply inside one
 * wrapper, so a failed requirement and a decoding error leave as the same exception. The document
 * namespace is computed again here from kind, member and book and compared with the one in the
 * reply. The hashes saved beside a snapshot are kept apart from the current source and legacy
 * hashes, and the `needsReconciliation` methods later compare the two pairs.
 */
#include "platform/quillary/quillary_documents.h"

#include "platform/quillary/quillary_reply_fields.h"

#include "utils/base64.h"
#include "utils/crypto.h"
#include "utils/json.h"

#include <limits>

namespace talvo {

namespace {

using namespace quillary_reply;
using quillary_vexa::isQuillaryHash;
using quillary_vexa::QuillaryObjectRef;
using quillary_vexa::QuillaryObjectScope;
using quillary_vexa::QuillarySegmentedHead;

// Equals 2^31 - 1, so an accepted revision also fits a signed 32-bit integer.
constexpr qint64 kLargestRevision = 2147483647;
// 16 MiB, measured on the decoded bytes: a full-size snapshot is 22369624 characters of base64.
constexpr qsizetype kLargestSnapshot = 16777216;
const char* const kObjectFormat = "quillary-objects-v1";

// A member id in its one decimal form: digits only, no sign, no leading zero, above 0.
qint64 canonicalMemberId(const QString& memberId) {
  // Printing the number back catches the other spellings: "042" parses to 42 but prints as "42",
  // so it fails. A value too large for 64 bits leaves `ok` false.
  bool ok = false;
  const qint64 value = memberId.toLongLong(&ok);
  require(ok && value > 0 && QString::number(value) == memberId);
  return value;
}

// Reads and validates the three namespace hashes. Whether they belong to the requested document is
// for the callers to compare.
QuillaryObjectScope scopeOf(const Json& data) {
  const Json* ns = member(data, "namespace");
  require(ns && ns->is_object());
  QuillaryObjectScope scope{text(*ns, "document"), text(*ns, "source"), text(*ns, "legacy")};
  scope.validate();
  return scope;
}

// Runs the checks; anything that breaks them, a decoding error included, is the one code.
template <typename F>
auto checked(F&& checks) -> decltype(checks()) {
  return checkedAs("invalid_manifest", std::forward<F>(checks));
}

// The checks leave two states. At revision 0 there is neither a snapshot nor an object root; above
// 0 there is exactly one of them. A root needs the object format, while an inline snapshot may
// come with or without it.
QuillaryRemoteDocument manifestOf(const QByteArray& reply, int bookId, const QString& memberId,
                                  QuillaryDocumentKind kind) {
  // The pointers that `member` returns lead into this tree, so it stays in a local until the last
  // field is read.
  const Json root = parseJson(reply);
    const Json& data = dataOf(root);
  // A reply for another member or book is refused before any of its fields are taken over.
  require(text(data, "member_id") == memberId);
  require(text(data, "document_id") == documentIdOf(kind, bookId));

  QuillaryRemoteDocument document;
  document.kind = kind;
  document.bookId = bookId;
  document.memberId = memberId;
  document.sourceSha256 = hash(data, "source_sha256");
  document.sourceBytes = integer(data, "source_bytes", kQuillarySmallestSource, kQuillaryLargestSource);
  document.revision = integer(data, "revision", 0, kLargestRevision);
  const Json* xfdf = member(data, "legacy_xfdf");
  require(xfdf && xfdf->is_string());
  document.legacyXfdf = QString::fromStdString(xfdf->get<std::string>());
  document.legacySha256 = hash(data, "legacy_sha256");
  // The digest is taken over the UTF-8 bytes of the JSON string itself, not over the converted
  // QString.
  require(document.legacySha256 == hexSha256(QByteArray::fromStdString(xfdf->get<std::string>())));

  const std::optional<QString> format = optionalText(data, "format");
  const Json* snapshotText = member(data, "snapshot_base64");
  if (!format) {
    // A reply without a format must not carry half of an object description.
    require(!member(data, "object_root") && !member(data, "namespace"));
  } else {
    require(*format == QLatin1String(kObjectFormat));
    QuillaryObjectScope scope = scopeOf(data);
    // The expected hash comes from the caller's own values, so a scope of another member, kind or
    // book fails here.
    require(scope.document ==
            quillaryDocumentNamespace(kind, canonicalMemberId(memberId), bookId));
    // The scope must name the current source and legacy annotations. The snapshot's own hashes may
    // differ from them, which is what `needsReconciliation` reports.
    require(scope.source == document.sourceSha256 && scope.legacy == document.legacySha256);
    document.objectScope = std::move(scope);
    if (const Json* root = member(data, "object_root")) {
      // From here to the end of the block `root` is the object root and hides the parsed tree of
      // the same name.
      QuillaryObjectRef reference = QuillaryObjectRef::fromJson(*root);
      reference.validate(true);
      require(!snapshotText);
      // An absent optional never equals a string, so this also makes `snapshot_sha256` mandatory
      // beside a root.
      require(optionalText(data, "snapshot_sha256") == reference.sha256);
      require(document.revision > 0);
      // Called for the check alone: the results are dropped, and the values are stored at the end
      // of the function.
      hash(data, "snapshot_source_sha256");
      hash(data, "snapshot_legacy_sha256");
      document.objectRoot = std::move(reference);
    }
  }
  if (snapshotText) {
    require(snapshotText->is_string());
    const std::string& encoded = snapshotText->get_ref<const std::string&>();
    std::optional<QByteArray> snapshot =
        decodeBase64(QByteArrayView(encoded.data(), qsizetype(encoded.size())));
    // Undecodable, empty and oversized snapshots all fail here, before the digest is computed.
    require(snapshot && !snapshot->isEmpty() && snapshot->size() <= kLargestSnapshot);
    require(document.revision > 0);
    hash(data, "snapshot_source_sha256");
    hash(data, "snapshot_legacy_sha256");
    require(optionalText(data, "snapshot_sha256") == hexSha256(*snapshot));
    document.snapshot = std::move(*snapshot);
  } else if (document.revision > 0) {
    // A saved revision without an inline snapshot must name an object root, or there would be
    // nothing to load its annotations from.
    require(document.objectRoot.has_value());
  }
  // May stay empty at revision 0. With a snapshot or a root, the branches above have already
  // required all three.
  document.snapshotSourceSha256 = optionalText(data, "snapshot_source_sha256");
  document.snapshotLegacySha256 = optionalText(data, "snapshot_legacy_sha256");
  document.snapshotSha256 = optionalText(data, "snapshot_sha256");
  return document;
}

}  // namespace

QString QuillaryRemoteDocument::documentId() const { return documentIdOf(kind, bookId); }

bool QuillaryRemoteDocument::needsReconciliation() const {
  // With nothing saved there is nothing to reconcile; without this line the absent hashes would
  // count as different.
  if (!snapshot && !objectRoot) return false;
  return snapshotSourceSha256 != sourceSha256 || snapshotLegacySha256 != legacySha256;
}

bool TalvoPdfObjectCapabilities::needsReconciliation() const {
  // The same guard, taken from the head: below revision 1 the parser leaves both snapshot hashes
  // empty.
  if (head.revision < 1) return false;
  return !(snapshotSourceSha256 == scope.source && snapshotLegacySha256 == scope.legacy);
}

QString quillaryDocumentNamespace(QuillaryDocumentKind kind, qint64 memberId, qint64 documentId) {
  // Order and JSON types are part of the hash. Member 7 and document 42 go in as the bare numbers
  // 7,42 and not as strings, so changing either would give every document a new namespace.
  const Json parts = Json::array(
      {"quillary-document-1", enumName(kind).toStdString(), memberId, documentId});
  return hexSha256(writeJsonBytes(parts));
}

QuillaryRemoteDocument parseQuillaryManifest(QByteArray reply, int bookId, QString memberId,
                                             QuillaryDocumentKind kind) {
  return checked([&] { return manifestOf(reply, bookId, memberId, kind); });
}

QuillaryRemoteHead parseQuillaryHead(const QByteArray& reply, int bookId, const QString& memberId,
                                     QuillaryDocumentKind kind) {
  return checked([&] {
    const Json root = parseJson(reply);
    const Json& data = dataOf(root);
    require(text(data, "document_id") == documentIdOf(kind, bookId));
    require(text(data, "member_id") == memberId);
    QuillaryRemoteHead head;
    head.sourceSha256 = hash(data, "source_sha256");
    head.legacySha256 = hash(data, "legacy_sha256");
    // The size is optional in a head, unlike in a manifest, but must be in range when given.
    if (member(data, "source_bytes"))
      head.sourceBytes =
          integer(data, "source_bytes", kQuillarySmallestSource, kQuillaryLargestSource);
    head.revision = integer(data, "revision", 0, kLargestRevision);
    // The snapshot hash has to be there exactly when something has been saved.
    if (head.revision > 0)
      head.snapshotSha256 = hash(data, "snapshot_sha256");
    else
      require(!member(data, "snapshot_sha256"));
    return head;
  });
}

TalvoPdfObjectCapabilities parseObjectCapabilities(const QuillaryRepository* repository,
                                                   const QuillaryCredentials& credentials,
                                                   int bookId, QuillaryDocumentKind kind,
                                                   const QByteArray& reply) {
  return checked([&] {
    const Json root = parseJson(reply);
    const Json& data = dataOf(root);
    QuillaryObjectScope scope = scopeOf(data);
    const qint64 memberNumber = canonicalMemberId(credentials.memberId);
    require(text(data, "format") == QLatin1String(kObjectFormat));
    require(text(data, "document_id") == documentIdOf(kind, bookId));
    require(text(data, "member_id") == credentials.memberId);
    require(scope.document == quillaryDocumentNamespace(kind, memberNumber, bookId));
    // The result has no fields of its own for these two hashes, so the reply's top-level values
    // are only compared with the scope, which carries them on.
    require(scope.source == text(data, "source_sha256") &&
            scope.legacy == text(data, "legacy_sha256"));
    TalvoPdfObjectCapabilities capabilities;
    // Stored as a plain pointer without ownership, while the credentials are copied.
    capabilities.repository = repository;
    capabilities.credentials = credentials;
    capabilities.bookId = bookId;
    capabilities.sourceBytes =
        integer(data, "source_bytes", kQuillarySmallestSource, kQuillaryLargestSource);
    const Json* head = member(data, "head");
    require(head != nullptr);
    capabilities.head = QuillarySegmentedHead::fromJson(*head);
    // Both hashes are required once a revision exists and forbidden before that, which
    // `needsReconciliation` relies on.
    if (capabilities.head.revision >= 1) {
      capabilities.snapshotSourceSha256 = hash(data, "snapshot_source_sha256");
      capabilities.snapshotLegacySha256 = hash(data, "snapshot_legacy_sha256");
    } else {
      require(!member(data, "snapshot_source_sha256") && !member(data, "snapshot_legacy_sha256"));
    }
    capabilities.scope = std::move(scope);
    return capabilities;
  });
}

int parseCreatedNote(const QByteArray& reply, const QString& memberId) {
  return checked([&] {
    const Json root = parseJson(reply);
    const Json& data = dataOf(root);
    // The upper bound is the largest int, so the cast below cannot change the id.
    const qint64 id = integer(data, "id", 1, std::numeric_limits<int>::max());
    require(text(data, "member_id") == memberId);
    return int(id);
  });
}

}  // namespace talvo
