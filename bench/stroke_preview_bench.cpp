// A stroke sample to its preview reply, the latency a writing student feels: one point added
// to the live stroke and the preview built and encoded.
// - Trusted page of 10,000 drawings, on a worker-less document: extend, segmented preview,
//   batch announcement and every batch fetched (what the channel runs on the worker).
// - Strict page at its 2,000-drawing budget, over the real engine and channels: the app's call
//   to its decoded reply.
// - The platform thread's share of an eraser "extendStroke" while the worker erases across
//   that page: the app's call plus one pass of the event loop, which delivers the posted call
//   to admission (and any replies that are ready).
// - A stroke's commit to the engine's scene reply, both modes, and the app's decode and join
//   of a trusted page's batches (without the channel).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "bench_main.h"
#include "bench_scene_batches.h"
#include "bench_strokes.h"
#include "desktop/pdf_runtime.h"
#include "document/desktop_document.h"
#include "document/desktop_gestures.h"
#include "document/page_scene.h"
#include "document/tests/test_pdf.h"
#include "drawing/catalog/page_catalog.h"
#include "vexa/app_channel.h"
#include "vexa/engine.h"
#include "vexa/project.h"
#include "vexa/view.h"
#include "vexa_windows/plugin.h"
#include "vexa_windows/scene_replies.h"
#include "controller/native_command.h"
#include "desktop/sha256.h"
#include "windows/scene.h"

