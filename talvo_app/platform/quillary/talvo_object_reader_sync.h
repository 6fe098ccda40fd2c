#pragma once

#include "controller/object_checkpoint.h"
#include "platform/quillary/talvo_reader_sync.h"

#include <QByteArray>
#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace quillary_vexa {
class QuillarySegmentedSyncCoordinator;
}

namespace talvo {

// Object sync behind the reader's sync interface. The engine's checkpoint is a checkpoint
// reference whose root is synced; object conflicts reach the screen as QuillarySyncConflict.
// Opened in conflict (opening object sync found the server moved), the coordinator is not
// open: stage and synchronize refuse, reviews read the server head directly, and a
// successful keepLocal opens the coordinator at the reviewed head.
class TalvoObjectReaderSync : public TalvoReaderSync {
 public:
  // Brings the reviewed server notes into the local store and answers a fresh checkpoint.
  using PrepareChoice = std::function<QCoro::Task<QByteArray>(quillary_vexa::QuillarySegmentedHead,
                                                              QByteArray)>;

  TalvoObjectReaderSync(std::shared_ptr<quillary_vexa::QuillarySegmentedSyncCoordinator> coordinator,
                        quillary_vexa::QuillaryObjectScope scope, std::function<void()> identityCheck,
                        std::function<void()> networkGuard, bool openedInConflict,
                        PrepareChoice prepareChoice);
  ~TalvoObjectReaderSync() override;

  QCoro::Task<void> stage(QByteArray checkpoint) override;
  QCoro::Task<void> synchronize(QByteArray checkpoint) override;
  QCoro::Task<void> keepLocal(QByteArray checkpoint,
                              quillary_vexa::QuillarySyncHead reviewed) override;
  QCoro::Task<quillary_vexa::QuillarySyncHead> reviewConflict() override;
  QCoro::Task<bool> hasUnchangedCheckpoint(QByteArray checkpoint) override;
  void dispose() override;
  std::optional<int64_t> journalRevision() const override;

  bool openedInConflict() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace talvo
