// Older XFDF at the limits: inspecting 16 MiB with 10,000 annotations, 100,000 events and
// the deepest nesting allowed, and spending a migration's whole raster budget (every pixel
// and every unit of work) on 32 images.

#include "xfdf/xfdf_inventory.h"
#include "xfdf/xfdf_vector_appearance.h"
#include "xfdf/xfdf_xml.h"

#include <benchmark/benchmark.h>

namespace {

using quillary_vexa::QuillaryXfdfInventory;

QString limitDocument() {
  constexpr int kAnnotations = 10'000;
  constexpr int kDepth = 63;  // under the root
  QString text = QStringLiteral("<?xml version=\"1.0\"?><xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><annots>");
  const QString value(1'500, u'7');
  for (int i = 0; i < kAnnotations; ++i)
    text += QStringLiteral("<ink name=\"a%1\" color=\"#FF0000\" rect=\"1,2,3,4\" points=\"").arg(i) + value +
            QStringLiteral("\"/>");
  text += QStringLiteral("</annots>");
  for (int i = 0; i < kDepth; ++i) text += QStringLiteral("<x>");
  for (int i = 0; i < kDepth; ++i) text += QStringLiteral("</x>");
  // Declaration, root start and end, annots start and end, the annotations and the chain.
  const int used = 5 + kAnnotations + 2 * kDepth;
  for (int i = used; i < QuillaryXfdfInventory::kMaxEvents; ++i) text += QStringLiteral("<!---->");
  text += QStringLiteral("</xfdf>");
  text += QString(QuillaryXfdfInventory::kMaxCharacters - text.size(), u' ');
  return text;
}

void BM_InspectAtTheLimits(benchmark::State& state) {
  const QString text = limitDocument();
  if (text.size() != QuillaryXfdfInventory::kMaxCharacters) {
    state.SkipWithError("document is not at the size limit");
    return;
  }
  for (auto _ : state) {
    const QuillaryXfdfInventory inventory = QuillaryXfdfInventory::_inspect(text);
    if (inventory.annotationCount() != 10'000) state.SkipWithError("unexpected inventory");
    benchmark::DoNotOptimize(inventory);
  }
  state.SetBytesProcessed(state.iterations() * text.toUtf8().size());
}
BENCHMARK(BM_InspectAtTheLimits)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Where the inspection's time goes: the streaming pass and the tree parse over the same bytes.
void BM_StreamPassAtTheLimits(benchmark::State& state) {
  const QByteArray utf8 = limitDocument().toUtf8();
  for (auto _ : state) {
    std::int64_t events = 0;
    quillary_vexa::streamXfdfXml(utf8, [&events](const quillary_vexa::XfdfXmlEvent&) { ++events; });
    benchmark::DoNotOptimize(events);
  }
}
BENCHMARK(BM_StreamPassAtTheLimits)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_TreeParseAtTheLimits(benchmark::State& state) {
  const QByteArray utf8 = limitDocument().toUtf8();
  for (auto _ : state) {
    const quillary_vexa::XfdfXmlNode root = quillary_vexa::parseXfdfXmlTree(utf8);
    benchmark::DoNotOptimize(root.children.size());
  }
}
BENCHMARK(BM_TreeParseAtTheLimits)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SpendTheWholeRasterBudget(benchmark::State& state) {
  using namespace quillary_vexa;
  // 32 images of 1024 x 1024 pixels; each triangle's box is 1000 x 1000 samples, so 32 of
  // them cost exactly 96,000,000 units.
  const LegacyVectorPath triangle{{{0, 512}, {250, 512}, {0, 262}}, 0, LegacyColor{0.2, 0.4, 0.6}, true};
  std::int64_t bytes = 0;
  for (auto _ : state) {
    LegacyRasterBudget budget;
    for (int i = 0; i < 32; ++i) bytes += legacyVectorPng({triangle}, {0, 0, 512, 512}, LegacyColor{1, 0, 0}, budget).size();
    if (budget.pixels != LegacyRasterBudget::kMaxPixels) state.SkipWithError("pixel budget not spent");
    if (budget.work != LegacyRasterBudget::kMaxWork) state.SkipWithError("work budget not spent");
  }
  state.counters["png_bytes_per_run"] =
      benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_SpendTheWholeRasterBudget)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
