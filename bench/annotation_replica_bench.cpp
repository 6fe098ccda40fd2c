// A book at the drawing budget (1,000 pages, 10,000 strokes, 500,000 points) and one of 2,000
// strokes (the whole-archive budget) kept as sealed objects in a temporary private folder,
// through the replica and the recovery annotation store as an object-mode session uses them: a
// save after one more 50-point stroke, a save that changes nothing, reopening the book (cold
// cache: every object read and checked), and the migration of an archive of about 16 MiB into
// an empty store. Beside them, in the same run, the whole-archive save of the 2,000-stroke book
// after one more stroke, as a session without an object store makes it (the whole archive
// encoded and written sealed). Counters give the objects
// and bytes written, the object reads answered by storage and by the cache, and where the
// time went (sealed writes and reads against everything else). The SHA-256 benchmark hashes
// the objects the run wrote with the engine's digest and with OpenSSL's EVP digest of the
// same bytes in the same run. Times are wall-clock: syncs to the disk are part of a save.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bench_measure.h"
#include "desktop/recovery_store.h"
#include "desktop/sealing.h"
#include "desktop/sha256.h"
#include "document/recovery_annotation_store.h"
#include "drawing/catalog/page_catalog.h"
#include "drawing/geometry/mark.h"
#include "drawing/geometry/session_limits.h"
#include "drawing/replica/annotation_replica.h"
#include "drawing/snapshot/annotation_snapshot_file.h"
#include "drawing/store/annotation_documents.h"

namespace {

namespace drawing = quillary::drawing;
namespace desktop = quillary::desktop;
using Clock = std::chrono::steady_clock;

constexpr size_t kPages = 1000;
constexpr size_t kStrokesPerPage = 10;
constexpr size_t kPointsPerStroke = 50;
const drawing::AnnotationObjectScope kScope{std::string(64, 'd'), std::string(64, 'e'),
                                            std::string(64, 'f')};
const std::vector<quillary::PageSize> kGeometry(kPages, {612, 792});

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

drawing::Mark stroke(size_t seed, bool widths = false) {
  const size_t points = kPointsPerStroke;
  drawing::Mark mark;
  mark.kind = drawing::kPenKind;
  mark.pathKind = drawing::kSmoothedPath;
  mark.identity = quillary::bench::seededIdentity(seed, 0xD0);
  const double x0 = 0.05 + 0.8 * static_cast<double>(seed % 97) / 97;
  const double y0 = 0.05 + 0.8 * static_cast<double>(seed % 89) / 89;
  for (size_t i = 0; i < points; ++i) {
    const double t = static_cast<double>(i) * 0.1;
    mark.points.push_back({x0 + 0.0001 * t, y0 + 0.01 * std::sin(t)});
    if (widths) mark.widthProfile.push_back(0.5 + 0.4 * std::cos(t));
  }
  return mark;
}

// `strokes` drawings spread evenly over the 1,000 pages.
drawing::AnnotationSnapshot book(bool widths = false, size_t strokes = kPages * kStrokesPerPage) {
  std::vector<drawing::CatalogPage> pages;
  for (size_t p = 0; p < kPages; ++p) {
    drawing::CatalogPage page;
    page.identity = quillary::bench::seededIdentity(p, 0xC4);
    page.size = kGeometry[p];
    page.backing = drawing::SourcePageRef{kScope.source, p};
    for (size_t k = 0; k < strokes / kPages; ++k) {
      page.drawings.push_back(stroke(p * 16 + k, widths));
    }
    pages.push_back(std::move(page));
  }
  return {
      drawing::PageCatalog(std::move(pages), {}, drawing::kTrustedValidation), std::nullopt, {}};
}

// What the sealed locations did: time, counts and the object records written.
struct Traffic {
  Clock::duration writeTime{};
  Clock::duration readTime{};
  Clock::duration syncTime{};  // the shared folder syncs
  size_t objectWrites = 0;
  size_t bytesWritten = 0;
  size_t objectReads = 0;
  std::vector<std::vector<uint8_t>> written;  // kept for the digest benchmark
  bool keep = false;
  // The publishes since the last closePublishing().
  std::mutex publishLock;
  bool publishing = false;
  Clock::time_point firstPublish, lastPublish;
  // Adds the span of the publishes to the write time.
  void closePublishing() {
    if (publishing) writeTime += lastPublish - firstPublish;
    publishing = false;
  }
};

class TimedLocation : public desktop::RecoveryBackend {
 public:
  TimedLocation(std::unique_ptr<desktop::RecoveryBackend> inner, bool object, Traffic* traffic)
      : inner_(std::move(inner)), object_(object), traffic_(traffic) {}
  std::optional<std::vector<uint8_t>> read(uint32_t purpose) override {
    return timedRead([&] { return inner_->read(purpose); });
  }
  std::optional<std::vector<uint8_t>> read(uint32_t purpose, size_t limit) override {
    return timedRead([&] { return inner_->read(purpose, limit); });
  }
  void write(uint32_t purpose, std::span<const uint8_t> payload,
             const std::optional<std::string>& expected) override {
    timedWrite(payload, [&] { inner_->write(purpose, payload, expected); });
  }
  void writeDeferringFolderSync(uint32_t purpose, std::span<const uint8_t> payload,
                                const std::optional<std::string>& expected) override {
    timedWrite(payload, [&] { inner_->writeDeferringFolderSync(purpose, payload, expected); });
  }
  std::unique_ptr<desktop::PreparedRecoveryWrite> prepareWrite(
      uint32_t purpose, std::span<const uint8_t> payload,
      const std::optional<std::string>& expected) override {
    std::unique_ptr<desktop::PreparedRecoveryWrite> prepared;
    timedWrite(payload, [&] { prepared = inner_->prepareWrite(purpose, payload, expected); });
    return std::make_unique<TimedPublish>(std::move(prepared), traffic_);
  }
  void syncFolder() override {
    const auto start = Clock::now();
    inner_->syncFolder();
    traffic_->syncTime += Clock::now() - start;
  }

