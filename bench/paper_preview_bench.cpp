// The paper painters as the "Add page" sheet and the sticky note panel use them: an A3 grid of
// spacing 2 in the 160-high preview and at the page's own size, beside the same grid drawn at
// its spacing without the longer-side cap (the reference), and a dotted sticky preview.

#include "bench_main.h"
#include "chrome/page_paper.h"
#include "chrome/sticky_paper.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

using quillary_vexa::QuillaryPagePaper;
using quillary_vexa::QuillaryPagePaperPainter;
using quillary_vexa::QuillaryPaperKind;
using quillary_vexa::QuillaryPaperPreview;
using quillary_vexa::QuillaryPaperSize;
using quillary_vexa::QuillaryStickyPaper;

constexpr QuillaryPaperSize kA3{841.89, 1190.55};
const QuillaryPagePaper kFineGrid{QuillaryPaperKind::grid, 0xFFFFFFFF, 0xFFBFCDE5, 2, 24, 0.5, {}};

void paintPage(benchmark::State& state, QSize area) {
  QImage image(area, QImage::Format_ARGB32_Premultiplied);
  const QuillaryPagePaperPainter painter(kFineGrid, kA3);
  for (auto _ : state) {
    QPainter on(&image);
    painter.paint(on, QSizeF(area));
    on.end();
    benchmark::DoNotOptimize(image.constBits());
  }
}

// The grid at its own spacing, every 2 points: what the cap keeps the painter from drawing.
void paintUncapped(benchmark::State& state, QSize area) {
  QImage image(area, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter on(&image);
    on.scale(area.width() / kA3.width, area.height() / kA3.height);
    on.fillRect(QRectF(0, 0, kA3.width, kA3.height), Qt::white);
    on.setClipRect(QRectF(24, 24, kA3.width - 48, kA3.height - 48));
    on.setRenderHint(QPainter::Antialiasing);
    on.setPen(QPen(QColor(0xBF, 0xCD, 0xE5), 0.5));
    for (double y = 24; y <= kA3.height - 24; y += 2) on.drawLine(QPointF(24, y), QPointF(kA3.width - 24, y));
    for (double x = 24; x <= kA3.width - 24; x += 2) on.drawLine(QPointF(x, 24), QPointF(x, kA3.height - 24));
    on.end();
    benchmark::DoNotOptimize(image.constBits());
  }
}

void PagePreview(benchmark::State& state) { paintPage(state, QSize(113, 160)); }
void PagePreviewUncapped(benchmark::State& state) { paintUncapped(state, QSize(113, 160)); }
void PageFullSize(benchmark::State& state) { paintPage(state, QSize(842, 1191)); }
void PageFullSizeUncapped(benchmark::State& state) { paintUncapped(state, QSize(842, 1191)); }

void StickyPreview(benchmark::State& state) {
  QImage image(QSize(240, 100), QImage::Format_ARGB32_Premultiplied);
  const QuillaryStickyPaper paper{QuillaryPaperKind::dots, 0xFFFFF58B, 32, 400, 100};
  for (auto _ : state) {
    QPainter on(&image);
    QuillaryPaperPreview::paint(on, QSizeF(240, 100), paper);
    on.end();
    benchmark::DoNotOptimize(image.constBits());
  }
}

BENCHMARK(PagePreview)->Unit(benchmark::kMicrosecond);
BENCHMARK(PagePreviewUncapped)->Unit(benchmark::kMicrosecond);
BENCHMARK(PageFullSize)->Unit(benchmark::kMicrosecond);
BENCHMARK(PageFullSizeUncapped)->Unit(benchmark::kMicrosecond);
BENCHMARK(StickyPreview)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  return quillary::bench::runBenchmarks<QApplication>(argc, argv);
}
