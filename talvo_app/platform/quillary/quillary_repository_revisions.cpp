// Snapshot save and the revision history of a document's notes.

#include "platform/quillary/quillary_repository.h"

#include "platform/quillary/quillary_reply_fields.h"
#include "utils/background.h"
#include "utils/base64.h"
#include "utils/crypto.h"
#include "utils/exceptions.h"
#include "utils/json.h"

#include <QRegularExpression>

namespace talvo {

namespace {

using namespace quillary_reply;

// These caps are handed to request() as the largest reply each route may return. Base64 turns
// every 3 bytes into 4 characters, so an archive of the full 16777216 bytes takes 22369624
// characters, and kArchiveReplyCap leaves about 2.8 million bytes for the JSON around it. Raising
// kLargestArchive means raising that cap too.
constexpr qint64 kRevisionReceiptCap = 4096;
constexpr qint64 kPageCap = 32768;
constexpr qint64 kArchiveReplyCap = 25165824;
constexpr qsizetype kLargestArchive = 16777216;
// The top of the signed 32-bit range, used as the inclusive upper limit both for a history cursor
// and for a revision to download.
constexpr int64_t kLargestSavedRevision = 2147483647;

QuillaryAccessException revisionAccessFailure(const char* code) {
  return QuillaryAccessException(QString::fromLatin1(code));
}

// The save route takes any UUID, in either case.
bool isAnyUuid(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral(
      "^[a-fA-F0-9]{8}-[a-fA-F0-9]{4}-[a-fA-F0-9]{4}-[a-fA-F0-9]{4}-[a-fA-F0-9]{12}$"));
  return pattern.match(text).hasMatch();
}

struct SnapshotRequest {
  QString hash;
  QByteArray body;
};

// On the background pool: the archive's hash and the request body, members in this order.
SnapshotRequest encodeSnapshotRequest(const QByteArray& archive, int64_t baseRevision,
                                      const QString& operation, const QString& source,
                                      const QString& legacy) {
  Json body = Json::object();
  body["base_revision"] = baseRevision;
  body["operation_id"] = operation.toStdString();
  body["source_sha256"] = source.toStdString();
  body["legacy_sha256"] = legacy.toStdString();
  body["format"] = "quillary-document-v1";
  body["snapshot_base64"] = encodeBase64(archive).toStdString();
  // The hash covers the raw archive, not its Base64 text, because saveReceipt() compares it with
  // the snapshot hash the server reports back.
  return SnapshotRequest{hexSha256(archive), writeJsonBytes(body)};
}

// A save counts as done only if the receipt names the archive just sent and exactly the next
// revision: a save based on revision 7 must come back as 8. Another number, even a higher one, is
// refused as an invalid receipt.
int64_t saveReceipt(const QByteArray& reply, const QString& hash, int64_t baseRevision) {
  return checkedAs("invalid_save_receipt", [&] {
    const Json root = parseJson(reply);
    const Json& data = dataOf(root);
    require(text(data, "snapshot_sha256") == hash);
    const Json* revision = member(data, "revision");
    require(revision && isJsonInteger(*revision) && revision->get<int64_t>() == baseRevision + 1);
    return baseRevision + 1;
  });
}

QByteArray revisionArchive(const QByteArray& reply, const QString& documentId,
                           const QString& memberId, const QuillaryRemoteRevision& revision) {
  return parseQuillaryRevisionArchive(reply, documentId, memberId, revision);
}

}  // namespace