 private:
  // The publish of a prepared write: the wait for its bytes and its rename. Publishes run side
  // by side, so they add the span from the first one's start to the last one's end.
  class TimedPublish : public desktop::PreparedRecoveryWrite {
   public:
    TimedPublish(std::unique_ptr<desktop::PreparedRecoveryWrite> inner, Traffic* traffic)
        : inner_(std::move(inner)), traffic_(traffic) {}
    void publish() override {
      const auto start = Clock::now();
      inner_->publish();
      const auto end = Clock::now();
      std::lock_guard guard(traffic_->publishLock);
      if (!traffic_->publishing || start < traffic_->firstPublish) traffic_->firstPublish = start;
      if (!traffic_->publishing || end > traffic_->lastPublish) traffic_->lastPublish = end;
      traffic_->publishing = true;
    }
    bool publishesOnAnyThread() const override { return inner_->publishesOnAnyThread(); }

   private:
    std::unique_ptr<desktop::PreparedRecoveryWrite> inner_;
    Traffic* traffic_;
  };

  template <typename Write>
  void timedWrite(std::span<const uint8_t> payload, Write write) {
    const auto start = Clock::now();
    write();
    traffic_->writeTime += Clock::now() - start;
    if (object_) {
      ++traffic_->objectWrites;
      traffic_->bytesWritten += payload.size();
      if (traffic_->keep) traffic_->written.emplace_back(payload.begin(), payload.end());
    }
  }

  template <typename Read>
  std::optional<std::vector<uint8_t>> timedRead(Read read) {
    const auto start = Clock::now();
    std::optional<std::vector<uint8_t>> bytes = read();
    traffic_->readTime += Clock::now() - start;
    if (object_) ++traffic_->objectReads;
    return bytes;
  }

