// Engine states pushed through the engine double into a ready editor: 10,000 that differ only
// in the page, which must not rebuild the editor, beside 10,000 that differ in the revision.
// Reports the time per notification and the rebuilds each run caused.

#include "bench_editor_host.h"
#include "bench_main.h"
#include "controller/codec_values.h"
#include "editor/editor.h"
#include "editor/testing/editor_test_host.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace {

using quillary_vexa::testing::EditorTestHost;
using V = vexa::EncodableValue;

constexpr int kStates = 10000;

void pushStates(benchmark::State& state, const char* changing) {
  EditorTestHost host;
  quillary_vexa::QuillaryEditor* editor = quillary_vexa::bench::showReadyEditor(host, state);
  if (!editor) return;
  int64_t rebuilds = 0;
  int64_t next = 2;
  for (auto _ : state) {
    const int64_t before = editor->rebuildCount();
    for (int i = 0; i < kStates; ++i, ++next) {
      host.engine.pushState(host.editorId(),
                            V(quillary_vexa::testing::withEntries(
                                host.openState, {{changing, V(int64_t(next % 10000 + 1))}})));
      QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    rebuilds += editor->rebuildCount() - before;
  }
  state.counters["rebuilds"] = benchmark::Counter(double(rebuilds));
  state.counters["per_notification"] = benchmark::Counter(
      double(state.iterations()) * kStates, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void PageOnlyStates(benchmark::State& state) { pushStates(state, "page"); }
void FullStates(benchmark::State& state) { pushStates(state, "revision"); }

BENCHMARK(PageOnlyStates)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(FullStates)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  return quillary::bench::runBenchmarks<QApplication>(argc, argv);
}
