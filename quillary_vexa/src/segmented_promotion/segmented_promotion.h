#pragma once

#include "controller/object_checkpoint.h"

#include <QByteArray>
#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace quillary_vexa {

class QuillaryControllerObjects;
class QuillarySegmentedObjectSource;
class QuillarySegmentedSyncCoordinator;
class QuillarySyncCoordinator;

// Fetches one object tree from the server into an object-store session: pins the root as the
// engine's candidate, imports every object the store lacks only after all of its children
// (one request at a time, holding only child lists while it descends), then has the engine
// validate the candidate. Downloads on one object run one after another. Nothing is undone
// when one fails; the next skips what the store then holds.
class QuillarySegmentedCheckpointDownload {
 public:
  // Throws FormatException "Invalid annotation object scope" for a bad scope.
  QuillarySegmentedCheckpointDownload(std::shared_ptr<QuillarySegmentedObjectSource> remote,
                                      QuillaryObjectScope scope,
                                      std::shared_ptr<QuillaryControllerObjects> objects);
  ~QuillarySegmentedCheckpointDownload();
  QuillarySegmentedCheckpointDownload(const QuillarySegmentedCheckpointDownload&) = delete;
  QuillarySegmentedCheckpointDownload& operator=(const QuillarySegmentedCheckpointDownload&) = delete;

  QCoro::Task<void> download(QuillaryObjectRef root);
  // Queued downloads fail, running ones stop at their next check.
  void dispose();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Opens object sync for a document and, when it was never synced as objects, promotes it
// from whole-archive sync: the last whole archive reaches the server, that exact archive is
// retained by the engine as recovery, and the object journal starts at its revision.
struct QuillarySegmentedPromotion {
  using Check = std::function<void()>;
  using ArchiveDownload = std::function<QCoro::Task<QByteArray>(QuillarySyncHead)>;
  using LegacyFactory = std::function<std::shared_ptr<QuillarySyncCoordinator>()>;
  using Retain = std::function<QCoro::Task<void>(QByteArray)>;

  // `check` runs first and after every wait and throws when the caller's context is gone.
  static QCoro::Task<void> open(Check check,
                                std::shared_ptr<QuillarySegmentedSyncCoordinator> coordinator,
                                ArchiveDownload downloadArchive, QuillarySegmentedHead serverHead,
                                LegacyFactory legacyCoordinator, QuillarySyncHead legacyHead,
                                bool legacySeeded, bool objectSeeded, Retain retainLegacy);
};

}  // namespace quillary_vexa
