/*
 * Turns the server's replies about stored revisions into checked values, for two kinds of history:
 * whole archives and object trees. Both page parsers walk the list with a falling upper bound, so
 * a repeated or misplaced revision fails, and both apply the same rule to the cursor of the next
 * page. An entry taken from a page later serves as the expectation for its download, which is
 * compared with it field by field and then by the hash of the decoded bytes. Object pages can be
 * reshaped into archive pages, leaving callers with a single type.
 */
#include "platform/quillary/quillary_revisions.h"

#include "platform/quillary/quillary_reply_fields.h"
#include "utils/base64.h"
#include "utils/crypto.h"
#include "utils/exceptions.h"
#include "utils/json.h"

namespace talvo {

namespace {

using namespace quillary_reply;
using quillary_vexa::isQuillaryHash;
using quillary_vexa::QuillarySegmentedHead;

constexpr int kPageEntries = 20;
// One above the largest 32-bit signed revision, so that without a cursor `bound - 1` allows
// revisions up to 2147483647.
constexpr int64_t kUnbounded = 2147483648;
constexpr qsizetype kLargestRevisionArchive = 16777216;
const char* const kRevisionObjectFormat = "quillary-objects-v1";
const char* const kArchiveFormat = "quillary-document-v1";

// "next_before_revision": absent, or the last entry's revision on a full page.
std::optional<int64_t> nextBefore(const Json& data, int entries, int64_t lastRevision) {
  const Json* next = member(data, "next_before_revision");
  if (!next) return std::nullopt;
  // A cursor is accepted only on a full page and must repeat its last revision: 20 entries ending
  // at 41 may carry 41 and nothing else, while 19 entries may carry none. A full page without a
  // cursor is valid as well.
  require(isJsonInteger(*next) && entries == kPageEntries && next->get<int64_t>() == lastRevision);
  return lastRevision;
}

QuillaryRevisionPage archivePage(const QByteArray& reply, const QuillaryRemoteDocument& document,
                                 std::optional<int64_t> before) {
  // The lambda returns a copy of the data object. It has to, because `found` refers into `root`,
  // which is destroyed when the lambda ends.
  const Json data = checkedAs("invalid_revision_history", [&] {
    const Json root = parseJson(reply);
    const Json& found = dataOf(root);
    require(text(found, "document_id") == document.documentId());
    require(text(found, "member_id") == document.memberId);
    return found;
  });
  // A moved source is a conflict of the document, not a malformed page.
  const bool sameNotes = checkedAs("revision_conflict", [&] {
    // Read under its own error code, so a failure in either field is also reported as a conflict.
    return text(data, "source_sha256") == document.sourceSha256 &&
           text(data, "legacy_sha256") == document.legacySha256;
  });
  if (!sameNotes) throw QuillaryAccessException(QStringLiteral("revision_conflict"));
  return checkedAs("invalid_revision_history", [&] {
    const Json* list = member(data, "revisions");
    require(list && list->is_array() && list->size() <= size_t(kPageEntries));
    QuillaryRevisionPage page;
    int64_t bound = before.value_or(kUnbounded);
    for (const Json& entry : *list) {
      require(entry.is_object());
      QuillaryRemoteRevision revision;
      // The allowed range shrinks with each entry. With `before` at 10 the first entry may be 1 to
      // 9; if it is 9, the next may be 1 to 8. This enforces strictly descending order without
      // duplicates.
      revision.revision = integer(entry, "revision", 1, bound - 1);
      // The entry's source and legacy hashes are not compared with the document's here;
      // compatibleWith() does that when a revision is requested.
      revision.sourceSha256 = hash(entry, "source_sha256");
      revision.legacySha256 = hash(entry, "legacy_sha256");
      revision.snapshotSha256 = hash(entry, "snapshot_sha256");
      bound = revision.revision;
      page.revisions.append(std::move(revision));
    }
    // On an empty page `bound` still holds its starting value, which does no harm because a cursor
    // needs 20 entries.
    page.nextBeforeRevision = nextBefore(data, int(page.revisions.size()), bound);
    return page;
  });
}

}  // namespace

bool QuillaryRemoteRevision::compatibleWith(const QuillaryRemoteDocument& document) const {
  return sourceSha256 == document.sourceSha256 && legacySha256 == document.legacySha256;
}

bool TalvoPdfObjectRevision::canDownload() const {
  return head.root.has_value() && sourceSha256 == capabilities.scope.source &&
         legacySha256 == capabilities.scope.legacy;
}

TalvoPdfObjectRevision TalvoPdfObjectRevision::parse(const TalvoPdfObjectCapabilities& capabilities,
                                                     const Json& entry) {
  const FormatException invalid(QStringLiteral("Invalid annotation revision"));
  if (!entry.is_object()) throw invalid;
  // A missing key reads as JSON null, so absent fields reach the checks below instead of failing
  // at the lookup.
  const auto value = [&entry](const char* key) {
    const auto found = entry.find(key);
    return found == entry.end() ? Json() : *found;
  };
  // The entry's fields are put under the names the head parser reads; only the hash changes its
  // name, from `snapshot_sha256` to `hash`.
  Json headJson = Json::object();
  headJson["revision"] = value("revision");
  headJson["hash"] = value("snapshot_sha256");
  headJson["root"] = value("root");
  TalvoPdfObjectRevision revision;
  revision.capabilities = capabilities;
  revision.head = QuillarySegmentedHead::fromJson(headJson);
  // A value that is not a string becomes an empty QString instead of raising a JSON type error,
  // which leaves the verdict to the combined check below.
  const auto hashOf = [&value](const char* key) {
    const Json text = value(key);
    return text.is_string() ? QString::fromStdString(text.get<std::string>()) : QString();
  };
  revision.sourceSha256 = hashOf("source_sha256");
  revision.legacySha256 = hashOf("legacy_sha256");
  const Json format = value("format");
  const bool objects = format == kRevisionObjectFormat;
  // Format and root must agree: an object revision needs a root, and a whole archive must not have
  // one. An unknown or missing format is refused too.
  if (revision.head.revision < 1 || !isQuillaryHash(revision.sourceSha256) ||
      !isQuillaryHash(revision.legacySha256) || !(objects || format == kArchiveFormat) ||
      objects != revision.head.root.has_value()) {
    throw invalid;
  }
  return revision;
}

QuillaryRevisionPage parseQuillaryRevisionPage(const QByteArray& reply,
                                               const QuillaryRemoteDocument& document,
                                               std::optional<int64_t> before) {
  return archivePage(reply, document, before);
}

// The echoed fields show that the reply is about the requested document, member and revision. They
// say nothing about the content, which is checked separately after decoding.
QByteArray parseQuillaryRevisionArchive(const QByteArray& reply, const QString& documentId,
                                        const QString& memberId,
                                        const QuillaryRemoteRevision& revision) {
  return checkedAs("invalid_revision_snapshot", [&] {
    const Json root = parseJson(reply);
    const Json& data = dataOf(root);
    require(text(data, "document_id") == documentId);
    require(text(data, "member_id") == memberId);
    const Json* number = member(data, "revision");
    require(number && isJsonInteger(*number) && number->get<int64_t>() == revision.revision);
    require(text(data, "source_sha256") == revision.sourceSha256);
    require(text(data, "legacy_sha256") == revision.legacySha256);
    require(text(data, "snapshot_sha256") == revision.snapshotSha256);
    const std::optional<QByteArray> archive =
        decodeBase64(text(data, "snapshot_base64").toLatin1());
    require(archive && !archive->isEmpty() && archive->size() <= kLargestRevisionArchive);
    // Hashing the decoded bytes ties the archive itself to the listed entry; the hash field
    // compared above is only the server's statement.
    require(hexSha256(*archive) == revision.snapshotSha256);
    return *archive;
  });
}

// Takes data that is already unwrapped. Unlike on an archive page, a differing source or legacy
// hash is reported here as an invalid manifest, not as a revision conflict.
TalvoPdfObjectRevisionPage parseObjectRevisionPage(const TalvoPdfObjectCapabilities& capabilities,
                                                   const Json& data, std::optional<int64_t> before) {
  return checkedAs("invalid_manifest", [&] {
    require(text(data, "source_sha256") == capabilities.scope.source);
    require(text(data, "legacy_sha256") == capabilities.scope.legacy);
    const Json* list = member(data, "revisions");
    require(list && list->is_array() && list->size() <= size_t(kPageEntries));
    TalvoPdfObjectRevisionPage page;
    std::optional<int64_t> bound = before;
    for (const Json& entry : *list) {
      TalvoPdfObjectRevision revision = TalvoPdfObjectRevision::parse(capabilities, entry);
      // Without a cursor the first entry has no upper bound; after that each must be lower than
      // the one before it.
      require(!bound || revision.head.revision < *bound);
      bound = revision.head.revision;
      page.revisions.append(std::move(revision));
    }
    // The 0 is used only for an empty page requested without a cursor, where nextBefore() refuses
    // any cursor because of the entry count.
    page.nextBeforeRevision = nextBefore(data, int(page.revisions.size()), bound.value_or(0));
    return page;
  });
}

QString quillaryRevisionsSuffix(std::optional<int64_t> before) {
  if (!before) return QStringLiteral("/revisions");
  return QStringLiteral("/revisions?before_revision=") + QString::number(*before);
}

QuillaryRevisionPage quillaryRevisionPageOf(const TalvoPdfObjectRevisionPage& objects) {
  QuillaryRevisionPage page;
  for (const TalvoPdfObjectRevision& entry : objects.revisions) {
    QuillaryRemoteRevision revision;
    revision.revision = entry.head.revision;
    revision.sourceSha256 = entry.sourceSha256;
    revision.legacySha256 = entry.legacySha256;
    // The head's hash is optional but the target field is not, so a head without one is listed
    // with an empty string.
    revision.snapshotSha256 = entry.head.hash.value_or(QString());
    revision.objectRoot = entry.head.root;
    page.revisions.append(std::move(revision));
  }
  page.nextBeforeRevision = objects.nextBeforeRevision;
  return page;
}

}  // namespace talvo
