// A pen sample to the preview the app decodes for the batch that carried it, on the real engine
// through the reader's own gesture code: a book whose page 1 holds 2,000 drawings (a strict
// document's whole editing budget; the engine refuses to edit one with more) opened from an
// initial snapshot, access resumed, the pen tool, strokes streamed at a
// steady stylus rate and cancelled at their end so the page keeps its drawings. Beside it, the
// round trip of a plain data call on the same channel in the same run.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "bench_main.h"
#include "bench_strokes.h"
#include "drawing/geometry/session_limits.h"
#include "testing/engine_host.h"
#include "utils/shared_task.h"
#include "windows/scene.h"
#include "windows/stroke_input.h"

namespace {

using namespace quillary;
using vexa::EncodableList;
using vexa::EncodableMap;
using vexa::EncodableValue;
using Clock = std::chrono::steady_clock;

constexpr PageSize kPage{612, 792};
constexpr uint32_t kDrawings = 2000;
// 24 strokes of 120 samples give 2,880 samples; at 4,167 µs each, a stroke lasts about 0.5 s and
// the streaming about 12 s.
constexpr int kStrokes = 24;
constexpr int kSamplesPerStroke = 120;
constexpr auto kSampleInterval = std::chrono::microseconds(4167);  // a 240 Hz stylus

using bench::pageOfStrokes;


struct Spread {
  std::vector<double> samples;  // milliseconds
  // Sorts in place, so arrival order is lost, and needs at least one sample because size() - 1
  // would wrap on an empty vector. With 2,880 samples, 0.99 picks index 2,851; a fraction of 1 is
  // clamped to the last index.
  double at(double fraction) {
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, std::size_t(double(samples.size()) * fraction))];
  }
  double max() { return *std::max_element(samples.begin(), samples.end()); }
};

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Spins without sleeping, so the deadline is met closely and replies are delivered as soon as they
// are ready. If the deadline has already passed, no events are processed at all.
void pumpUntil(Clock::time_point when) {
  while (Clock::now() < when) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Keeps the event loop turning on this thread until the task ends; it has no timeout and does not
// look at the task's result.
template <typename T>
void settle(const talvo::SharedTask<T>& task) {
  while (!task.isDone()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The samples each "extendStroke" carried, in the order they went out, so that a preview can
// be matched with its batch.
struct BatchLog {
  // A queue: logged() pushes at the back when a batch goes out, and the preview callback takes
  // from the front.
  std::deque<std::size_t> sizes;
};

// The parameters are taken by value because the coroutine may suspend in the native call, and its
// frame must then own them. The size is recorded before the call is forwarded, so a preview cannot
// arrive ahead of its entry.
QCoro::Task<EncodableValue> logged(quillary_vexa::QuillaryNativeCommand native,
                                   std::shared_ptr<BatchLog> log, std::string method,
                                   EncodableValue argument) {
  if (method == "extendStroke") {
    const auto& map = std::get<EncodableMap>(argument);
    log->sizes.push_back(std::get<EncodableList>(map.at(EncodableValue("points"))).size());
  }
  co_return co_await native(std::move(method), std::move(argument));
}

void BM_StrokeSampleToDecodedPreview(benchmark::State& state) {
  quillary_vexa::testing::QuillaryEngineHost host;
  const QByteArray pdfBytes = quillary_vexa::testing::QuillaryEngineHost::makePdf(1, QSizeF(kPage.width, kPage.height));
  const std::vector<uint8_t> pdf(pdfBytes.begin(), pdfBytes.end());
  const int64_t editor = host.createEditor("io.talvo.bench");
  EncodableValue open = quillary_vexa::testing::QuillaryEngineHost::openArguments(pdfBytes, "stroke-bench");
  std::get<EncodableMap>(open)[EncodableValue("initialSnapshot")] = EncodableValue(bench::strictSnapshotOf(pdf, kPage, pageOfStrokes(kDrawings)));
  std::get<EncodableMap>(open)[EncodableValue("requiresReauthorization")] = EncodableValue(true);
  host.call(editor, "open", open);
  const EncodableValue resumed = host.call(editor, "accessSuspended", EncodableValue(false));
  const auto* resumedMap = std::get_if<EncodableMap>(&resumed);
  // The default iterator only fills the other branch; the test below checks resumedMap first, so
  // it is never compared.
  const auto found = resumedMap ? resumedMap->find(EncodableValue("revision")) : EncodableMap::const_iterator();
  if (!resumedMap || found == resumedMap->end()) {
    state.SkipWithError("the resumed book reports no revision");
    return;
  }
  // Every stroke passes this same revision as the one it expects, which relies on strokes being
  // cancelled and not committed.
  const int64_t revision = std::get<int64_t>(found->second);
  host.call(editor, "tool",
            EncodableMap{{"tool", "pen"}, {"color", EncodableList{0.1, 0.2, 0.8}}, {"width", 2.0},
                         {"strokePattern", int64_t{0}}, {"tapePattern", int64_t{0}},
                         {"selectionMode", "box"}, {"eraserMode", "wholeStroke"},
                         {"eraserRadius", 12.0}});
  const quillary_vexa::QuillaryNativeCommand native = host.command(editor);
  auto batches = std::make_shared<BatchLog>();
  // A plain lambda, not a coroutine: it copies its captures into logged()'s frame, so a pending
  // call does not depend on the lambda staying alive.
  const quillary_vexa::QuillaryNativeCommand counted = [native, batches](std::string method, EncodableValue argument) {
    return logged(native, batches, std::move(method), std::move(argument));
  };

  Spread latency;
  Spread reference;
  std::size_t failures = 0;
  for (auto _ : state) {
    for (int stroke = 0; stroke < kStrokes; ++stroke) {
      std::deque<Clock::time_point> appended;  // samples whose batch has not been previewed
      // The first preview of a stroke is not matched with any batch; it only clears this flag.
      bool initial = true;
      quillary_vexa::WindowsStrokeGesture::Options options;
      options.native = counted;
      options.pageSize = QSizeF(kPage.width, kPage.height);
      options.holdDuration = std::chrono::milliseconds(650);
      options.preview = [&](std::shared_ptr<quillary_vexa::WindowsScene> scene) {
        // Read before the scene is disposed, so the cost of disposal stays out of the latency.
        const Clock::time_point now = Clock::now();
        scene->dispose();
        if (initial) {
          initial = false;
          return;
        }
        // One preview answers the oldest batch in the log. If that batch carried three samples
        // appended at 0, 4.2 and 8.3 ms and the preview comes at 12 ms, the latencies are 12, 7.8
        // and 3.7 ms. With an empty log nothing is recorded.
        const std::size_t carried = batches->sizes.empty() ? 0 : batches->sizes.front();
        if (!batches->sizes.empty()) batches->sizes.pop_front();
        for (std::size_t i = 0; i < carried && !appended.empty(); ++i) {
          latency.samples.push_back(millisecondsBetween(appended.front(), now));
          appended.pop_front();
        }
      };
      // An error is only counted; the run goes on and reports the total in the "failures" counter.
      options.error = [&](std::exception_ptr) { ++failures; };
      options.page = 1;
      options.expectedRevision = revision;
      options.screenScale = 1.5;
      // Each stroke gets its own row, from 0.1 for the first to about 0.867 for the last. The
      // product with 0.8 comes first, so the division is not an integer one.
      const double row = 0.1 + 0.8 * stroke / kStrokes;
      options.firstPoint = QPointF(0.1, row);
      auto gesture = quillary_vexa::WindowsStrokeGesture::start(std::move(options));
      Clock::time_point next = Clock::now();
      for (int i = 1; i <= kSamplesPerStroke; ++i) {
        // Advances from the schedule and not from the current time, so one late sample does not
        // delay all that follow.
        next += kSampleInterval;
        pumpUntil(next);
        // Stamped and queued before append(), so the cost of append() counts and the sample is
        // already there if a preview arrives during the call.
        appended.push_back(Clock::now());
        gesture->append(QPointF(0.1 + 0.7 * i / kSamplesPerStroke, row + 0.01 * std::sin(i * 0.2)));
      }
      // Cancelled at the end: the page keeps its drawings for the next stroke.
      const talvo::SharedTask<void> cancelled = gesture->cancel();
      // The callbacks refer to this stroke's local variables, so the cancellation has to finish
      // before they go out of scope.
      settle(cancelled);
      // Batches that never got a preview would otherwise be matched with the next stroke's
      // samples.
      batches->sizes.clear();
    }
    // Runs after the strokes have been cancelled, so these calls do not compete with a live
    // stroke.
    for (int i = 0; i < 200; ++i) {
      const Clock::time_point start = Clock::now();
      host.call(editor, "bookmarks");
      reference.samples.push_back(millisecondsBetween(start, Clock::now()));
    }
  }
  // Guards the percentiles and the maximum below, which need at least one sample.
  if (latency.samples.empty()) {
    state.SkipWithError("no preview arrived");
    return;
  }
  state.counters["samples"] = double(latency.samples.size());
  state.counters["failures"] = double(failures);
  state.counters["p50_ms"] = latency.at(0.5);
  state.counters["p99_ms"] = latency.at(0.99);
  state.counters["max_ms"] = latency.max();
  state.counters["target_p99_ms"] = 8;
  state.counters["data_call_p50_ms"] = reference.at(0.5);
  state.counters["data_call_p99_ms"] = reference.at(0.99);
  std::printf("stroke sample to decoded preview at %u drawings: p50 %.3f ms, p99 %.3f ms, max %.3f ms "
              "(target p99 < 8 ms); plain data call round trip p50 %.3f ms, p99 %.3f ms; %zu samples, %zu failures\n",
              kDrawings, latency.at(0.5), latency.at(0.99), latency.max(), reference.at(0.5), reference.at(0.99),
              latency.samples.size(), failures);
  host.call(editor, "close");
}
// The one iteration holds the whole paced run, so the time the library prints is mostly the stylus
// schedule; the latencies are in the counters.
BENCHMARK(BM_StrokeSampleToDecodedPreview)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // Has to be set before the application object exists, since Qt picks its platform plugin then. A
  // value already in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return quillary::bench::runBenchmarks<QGuiApplication>(argc, argv);
}