  std::unique_ptr<desktop::RecoveryBackend> inner_;
  bool object_;
  Traffic* traffic_;
};

struct Folder {
  Folder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "replica-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path = std::filesystem::path(pattern) / "recovery";
    // The user's own key file, in a data folder of the run's: every seal and unseal loads it,
    // as the program's do.
    ::setenv("XDG_DATA_HOME", (std::filesystem::path(pattern) / "data").c_str(), 1);
    key = desktop::defaultRecoveryKeyProvider();
  }
  ~Folder() { std::filesystem::remove_all(path.parent_path()); }
  std::filesystem::path path;
  std::shared_ptr<desktop::RecoveryKeyProvider> key;
};

Folder& folder() {
  static Folder instance;
  return instance;
}

// One document's store, objects, documents and replica under one identity.
struct Replica {
  explicit Replica(const std::string& identity, Traffic* traffic)
      : store(
            // As the editor's factory makes them: the locations of one folder share it.
            [traffic, locations = desktop::sharedFolderRecoveryFactory(folder().path, folder().key)](
                const std::string& name) -> std::unique_ptr<desktop::RecoveryBackend> {
              return std::make_unique<TimedLocation>(locations(name),
                                                     name.find(":object:") != std::string::npos,
                                                     traffic);
            },
            identity, kScope),
        objects(&store, kScope),
        documents(&objects),
        replica(&objects, &documents, kGeometry, 1) {}

  desktop::RecoveryAnnotationStore store;
  drawing::AnnotationObjects objects;
  drawing::AnnotationDocuments documents;
  drawing::AnnotationReplica replica;
};

std::vector<uint8_t> archiveOf(const drawing::AnnotationSnapshot& snapshot) {
  return drawing::encodeAnnotationSnapshot(snapshot, kScope.source, kGeometry, false);
}

// A book of `drawings` strokes, migrated once; the benchmarks add strokes to it.
struct Book {
  explicit Book(size_t drawings) : name("bench-book-" + std::to_string(drawings)) {
    replica = std::make_unique<Replica>(name, &traffic);
    snapshot = replica->replica.open(archiveOf(book(false, drawings)), std::nullopt, false, {}, {})
                   .snapshot;
  }
  void reopen() {
    replica.reset();
    replica = std::make_unique<Replica>(name, &traffic);
    snapshot = replica->replica.open({}, std::nullopt, false, {}, {}).snapshot;
  }
  std::string name;
  Traffic traffic;
  std::unique_ptr<Replica> replica;
  std::optional<drawing::AnnotationSnapshot> snapshot;
  size_t strokes = 0;
};

Book& sharedBook(size_t drawings = kPages * kStrokesPerPage) {
  static std::map<size_t, std::unique_ptr<Book>> books;
  std::unique_ptr<Book>& found = books[drawings];
  if (!found) found = std::make_unique<Book>(drawings);
  return *found;
}

struct Tally {
  Traffic before;
  uint64_t storageReads = 0, cacheHits = 0;
  Clock::duration total{};
  size_t runs = 0;
  std::vector<double> times;  // ms, one per run
};

void begin(Tally& tally, Book& book) {
  book.traffic.closePublishing();  // the book's own making
  tally.before.writeTime = book.traffic.writeTime;
  tally.before.readTime = book.traffic.readTime;
  tally.before.syncTime = book.traffic.syncTime;
  tally.before.objectWrites = book.traffic.objectWrites;
  tally.before.bytesWritten = book.traffic.bytesWritten;
  tally.storageReads = book.replica->store.storageReads();
  tally.cacheHits = book.replica->store.cacheHits();
}

