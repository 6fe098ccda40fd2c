// The reader's migration of older XFDF notes over 10,000 annotations of every drawn kind, and
// over 10,000 of placed text and text markup:
// `prepare` whole (inspection, first pass, expanded run, the engine's cut) beside the
// inspection alone of the same text in the same run.

#include "bench_bytes.h"
#include "controller/xfdf_ink_migration.h"
#include "testing/qt_test_support.h"
#include "xfdf/xfdf_inventory.h"
#include "xfdf/xfdf_xml.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using quillary_vexa::QuillaryXfdfInkMigration;
using quillary_vexa::QuillaryXfdfInventory;
using talvo::bench::seconds;

// Ten annotations a round: inks of two gestures of eight points, lines, squares, circles,
// highlights, polygons and polylines, some with titles and contents, one dashed line.
QString tenThousandAnnotations() {
  // The namespace is declared as the default on the root, so the unprefixed elements appended
  // below belong to it without a prefix of their own.
  QString text = QStringLiteral("<xfdf xmlns=\"") + quillary_vexa::kXfdfNamespace + QStringLiteral("\"><annots>");
  // Eight points. A round uses this gesture three times, twice in the first ink and once in the
  // second, so the whole text holds 3,000 gestures and 24,000 ink points.
  const QString gesture = QStringLiteral("<gesture>10,10;20,15;30,22;40,30;50,31;60,40;70,52;80,60</gesture>");
  for (int round = 0; round < 1000; ++round) {
    // The remainder spreads the rounds over pages 0 to 19. Each page gets 50 rounds, which is 500
    // annotations.
    const QString page = QString::number(round % 20);
    // Starts with a space and leaves the tag open, so it can follow an element name directly and
    // each kind can still add its own attributes before closing.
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

// Ten annotations a round of placed text and text markup: free texts as text boxes, with a
// rich text and with a translucent colour, notes, upright and slanted highlights, strikeouts
// over horizontal and vertical text, an underline, a squiggly and a small stamp.
QString tenThousandTextAndMarkup() {
  QString text = QStringLiteral("<xfdf xmlns=\"") + quillary_vexa::kXfdfNamespace + QStringLiteral("\"><annots>");
  for (int round = 0; round < 1000; ++round) {
    const QString page = QString::number(round % 20);
    const QString head = QStringLiteral(" page=\"") + page + QStringLiteral("\" rect=\"0,0,100,100\" color=\"#336699\"");
    // The same attributes without a colour, for the elements that leave it out: two of the free
    // texts, the note and the stamp.
    const QString plainHead = QStringLiteral(" page=\"") + page + QStringLiteral("\" rect=\"0,0,100,100\"");
    text += QStringLiteral("<freetext") + plainHead +
            QStringLiteral(" width=\"1\" fringe=\"2,2,2,2\"><defaultappearance>/Arial 11 Tf 0 0 1 rg</defaultappearance>"
                           "<defaultstyle>font: bold 11pt Arial; text-align: left</defaultstyle>"
                           "<contents>Remember the second law</contents></freetext>");
    // The body element switches the default namespace to XHTML for itself and its children, so the
    // paragraphs and the bold run are not XFDF elements. The scope ends with the body.
    text += QStringLiteral("<freetext") + plainHead +
            QStringLiteral("><contents-richtext><body xmlns=\"http://www.w3.org/1999/xhtml\"><p>First <b>bold</b> "
                           "part</p><p style=\"font-style:italic\">Second part</p></body></contents-richtext>"
                           "</freetext>");
    text += QStringLiteral("<freetext") + head + QStringLiteral(" opacity=\"0.5\"><contents>Shaded</contents></freetext>");
    text += QStringLiteral("<text") + plainHead + QStringLiteral("><contents>A note to self</contents></text>");
    text += QStringLiteral("<highlight") + head + QStringLiteral(" coords=\"10,60,90,60,10,50,90,50\"/>");
    // The slanted case: the upper edge runs from x 12 to 92 and the lower from 10 to 90, so the
    // quad leans by 2 units.
    text += QStringLiteral("<highlight") + head + QStringLiteral(" coords=\"12,60,92,60,10,50,90,50\"/>");
    // Sixteen numbers make two quads, one between y 60 and 50 and one between 40 and 30, so a
    // single annotation covers two lines.
    text += QStringLiteral("<strikeout") + head +
            QStringLiteral(" coords=\"10,60,90,60,10,50,90,50,10,40,90,40,10,30,90,30\"/>");
    // The first two points are (20,10) and (20,90), so this quad's leading edge runs along y
    // instead of x: the vertical text case.
    text += QStringLiteral("<strikeout") + head + QStringLiteral(" coords=\"20,10,20,90,30,10,30,90\"/>");
    text += QStringLiteral("<squiggly") + head + QStringLiteral(" coords=\"10,30,90,30,10,20,90,20\"/>");
    text += QStringLiteral("<stamp") + plainHead +
            QStringLiteral("><imagedata>data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4"
                           "nGNgYGD4DwABBAEAwS2OUAAAAABJRU5ErkJggg==</imagedata></stamp>");
  }
  return text + QStringLiteral("</annots></xfdf>");
}

// Shared body of both benchmarks. The text is built by the caller before the loop starts, so
// generating it is in neither timing.
void prepareBeside(benchmark::State& state, const QString& text) {
  talvo::testing::ensureApp();
  double prepareTime = 0;
  double inspectTime = 0;
  std::size_t records = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    // The migration lives until the end of the iteration, so destroying it falls outside both
    // measured spans.
    const QuillaryXfdfInkMigration migration =
        talvo::testing::runTask(QuillaryXfdfInkMigration::prepare(text), std::chrono::seconds(120));
    const double took = seconds(std::chrono::steady_clock::now() - start);
    prepareTime += took;
    // Manual timing takes its figure from this call, so it is needed in every iteration. Only the
    // prepare span is passed on; the inspection shows up in the counters alone.
    state.SetIterationTime(took);
    // Overwritten each time, so the counter shows the last iteration's count, not a sum.
    records = migration.strokes().size();

    start = std::chrono::steady_clock::now();
    const QuillaryXfdfInventory inventory = QuillaryXfdfInventory::_inspect(text);
    inspectTime += seconds(std::chrono::steady_clock::now() - start);
    benchmark::DoNotOptimize(inventory);
  }
  const double n = double(state.iterations());
  state.counters["records"] = double(records);
  // Total seconds over iterations, then scaled: 2.5 s over 5 iterations gives 500 ms.
  state.counters["prepare_ms"] = prepareTime / n * 1e3;
  state.counters["inspect_ms"] = inspectTime / n * 1e3;
  // A ratio of the two totals, so the iteration count cancels out: 2.5 s against 0.5 s gives 5.
  state.counters["prepare_over_inspect"] = prepareTime / inspectTime;
}

void BM_PrepareTenThousandAnnotations(benchmark::State& state) { prepareBeside(state, tenThousandAnnotations()); }
// The fixed count keeps the library from choosing its own number of iterations. The unit applies
// to the reported time, not to the counters, which are scaled by hand.
BENCHMARK(BM_PrepareTenThousandAnnotations)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PrepareTenThousandTextAndMarkup(benchmark::State& state) { prepareBeside(state, tenThousandTextAndMarkup()); }
BENCHMARK(BM_PrepareTenThousandTextAndMarkup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// Expands to the program's main function, so it has to stay outside the unnamed namespace.
BENCHMARK_MAIN();
