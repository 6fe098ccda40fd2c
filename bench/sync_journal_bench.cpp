// The whole-archive journal round trip at the largest archive (16 MiB): encode and decode
// as the coordinator runs them on the pool, against the least work the same round trip
// needs (two SHA-256 passes, Base64 out and back) over the same bytes in the same run.

#include "bench_bytes.h"
#include "sync_coordinator/sync_coordinator.h"
#include "testing/sync_archive.h"
#include "utils/base64.h"
#include "utils/crypto.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace quillary_vexa;
using talvo::bench::seconds;

void BM_JournalRoundTripAgainstRawWork(benchmark::State& state) {
  const QString source = testing_support::repeatedHash('a');
  const QByteArray archive = testing_support::syncArchive(source, 'j', kQuillarySyncArchiveLimit);
  const QuillarySyncHead head{1, source, testing_support::repeatedHash('b'),
                              testing_support::repeatedHash('c')};
  const quillary_sync::Record record{
      head, QuillarySyncUpload{head, QStringLiteral("6f1c1e0a-3b7d-4c55-9a0e-2d4b8c9e1f70"),
                               talvo::hexSha256(archive), archive}};
  double journalTime = 0;
  double rawTime = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    const QByteArray journal = quillary_sync::encode(record);
    const quillary_sync::Record back = quillary_sync::decode(journal);
    const double took = seconds(std::chrono::steady_clock::now() - start);
    journalTime += took;
    state.SetIterationTime(took);
    benchmark::DoNotOptimize(back.pending->snapshot.size());

    start = std::chrono::steady_clock::now();
    const QByteArray text = talvo::encodeBase64(archive);
    const std::optional<QByteArray> decoded = talvo::decodeBase64(text);
    const QString trailer = talvo::hexSha256(QByteArrayView(decoded->constData(), decoded->size() - 64));
    const QString whole = talvo::hexSha256(*decoded);
    rawTime += seconds(std::chrono::steady_clock::now() - start);
    benchmark::DoNotOptimize(trailer);
    benchmark::DoNotOptimize(whole);
  }
  state.counters["journal_s"] = journalTime / double(state.iterations());
  state.counters["raw_s"] = rawTime / double(state.iterations());
  state.counters["ratio"] = journalTime / rawTime;
}
BENCHMARK(BM_JournalRoundTripAgainstRawWork)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
