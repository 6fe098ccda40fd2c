// The worst picture the import limits allow: 24 MiB of noise (the least compressible PNG of
// the largest size that still fits the file limit), decoded and walked down the size ladder
// until its asset fits 4 MiB. Reported beside the same run's plain PNG decode of that file.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <random>

#include "bench_main.h"
#include "windows/image_import.h"

namespace {

using quillary::windows::kImageImportMaxBytes;

QByteArray encodePng(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  writer.write(image);
  return bytes;
}

const QByteArray& worstInput() {
  static const QByteArray bytes = [] {
    std::mt19937 random(11);
    for (int side = 2500;; side -= 10) {
      QImage noise(side, side, QImage::Format_RGBA8888);
      for (int y = 0; y < side; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(noise.scanLine(y));
        for (int x = 0; x < side; ++x) row[x] = random();
      }
      QByteArray png = encodePng(noise);
      if (static_cast<size_t>(png.size()) <= kImageImportMaxBytes) return png;
    }
  }();
  return bytes;
}

double peakMebibytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_PlainPngDecode(benchmark::State& state) {
  const QByteArray& input = worstInput();
  for (auto _ : state) {
    QImage image = QImage::fromData(input, "png");
    benchmark::DoNotOptimize(image.constBits());
  }
  state.counters["input_MiB"] = input.size() / 1048576.0;
}

void BM_ImportWorstInput(benchmark::State& state) {
  const QByteArray& input = worstInput();
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(input.constData()),
                                       static_cast<size_t>(input.size()));
  uint32_t side = 0;
  for (auto _ : state) {
    auto asset = quillary::windows::importImage(bytes);
    side = asset->width();
    benchmark::DoNotOptimize(asset);
  }
  state.counters["asset_side"] = side;
  state.counters["peak_rss_MiB"] = peakMebibytes();
}

BENCHMARK(BM_PlainPngDecode)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportWorstInput)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  return quillary::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
