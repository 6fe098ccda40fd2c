#pragma once

#include "platform/quillary/quillary_documents.h"
#include "utils/json_fwd.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace talvo {

// One stored revision of a document's notes as the history lists it: a whole archive, or the
// root of an object tree (then `objectRoot` is present and `snapshotSha256` is its address).
struct QuillaryRemoteRevision {
  int64_t revision = 0;
  QString sourceSha256;
  QString legacySha256;
  QString snapshotSha256;
  std::optional<quillary_vexa::QuillaryObjectRef> objectRoot;

  // Made on the document's source and legacy annotations.
  bool compatibleWith(const QuillaryRemoteDocument& document) const;
};

// Newest first, at most 20; `nextBeforeRevision` is the `before` of the next, older page.
struct QuillaryRevisionPage {
  QList<QuillaryRemoteRevision> revisions;
  std::optional<int64_t> nextBeforeRevision;
};

// One entry of the object history, read under the capabilities it came with.
struct TalvoPdfObjectRevision {
  TalvoPdfObjectCapabilities capabilities;
  quillary_vexa::QuillarySegmentedHead head;
  QString sourceSha256;
  QString legacySha256;

  // An object revision made on the capabilities' source and legacy annotations.
  bool canDownload() const;
  // One history entry; FormatException "Invalid annotation revision" (or the head's own
  // message) when it is malformed.
  static TalvoPdfObjectRevision parse(const TalvoPdfObjectCapabilities& capabilities,
                                      const Json& entry);
};

struct TalvoPdfObjectRevisionPage {
  QList<TalvoPdfObjectRevision> revisions;
  std::optional<int64_t> nextBeforeRevision;
};

// The route suffix of a history page of either kind: "/revisions", below `before` when given.
QString quillaryRevisionsSuffix(std::optional<int64_t> before);

// The object history as the document history lists it: each entry's head revision, its
// hashes, the head's hash as snapshot and its root, if any, as object root.
QuillaryRevisionPage quillaryRevisionPageOf(const TalvoPdfObjectRevisionPage& objects);

// The reply checks of the history routes, as free functions.
// The archive history's "data": "invalid_revision_history", or "revision_conflict" when the
// document's source or legacy annotations moved.
QuillaryRevisionPage parseQuillaryRevisionPage(const QByteArray& reply,
                                               const QuillaryRemoteDocument& document,
                                               std::optional<int64_t> before);
// One stored archive, verified against the revision asked for: "invalid_revision_snapshot".
QByteArray parseQuillaryRevisionArchive(const QByteArray& reply, const QString& documentId,
                                        const QString& memberId,
                                        const QuillaryRemoteRevision& revision);
// The object history's "data": "invalid_manifest".
TalvoPdfObjectRevisionPage parseObjectRevisionPage(const TalvoPdfObjectCapabilities& capabilities,
                                                   const Json& data, std::optional<int64_t> before);

}  // namespace talvo
