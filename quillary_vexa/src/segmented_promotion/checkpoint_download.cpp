/*
 * Copies an object tree from a remote source into a local object store, depth first, so that a
 * parent is imported after its children. Each download becomes one queued step that pins the root,
 * walks the tree recursively and has the store validate the result. The queue and the closed flag
 * live in a State shared with the coroutines, which look at the flag again after each wait on the
 * source or the store.
 */
#include "segmented_promotion/segmented_promotion.h"

#include "controller/controller_objects.h"
#include "segmented_sync_coordinator/segmented_sync_coordinator.h"
#include "utils/exceptions.h"
#include "utils/serial_queue.h"

#include <QSet>

namespace quillary_vexa {

// Coroutine frames hold this through a shared_ptr, so a download still running after its owner is
// destroyed has valid state; dispose() is what sets closed.
struct QuillarySegmentedCheckpointDownload::State {
  std::shared_ptr<QuillarySegmentedObjectSource> remote;
  QuillaryObjectScope scope;
  std::shared_ptr<QuillaryControllerObjects> objects;
  talvo::SerialQueue queue;
  bool closed = false;
};

namespace {

using State = QuillarySegmentedCheckpointDownload::State;
using StatePtr = std::shared_ptr<State>;
// The hashes of the objects above the one being received.
using Path = std::shared_ptr<QSet<QString>>;

constexpr qsizetype kDepthLimit = 1024;

void active(const State& state) {
  if (state.closed) {
    throw talvo::StateError(QStringLiteral("Annotation checkpoint download is closed"));
  }
}

QCoro::Task<QByteArray> fetch(StatePtr state, QuillaryObjectRef reference) {
  const QByteArray bytes = co_await state->remote->fetchObject(reference);
  active(*state);
  if (bytes.size() != reference.bytes) {
    throw talvo::FormatException(QStringLiteral("Invalid downloaded annotation object size"));
  }
  co_return QByteArray(bytes.constData(), bytes.size());
}

QCoro::Task<void> import(StatePtr state, QuillaryObjectRef reference, QByteArray bytes) {
  co_await state->objects->importVerified(reference, std::move(bytes));
  active(*state);
}

QCoro::Task<void> receive(StatePtr state, QuillaryObjectRef reference, Path path) {
  reference.validate();
  // The path holds only ancestors, so an object shared by two branches is no cycle. The root sees
  // size 0 and the 1024th object of a chain sees 1023; the 1025th sees 1024 and is refused.
  if (path->size() >= kDepthLimit || path->contains(reference.sha256)) {
    throw talvo::FormatException(QStringLiteral("Invalid annotation dependency depth or cycle"));
  }
  const bool present = co_await state->objects->containsVerified(reference);
  active(*state);
  // A held object holds its whole subtree.
  if (present) co_return;
  QByteArray bytes = co_await fetch(state, reference);
  const QList<QuillaryObjectRef> children = quillaryObjectChildren(bytes, reference, state->scope);
  if (children.isEmpty()) {
    co_await import(state, reference, std::move(bytes));
    co_return;
  }
  // Only the child list is kept while descending; the object is fetched again afterwards.
  bytes = QByteArray();
  path->insert(reference.sha256);
  try {
    for (const QuillaryObjectRef& child : children) co_await receive(state, child, path);
    QByteArray again = co_await fetch(state, reference);
    (void)quillaryObjectChildren(again, reference, state->scope);
    co_await import(state, reference, std::move(again));
  } catch (...) {
    // Taken off on failure too, so the set matches the objects still being received while the
    // exception climbs.
    path->remove(reference.sha256);
    throw;
  }
  path->remove(reference.sha256);
}

QCoro::Task<void> downloadStep(StatePtr state, QuillaryObjectRef root) {
  active(*state);
  // Refuses a reference that is no root before the store is touched.
  root.validate(true);
  co_await state->objects->pinCheckpoint(root);
  active(*state);
  Path path = std::make_shared<QSet<QString>>();
  co_await receive(state, root, path);
  active(*state);
  co_await state->objects->validateCheckpoint(root);
  active(*state);
}

QCoro::Task<void> awaitShared(talvo::SharedTask<void> task) { co_await task; }

}  // namespace

QuillarySegmentedCheckpointDownload::QuillarySegmentedCheckpointDownload(
    std::shared_ptr<QuillarySegmentedObjectSource> remote, QuillaryObjectScope scope,
    std::shared_ptr<QuillaryControllerObjects> objects)
    : state_(std::make_shared<State>()) {
  scope.validate();
  state_->remote = std::move(remote);
  state_->scope = std::move(scope);
  state_->objects = std::move(objects);
}

QuillarySegmentedCheckpointDownload::~QuillarySegmentedCheckpointDownload() = default;

QCoro::Task<void> QuillarySegmentedCheckpointDownload::download(QuillaryObjectRef root) {
  StatePtr state = state_;
  // The lambda is no coroutine itself: state and root are copied into downloadStep's frame, so the
  // step does not depend on how long the lambda lives.
  std::function<QCoro::Task<void>()> operation = [state, root] { return downloadStep(state, root); };
  return awaitShared(state_->queue.enqueue<void>(std::move(operation)));
}

// Only sets the flag; the queue is not emptied, and a waiting step throws at its first active().
void QuillarySegmentedCheckpointDownload::dispose() { state_->closed = true; }

}  // namespace quillary_vexa
