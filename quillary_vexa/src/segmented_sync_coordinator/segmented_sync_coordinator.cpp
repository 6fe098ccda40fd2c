#include "segmented_sync_coordinator/segmented_sync_coordinator.h"

#include "segmented_sync_coordinator/segmented_journal.h"
#include "utils/crypto.h"
#include "utils/exceptions.h"
#include "utils/serial_queue.h"
#include "utils/shared_task.h"

#include <QRegularExpression>
#include <QSet>

#include <functional>

namespace quillary_vexa {

namespace detail {

struct SegmentedSyncCore {
  QuillaryObjectScope scope;
  std::shared_ptr<QuillarySegmentedStorage> objects;
  std::shared_ptr<QuillarySegmentedRemote> remote;
  std::optional<QuillarySegmentedJournal> journal;
  // Addresses the server confirmed it holds, as part of a tree it accepted in a commit of this
  // session: the walk takes them as present without asking again, so a pass costs what is new,
  // not the size of the book. Forgotten whenever the server may have lost them: a failed
  // upload, a conflict.
  QSet<QString> held;
  talvo::SerialQueue queue;
  bool opened = false;
  bool disposed = false;
};

}  // namespace detail

namespace {

using Core = detail::SegmentedSyncCore;
using CorePtr = std::shared_ptr<Core>;

// A chain deeper than this many objects is refused while uploading.
constexpr qsizetype kDepthLimit = 1024;
constexpr qsizetype kLeaseLimit = 256;

// Messages are raised from plain functions: string literals inside coroutine bodies are one
// of the shapes GCC 12 miscompiles.
[[noreturn]] void formatError(const char* message) {
  throw talvo::FormatException(QString::fromLatin1(message));
}
[[noreturn]] void stateError(const char* message) {
  throw talvo::StateError(QString::fromLatin1(message));
}
[[noreturn]] void conflict() { throw QuillarySegmentedConflict(); }

void active(const Core& core) {
  if (core.disposed) stateError("Annotation sync is closed");
}

void opened(const Core& core) {
  active(core);
  if (!core.opened || !core.journal) stateError("Annotation sync is not open");
}

// A journal at `head` with a new commit of `root` on top of it, under a fresh operation id.
QuillarySegmentedJournal withCommit(const QuillarySegmentedHead& head,
                                    const QuillaryObjectRef& root) {
  return QuillarySegmentedJournal{head, QuillaryObjectCommit{head, root, talvo::uuidV4()}};
}

QuillarySegmentedJournal settled(const QuillarySegmentedHead& head) {
  return QuillarySegmentedJournal{head, std::nullopt};
}

// The journal is written first and adopted in memory only once the write succeeded.
QCoro::Task<void> publish(CorePtr core, QuillarySegmentedJournal journal) {
  QByteArray bytes = encodeSegmentedJournal(journal, core->scope);
  co_await core->objects->writeJournal(std::move(bytes));
  active(*core);
  core->journal = std::move(journal);
}

QCoro::Task<QByteArray> readChecked(CorePtr core, QuillaryObjectRef reference) {
  QByteArray bytes = co_await core->objects->readObject(reference);
  active(*core);
  if (bytes.size() != reference.bytes) formatError("Invalid annotation object size");
  co_return bytes;
}

// Reads the local root and checks it against its address and the document's scope; only the
// root is read here, its descendants are checked when they are uploaded.
QCoro::Task<void> checkRoot(CorePtr core, QuillaryObjectRef root) {
  const QByteArray bytes = co_await core->objects->readObject(root);
  (void)quillaryObjectChildren(bytes, root, core->scope);
  active(*core);
}

// Removes an object's hash from the walk's path however its visit ends.
struct PathEntry {
  QSet<QString>* path;
  QString hash;
  PathEntry(QSet<QString>* p, QString h) : path(p), hash(std::move(h)) { path->insert(hash); }
  ~PathEntry() { path->remove(hash); }
  PathEntry(const PathEntry&) = delete;
  PathEntry& operator=(const PathEntry&) = delete;
};

// Depth first, children before their parent, one request at a time; an object the server
// holds cuts off its whole subtree. Only the child list is kept while descending: the object
// is read again before it is sent, so a deep chain never pins every level's bytes. Every
// address the server holds at the end of the walk is added to `reached`.
QCoro::Task<void> transfer(CorePtr core, QString lease, QuillaryObjectRef reference,
                           QSet<QString>* path, QSet<QString>* reached) {
  reference.validate();
  if (path->size() >= kDepthLimit || path->contains(reference.sha256))
    formatError("Invalid annotation dependency depth or cycle");
  if (core->held.contains(reference.sha256) || reached->contains(reference.sha256)) co_return;
  const bool present = co_await core->remote->contains(lease, reference);
  active(*core);
  if (present) {
    reached->insert(reference.sha256);
    co_return;
  }
  QList<QuillaryObjectRef> children;
  {
    const QByteArray bytes = co_await readChecked(core, reference);
    children = quillaryObjectChildren(bytes, reference, core->scope);
  }
  const PathEntry entry(path, reference.sha256);
  for (const QuillaryObjectRef& child : children)
    co_await transfer(core, lease, child, path, reached);
  QByteArray bytes = co_await readChecked(core, reference);
  (void)quillaryObjectChildren(bytes, reference, core->scope);
  co_await core->remote->put(lease, reference, std::move(bytes));
  active(*core);
  reached->insert(reference.sha256);
}

bool receiptMatches(const QuillarySegmentedHead& server, const QuillaryObjectCommit& commit) {
  return server.revision == commit.base.revision + 1 && server.root == commit.root &&
         server.hash == commit.root.sha256;
}

// Sends the outstanding commit under a new lease. Any failure leaves it pending, so the next
// attempt sends the same operation id.
QCoro::Task<void> flush(CorePtr core) {
  if (!core->journal->pending) co_return;
  const QuillaryObjectCommit commit = *core->journal->pending;
  const QString lease = co_await core->remote->begin(commit);
  active(*core);
  if (lease.isEmpty() || lease.size() > kLeaseLimit) formatError("Invalid annotation upload lease");
  QSet<QString> path;
  QSet<QString> reached;
  std::optional<QuillarySegmentedHead> server;
  try {
    co_await transfer(core, lease, commit.root, &path, &reached);
    server = co_await core->remote->commit(lease, commit);
    active(*core);
    server->validate();
    if (!receiptMatches(*server, commit))
      formatError("Annotation receipt does not match the pending operation");
  } catch (...) {
    // What the server said it held may be gone (a refused tree, a lost upload): the next
    // attempt asks about every object again.
    core->held.clear();
    throw;
  }
  core->held.unite(reached);
  QuillarySegmentedJournal next = settled(*server);
  co_await publish(core, std::move(next));
}

// A head a conflict may be resolved against: any valid head of this scope, also one older than
// the journal's (the server's notes were put back to an older revision) or another at its
// revision; the choice is then made on what the server holds.
void resolutionHead(const Core& core, const QuillarySegmentedHead& candidate) {
  (void)core;
  candidate.validate();
}

QCoro::Task<void> openStep(CorePtr core, QuillarySegmentedHead remoteHead, bool seeded) {
  active(*core);
  if (core->opened || core->journal) stateError("Annotation sync is already open");
  remoteHead.validate();
  const std::optional<QByteArray> stored = co_await core->objects->readJournal();
  active(*core);
  if (!stored) {
    if (!seeded) conflict();
    QuillarySegmentedJournal first = settled(remoteHead);
    co_await publish(core, std::move(first));
  } else {
    core->journal = decodeSegmentedJournal(*stored, core->scope);
  }
  core->opened = true;
}

QCoro::Task<QuillarySegmentedStage> stageStep(CorePtr core, QuillaryObjectRef root) {
  opened(*core);
  root.validate(true);
  if (core->journal->pending) co_return QuillarySegmentedStage::olderOperationPending;
  if (core->journal->head.root == root) co_return QuillarySegmentedStage::unchanged;
  co_await checkRoot(core, root);
  QuillarySegmentedJournal next = withCommit(core->journal->head, root);
  co_await publish(core, std::move(next));
  co_return QuillarySegmentedStage::staged;
}

QCoro::Task<void> synchronizeStep(CorePtr core, QuillaryObjectRef root) {
  opened(*core);
  root.validate(true);
  co_await flush(core);
  const QuillarySegmentedHead server = co_await core->remote->head();
  active(*core);
  server.validate();
  if (!core->journal->head.same(server)) {
    core->held.clear();  // the server's notes moved on without us
    conflict();
  }
  if (core->journal->head.root == root) co_return;
  co_await checkRoot(core, root);
  QuillarySegmentedJournal next = withCommit(core->journal->head, root);
  co_await publish(core, std::move(next));
  co_await flush(core);
}

// A conflict of the outstanding commit is what is being resolved; anything else ends the
// resolution.
QCoro::Task<void> flushIgnoringConflict(CorePtr core) {
  try {
    co_await flush(core);
  } catch (const QuillarySegmentedConflict&) {
  }
}

QCoro::Task<void> keepLocalStep(CorePtr core, QuillaryObjectRef root,
                                QuillarySegmentedHead reviewed) {
  opened(*core);
  root.validate(true);
  resolutionHead(*core, reviewed);
  core->held.clear();
  co_await checkRoot(core, root);
  co_await flushIgnoringConflict(core);
  const QuillarySegmentedHead server = co_await core->remote->head();
  active(*core);
  resolutionHead(*core, server);
  if (!server.same(reviewed)) conflict();
  if (server.root == root) {
    QuillarySegmentedJournal adopted = settled(server);
    co_await publish(core, std::move(adopted));
    co_return;
  }
  QuillarySegmentedJournal next = withCommit(server, root);
  co_await publish(core, std::move(next));
  co_await flush(core);
}

QCoro::Task<QuillarySegmentedHead> reviewStep(CorePtr core) {
  opened(*core);
  const QuillarySegmentedHead server = co_await core->remote->head();
  active(*core);
  resolutionHead(*core, server);
  co_return QuillarySegmentedHead(server);
}

QCoro::Task<bool> unchangedStep(CorePtr core, QuillaryObjectRef root) {
  opened(*core);
  root.validate(true);
  co_return !core->journal->pending && core->journal->head.root == root;
}

template <typename T>
QCoro::Task<T> enqueue(CorePtr core, std::function<QCoro::Task<T>()> operation) {
  talvo::SharedTask<T> result = core->queue.enqueue<T>(std::move(operation));
  co_return co_await result;
}

}  // namespace

QString toString(QuillarySegmentedStage stage) {
  switch (stage) {
    case QuillarySegmentedStage::unchanged:
      return QStringLiteral("QuillarySegmentedStage.unchanged");
    case QuillarySegmentedStage::staged:
      return QStringLiteral("QuillarySegmentedStage.staged");
    case QuillarySegmentedStage::olderOperationPending:
      return QStringLiteral("QuillarySegmentedStage.olderOperationPending");
  }
  return {};
}

bool isQuillaryOperationId(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral(
      "^[a-f0-9]{8}-[a-f0-9]{4}-4[a-f0-9]{3}-[89ab][a-f0-9]{3}-[a-f0-9]{12}$"));
  return pattern.match(text).hasMatch();
}