namespace {

using namespace quillary;
using vexa::EncodableList;
using vexa::EncodableMap;
using vexa::EncodableValue;

constexpr PageSize kPage{612, 792};

using bench::pageOfStrokes;


void bindRuntime() {
  static const bool bound = [] {
    desktop::setPdfRuntimeLibraryPathForTesting(QUILLARY_BENCH_PDFIUM);
    return true;
  }();
  (void)bound;
}

struct Percentiles {
  std::vector<double> samples;  // milliseconds
  void report(benchmark::State& state) {
    if (samples.empty()) return;
    std::sort(samples.begin(), samples.end());
    state.counters["p50_ms"] = samples[samples.size() / 2];
    state.counters["p99_ms"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
  }
};

// Minor page faults of the process so far: memory the allocator takes fresh from the system
// costs one per page on first touch.
long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// The n-th sample of a slow circle, so no two neighbours coincide.
Point sample(uint64_t n) {
  const double angle = 0.05 * double(n);
  return {0.5 + 0.2 * std::cos(angle), 0.5 + 0.2 * std::sin(angle)};
}

// Argument: the tool. A pen's preview is its live stroke alone; an eraser's is the whole page
// as the sweep leaves it.
void BM_TrustedStrokeSample(benchmark::State& state) {
  const auto tool = static_cast<uint32_t>(state.range(0));
  bindRuntime();
  const std::vector<uint8_t> pdf = desktop::testing::makeBlankPdf(1, kPage.width, kPage.height);
  desktop::DesktopDocument document =
      desktop::DesktopDocument::open(std::vector<uint8_t>(pdf), {}, false, "",
                                     drawing::kTrustedValidation);
  const Uuid page = document.catalog().pages()[0]->identity;
  const std::vector<drawing::Mark> drawings = pageOfStrokes(10000);
  document.editCatalog(0, [&](drawing::PageCatalog& catalog) {
    return catalog.replacePageDrawings(page, drawings);
  });
  desktop::DesktopGestures gestures;
  vexa_windows::SceneBatchTable table;
  Percentiles percentiles;
  uint64_t token = 0;
  uint64_t n = 0;
  for (auto _ : state) {
    if (n % 200 == 0) {
      state.PauseTiming();
      token = gestures.begin(document, 0, tool, drawing::StrokeStyle{}, sample(n),
                             drawing::kSmoothedPath, 0, desktop::EraserSettings{0, 5}, 1, 0,
                             false);
      state.ResumeTiming();
    }
    const auto start = std::chrono::steady_clock::now();
    const Point point[] = {sample(++n)};
    gestures.extend(document, token, point);
    EncodableValue announced =
        table.announce(gestures.segmentedPreview(document, token), 1, document.catalog().revision());
    const auto& map = std::get<EncodableMap>(announced);
    const std::string batchToken = std::get<std::string>(map.at(EncodableValue("batchToken")));
    const auto count = std::get<int64_t>(map.at(EncodableValue("batchCount")));
    for (int64_t i = 0; i < count; ++i) {
      benchmark::DoNotOptimize(table.fetch(batchToken, EncodableValue(int64_t{i}), 1,
                                           document.catalog().revision()));
    }
    percentiles.samples.push_back(millisecondsSince(start));
  }
  percentiles.report(state);
}
BENCHMARK(BM_TrustedStrokeSample)
    ->Arg(drawing::kPenKind)
    ->Arg(desktop::kEraserTool)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(400);

constexpr int kCommittedStrokes = 200;

// A pen stroke's commit to the reply carrying its page's new scene, on a worker-less document:
// the catalog edit with its history and snapshot check, then the scene the engine answers
// "pageScene" with in that mode (trusted: announced batches, every one fetched; strict: one
// scene). The strokes stay, so the history fills as a student's does. A strict book is edited
// up to its budget of 2,000 drawings and refuses more, so its page ends at that budget; a
// trusted page starts at 10,000 short strokes, or 2,000 pressure strokes of 120 points.
// Arguments: the validation mode; for a trusted page, the path the app takes (1): the batch
// table keeps the page's scene between announcements, the app names the batches it holds from
// the last announcement and fetches only those the announcement does not name reusable, then
// releases the set; or the reference (0): every batch built, encoded and fetched anew; the
// pressure strokes (1) or the short ones (0). The commit compares none of the drawings the
// stroke left alone, so what grows with the page is the history's pricing of it and one pass
// over the kept parts; figures in quillary_plugin/vexa_windows/README.md.
void BM_StrokeCommitToSceneReply(benchmark::State& state) {
  const auto mode = static_cast<uint32_t>(state.range(0));
  const bool trusted = mode == drawing::kTrustedValidation;
  const bool kept = state.range(1) != 0;
  const bool pressure = state.range(2) != 0;
  bindRuntime();
  const std::vector<uint8_t> pdf = desktop::testing::makeBlankPdf(1, kPage.width, kPage.height);
  const uint32_t drawings = !trusted ? uint32_t(desktop::kEditingBudgetDrawings) - kCommittedStrokes
                            : pressure ? 2000
                                       : 10000;
  const std::vector<uint8_t> snapshot = trusted ? std::vector<uint8_t>() : bench::strictSnapshotOf(pdf, kPage, pageOfStrokes(drawings));
  desktop::DesktopDocument document =
      desktop::DesktopDocument::open(std::vector<uint8_t>(pdf), snapshot, false, "", mode);
  if (trusted) {
    const Uuid page = document.catalog().pages()[0]->identity;
    document.editCatalog(0, [&](drawing::PageCatalog& catalog) {
      return catalog.replacePageDrawings(
          page, pressure ? bench::pageOfPressureStrokes(drawings) : pageOfStrokes(drawings));
    });
  }
  desktop::DesktopGestures gestures;
  vexa_windows::SceneBatchTable table;
  std::string heldToken;
  size_t fetched = 0;
  // Every batch the app fetches: those the announcement does not name reusable.
  const auto fetchAsTheApp = [&](const EncodableValue& announced, uint64_t revision) {
    fetched += bench::fetchBatchesAsTheApp(table, announced, revision, heldToken);
  };
  // The page was shown before the student wrote on it.
  if (trusted && kept) fetchAsTheApp(table.announcePage(document, 0, 1), document.catalog().revision());
  fetched = 0;
  Percentiles percentiles;
  std::vector<double> commitsOnly;  // the commit's share of each sample
  long commitFaults = 0;            // the most pages one commit touched for the first time
  uint64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const uint64_t token =
        gestures.begin(document, 0, drawing::kPenKind, drawing::StrokeStyle{}, sample(n),
                       drawing::kSmoothedPath, 0, desktop::EraserSettings{0, 5}, 1, 0, false);
    for (int i = 0; i < 24; ++i) {
      const Point point[] = {sample(++n)};
      gestures.extend(document, token, point);
    }
    n += 7;  // the next stroke starts elsewhere
    state.ResumeTiming();
    const long faultsBefore = minorFaults();
    const auto start = std::chrono::steady_clock::now();
    if (!gestures.commit(document, token)) {
      state.SkipWithError("the stroke was not committed");
      break;
    }
    commitsOnly.push_back(millisecondsSince(start));
    commitFaults = std::max(commitFaults, minorFaults() - faultsBefore);
    const uint64_t revision = document.catalog().revision();
    if (trusted) {
      fetchAsTheApp(kept ? table.announcePage(document, 0, 1, heldToken)
                         : table.announce(desktop::buildSegmentedPageScene(document, 0), 1, revision),
                    revision);
    } else {
      benchmark::DoNotOptimize(vexa_windows::encodePageScene(desktop::buildPageScene(document, 0)));
    }
    percentiles.samples.push_back(millisecondsSince(start));
  }
  state.counters["drawings"] = double(document.catalog().pages()[0]->drawings.size());
  state.counters["undo_steps"] = double(document.catalog().position());
  if (trusted) state.counters["fetched_per_stroke"] = double(fetched) / double(kCommittedStrokes);
  state.counters["commit_faults_max"] = double(commitFaults);
  std::sort(commitsOnly.begin(), commitsOnly.end());
  if (!commitsOnly.empty()) {
    state.counters["commit_p50_ms"] = commitsOnly[commitsOnly.size() / 2];
    state.counters["commit_p99_ms"] = commitsOnly[std::min(commitsOnly.size() - 1, commitsOnly.size() * 99 / 100)];
  }
  percentiles.report(state);
}
BENCHMARK(BM_StrokeCommitToSceneReply)
    ->Args({drawing::kStrictValidation, 0, 0})
    ->Args({drawing::kTrustedValidation, 1, 0})
    ->Args({drawing::kTrustedValidation, 0, 0})
    ->Args({drawing::kTrustedValidation, 1, 1})
    ->Args({drawing::kTrustedValidation, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kCommittedStrokes);

QCoro::Task<void> loadPageScene(EncodableValue announced, quillary_vexa::QuillaryNativeCommand native,
                                std::shared_ptr<quillary_vexa::WindowsScene>& out, bool& done,
                                quillary_vexa::WindowsHeldBatchesPtr held) {
  out = co_await quillary_vexa::WindowsScene::load(std::move(announced), std::move(native), {},
                                                   std::move(held));
  done = true;
}

// The app's share of repainting a trusted page of 10,000 drawings after a stroke: the batches
// fetched from the engine's table (in process: no channel, so no round trip per batch),
// decoded and joined into the page's scene, as the page cache loads it at each revision.
// Argument: 1, the page cache's path: it names the batches it holds from the page's last
// scene, takes those the announcement names unchanged and fetches the rest; 0, the reference:
// every batch fetched and decoded.
void BM_TrustedPageSceneLoadInTheApp(benchmark::State& state) {
  const bool reuse = state.range(0) != 0;
  bindRuntime();
  const std::vector<uint8_t> pdf = desktop::testing::makeBlankPdf(1, kPage.width, kPage.height);
  desktop::DesktopDocument document = desktop::DesktopDocument::open(
      std::vector<uint8_t>(pdf), {}, false, "", drawing::kTrustedValidation);
  const Uuid page = document.catalog().pages()[0]->identity;
  document.editCatalog(0, [&](drawing::PageCatalog& catalog) {
    return catalog.replacePageDrawings(page, pageOfStrokes(10000));
  });
  vexa_windows::SceneBatchTable table;
  uint64_t revision = document.catalog().revision();
  size_t fetched = 0;
  quillary_vexa::QuillaryNativeCommand native =
      [&](std::string method, EncodableValue argument) -> QCoro::Task<EncodableValue> {
    const auto& map = std::get<EncodableMap>(argument);
    const std::string token = std::get<std::string>(map.at(EncodableValue("token")));
    if (method == "releaseSceneBatches") {
      table.release(token);
      co_return EncodableValue();
    }
    ++fetched;
    co_return table.fetch(token, map.at(EncodableValue("index")), 1, revision);
  };
  const auto loaded = [&](EncodableValue announced, quillary_vexa::WindowsHeldBatchesPtr held) {
    std::shared_ptr<quillary_vexa::WindowsScene> scene;
    bool done = false;
    QCoro::Task<void> loading = loadPageScene(std::move(announced), native, scene, done, std::move(held));
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents);
    return scene;
  };
  // The page as shown before the student wrote on it.
  std::shared_ptr<quillary_vexa::WindowsScene> shown = loaded(table.announcePage(document, 0, 1), {});
  desktop::DesktopGestures gestures;
  Percentiles percentiles;
  size_t paths = 0;
  uint64_t n = 0;
  fetched = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const uint64_t gesture =
        gestures.begin(document, 0, drawing::kPenKind, drawing::StrokeStyle{}, sample(n),
                       drawing::kSmoothedPath, 0, desktop::EraserSettings{0, 5}, 1, 0, false);
    for (int i = 0; i < 24; ++i) {
      const Point point[] = {sample(++n)};
      gestures.extend(document, gesture, point);
    }
    n += 7;
    if (!gestures.commit(document, gesture)) {
      state.SkipWithError("the stroke was not committed");
      break;
    }
    revision = document.catalog().revision();
    quillary_vexa::WindowsHeldBatchesPtr held = reuse ? shown->heldBatches() : nullptr;
    EncodableValue announced = table.announcePage(document, 0, 1, held ? held->token : std::string());
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    std::shared_ptr<quillary_vexa::WindowsScene> scene = loaded(std::move(announced), std::move(held));
    percentiles.samples.push_back(millisecondsSince(start));
    state.PauseTiming();
    paths = scene->paths().size();
    shown->dispose();
    shown = std::move(scene);
    state.ResumeTiming();
  }
  state.counters["paths"] = double(paths);
  state.counters["fetched_per_load"] = double(fetched) / double(state.iterations());
  percentiles.report(state);
}
BENCHMARK(BM_TrustedPageSceneLoadInTheApp)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// The plug-in over a real engine with a view, the way the shipped program holds it.
class Engine {
 public:
  Engine() : engine_(vexa::VexaProject("", "", "")) {
    scratch_ = std::filesystem::temp_directory_path() /
               ("quillary-stroke-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch_);
    ::setenv("XDG_DATA_HOME", scratch_.c_str(), 1);
    bindRuntime();
    engine_.setView(&view_, nullptr);
    VexaDesktopPluginRegistrarRef ref = engine_.GetRegistrarForPlugin("QuillaryVexaPluginCApi");
    plugin_ = std::make_unique<vexa_windows::Plugin>(
        vexa::PluginRegistrarManager::GetInstance()->GetRegistrar(ref),
        VexaDesktopPluginRegistrarGetMessenger(ref));
  }
  ~Engine() {
    channel_.reset();
    plugin_.reset();
    engine_.ShutDown();
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
  }

  std::optional<vexa::MethodReply> call(vexa::AppMethodChannel& channel, const std::string& method,
                                        const EncodableValue& argument) {
    std::optional<vexa::MethodReply> reply;
    channel.invokeMethod(method, argument,
                         [&](vexa::MethodReply answer) { reply = std::move(answer); });
    wait([&] { return reply.has_value(); });
    return reply;
  }

  template <typename Condition>
  static void wait(Condition condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition() && std::chrono::steady_clock::now() < end) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
  }

