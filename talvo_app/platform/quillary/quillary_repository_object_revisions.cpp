// The object history of a document and transports pinned to its stored revisions.

#include "platform/quillary/quillary_repository.h"

#include "platform/quillary/quillary_object_transport.h"
#include "platform/quillary/quillary_reply_fields.h"
#include "utils/exceptions.h"
#include "utils/json.h"

#include <chrono>

namespace talvo {

namespace {

using namespace quillary_reply;
using namespace std::chrono_literals;

constexpr qint64 kHistoryCap = 32768;

// The reply has to name the document and the member it was asked for, or it fails as
// invalid_manifest. The lambda returns a copy of data, which is needed because data refers into
// root and root ends with the lambda.
Json historyData(const QByteArray& reply, QuillaryDocumentKind kind, int bookId,
                 const QString& memberId) {
  return checkedAs("invalid_manifest", [&] {
    const Json root = parseJson(reply);
    const Json& data = dataOf(root);
    require(text(data, "document_id") == documentIdOf(kind, bookId));
    require(text(data, "member_id") == memberId);
    return data;
  });
}

// The entry's own number has to match the one asked for: a reply holding revision 6 to a request
// for 7 fails as invalid_manifest instead of passing for 7.
TalvoPdfObjectRevision oneObjectRevision(const TalvoPdfObjectCapabilities& capabilities,
                                         const Json& data, int64_t number) {
  return checkedAs("invalid_manifest", [&] {
    const Json* entry = member(data, "revision");
    require(entry != nullptr);
    TalvoPdfObjectRevision revision = TalvoPdfObjectRevision::parse(capabilities, *entry);
    require(revision.head.revision == number);
    return revision;
  });
}

}  // namespace

// Serves both the page and the single revision; the suffix tells them apart. The capabilities are
// taken by value so that their credentials last over the wait, and the reply is checked against
// those credentials.
QCoro::Task<Json> QuillaryRepository::objectHistory(TalvoPdfObjectCapabilities capabilities,
                                                    QString suffix) {
  // The transport's own checks: this repository, the same identity, nothing to reconcile.
  (void)objectTransport(capabilities);
  QuillaryRequestOptions options;
  options.protocol = 3;
  options.deadline = 15s;
  const QByteArray reply = co_await request(int(capabilities.bookId), suffix,
                                            capabilities.credentials, kHistoryCap,
                                            std::move(options));
  checkIdentity(capabilities.credentials);
  co_return historyData(reply, kind(), int(capabilities.bookId), capabilities.credentials.memberId);
}

QCoro::Task<TalvoPdfObjectRevisionPage> QuillaryRepository::objectRevisions(
    TalvoPdfObjectCapabilities capabilities, std::optional<int64_t> before) {
  // A bound of 0 or less throws before a request is made; nullopt asks without a bound. The same
  // value goes to the parser, so the page is read against the bound it was asked with.
  if (before && *before <= 0) throw ArgumentError(QString::number(*before), QStringLiteral("before"));
  const QString suffix = quillaryRevisionsSuffix(before);
  const Json data = co_await objectHistory(capabilities, suffix);
  co_return parseObjectRevisionPage(capabilities, data, before);
}

QCoro::Task<TalvoPdfObjectRevision> QuillaryRepository::objectRevision(
    TalvoPdfObjectCapabilities capabilities, int64_t revision) {
  if (revision <= 0) throw ArgumentError(QString::number(revision), QStringLiteral("revision"));
  const QString suffix = QStringLiteral("/revisions/") + QString::number(revision);
  const Json data = co_await objectHistory(capabilities, suffix);
  co_return oneObjectRevision(capabilities, data, revision);
}

// Refuses a revision that cannot be downloaded before a transport exists. The transport is given
// the revision's own head, so it stays with that stored state when the document moves on.
std::shared_ptr<TalvoPdfObjectRemote> QuillaryRepository::objectRevisionTransport(
    const TalvoPdfObjectRevision& revision) {
  (void)objectTransport(revision.capabilities);
  if (!revision.canDownload()) throw QuillaryAccessException(QStringLiteral("revision_conflict"));
  return std::make_shared<TalvoPdfObjectRemote>(*this, revision.capabilities, revision.head);
}

}  // namespace talvo