void report(benchmark::State& state, const Tally& tally, const Book& book) {
  const double n = static_cast<double>(tally.runs);
  const double total = seconds(tally.total);
  const double writes = seconds(book.traffic.writeTime - tally.before.writeTime);
  const double reads = seconds(book.traffic.readTime - tally.before.readTime);
  const double syncs = seconds(book.traffic.syncTime - tally.before.syncTime);
  state.counters["objects_written"] =
      static_cast<double>(book.traffic.objectWrites - tally.before.objectWrites) / n;
  state.counters["bytes_written"] =
      static_cast<double>(book.traffic.bytesWritten - tally.before.bytesWritten) / n;
  state.counters["reads_storage"] =
      static_cast<double>(book.replica->store.storageReads() - tally.storageReads) / n;
  state.counters["reads_cache"] =
      static_cast<double>(book.replica->store.cacheHits() - tally.cacheHits) / n;
  state.counters["ms_sealed_writes"] = 1e3 * writes / n;
  state.counters["ms_sealed_reads"] = 1e3 * reads / n;
  state.counters["ms_folder_sync"] = 1e3 * syncs / n;
  state.counters["ms_rest"] = 1e3 * (total - writes - reads - syncs) / n;
  // The median beside the mean: on a shared disk a few saves wait far longer than the rest.
  if (!tally.times.empty()) {
    std::vector<double> sorted = tally.times;
    std::sort(sorted.begin(), sorted.end());
    state.counters["p50_ms"] = sorted[sorted.size() / 2];
  }
}

// One checkpoint of the book's snapshot, as the session's save makes it.
void timedCheckpoint(benchmark::State& state, Tally& tally, Book& book) {
  const auto start = Clock::now();
  benchmark::DoNotOptimize(book.replica->replica.checkpointReference(*book.snapshot));
  const auto spent = Clock::now() - start;
  book.traffic.closePublishing();
  state.SetIterationTime(seconds(spent));
  tally.total += spent;
  tally.times.push_back(1e3 * seconds(spent));
  ++tally.runs;
}

void BM_SaveOneStroke(benchmark::State& state) {
  Book& book = sharedBook(static_cast<size_t>(state.range(0)));
  book.traffic.keep = true;
  Tally tally;
  begin(tally, book);
  for (auto _ : state) {
    const drawing::SharedPage& page = book.snapshot->catalog.pages()[book.strokes % kPages];
    std::vector<drawing::Mark> drawings = page->drawings;
    drawings.push_back(stroke(5000000 + book.strokes++));
    book.snapshot->catalog.replacePageDrawings(page->identity, std::move(drawings));
    timedCheckpoint(state, tally, book);
  }
  book.traffic.keep = false;
  report(state, tally, book);
}
BENCHMARK(BM_SaveOneStroke)
    ->Arg(2000)
    ->Arg(10000)
    ->MeasureProcessCPUTime()  // objects are published on threads of their own
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