  // A new editor window and its channel, answering every call the engine makes back.
  void createEditorChannel() {
    vexa::AppMethodChannel windows(engine_.appMessenger(), vexa_windows::kWindowsChannel);
    const auto created =
        call(windows, "create", EncodableMap{{"applicationId", "io.talvo.bench"}});
    const int64_t id = std::get<int64_t>(created->value);
    channel_ = std::make_shared<vexa::AppMethodChannel>(engine_.appMessenger(),
                                                        "quillary/editor/" + std::to_string(id));
    channel_->setMethodCallHandler(
        [](const vexa::MethodCall&, auto reply) { reply(vexa::MethodReply::Success()); });
  }

  // An editor with a strict one-page book whose page holds `drawings`.
  vexa::AppMethodChannel& openEditor(const std::vector<drawing::Mark>& drawings) {
    createEditorChannel();
    const std::vector<uint8_t> pdf = desktop::testing::makeBlankPdf(1, kPage.width, kPage.height);
    const std::vector<uint8_t> bytes = bench::strictSnapshotOf(pdf, kPage, drawings);
    const auto opened = call(*channel_, "open",
                             EncodableMap{{"bytes", pdf},
                                          {"initialSnapshot", bytes},
                                          {"memberId", "member-1"},
                                          {"documentId", "bench-book"}});
    revision_ = std::get<int64_t>(std::get<EncodableMap>(opened->value).at(EncodableValue("revision")));
    return *channel_;
  }

