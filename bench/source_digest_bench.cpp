// The reader's source digest (the background pool's SHA-256) against raw OpenSSL over the
// same 100 MiB in the same run, and the manifest check of a reply carrying a 16 MiB snapshot.

#include "bench_bytes.h"
#include "platform/quillary/quillary_documents.h"
#include "platform/quillary/quillary_repository.h"
#include "testing/qt_test_support.h"
#include "utils/base64.h"
#include "utils/crypto.h"
#include "utils/json.h"

#include <openssl/evp.h>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using talvo::bench::seconds;

constexpr qsizetype kSource = 100 * 1024 * 1024;

const QByteArray& sourceBytes() {
  // Built on the first call and shared by both benchmarks, so generating the 100 MiB stays outside
  // every timed region.
  static const QByteArray bytes = talvo::bench::pseudoRandomBytes(kSource);
  return bytes;
}

// The caller's buffer must hold the 32 bytes of a SHA-256 digest; the length OpenSSL reports is
// not used.
void rawSha256(const QByteArray& bytes, unsigned char* digest) {
  unsigned int length = 0;
  EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &length, EVP_sha256(), nullptr);
}

void BM_SourceDigestAgainstRawSha256(benchmark::State& state) {
  talvo::testing::ensureApp();
  const QByteArray& bytes = sourceBytes();
  double digestTime = 0;
  double rawTime = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    const QString digest = talvo::testing::runTask(talvo::quillarySourceDigest(bytes));
    // The time runs from creating the task until its result is back, so any cost of handing the
    // work over and waiting for it counts against the digest.
    const double took = seconds(std::chrono::steady_clock::now() - start);
    digestTime += took;
    // Only the digest's time becomes the iteration time; the raw hash below shows up in the
    // counters alone.
    state.SetIterationTime(took);
    benchmark::DoNotOptimize(digest);

    unsigned char raw[32];
    start = std::chrono::steady_clock::now();
    rawSha256(bytes, raw);
    rawTime += seconds(std::chrono::steady_clock::now() - start);
    benchmark::DoNotOptimize(raw);
  }
  const double total = double(bytes.size()) * double(state.iterations());
  state.SetBytesProcessed(int64_t(total));
  // Decimal gigabytes: five iterations hash 524,288,000 bytes, so 0.5 s in total reads as about
  // 1.05. A digest_over_raw above 1 means the task is slower than plain OpenSSL.
  state.counters["digest_GBps"] = total / digestTime / 1e9;
  state.counters["raw_GBps"] = total / rawTime / 1e9;
  state.counters["digest_over_raw"] = digestTime / rawTime;
}
BENCHMARK(BM_SourceDigestAgainstRawSha256)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_ManifestWithSixteenMebibyteSnapshot(benchmark::State& state) {
  const QByteArray snapshot = sourceBytes().left(16 * 1024 * 1024);
  const std::string xfdf = "<xfdf/>";
  const std::string hash(64, 'a');
  // The member, the document number and the "book" prefix agree with the arguments given to
  // parseQuillaryManifest below; change them together. The legacy and snapshot digests are
  // computed from the very bytes sent.
  talvo::Json data{{"member_id", "7"},
                   {"document_id", "book:42"},
                   {"source_sha256", hash},
                   {"source_bytes", 1000},
                   {"revision", 4},
                   {"legacy_xfdf", xfdf},
                   {"legacy_sha256",
                    talvo::hexSha256(QByteArray::fromStdString(xfdf)).toStdString()},
                   {"snapshot_base64", talvo::encodeBase64(snapshot).toStdString()},
                   {"snapshot_source_sha256", hash},
                   {"snapshot_legacy_sha256", hash},
                   {"snapshot_sha256", talvo::hexSha256(snapshot).toStdString()}};
  // Written once, before the loop. Base64 turns the 16,777,216 snapshot bytes into 22,369,624
  // characters, and the throughput below counts this larger reply.
  const QByteArray reply = talvo::writeJsonBytes(talvo::Json{{"data", data}});
  for (auto _ : state) {
    auto document = talvo::parseQuillaryManifest(reply, 42, QStringLiteral("7"),
                                                 talvo::QuillaryDocumentKind::book);
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(int64_t(reply.size()) * state.iterations());
}
BENCHMARK(BM_ManifestWithSixteenMebibyteSnapshot)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
