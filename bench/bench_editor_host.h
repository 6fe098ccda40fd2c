#pragma once

// The editor benchmarks over the engine double. Included by one benchmark program each.

#include "editor/editor.h"
#include "editor/testing/editor_test_host.h"

#include <benchmark/benchmark.h>

namespace quillary_vexa::bench {

// Shows the host's editor and lets it settle; null, with the benchmark marked failed, when it
// did not become ready.
inline QuillaryEditor* showReadyEditor(testing::EditorTestHost& host, benchmark::State& state) {
  QuillaryEditor* editor = host.show();
  host.settle();
  if (editor->ready()) return editor;
  state.SkipWithError("the editor did not become ready");
  return nullptr;
}

}  // namespace quillary_vexa::bench