QuillarySegmentedSyncCoordinator::QuillarySegmentedSyncCoordinator(
    QuillaryObjectScope scope, std::shared_ptr<QuillarySegmentedStorage> objects,
    std::shared_ptr<QuillarySegmentedRemote> remote)
    : core_(std::make_shared<Core>()) {
  scope.validate();
  if (!objects || !remote)
    throw talvo::ArgumentError(QStringLiteral("Object sync needs a storage and a remote"));
  core_->scope = std::move(scope);
  core_->objects = std::move(objects);
  core_->remote = std::move(remote);
}

QuillarySegmentedSyncCoordinator::~QuillarySegmentedSyncCoordinator() = default;

const QuillaryObjectScope& QuillarySegmentedSyncCoordinator::scope() const { return core_->scope; }

const std::shared_ptr<QuillarySegmentedStorage>& QuillarySegmentedSyncCoordinator::objects() const {
  return core_->objects;
}

const std::shared_ptr<QuillarySegmentedRemote>& QuillarySegmentedSyncCoordinator::remote() const {
  return core_->remote;
}

QCoro::Task<void> QuillarySegmentedSyncCoordinator::open(QuillarySegmentedHead remoteHead,
                                                         bool seeded) {
  std::function<QCoro::Task<void>()> operation = [core = core_, remoteHead, seeded] {
    return openStep(core, remoteHead, seeded);
  };
  return enqueue<void>(core_, std::move(operation));
}

