// The reader's migration of older XFDF notes over 10,000 annotations of every drawn kind:
// `prepare` whole (inspection, first pass, expanded run, the engine's cut) beside the
// inspection alone of the same text in the same run.

#include "controller/xfdf_ink_migration.h"
#include "testing/qt_test_support.h"
#include "xfdf/xfdf_inventory.h"
#include "xfdf/xfdf_xml.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using quillary_vexa::QuillaryXfdfInkMigration;
using quillary_vexa::QuillaryXfdfInventory;

// Ten annotations a round: inks of two gestures of eight points, lines, squares, circles,
// highlights, polygons and polylines, some with titles and contents, one dashed line.
QString tenThousandAnnotations() {
  QString text = QStringLiteral("<xfdf xmlns=\"") + quillary_vexa::kXfdfNamespace + QStringLiteral("\"><annots>");
  const QString gesture = QStringLiteral("<gesture>10,10;20,15;30,22;40,30;50,31;60,40;70,52;80,60</gesture>");
  for (int round = 0; round < 1000; ++round) {
    const QString page = QString::number(round % 20);
    const QString head = QStringLiteral(" page=\"") + page + QStringLiteral("\" rect=\"0,0,100,100\" color=\"#336699\"");
    text += QStringLiteral("<ink") + head + QStringLiteral(" width=\"2\" title=\"Ana\"><inklist>") + gesture + gesture +
            QStringLiteral("</inklist></ink>");
    text += QStringLiteral("<ink") + head + QStringLiteral(" rotation=\"0\"><inklist>") + gesture +
            QStringLiteral("</inklist></ink>");
    text += QStringLiteral("<line") + head + QStringLiteral(" start=\"5,5\" end=\"90,70\"/>");
    text += QStringLiteral("<square") + head + QStringLiteral(" width=\"3\" interior-color=\"#FFFF00\"/>");
    text += QStringLiteral("<circle") + head + QStringLiteral(" fringe=\"2,2,2,2\"/>");
    text += QStringLiteral("<highlight") + head + QStringLiteral(" coords=\"10,60,90,60,10,50,90,50\"/>");
    text += QStringLiteral("<polygon") + head + QStringLiteral(" vertices=\"10,10,90,10,50,90\"/>");
    text += QStringLiteral("<polyline") + head + QStringLiteral(" vertices=\"10,10,90,10,50,90,20,40\"/>");
    text += QStringLiteral("<polygon") + head +
            QStringLiteral(" vertices=\"5,5,95,5,50,95\"><contents>Check this step</contents></polygon>");
    text += QStringLiteral("<line") + head + QStringLiteral(" start=\"5,90\" end=\"90,5\" width=\"2\" dashes=\"4,2\"/>");
  }
  return text + QStringLiteral("</annots></xfdf>");
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_PrepareTenThousandAnnotations(benchmark::State& state) {
  talvo::testing::ensureApp();
  const QString text = tenThousandAnnotations();
  double prepareTime = 0;
  double inspectTime = 0;
  std::size_t records = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    const QuillaryXfdfInkMigration migration =
        talvo::testing::runTask(QuillaryXfdfInkMigration::prepare(text), std::chrono::seconds(120));
    const double took = seconds(std::chrono::steady_clock::now() - start);
    prepareTime += took;
    state.SetIterationTime(took);
    records = migration.strokes().size();

    start = std::chrono::steady_clock::now();
    const QuillaryXfdfInventory inventory = QuillaryXfdfInventory::_inspect(text);
    inspectTime += seconds(std::chrono::steady_clock::now() - start);
    benchmark::DoNotOptimize(inventory);
  }
  const double n = double(state.iterations());
  state.counters["records"] = double(records);
  state.counters["prepare_ms"] = prepareTime / n * 1e3;
  state.counters["inspect_ms"] = inspectTime / n * 1e3;
  state.counters["prepare_over_inspect"] = prepareTime / inspectTime;
}
BENCHMARK(BM_PrepareTenThousandAnnotations)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
