// Object sync over HTTPS to the fake backend: requests and wall time of the first upload of
// a 1,000-object tree and of the sync after one more stroke, each beside the same number of
// bare `contains` round trips on the same transport (the reference).

#include "fake_backend/backend_state.h"
#include "fake_backend/demo_data.h"
#include "fake_backend/fake_backend.h"
#include "platform/quillary/quillary_object_transport.h"
#include "platform/quillary/quillary_repository.h"
#include "segmented_sync_coordinator/segmented_sync_coordinator.h"
#include "testing/memory_object_tree.h"
#include "testing/qt_test_support.h"
#include "utils/crypto.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

using quillary_vexa::QuillaryObjectCommit;
using quillary_vexa::QuillaryObjectRef;
using quillary_vexa::QuillarySegmentedHead;
using quillary_vexa::testing::MemoryObjectTree;
using quillary_vexa::testing::MemorySegmentedStorage;
using talvo::testing::runTask;

constexpr auto kLimit = std::chrono::seconds(300);

// Counts what the coordinator asks of the server: one request per call.
class CountingRemote : public quillary_vexa::QuillarySegmentedRemote {
 public:
  explicit CountingRemote(std::shared_ptr<quillary_vexa::QuillarySegmentedRemote> inner)
      : inner_(std::move(inner)) {}
  QCoro::Task<QuillarySegmentedHead> head() override {
    ++requests;
    return inner_->head();
  }
  QCoro::Task<QString> begin(QuillaryObjectCommit commit) override {
    ++requests;
    return inner_->begin(std::move(commit));
  }
  QCoro::Task<bool> contains(QString lease, QuillaryObjectRef reference) override {
    ++requests;
    return inner_->contains(std::move(lease), std::move(reference));
  }
  QCoro::Task<void> put(QString lease, QuillaryObjectRef reference, QByteArray bytes) override {
    ++requests;
    return inner_->put(std::move(lease), std::move(reference), std::move(bytes));
  }
  QCoro::Task<QuillarySegmentedHead> commit(QString lease, QuillaryObjectCommit commit) override {
    ++requests;
    return inner_->commit(std::move(lease), std::move(commit));
  }
  int requests = 0;

 private:
  std::shared_ptr<quillary_vexa::QuillarySegmentedRemote> inner_;
};

talvo::fake_backend::FakeBackend::Options serverOptions() {
  talvo::fake_backend::FakeBackend::Options options;
  options.noDelay = true;
  return options;
}

// One object book on its own server, signed in.
struct Bench {
  Bench() : backend(serverOptions()) {
    talvo::testing::ensureApp();
    backend.start();
    backend.withState([this](talvo::fake_backend::BackendState& s) {
      for (const auto& [id, book] : s.books)
        if (!bookId && s.canOpen(s.members[talvo::fake_backend::demo::kMemberId], book)) bookId = id;
    });
    credentials = talvo::QuillaryCredentials{
        QString::number(talvo::fake_backend::demo::kMemberId),
        QString::fromStdString(backend.issueToken(talvo::fake_backend::demo::kMemberId))};
    backend.moveReaderToObjects("book", bookId, talvo::fake_backend::demo::kMemberId);
    talvo::QuillaryRepositorySettings settings;
    settings.extraCaFile = QString::fromStdString(talvo::fake_backend::FakeBackend::testCaFile());
    repository = std::make_unique<talvo::QuillaryRepository>(
        QUrl(QString::fromStdString(backend.origin()) + QStringLiteral("/api/v2/")),
        [this] { return credentials; }, settings);
  }
  ~Bench() {
    repository->dispose();
    backend.stop();
  }

  std::shared_ptr<talvo::TalvoPdfObjectRemote> transport() {
    return repository->objectTransport(*runTask(repository->objectCapabilities(bookId), kLimit));
  }

  // `count` bare contains round trips under one lease.
  double bareSeconds(int count, const QuillaryObjectRef& root) {
    const std::shared_ptr<talvo::TalvoPdfObjectRemote> remote = transport();
    const QuillaryObjectCommit commit{remote->pinnedHead(), root, talvo::uuidV4()};
    const QString lease = runTask(remote->begin(commit), kLimit);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) (void)runTask(remote->contains(lease, root), kLimit);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  talvo::fake_backend::FakeBackend backend;
  int bookId = 0;
  std::optional<talvo::QuillaryCredentials> credentials;
  std::unique_ptr<talvo::QuillaryRepository> repository;
};

struct Sync {
  std::shared_ptr<MemorySegmentedStorage> storage;
  std::shared_ptr<CountingRemote> remote;
  std::unique_ptr<quillary_vexa::QuillarySegmentedSyncCoordinator> coordinator;
};

// A coordinator with a store of its own, opened on the server's current head.
Sync openSync(Bench& bench) {
  Sync sync;
  const std::shared_ptr<talvo::TalvoPdfObjectRemote> transport = bench.transport();
  sync.storage = std::make_shared<MemorySegmentedStorage>(transport->capabilities().scope);
  sync.remote = std::make_shared<CountingRemote>(transport);
  sync.coordinator = std::make_unique<quillary_vexa::QuillarySegmentedSyncCoordinator>(
      transport->capabilities().scope, sync.storage, sync.remote);
  runTask(sync.coordinator->open(transport->pinnedHead(), true), kLimit);
  return sync;
}

// What the measured synchronisations of one benchmark cost, beside their reference.
struct Totals {
  double seconds = 0;
  double bare = 0;
  int requests = 0;

  // One measured synchronisation of `root`, then as many bare round trips.
  void measure(benchmark::State& state, Bench& bench, Sync& sync, const QuillaryObjectRef& root) {
    sync.remote->requests = 0;
    const auto start = std::chrono::steady_clock::now();
    runTask(sync.coordinator->synchronize(root), kLimit);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(took);
    seconds += took;
    requests += sync.remote->requests;
    bare += bench.bareSeconds(sync.remote->requests, root);
  }

  void report(benchmark::State& state) const {
    state.counters["requests"] = double(requests) / double(state.iterations());
    state.counters["wall_ms"] = seconds * 1000 / double(state.iterations());
    state.counters["over_bare_requests"] = seconds / bare;
  }
};

// 1 root over 10 pages of 99 strokes: 1,000 objects, none of them on the server yet.
void BM_FirstUploadOfAThousandObjects(benchmark::State& state) {
  Bench bench;
  Totals totals;
  int round = 0;
  for (auto _ : state) {
    Sync sync = openSync(bench);
    const MemoryObjectTree tree =
        sync.storage->addTree(10, 99, "round " + QByteArray::number(++round));
    totals.measure(state, bench, sync, tree.root);
  }
  totals.report(state);
}
BENCHMARK(BM_FirstUploadOfAThousandObjects)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The same tree already on the server, then one more stroke on one page.
void BM_SyncAfterOneStroke(benchmark::State& state) {
  Bench bench;
  Sync sync = openSync(bench);
  MemoryObjectTree tree = sync.storage->addTree(10, 99, "book");
  runTask(sync.coordinator->synchronize(tree.root), kLimit);
  Totals totals;
  int stroke = 0;
  for (auto _ : state) {
    sync.storage->addStroke(tree, stroke % 10, "stroke " + QByteArray::number(stroke));
    ++stroke;
    totals.measure(state, bench, sync, tree.root);
  }
  totals.report(state);
}
BENCHMARK(BM_SyncAfterOneStroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
