#pragma once

#include "platform/quillary/quillary_documents.h"
#include "segmented_sync_coordinator/segmented_sync_coordinator.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace talvo {

class QuillaryRepository;

// The client side of the server's version-3 object routes for one document: its current
// head, upload leases, the objects it holds, uploads, commits, and downloads of the objects
// of one pinned head. Holds no mutable state; every request goes through the repository's
// request frame and the identity is tested before and after each one. The repository must
// outlive the transport and its calls.
class TalvoPdfObjectRemote final : public quillary_vexa::QuillarySegmentedRemote,
                                   public quillary_vexa::QuillarySegmentedObjectSource {
 public:
  // Pinned at `pinned`, or at the capabilities' head without one. Made by the repository's
  // `objectTransport` and by the revision history for a stored revision.
  TalvoPdfObjectRemote(QuillaryRepository& repository, TalvoPdfObjectCapabilities capabilities,
                       std::optional<quillary_vexa::QuillarySegmentedHead> pinned = std::nullopt);

  QuillaryRepository& repository() const { return repository_; }
  const TalvoPdfObjectCapabilities& capabilities() const { return capabilities_; }
  const quillary_vexa::QuillarySegmentedHead& pinnedHead() const { return pinned_; }

  // The server's current head, read anew on every call; QuillarySegmentedConflict when the
  // document's scope moved or its notes need reconciliation, "unavailable" without an object
  // store.
  QCoro::Task<quillary_vexa::QuillarySegmentedHead> head() override;
  QCoro::Task<QString> begin(quillary_vexa::QuillaryObjectCommit commit) override;
  QCoro::Task<bool> contains(QString lease, quillary_vexa::QuillaryObjectRef reference) override;
  QCoro::Task<void> put(QString lease, quillary_vexa::QuillaryObjectRef reference,
                        QByteArray bytes) override;
  QCoro::Task<quillary_vexa::QuillarySegmentedHead> commit(
      QString lease, quillary_vexa::QuillaryObjectCommit commit) override;
  // One verified object of the pinned head; StateError "Select a retained segmented revision
  // before downloading" when that head has no root.
  QCoro::Task<QByteArray> fetchObject(quillary_vexa::QuillaryObjectRef reference) override;

 private:
  QCoro::Task<Json> json(QString suffix, QByteArray body, bool cas, QByteArray method);
  void current() const;

  QuillaryRepository& repository_;
  TalvoPdfObjectCapabilities capabilities_;
  quillary_vexa::QuillarySegmentedHead pinned_;
};

}  // namespace talvo
