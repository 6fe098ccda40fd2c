#pragma once

#include "controller/object_checkpoint.h"
#include "controller/controller_objects.h"
#include "platform/quillary/quillary_documents.h"

#include <QByteArray>
#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace quillary_vexa {
class QuillarySyncCoordinator;
}

namespace talvo {

class QuillaryRepository;

// A whole-archive coordinator bound to the reader API: its remote head is the repository's
// head of the document and its upload the repository's snapshot save, with `check` run before
// and after each request. A save refused as a revision conflict is QuillarySyncConflict. The
// repository must outlive the coordinator.
std::shared_ptr<quillary_vexa::QuillarySyncCoordinator> createQuillarySync(
    std::function<void()> check, QuillaryRemoteDocument document, QuillaryRepository& repository,
    std::shared_ptr<quillary_vexa::QuillarySyncStorage> storage);

// The reader screen's one view of sync, whatever kind the document uses. It is handed the
// engine's checkpoint bytes (a whole archive, or a checkpoint reference in object mode) and
// reports a moved server head as QuillarySyncConflict.
class TalvoReaderSync {
 public:
  virtual ~TalvoReaderSync() = default;
  virtual QCoro::Task<void> stage(QByteArray checkpoint) = 0;
  virtual QCoro::Task<void> synchronize(QByteArray checkpoint) = 0;
  virtual QCoro::Task<void> keepLocal(QByteArray checkpoint,
                                      quillary_vexa::QuillarySyncHead reviewed) = 0;
  virtual QCoro::Task<quillary_vexa::QuillarySyncHead> reviewConflict() = 0;
  virtual QCoro::Task<bool> hasUnchangedCheckpoint(QByteArray checkpoint) = 0;
  virtual void dispose() = 0;
  // The revision this device's notes are based on, when sync is open on a journal.
  virtual std::optional<int64_t> journalRevision() const { return std::nullopt; }
};

// Whole-archive sync: every step goes to the coordinator as it is.
class TalvoLegacyReaderSync : public TalvoReaderSync {
 public:
  explicit TalvoLegacyReaderSync(std::shared_ptr<quillary_vexa::QuillarySyncCoordinator> coordinator);
  QCoro::Task<void> stage(QByteArray checkpoint) override;
  QCoro::Task<void> synchronize(QByteArray checkpoint) override;
  QCoro::Task<void> keepLocal(QByteArray checkpoint,
                              quillary_vexa::QuillarySyncHead reviewed) override;
  QCoro::Task<quillary_vexa::QuillarySyncHead> reviewConflict() override;
  QCoro::Task<bool> hasUnchangedCheckpoint(QByteArray checkpoint) override;
  void dispose() override;
  std::optional<int64_t> journalRevision() const override;

  const std::shared_ptr<quillary_vexa::QuillarySyncCoordinator>& coordinator() const {
    return coordinator_;
  }

 private:
  std::shared_ptr<quillary_vexa::QuillarySyncCoordinator> coordinator_;
};

}  // namespace talvo
