/*
 * Adapts a segmented sync coordinator to the reader's sync interface. Each asynchronous public
 * call wraps its work in a step that shares the state by pointer, and one runner surrounds that
 * step with the identity and network checks. Checkpoint bytes are decoded and matched against the
 * scope, and just their root goes on to the coordinator. While the conflict flag is set, the way
 * forward is to review the server head and then pass that same head to keepLocal, which opens the
 * coordinator and clears the flag.
 */
#include "platform/quillary/talvo_object_reader_sync.h"

#include "segmented_sync_coordinator/segmented_sync_coordinator.h"
#include "utils/exceptions.h"
#include "utils/json.h"

namespace talvo {

using quillary_vexa::QuillaryObjectCheckpoint;
using quillary_vexa::QuillaryObjectRef;
using quillary_vexa::QuillarySegmentedConflict;
using quillary_vexa::QuillarySegmentedHead;
using quillary_vexa::QuillarySyncHead;

// Shared by the object and its running steps, so a suspended step still finds it after the object
// itself is gone.
struct TalvoObjectReaderSync::State {
  std::shared_ptr<quillary_vexa::QuillarySegmentedSyncCoordinator> coordinator;
  quillary_vexa::QuillaryObjectScope scope;
  std::function<void()> identityCheck;
  std::function<void()> networkGuard;
  bool openedInConflict = false;
  PrepareChoice prepareChoice;
};

namespace {

using SyncState = TalvoObjectReaderSync::State;
using SyncStatePtr = std::shared_ptr<SyncState>;

// Both callbacks return nothing, so the way they can stop a step is to throw.
void guard(const SyncState& state, bool network) {
  state.identityCheck();
  if (network) state.networkGuard();
}

// Runs a step between identity (and, for network steps, closing) checks; object conflicts
// become the one conflict the screen knows.
template <typename T>
QCoro::Task<T> checked(SyncStatePtr state, std::function<QCoro::Task<T>()> step, bool network) {
  // This first check runs outside the try, so what it throws reaches the caller unchanged.
  guard(*state, network);
  try {
    if constexpr (std::is_void_v<T>) {
      co_await step();
      // The account may have changed while the step was suspended; a throw here keeps its outcome
      // from being reported as success.
      guard(*state, network);
    } else {
      // The result is held back until the second check passes, so data fetched for an earlier
      // identity is not handed out.
      T result = co_await step();
      guard(*state, network);
      co_return result;
    }
  } catch (const QuillarySegmentedConflict&) {
    throw QuillarySyncConflict();
  }
}

// Gives the root to sync. Bytes that do not decode and a checkpoint of another scope fail alike,
// before the coordinator sees anything.
QuillaryObjectRef rootOf(const SyncState& state, const QByteArray& bytes) {
  const std::optional<QuillaryObjectCheckpoint> checkpoint = QuillaryObjectCheckpoint::decode(bytes);
  if (!checkpoint || !state.scope.matches(checkpoint->scope.toJson())) {
    throw FormatException(QStringLiteral("Reader annotation checkpoint scope changed"));
  }
  return checkpoint->root;
}

// Source and legacy come from the state's scope, so two heads built here for one state can differ
// in revision and hash alone.
QuillarySyncHead syncHeadOf(const SyncState& state, const QuillarySegmentedHead& head) {
  return QuillarySyncHead{head.revision, state.scope.source, state.scope.legacy, head.hash};
}

// Fetches the server head for both the review and keepLocal. A coordinator that is not open is
// bypassed through its remote; an open one reviews its own conflict.
QCoro::Task<QuillarySegmentedHead> review(SyncStatePtr state) {
  QuillarySegmentedHead head;
  if (state->openedInConflict) {
    const std::shared_ptr<quillary_vexa::QuillarySegmentedRemote> remote =
        state->coordinator->remote();
    head = co_await remote->head();
  } else {
    head = co_await state->coordinator->reviewConflict();
  }
  state->identityCheck();
  state->networkGuard();
  // Validated before it is shown to the user or compared with a reviewed head.
  head.validate();
  co_return head;
}

QCoro::Task<void> stageStep(SyncStatePtr state, QByteArray bytes) {
  // Tested before the bytes are decoded, so a pending conflict is reported even for a checkpoint
  // that would not decode.
  if (state->openedInConflict) throw QuillarySegmentedConflict();
  const QuillaryObjectRef root = rootOf(*state, bytes);
  (void)co_await state->coordinator->stage(root);
}

QCoro::Task<void> synchronizeStep(SyncStatePtr state, QByteArray bytes) {
  if (state->openedInConflict) throw QuillarySegmentedConflict();
  const QuillaryObjectRef root = rootOf(*state, bytes);
  co_await state->coordinator->synchronize(root);
}

QCoro::Task<bool> unchangedStep(SyncStatePtr state, QByteArray bytes) {
  // With the coordinator not open there is nothing to compare against, so the checkpoint counts as
  // changed.
  if (state->openedInConflict) co_return false;
  const QuillaryObjectRef root = rootOf(*state, bytes);
  co_return co_await state->coordinator->hasUnchangedCheckpoint(root);
}

QCoro::Task<QuillarySyncHead> reviewStep(SyncStatePtr state) {
  const QuillarySegmentedHead head = co_await review(state);
  co_return syncHeadOf(*state, head);
}

// Order matters: check the local bytes, read the server head again, compare it with what the user
// saw, prepare, then open and keep. If the user reviewed revision 7 and the server is now at 8, it
// stops with a conflict before the local store is touched by prepareChoice.
QCoro::Task<void> keepLocalStep(SyncStatePtr state, QByteArray bytes, QuillarySyncHead reviewed) {
  (void)rootOf(*state, bytes);
  const QuillarySegmentedHead server = co_await review(state);
  state->identityCheck();
  // The server moved again after the user looked.
  if (!syncHeadOf(*state, server).same(reviewed)) throw QuillarySyncConflict();
  const QByteArray prepared = co_await state->prepareChoice(server, bytes);
  state->identityCheck();
  // The root is taken from the prepared checkpoint, not from the bytes passed in, because
  // prepareChoice answers a new one.
  const QuillaryObjectRef root = rootOf(*state, prepared);
  if (state->openedInConflict) {
    co_await state->coordinator->open(server, true);
    state->identityCheck();
    // Cleared as soon as the coordinator is open, before keepLocal runs. If keepLocal then throws,
    // a later review goes through the open coordinator instead of opening it twice.
    state->openedInConflict = false;
  }
  co_await state->coordinator->keepLocal(root, server);
  state->openedInConflict = false;
}

}  // namespace

TalvoObjectReaderSync::TalvoObjectReaderSync(
    std::shared_ptr<quillary_vexa::QuillarySegmentedSyncCoordinator> coordinator,
    quillary_vexa::QuillaryObjectScope scope, std::function<void()> identityCheck,
    std::function<void()> networkGuard, bool openedInConflict, PrepareChoice prepareChoice)
    : state_(std::make_shared<SyncState>()) {
  state_->coordinator = std::move(coordinator);
  state_->scope = std::move(scope);
  state_->identityCheck = std::move(identityCheck);
  state_->networkGuard = std::move(networkGuard);
  state_->openedInConflict = openedInConflict;
  state_->prepareChoice = std::move(prepareChoice);
}

TalvoObjectReaderSync::~TalvoObjectReaderSync() = default;

QCoro::Task<void> TalvoObjectReaderSync::stage(QByteArray checkpoint) {
  SyncStatePtr state = state_;
  std::function<QCoro::Task<void>()> step = [state, checkpoint] { return stageStep(state, checkpoint); };
  // Staging passes false, so it runs the identity checks without the network guard.
  return checked<void>(state_, std::move(step), false);
}

QCoro::Task<void> TalvoObjectReaderSync::synchronize(QByteArray checkpoint) {
  SyncStatePtr state = state_;
  std::function<QCoro::Task<void>()> step = [state, checkpoint] {
    return synchronizeStep(state, checkpoint);
  };
  return checked<void>(state_, std::move(step), true);
}

QCoro::Task<void> TalvoObjectReaderSync::keepLocal(QByteArray checkpoint, QuillarySyncHead reviewed) {
  // The step owns copies of its arguments, since it runs inside a coroutine that may outlast this
  // call.
  SyncStatePtr state = state_;
  std::function<QCoro::Task<void>()> step = [state, checkpoint, reviewed] {
    return keepLocalStep(state, checkpoint, reviewed);
  };
  return checked<void>(state_, std::move(step), true);
}

QCoro::Task<QuillarySyncHead> TalvoObjectReaderSync::reviewConflict() {
  SyncStatePtr state = state_;
  std::function<QCoro::Task<QuillarySyncHead>()> step = [state] { return reviewStep(state); };
  return checked<QuillarySyncHead>(state_, std::move(step), true);
}

QCoro::Task<bool> TalvoObjectReaderSync::hasUnchangedCheckpoint(QByteArray checkpoint) {
  SyncStatePtr state = state_;
  std::function<QCoro::Task<bool>()> step = [state, checkpoint] {
    return unchangedStep(state, checkpoint);
  };
  return checked<bool>(state_, std::move(step), false);
}

// Goes straight to the coordinator: no identity check can stop it.
void TalvoObjectReaderSync::dispose() { state_->coordinator->dispose(); }

bool TalvoObjectReaderSync::openedInConflict() const { return state_->openedInConflict; }

std::optional<int64_t> TalvoObjectReaderSync::journalRevision() const {
  // The coordinator is not open in this state, so it is not asked for a revision.
  if (state_->openedInConflict) return std::nullopt;
  return state_->coordinator->journalRevision();
}

}  // namespace talvo