// The same stroke on a book kept as one whole archive: the archive encoded and written sealed
// over the last one, as every save of such a book does.
void BM_WholeArchiveSaveOneStroke(benchmark::State& state) {
  const size_t drawings = static_cast<size_t>(state.range(0));
  drawing::AnnotationSnapshot snapshot = book(false, drawings);
  desktop::WindowsRecovery location(folder().path, "bench-archive-" + std::to_string(drawings),
                                    folder().key);
  std::optional<std::string> last;
  size_t strokes = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    const drawing::SharedPage& page = snapshot.catalog.pages()[strokes % kPages];
    std::vector<drawing::Mark> marks = page->drawings;
    marks.push_back(stroke(6000000 + strokes++));
    snapshot.catalog.replacePageDrawings(page->identity, std::move(marks));
    const auto start = Clock::now();
    const std::vector<uint8_t> archive =
        drawing::encodeAnnotationSnapshot(snapshot, kScope.source, kGeometry, true);
    location.write(desktop::kRecoveryAnnotations, archive, last);
    last = quillary::sha256Hex(archive);
    state.SetIterationTime(seconds(Clock::now() - start));
    bytes = archive.size();
  }
  state.counters["archive_MiB"] = static_cast<double>(bytes) / 1048576.0;
}
BENCHMARK(BM_WholeArchiveSaveOneStroke)
    ->Arg(2000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

void BM_UnchangedSave(benchmark::State& state) {
  Book& book = sharedBook();
  Tally tally;
  begin(tally, book);
  for (auto _ : state) {
    timedCheckpoint(state, tally, book);
  }
  report(state, tally, book);
}
BENCHMARK(BM_UnchangedSave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_Reopen(benchmark::State& state) {
  Book& book = sharedBook(static_cast<size_t>(state.range(0)));
  Tally tally;
  for (auto _ : state) {
    const auto start = Clock::now();
    book.reopen();
    const auto spent = Clock::now() - start;
    state.SetIterationTime(seconds(spent));
    tally.total += spent;
    ++tally.runs;
  }
  state.counters["reads_storage"] = static_cast<double>(book.replica->store.storageReads());
}
BENCHMARK(BM_Reopen)
    ->Arg(2000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_Migrate16MiB(benchmark::State& state) {
  // The largest archive the budget allows: every point also carries its width.
  const std::vector<uint8_t> archive = archiveOf(book(true));
  static int run = 0;
  Traffic traffic;
  for (auto _ : state) {
    Replica target("bench-migration-" + std::to_string(++run), &traffic);
    const auto start = Clock::now();
    benchmark::DoNotOptimize(target.replica.open(archive, std::nullopt, false, {}, {}));
    state.SetIterationTime(seconds(Clock::now() - start));
    traffic.closePublishing();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["archive_MiB"] = static_cast<double>(archive.size()) / 1048576.0;
  state.counters["objects_written"] = static_cast<double>(traffic.objectWrites) / n;
  state.counters["ms_sealed_writes"] = 1e3 * seconds(traffic.writeTime) / n;
  state.counters["ms_folder_sync"] = 1e3 * seconds(traffic.syncTime) / n;
}
BENCHMARK(BM_Migrate16MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The objects the saves above wrote, hashed record by record with both digests.
void BM_ObjectDigest(benchmark::State& state) {
  const std::vector<std::vector<uint8_t>>& objects = sharedBook().traffic.written;
  size_t bytes = 0;
  for (const auto& object : objects) bytes += object.size();
  if (bytes == 0) {
    state.SkipWithError("no objects written by the save benchmark");
    return;
  }
  // Wall-clock and this thread's processor time: on a shared machine the wall clock also
  // counts the time other programs held the core.
  const auto cpuSeconds = [] {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
  };
  double engine = 0, raw = 0, engineCpu = 0, rawCpu = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    double cpuStart = cpuSeconds();
    for (const auto& object : objects) benchmark::DoNotOptimize(quillary::sha256Hex(object));
    engine += seconds(Clock::now() - start);
    engineCpu += cpuSeconds() - cpuStart;
    start = Clock::now();
    cpuStart = cpuSeconds();
    for (const auto& object : objects) {
      unsigned char digest[EVP_MAX_MD_SIZE];
      unsigned int length = 0;
      EVP_Digest(object.data(), object.size(), digest, &length, EVP_sha256(), nullptr);
      benchmark::DoNotOptimize(digest);
    }
    raw += seconds(Clock::now() - start);
    rawCpu += cpuSeconds() - cpuStart;
    state.SetIterationTime(seconds(Clock::now() - start));
  }
  const double n = static_cast<double>(state.iterations());
  const double total = static_cast<double>(bytes) * n / 1e9;
  state.counters["objects"] = static_cast<double>(objects.size());
  state.counters["engine_GBps"] = total / engine;
  state.counters["openssl_GBps"] = total / raw;
  state.counters["engine_x_openssl"] = engine / raw;
  state.counters["engine_cpu_GBps"] = total / engineCpu;
  state.counters["openssl_cpu_GBps"] = total / rawCpu;
  state.counters["engine_x_openssl_cpu"] = engineCpu / rawCpu;
}
BENCHMARK(BM_ObjectDigest)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
