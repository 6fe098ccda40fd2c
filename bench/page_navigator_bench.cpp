// The page navigator opened on a 10,000-page state beside a 12-page reference, over the engine
// double: the time from creating the panel to its first painted grid, and how many tiles were
// built beside those in view (none should be).

#include "bench_editor_host.h"
#include "bench_main.h"
#include "controller/codec_values.h"
#include "editor/editor.h"
#include "editor/page_navigator.h"
#include "editor/testing/editor_test_host.h"
#include "vexa/ui/lazy_list.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

namespace {

using quillary_vexa::QuillaryPageNavigator;
using quillary_vexa::testing::EditorTestHost;
using V = vexa::EncodableValue;

// Each iteration builds a new panel on the same ready editor, so the editor's own start-up is not
// in the measured time.
void openNavigator(benchmark::State& state, int64_t pages) {
  EditorTestHost host;
  host.engine.setSchemaChecked(false);
  host.openState = quillary_vexa::testing::withEntries(host.openState, {{"pages", V(pages)}});
  quillary_vexa::QuillaryEditor* editor = quillary_vexa::bench::showReadyEditor(host, state);
  // Without an editor the function returns before the loop, and no counters are set.
  if (!editor) return;
  int beside = 0;
  int built = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    QuillaryPageNavigator::Inputs inputs;
    inputs.controller = host.controller();
    inputs.uxPreferences = &editor->uxPreferences();
    inputs.docked = true;
    inputs.configuration = editor->inputs().configuration;
    inputs.timers = &host.clock;
    auto* panel = new QuillaryPageNavigator(inputs, editor);
    panel->setGeometry(0, 0, 296, 760);
    panel->show();
    host.settle();
    // repaint() paints at once instead of queueing a paint event, so the grid's painting falls
    // inside the time read on the next line.
    panel->repaint();
    state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    vexa::ui::LazyListView* grid = panel->grid();
    const QRect view = grid->viewport()->rect();
    int inView = 0;
    // A tile that overlaps the viewport even partly counts as in view. With 14 tiles built and 12
    // overlapping, `beside` is 2; an index without a widget also ends up in `beside`.
    for (int index : grid->builtIndices()) {
      const QWidget* tile = grid->itemWidget(index);
      if (tile && tile->geometry().intersects(view)) ++inView;
    }
    // Both values are overwritten on each pass, so the counters show the last iteration and not an
    // average.
    built = grid->builtCount();
    beside = built - inView;
    // The editor is the panel's parent and would otherwise keep it alive, leaving one more panel
    // behind for each iteration.
    delete panel;
    host.settle();
  }
  state.counters["tiles_built"] = benchmark::Counter(double(built));
  state.counters["tiles_beside_view"] = benchmark::Counter(double(beside));
}

void Pages12(benchmark::State& state) { openNavigator(state, 12); }
void Pages10000(benchmark::State& state) { openNavigator(state, 10000); }

BENCHMARK(Pages12)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(Pages10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform plugin when the application object is constructed, so this has to come
  // first. It replaces any value already set in the environment.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  return quillary::bench::runBenchmarks<QApplication>(argc, argv);
}
