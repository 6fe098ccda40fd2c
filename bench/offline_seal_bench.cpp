// Sealing plus unsealing a 100 MiB source in the offline store's file format against raw
// OpenSSL AES-256-GCM (one pass each way, in memory) over the same bytes in the same run.

#include "bench_bytes.h"
#include "platform/quillary/talvo_offline_files.h"
#include "utils/crypto.h"

#include <QDir>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

using talvo::bench::seconds;

// At 104,857,600 bytes the source stays below the int limit, which the int casts in rawRoundTrip
// rely on because OpenSSL takes lengths as int.
constexpr qsizetype kSource = 100 * 1024 * 1024;

// Built on the first call and kept for the whole process. The benchmark calls it before its loop,
// so generating the bytes is never timed.
const QByteArray& sourceBytes() {
  static const QByteArray bytes = talvo::bench::pseudoRandomBytes(kSource);
  return bytes;
}

// One GCM pass over the whole buffer each way, no files.
void rawRoundTrip(const QByteArray& key, const QByteArray& plain, std::vector<unsigned char>& sealed,
                  std::vector<unsigned char>& opened) {
  const unsigned char nonce[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  unsigned char tag[16];
  int length = 0;
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr,
                     reinterpret_cast<const unsigned char*>(key.constData()), nonce);
  EVP_EncryptUpdate(context, sealed.data(), &length,
                    reinterpret_cast<const unsigned char*>(plain.constData()), int(plain.size()));
  // GCM pads nothing, so the update has already written every byte and this call adds none. It
  // completes the tag, which is why the tag is read only afterwards.
  EVP_EncryptFinal_ex(context, sealed.data() + length, &length);
  EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, 16, tag);
  EVP_DecryptInit_ex(context, EVP_aes_256_gcm(), nullptr,
                     reinterpret_cast<const unsigned char*>(key.constData()), nonce);
  EVP_DecryptUpdate(context, opened.data(), &length, sealed.data(), int(plain.size()));
  // The expected tag has to be in place before the final call, which compares it and returns 1
  // only on a match. A mismatch aborts the program, so no figures come from a failed round trip.
  EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, 16, tag);
  if (EVP_DecryptFinal_ex(context, opened.data() + length, &length) != 1) std::abort();
  EVP_CIPHER_CTX_free(context);
}

void BM_OfflineSealAndUnsealAgainstRawAesGcm(benchmark::State& state) {
  const QByteArray& bytes = sourceBytes();
  const QByteArray key = talvo::secureRandomBytes(32);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("book-1-source"));
  const QString data = QStringLiteral("bench|book-1|source");
  // Allocating and zeroing both buffers here keeps that cost out of the raw timing. GCM output is
  // as long as its input and the tag has its own array, so the 16 extra bytes stay unused.
  std::vector<unsigned char> sealed(size_t(bytes.size()) + 16);
  std::vector<unsigned char> opened(size_t(bytes.size()) + 16);
  double storeTime = 0;
  double rawTime = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    talvo::writeOfflineSealed(path, bytes, key, data);
    const QByteArray back = talvo::readOfflineSealed(path, key, data, talvo::kOfflineSourceLimit);
    // The clock is read before the comparison below, so checking 100 MiB for equality does not
    // count as store time.
    const double took = seconds(std::chrono::steady_clock::now() - start);
    storeTime += took;
    state.SetIterationTime(took);
    if (back != bytes) std::abort();

    start = std::chrono::steady_clock::now();
    rawRoundTrip(key, bytes, sealed, opened);
    rawTime += seconds(std::chrono::steady_clock::now() - start);
    benchmark::DoNotOptimize(opened.data());
  }
  // Each source byte counts once per iteration although it is both sealed and unsealed, so the
  // rates are for full round trips: 5 iterations give 524,288,000 bytes, and 0.5 s in total would
  // show as about 1.05 GB/s.
  const double total = double(bytes.size()) * double(state.iterations());
  state.SetBytesProcessed(int64_t(total));
  state.counters["store_GBps"] = total / storeTime / 1e9;
  state.counters["raw_GBps"] = total / rawTime / 1e9;
  state.counters["store_over_raw"] = storeTime / rawTime;
}
BENCHMARK(BM_OfflineSealAndUnsealAgainstRawAesGcm)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