QCoro::Task<QuillarySegmentedStage> QuillarySegmentedSyncCoordinator::stage(QuillaryObjectRef root) {
  std::function<QCoro::Task<QuillarySegmentedStage>()> operation = [core = core_, root] {
    return stageStep(core, root);
  };
  return enqueue<QuillarySegmentedStage>(core_, std::move(operation));
}

QCoro::Task<void> QuillarySegmentedSyncCoordinator::synchronize(QuillaryObjectRef root) {
  std::function<QCoro::Task<void>()> operation = [core = core_, root] {
    return synchronizeStep(core, root);
  };
  return enqueue<void>(core_, std::move(operation));
}

QCoro::Task<void> QuillarySegmentedSyncCoordinator::keepLocal(QuillaryObjectRef root,
                                                              QuillarySegmentedHead reviewedHead) {
  std::function<QCoro::Task<void>()> operation = [core = core_, root, reviewedHead] {
    return keepLocalStep(core, root, reviewedHead);
  };
  return enqueue<void>(core_, std::move(operation));
}

QCoro::Task<QuillarySegmentedHead> QuillarySegmentedSyncCoordinator::reviewConflict() {
  std::function<QCoro::Task<QuillarySegmentedHead>()> operation = [core = core_] {
    return reviewStep(core);
  };
  return enqueue<QuillarySegmentedHead>(core_, std::move(operation));
}

QCoro::Task<bool> QuillarySegmentedSyncCoordinator::hasUnchangedCheckpoint(QuillaryObjectRef root) {
  std::function<QCoro::Task<bool>()> operation = [core = core_, root] {
    return unchangedStep(core, root);
  };
  return enqueue<bool>(core_, std::move(operation));
}

void QuillarySegmentedSyncCoordinator::dispose() { core_->disposed = true; }

std::optional<int64_t> QuillarySegmentedSyncCoordinator::journalRevision() const {
  if (!core_->journal) return std::nullopt;
  return core_->journal->head.revision;
}

}  // namespace quillary_vexa