  // An editor with a one-page book over prepared annotation storage (the trusted mode), its
  // notes starting from a snapshot whose page holds `drawings`.
  std::shared_ptr<vexa::AppMethodChannel> openTrustedEditor(const std::vector<drawing::Mark>& drawings) {
    createEditorChannel();
    const std::vector<uint8_t> pdf = desktop::testing::makeBlankPdf(1, kPage.width, kPage.height);
    const EncodableValue scope = EncodableMap{{"document", std::string(64, '1')},
                                              {"source", sha256Hex(pdf)},
                                              {"legacy", std::string(64, '2')}};
    const auto prepared = call(*channel_, "prepareAnnotationObjects",
                               EncodableMap{{"bytes", pdf},
                                            {"memberId", "member-1"},
                                            {"documentId", "bench-book"},
                                            {"scope", scope}});
    if (!prepared || !prepared->isSuccess()) {
      failure_ = "prepareAnnotationObjects: " + (prepared ? prepared->message.value_or(prepared->code) : std::string("no reply"));
      return nullptr;
    }
    const EncodableValue token =
        std::get<EncodableMap>(prepared->value).at(EncodableValue("token"));
    const auto opened = call(*channel_, "open",
                             EncodableMap{{"bytes", pdf},
                                          {"initialSnapshot", bench::strictSnapshotOf(pdf, kPage, drawings)},
                                          {"memberId", "member-1"},
                                          {"documentId", "bench-book"},
                                          {"annotationObjects",
                                           EncodableMap{{"token", token}, {"scope", scope}}}});
    if (!opened || !opened->isSuccess()) {
      failure_ = "open: " + (opened ? opened->message.value_or(opened->code) : std::string("no reply"));
      return nullptr;
    }
    revision_ = std::get<int64_t>(std::get<EncodableMap>(opened->value).at(EncodableValue("revision")));
    return channel_;
  }

