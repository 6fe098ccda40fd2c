#include "sync_coordinator/sync_coordinator.h"

#include "reader_errors/quillary_errors.h"
#include "utils/background.h"
#include "utils/crypto.h"
#include "utils/exceptions.h"
#include "utils/serial_queue.h"

namespace quillary_vexa {

using quillary_sync::Record;

struct QuillarySyncCoordinator::State {
  std::shared_ptr<QuillarySyncStorage> storage;
  FetchHead fetchHead;
  Upload upload;
  std::optional<Record> journal;
  talvo::SerialQueue queue;
  bool disposed = false;
  bool opened = false;
  bool busy = false;
};

namespace {

using State = QuillarySyncCoordinator::State;
using StatePtr = std::shared_ptr<State>;

void checkActive(const State& state) {
  if (state.disposed) throw talvo::StateError(QStringLiteral("Annotation sync disposed"));
}

void checkOpen(const State& state) {
  if (!state.opened || !state.journal) throw talvo::StateError(QStringLiteral("Sync is not open"));
}

void refuseOversized(const QByteArray& archive, const char* message) {
  if (archive.size() > kQuillarySyncArchiveLimit) throw talvo::StateError(QString::fromLatin1(message));
}

// Archives are copied on entry so the caller may reuse its buffer at once.
QByteArray privateCopy(const QByteArray& bytes) {
  return QByteArray(bytes.constData(), bytes.size());
}

QCoro::Task<QString> hashInBackground(StatePtr state, QByteArray archive) {
  const QString source = state->journal->head.source;
  auto hashing = talvo::runInBackground(&quillary_sync::snapshotHash, std::move(archive), source);
  QString hash = co_await std::move(hashing);
  checkActive(*state);
  co_return hash;
}

// Written first, adopted after: a failed write leaves the previous journal in force.
QCoro::Task<void> publish(StatePtr state, Record record) {
  auto encoding = talvo::runInBackground(&quillary_sync::encode, record);
  QByteArray bytes = co_await std::move(encoding);
  checkActive(*state);
  co_await state->storage->write(std::move(bytes));
  checkActive(*state);
  state->journal = std::move(record);
}

// Records are built in plain functions: this compiler mishandles braced temporaries in
// coroutine bodies.
Record headRecord(const QuillarySyncHead& head) { return Record{head, std::nullopt}; }

Record uploadRecord(const QuillarySyncHead& base, const QString& hash, const QByteArray& archive) {
  return Record{base, QuillarySyncUpload{base, talvo::uuidV4(), hash, archive}};
}

Record receiptRecord(const QuillarySyncUpload& upload, int64_t receipt) {
  return headRecord(QuillarySyncHead{receipt, upload.base.source, upload.base.legacy, upload.hash});
}

QCoro::Task<QuillarySyncHead> fetchRemote(StatePtr state);

// The server is at the pending upload's base, or already holds that very upload (its reply was
// lost; the resend under the same operation id is answered with its receipt). Anything else
// is notes this device has not seen, even under the base's revision number: the server checks
// only that number, and a head that went back and moved on again carries it.
bool pendingGoesOn(const QuillarySyncHead& remote, const QuillarySyncUpload& pending) {
  return remote.same(pending.base) ||
         (remote.revision == pending.base.revision + 1 && remote.source == pending.base.source &&
          remote.legacy == pending.base.legacy && remote.snapshot == pending.hash);
}

// `confirmed`: the caller has just seen the server where the pending upload goes on.
QCoro::Task<void> flushPendingStep(StatePtr state, bool confirmed = false) {
  if (!state->journal->pending) co_return;
  checkActive(*state);
  QuillarySyncUpload pending = *state->journal->pending;
  if (!confirmed) {
    const QuillarySyncHead remote = co_await fetchRemote(state);
    quillary_sync::validateHead(remote);
    if (!pendingGoesOn(remote, pending)) throw talvo::QuillarySyncConflict();
  }
  const int64_t receipt = co_await state->upload(pending);
  checkActive(*state);
  if (receipt != pending.base.revision + 1) {
    throw talvo::StateError(QStringLiteral("Invalid annotation sync receipt"));
  }
  Record record = receiptRecord(pending, receipt);
  co_await publish(state, std::move(record));
}

// A head the student may resolve against: the same book file and older notes. Its revision may
// be below the journal's (the server's notes were put back to an older revision), or equal with
// other notes (and then moved on again): either way the choice is made on what the server holds.
void checkResolutionHead(const State& state, const QuillarySyncHead& candidate) {
  quillary_sync::validateHead(candidate);
  const QuillarySyncHead& head = state.journal->head;
  if (candidate.source != head.source || candidate.legacy != head.legacy)
    throw talvo::QuillarySyncConflict();
}

QCoro::Task<QuillarySyncHead> fetchRemote(StatePtr state) {
  QuillarySyncHead remote = co_await state->fetchHead();
  checkActive(*state);
  co_return remote;
}

QCoro::Task<void> openStep(StatePtr state, QuillarySyncHead remote, bool seeded) {
  if (state->journal) throw talvo::StateError(QStringLiteral("Sync already open"));
  quillary_sync::validateHead(remote);
  std::optional<QByteArray> stored = co_await state->storage->read();
  checkActive(*state);
  if (!stored) {
    if (!seeded) throw talvo::QuillarySyncConflict();
    Record record = headRecord(remote);
    co_await publish(state, std::move(record));
  } else {
    auto decoding = talvo::runInBackground(&quillary_sync::decode, std::move(*stored));
    Record record = co_await std::move(decoding);
    state->journal = std::move(record);
    checkActive(*state);
    // Revision and snapshot are compared by synchronize; another source or legacy text means
    // this journal belongs to other notes, and the coordinator stays unopened.
    if (state->journal->head.source != remote.source ||
        state->journal->head.legacy != remote.legacy) {
      throw talvo::QuillarySyncConflict();
    }
  }
  state->opened = true;
}

QCoro::Task<void> stageStep(StatePtr state, QByteArray archive) {
  checkOpen(*state);
  const QString hash = co_await hashInBackground(state, archive);
  const Record& journal = *state->journal;
  // A newer archive never replaces a pending one: the pending one goes first.
  if (journal.pending || journal.head.snapshot == hash) co_return;
  Record record = uploadRecord(journal.head, hash, archive);
  co_await publish(state, std::move(record));
}

QCoro::Task<std::optional<QuillarySyncUpload>> flushStep(StatePtr state) {
  checkOpen(*state);
  std::optional<QuillarySyncUpload> pending = state->journal->pending;
  co_await flushPendingStep(state);
  co_return pending;
}

// The server's head is seen before anything goes up: a pending upload goes only where it goes
// on, so a moved server keeps it pending, as a conflict.
QCoro::Task<void> synchronizeStep(StatePtr state, QByteArray archive) {
  checkOpen(*state);
  const QString hash = co_await hashInBackground(state, archive);
  QuillarySyncHead remote = co_await fetchRemote(state);
  quillary_sync::validateHead(remote);
  if (const std::optional<QuillarySyncUpload> pending = state->journal->pending) {
    if (!pendingGoesOn(remote, *pending)) throw talvo::QuillarySyncConflict();
    co_await flushPendingStep(state, true);
    // The server now holds the upload: its head is the journal's new one.
    if (remote.same(pending->base)) remote = state->journal->head;
  }
  if (!state->journal->head.same(remote)) throw talvo::QuillarySyncConflict();
  if (state->journal->head.snapshot == hash) co_return;
  Record record = uploadRecord(state->journal->head, hash, archive);
  co_await publish(state, std::move(record));
  // Just made by this upload's predecessor; a server moved since refuses the base's revision.
  co_await flushPendingStep(state, true);
}

QCoro::Task<void> keepLocalStep(StatePtr state, QByteArray archive, QuillarySyncHead reviewed) {
  checkOpen(*state);
  checkResolutionHead(*state, reviewed);
  const QString hash = co_await hashInBackground(state, archive);
  try {
    co_await flushPendingStep(state);
  } catch (const talvo::QuillarySyncConflict&) {
    // The pending upload was made on a head the server left behind; it is replaced below.
  }
  QuillarySyncHead remote = co_await fetchRemote(state);
  checkResolutionHead(*state, remote);
  if (!remote.same(reviewed)) throw talvo::QuillarySyncConflict();
  if (remote.snapshot == hash) {
    Record adopted = headRecord(remote);
    co_await publish(state, std::move(adopted));
    co_return;
  }
  Record record = uploadRecord(remote, hash, archive);
  co_await publish(state, std::move(record));
  co_await flushPendingStep(state, true);
}

QCoro::Task<QuillarySyncHead> reviewStep(StatePtr state) {
  checkOpen(*state);
  QuillarySyncHead remote = co_await fetchRemote(state);
  checkResolutionHead(*state, remote);
  co_return remote;
}

QCoro::Task<bool> unchangedStep(StatePtr state, QByteArray archive) {
  checkOpen(*state);
  if (state->journal->pending) co_return false;
  const QString hash = co_await hashInBackground(state, archive);
  co_return state->journal->head.snapshot == hash;
}

// Each operation waits for the earlier ones and checks the coordinator is live when its turn
// comes; the factory holds the state so the operation outlives a dropped coordinator handle.
template <typename T>
talvo::SharedTask<T> serial(const StatePtr& state, std::function<QCoro::Task<T>(StatePtr)> step) {
  std::function<QCoro::Task<T>()> operation = [state, step = std::move(step)]() {
    checkActive(*state);
    return step(state);
  };
  return state->queue.enqueue<T>(std::move(operation));
}

template <typename T>
QCoro::Task<T> awaitShared(talvo::SharedTask<T> task) {
  co_return co_await task;
}

QCoro::Task<void> awaitBusy(StatePtr state, talvo::SharedTask<void> task) {
  try {
    co_await task;
  } catch (...) {
    state->busy = false;
    throw;
  }
  state->busy = false;
}

QCoro::Task<void> failed(std::exception_ptr error) {
  std::rethrow_exception(error);
  co_return;
}

}  // namespace

QuillarySyncCoordinator::QuillarySyncCoordinator(std::shared_ptr<QuillarySyncStorage> storage,
                                                 FetchHead fetchHead, Upload upload)
    : state_(std::make_shared<State>()) {
  state_->storage = std::move(storage);
  state_->fetchHead = std::move(fetchHead);
  state_->upload = std::move(upload);
}

QuillarySyncCoordinator::~QuillarySyncCoordinator() = default;

QCoro::Task<void> QuillarySyncCoordinator::open(QuillarySyncHead remote, bool seeded) {
  std::function<QCoro::Task<void>(StatePtr)> step = [remote, seeded](StatePtr state) {
    return openStep(std::move(state), remote, seeded);
  };
  return awaitShared(serial(state_, std::move(step)));
}

QCoro::Task<void> QuillarySyncCoordinator::stage(QByteArray archive) {
  try {
    refuseOversized(archive, "Checkpoint exceeds the sync limit");
  } catch (...) {
    return failed(std::current_exception());
  }
  std::function<QCoro::Task<void>(StatePtr)> step = [copy = privateCopy(archive)](StatePtr state) {
    return stageStep(std::move(state), copy);
  };
  return awaitShared(serial(state_, std::move(step)));
}

QCoro::Task<std::optional<QuillarySyncUpload>> QuillarySyncCoordinator::flushPending() {
  std::function<QCoro::Task<std::optional<QuillarySyncUpload>>(StatePtr)> step = &flushStep;
  return awaitShared(serial(state_, std::move(step)));
}

QCoro::Task<void> QuillarySyncCoordinator::synchronize(QByteArray archive) {
  if (state_->busy || archive.size() > kQuillarySyncArchiveLimit) {
    const talvo::StateError error(QStringLiteral("A checkpoint is pending or exceeds the sync limit"));
    return failed(std::make_exception_ptr(error));
  }
  state_->busy = true;
  std::function<QCoro::Task<void>(StatePtr)> step = [copy = privateCopy(archive)](StatePtr state) {
    return synchronizeStep(std::move(state), copy);
  };
  return awaitBusy(state_, serial(state_, std::move(step)));
}

QCoro::Task<void> QuillarySyncCoordinator::keepLocal(QByteArray archive, QuillarySyncHead reviewed) {
  if (state_->busy || archive.size() > kQuillarySyncArchiveLimit) {
    const talvo::StateError error(QStringLiteral("A checkpoint is pending or exceeds the sync limit"));
    return failed(std::make_exception_ptr(error));
  }
  state_->busy = true;
  std::function<QCoro::Task<void>(StatePtr)> step = [copy = privateCopy(archive),
                                                    reviewed](StatePtr state) {
    return keepLocalStep(std::move(state), copy, reviewed);
  };
  return awaitBusy(state_, serial(state_, std::move(step)));
}

QCoro::Task<QuillarySyncHead> QuillarySyncCoordinator::reviewConflict() {
  std::function<QCoro::Task<QuillarySyncHead>(StatePtr)> step = &reviewStep;
  return awaitShared(serial(state_, std::move(step)));
}

QCoro::Task<bool> QuillarySyncCoordinator::hasUnchangedCheckpoint(QByteArray archive) {
  std::function<QCoro::Task<bool>(StatePtr)> step = [copy = privateCopy(archive)](StatePtr state) {
    return unchangedStep(std::move(state), copy);
  };
  return awaitShared(serial(state_, std::move(step)));
}

void QuillarySyncCoordinator::dispose() { state_->disposed = true; }

bool QuillarySyncCoordinator::isOpened() const { return state_->opened; }
bool QuillarySyncCoordinator::isBusy() const { return state_->busy; }
bool QuillarySyncCoordinator::isDisposed() const { return state_->disposed; }

std::optional<QuillarySyncHead> QuillarySyncCoordinator::journalHead() const {
  if (!state_->journal) return std::nullopt;
  return state_->journal->head;
}

std::optional<QuillarySyncUpload> QuillarySyncCoordinator::pendingUpload() const {
  if (!state_->journal) return std::nullopt;
  return state_->journal->pending;
}

}  // namespace quillary_vexa