// The parameters are taken by value because the coroutine still reads them after it has been
// suspended. The identity is compared again after each wait, as the signed-in member may have
// changed meanwhile.
QCoro::Task<int64_t> QuillaryRepository::save(QuillaryRemoteDocument document,
                                              QString operationId, QByteArray archive) {
  // Everything that can be refused locally is refused before any encoding or traffic. An archive
  // of exactly 16777216 bytes still passes.
  if (archive.isEmpty() || archive.size() > kLargestArchive || document.needsReconciliation() ||
      !isAnyUuid(operationId)) {
    throw revisionAccessFailure("invalid_snapshot_request");
  }
  if (document.kind != kind()) throw revisionAccessFailure("document_kind_mismatch");
  const QuillaryCredentials credentials = identity(document.memberId);
  auto encoding = runInBackground(&encodeSnapshotRequest, std::move(archive), document.revision,
                                  operationId, document.sourceSha256, document.legacySha256);
  SnapshotRequest encoded = co_await std::move(encoding);
  // Encoding ran on another thread while this coroutine was suspended; without this check the
  // notes could be sent with credentials that no longer apply.
  checkIdentity(credentials);
  QuillaryRequestOptions options;
  options.method = "PUT";
  // The length has to be read before the body is moved into the options below. Only the body is
  // moved, so encoded.hash is still there for the receipt.
  options.headers = {{"Content-Type", "application/json"},
                     {"Content-Length", QByteArray::number(encoded.body.size())}};
  options.data = std::move(encoded.body);
  const QString suffix = QStringLiteral("/snapshot");
  const QByteArray reply = co_await request(document.bookId, suffix, credentials,
                                            kRevisionReceiptCap, std::move(options));
  checkIdentity(credentials);
  co_return saveReceipt(reply, encoded.hash, document.revision);
}

QCoro::Task<QuillaryRevisionPage> QuillaryRepository::revisions(QuillaryRemoteDocument document,
                                                                std::optional<int64_t> before) {
  // A cursor of 1 is accepted, but as no revision lies below it, only an empty page can pass the
  // parser.
  if (before && (*before < 1 || *before > kLargestSavedRevision)) {
    throw ArgumentError(QString::number(*before), QStringLiteral("before"));
  }
  if (document.kind != kind()) throw revisionAccessFailure("document_kind_mismatch");
  // Documents with an object scope keep their history on another route; its page is converted so
  // that callers see one page type for both.
  if (document.objectScope) {
    const std::optional<TalvoPdfObjectCapabilities> capabilities =
        objectCapabilitiesForDocument(document);
    if (!capabilities) throw revisionAccessFailure("invalid_manifest");
    const TalvoPdfObjectRevisionPage objects = co_await objectRevisions(*capabilities, before);
    co_return quillaryRevisionPageOf(objects);
  }
  const QuillaryCredentials credentials = identity(document.memberId);
  const QString suffix = quillaryRevisionsSuffix(before);
  QuillaryRequestOptions options;
  const QByteArray reply =
      co_await request(document.bookId, suffix, credentials, kPageCap, std::move(options));
  checkIdentity(credentials);
  co_return parseQuillaryRevisionPage(reply, document, before);
}

QCoro::Task<QByteArray> QuillaryRepository::revision(QuillaryRemoteDocument document,
                                                     QuillaryRemoteRevision revision) {
  // The entry must come from the same source and legacy annotations as the document, since its
  // hashes are what the downloaded archive is verified against.
  if (revision.revision < 1 || revision.revision > kLargestSavedRevision ||
      !quillary_vexa::isQuillaryHash(revision.snapshotSha256) ||
      !revision.compatibleWith(document)) {
    throw revisionAccessFailure("revision_conflict");
  }
  if (document.kind != kind()) throw revisionAccessFailure("document_kind_mismatch");
  const QuillaryCredentials credentials = identity(document.memberId);
  QuillaryRequestOptions options;
  // HTTP entity tags are quoted, hence the added quotation marks. If-Match makes the request
  // conditional on the source being the one the document names.
  options.headers = {{"If-Match", '"' + document.sourceSha256.toLatin1() + '"'},
                     {"X-Quillary-Legacy-SHA256", document.legacySha256.toLatin1()}};
  const QString suffix = QStringLiteral("/revisions/") + QString::number(revision.revision);
  const QByteArray reply =
      co_await request(document.bookId, suffix, credentials, kArchiveReplyCap, std::move(options));
  // Decoding and hashing up to 16 MiB is done on the background pool, away from the calling
  // thread.
  auto parsing = runInBackground(&revisionArchive, reply, document.documentId(),
                                 document.memberId, revision);
  QByteArray archive = co_await std::move(parsing);
  // This one check covers both waits, the request and the parsing: the archive is handed out only
  // after it.
  checkIdentity(credentials);
  co_return archive;
}

}  // namespace talvo