  int64_t revision() const { return revision_; }
  const std::string& failure() const { return failure_; }
  void setRevision(int64_t revision) { revision_ = revision; }

  int64_t begin(vexa::AppMethodChannel& channel, Point start) {
    const auto begun = call(channel, "beginStroke",
                            EncodableMap{{"page", int64_t{1}},
                                         {"expectedRevision", revision_},
                                         {"point", EncodableList{start.x, start.y}}});
    return std::get<int64_t>(std::get<EncodableMap>(begun->value).at(EncodableValue("gestureId")));
  }

  void tool(vexa::AppMethodChannel& channel, const std::string& name) {
    call(channel, "tool",
         EncodableMap{{"tool", name}, {"color", EncodableList{0.1, 0.2, 0.8}}, {"width", 2.0},
                      {"strokePattern", int64_t{0}}, {"tapePattern", int64_t{0}},
                      {"selectionMode", "box"}, {"eraserMode", "wholeStroke"},
                      {"eraserRadius", 12.0}});
  }

 private:
  std::filesystem::path scratch_;
  QWidget viewWidget_;
  vexa::VexaView view_{&viewWidget_};
  vexa::VexaEngine engine_;
  std::unique_ptr<vexa_windows::Plugin> plugin_;
  std::shared_ptr<vexa::AppMethodChannel> channel_;
  int64_t revision_ = 0;
  std::string failure_;
};

EncodableValue extendArguments(int64_t id, Point point) {
  return EncodableMap{{"gestureId", id},
                      {"points", EncodableList{EncodableList{point.x, point.y}}}};
}

void BM_StrictChannelStrokeSample(benchmark::State& state) {
  Engine engine;
  vexa::AppMethodChannel& channel = engine.openEditor(pageOfStrokes(2000));
  Percentiles percentiles;
  int64_t id = 0;
  uint64_t n = 0;
  for (auto _ : state) {
    if (n % 200 == 0) {
      state.PauseTiming();
      id = engine.begin(channel, sample(n));
      state.ResumeTiming();
    }
    const auto start = std::chrono::steady_clock::now();
    const auto reply = engine.call(channel, "extendStroke", extendArguments(id, sample(++n)));
    percentiles.samples.push_back(millisecondsSince(start));
    if (!reply || !reply->isSuccess()) {
      state.SkipWithError("extendStroke failed");
      break;
    }
  }
  percentiles.report(state);
}
BENCHMARK(BM_StrictChannelStrokeSample)->Unit(benchmark::kMillisecond)->Iterations(1000);

QCoro::Task<void> loadOverTheChannel(EncodableValue announced, std::shared_ptr<vexa::AppMethodChannel> channel,
                                     std::shared_ptr<quillary_vexa::WindowsScene>& out, bool& done,
                                     quillary_vexa::WindowsHeldBatchesPtr held, std::string& failure) {
  try {
    quillary_vexa::QuillaryNativeCommand native = [channel](std::string method, EncodableValue argument) {
      return quillary_vexa::invokeNative(channel, std::move(method), std::move(argument));
    };
    out = co_await quillary_vexa::WindowsScene::load(std::move(announced), std::move(native), {},
                                                     std::move(held));
  } catch (const std::exception& error) {
    failure = error.what();
  }
  done = true;
}

// A stroke on a trusted page of 10,000 drawings until the app holds the page's new scene, over
// the real engine and channels: "commitStroke", then what the page cache does at the new
// revision: "pageScene", the batches loaded, decoded and joined (each "sceneBatch" a round
// trip), the set released. Painting is not included. Argument: 1, the page cache's path (it
// names the batches it holds from the page's last scene and fetches only the others); 0, the
// reference (every batch fetched).
void BM_TrustedChannelStrokeToScene(benchmark::State& state) {
  const bool reuse = state.range(0) != 0;
  Engine engine;
  const auto opening = std::chrono::steady_clock::now();
  std::shared_ptr<vexa::AppMethodChannel> channel =
      engine.openTrustedEditor(pageOfStrokes(uint32_t(state.range(1))));
  state.counters["open_ms"] = millisecondsSince(opening);
  if (!channel) {
    state.SkipWithError(("the trusted book did not open: " + engine.failure()).c_str());
    return;
  }
  std::string failure;
  const auto sceneAt = [&](int64_t revision, quillary_vexa::WindowsHeldBatchesPtr held) {
    EncodableMap argument{{"page", int64_t{1}}, {"expectedRevision", revision}};
    if (held) argument[EncodableValue("reuseToken")] = held->token;
    const auto announced = engine.call(*channel, "pageScene", argument);
    std::shared_ptr<quillary_vexa::WindowsScene> scene;
    if (!announced || !announced->isSuccess()) {
      failure = "pageScene: " + (announced ? announced->message.value_or(announced->code) : std::string("no reply"));
      return scene;
    }
    bool done = false;
    QCoro::Task<void> loading =
        loadOverTheChannel(announced->value, channel, scene, done, std::move(held), failure);
    Engine::wait([&] { return done; });
    return scene;
  };
  std::shared_ptr<quillary_vexa::WindowsScene> shown = sceneAt(engine.revision(), nullptr);
  if (!shown) {
    state.SkipWithError(("the page scene did not load: " + failure).c_str());
    return;
  }
  Percentiles percentiles;
  Percentiles commits;  // "commitStroke" alone, its save included
  uint64_t n = 0;
  size_t paths = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const int64_t id = engine.begin(*channel, sample(n));
    EncodableList points;
    for (int i = 0; i < 24; ++i) {
      const Point point = sample(++n);
      points.push_back(EncodableList{point.x, point.y});
    }
    n += 7;
    const auto extended =
        engine.call(*channel, "extendStroke", EncodableMap{{"gestureId", id}, {"points", points}});
    // The live preview's batches, which the stroke input would have loaded and released.
    if (extended && extended->isSuccess()) {
      if (const auto* preview = std::get_if<EncodableMap>(&extended->value)) {
        if (auto token = preview->find(EncodableValue("batchToken")); token != preview->end()) {
          engine.call(*channel, "releaseSceneBatches", EncodableMap{{"token", token->second}});
        }
      }
    }
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const auto committed = engine.call(*channel, "commitStroke", EncodableMap{{"gestureId", id}});
    if (!committed || !committed->isSuccess()) {
      state.SkipWithError("the stroke was not committed");
      break;
    }
    commits.samples.push_back(millisecondsSince(start));
    const int64_t revision =
        std::get<int64_t>(std::get<EncodableMap>(committed->value).at(EncodableValue("revision")));
    std::shared_ptr<quillary_vexa::WindowsScene> scene =
        sceneAt(revision, reuse ? shown->heldBatches() : nullptr);
    percentiles.samples.push_back(millisecondsSince(start));
    if (!scene) {
      state.SkipWithError(("the page scene did not load: " + failure).c_str());
      break;
    }
    state.PauseTiming();
    engine.setRevision(revision);
    paths = scene->paths().size();
    shown->dispose();
    shown = std::move(scene);
    state.ResumeTiming();
  }
  state.counters["paths"] = double(paths);
  percentiles.report(state);
  if (!commits.samples.empty()) {
    std::sort(commits.samples.begin(), commits.samples.end());
    state.counters["commit_p50_ms"] = commits.samples[commits.samples.size() / 2];
  }
}
BENCHMARK(BM_TrustedChannelStrokeToScene)
    ->Args({1, 2000})
    ->Args({0, 2000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

// Sweeps across the page, each cutting or removing strokes; the app does not wait for a reply
// before sending the next, as a pointer stream does.
void BM_EraserAdmissionOnThePlatformThread(benchmark::State& state) {
  Engine engine;
  vexa::AppMethodChannel& channel = engine.openEditor(pageOfStrokes(2000));
  engine.tool(channel, "eraser");
  Percentiles percentiles;
  int64_t id = engine.begin(channel, {0.0, 0.0});
  uint64_t n = 0;
  size_t answered = 0;
  size_t succeeded = 0;
  size_t sent = 0;
  for (auto _ : state) {
    // A zig-zag from the top of the page to the bottom.
    const double row = double(n / 20) / 50;
    const double across = double(n % 20) / 19;
    const Point point{(n / 20) % 2 == 0 ? across : 1 - across, std::min(row, 1.0)};
    ++n;
    const auto start = std::chrono::steady_clock::now();
    channel.invokeMethod("extendStroke", extendArguments(id, point),
                         [&](vexa::MethodReply reply) {
                           ++answered;
                           if (reply.isSuccess()) ++succeeded;
                         });
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    percentiles.samples.push_back(millisecondsSince(start));
    ++sent;
    // Keep within the job budget: each sweep reserves 72 MiB of the 576, so at most seven.
    state.PauseTiming();
    Engine::wait([&] { return sent - answered < 7; });
    state.ResumeTiming();
  }
  Engine::wait([&] { return answered == sent; });
  state.counters["answered"] = double(answered);
  state.counters["succeeded"] = double(succeeded);
  const auto committed = engine.call(channel, "commitStroke", EncodableMap{{"gestureId", id}});
  if (committed && committed->isSuccess()) {
    const auto& map = std::get<EncodableMap>(committed->value);
    state.counters["strokes_left"] = double(std::get<int64_t>(map.at(EncodableValue("strokes"))));
  }
  percentiles.report(state);
}
BENCHMARK(BM_EraserAdmissionOnThePlatformThread)->Unit(benchmark::kMillisecond)->Iterations(500);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return quillary::bench::runBenchmarks<QApplication>(argc, argv);
}
