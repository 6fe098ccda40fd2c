// The ink benchmark's run (bench/ink_latency_bench.cpp): signs in, opens the free book, puts
// TALVO_INK_DRAWINGS strokes on page 1 through the engine, then writes pen strokes with the
// X server's own pointer (XTEST) at a fixed gap. For each stroke it times the lift (the
// release as the page surface gets it) to the first frame of the page that paints the stroke
// from the page's own scene, and it counts the frames of the page in which a lifted stroke
// shows nowhere: not in the page's scene, not held, not as the preview of the stroke being
// committed, not drawn from the pointer's own points. Results go to notes.txt as "key=value"
// lines.

#include "app/tests/reader_road.h"
#include "app/tests/startup_test_road.h"

#include "controller/controller.h"
#include "editor/editor.h"
#include "windows/page_cache.h"
#include "windows/scene.h"
#include "windows/stroke_input.h"
#include "windows/surface/windows_document_surface.h"
#include "windows/view/windows_quillary_view.h"

#include "utils/shared_task.h"
#include "vexa/encodable_value.h"
#include "vexa/ui/testing/ui_test_support.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace talvo::testing::ink_road {
namespace {

using quillary_vexa::QuillaryEditor;
using quillary_vexa::QuillaryTool;
using quillary_vexa::WindowsQuillaryView;
using vexa::EncodableList;
using vexa::EncodableMap;
using vexa::EncodableValue;

constexpr int kBookId = 1;  // the demo's free book
constexpr int kOpenLimitMs = 60000;
constexpr int kStrokes = 100;
constexpr int kGapMs = 50;
constexpr int kMoves = 4;

EncodableValue pointValue(double x, double y) {
  return EncodableValue(EncodableList{EncodableValue(x), EncodableValue(y)});
}

// A reply that announces scene batches holds them in the engine until they are fetched or
// released; the page's own input releases those it does not paint, and so must this run.
void collectTokens(const EncodableValue& value, std::vector<std::string>* tokens) {
  if (const auto* map = std::get_if<EncodableMap>(&value)) {
    for (const auto& [key, item] : *map) {
      const auto* name = std::get_if<std::string>(&key);
      const auto* token = std::get_if<std::string>(&item);
      if (name && token && *name == "batchToken") tokens->push_back(*token);
      collectTokens(item, tokens);
    }
  } else if (const auto* list = std::get_if<EncodableList>(&value)) {
    for (const EncodableValue& item : *list) collectTokens(item, tokens);
  }
}

QCoro::Task<void> releaseAnnounced(WindowsQuillaryView* view, const EncodableValue& reply) {
  std::vector<std::string> tokens;
  collectTokens(reply, &tokens);
  for (const std::string& token : tokens) {
    (void)co_await view->_native(
        "releaseSceneBatches",
        EncodableValue(EncodableMap{{EncodableValue("token"), EncodableValue(token)}}));
  }
}

// Strokes put on page 1 straight through the engine, one after another, faster than a pen.
// A stroke the engine refuses for the moment (its scenes not yet taken by the page, or begun
// against a revision a sync pass has just moved) is begun again a little later.
QCoro::Task<void> fillPage(WindowsQuillaryView* view, int count, int64_t* done, QString* error) {
  constexpr int kTries = 500;
  for (int i = 0; i < count; ++i) {
    const double x = 0.05 + 0.9 * double(i % 40) / 40;
    const double y = 0.05 + 0.9 * double(i / 40 % 25) / 25;
    bool committed = false;
    for (int attempt = 0; attempt < kTries && !committed; ++attempt) {
      try {
        const int64_t revision = view->controller()->value().revision;
        EncodableValue begun = co_await view->_native(
            "beginStroke",
            EncodableValue(EncodableMap{{EncodableValue("page"), EncodableValue(int64_t(1))},
                                        {EncodableValue("expectedRevision"), EncodableValue(revision)},
                                        {EncodableValue("point"), pointValue(x, y)},
                                        {EncodableValue("screenScale"), EncodableValue(1.0)}}));
        co_await releaseAnnounced(view, begun);
        const EncodableValue id = std::get<EncodableMap>(begun).at(EncodableValue("gestureId"));
        EncodableValue extended = co_await view->_native(
            "extendStroke",
            EncodableValue(EncodableMap{
                {EncodableValue("gestureId"), id},
                {EncodableValue("points"),
                 EncodableValue(EncodableList{pointValue(x + 0.01, y + 0.004), pointValue(x + 0.02, y)})}}));
        co_await releaseAnnounced(view, extended);
        EncodableValue reply = co_await view->_native(
            "commitStroke", EncodableValue(EncodableMap{{EncodableValue("gestureId"), id}}));
        co_await releaseAnnounced(view, reply);
        committed = true;
      } catch (const std::exception& failure) {
        *error = QString::fromUtf8(failure.what());
      }
      if (!committed) co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    }
    if (!committed) co_return;
    ++*done;
  }
}

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  const std::size_t at =
      std::min(values.size() - 1, std::size_t(fraction * double(values.size() - 1) + 0.5));
  return values[at];
}

class InkBench : public QObject {
 public:
  explicit InkBench(RoadDriver& d) : d_(d) {}

  std::vector<RoadStep> steps() {
    std::vector<RoadStep> steps = signInRoad(d_, QStringLiteral("ink_bench"));
    toSubject(d_, steps, QStringLiteral("ink_bench"), false);
    steps.push_back({QStringLiteral("subject page"),
                     [this] {
                       return subjectBookCard(d_, kBookId, QStringLiteral("subject-book-main")) !=
                              nullptr;
                     },
                     [this] {
                       vexa::ui::testing::tap(
                           subjectBookCard(d_, kBookId, QStringLiteral("subject-book-main")));
                     }});
    steps.push_back({QStringLiteral("reader"), [this] { return readerReady(d_.window()); },
                     [this] { d_.tapKey(QStringLiteral("quillary-tool-pen")); }, kOpenLimitMs});
    steps.push_back({QStringLiteral("pen"), [this] { return penReady(); }, [this] { fill(); }});
    steps.push_back({QStringLiteral("filled"), [this] { return filled_ && penReady(); },
                     [this] { write(); }, 600000});
    return steps;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != surface_) return false;
    if (event->type() == QEvent::MouseButtonRelease && writing_) {
      lifts_.push_back(clock_.nsecsElapsed());
    }
    if (event->type() == QEvent::Paint && writing_) frame();
    return false;
  }

 private:
  WindowsQuillaryView* view() const { return shownPageView(d_.window()); }

  bool penReady() const {
    QuillaryEditor* shown = shownEditor(d_.window());
    WindowsQuillaryView* page = view();
    return shown && page && shown->toolPreferences().tool() == QuillaryTool::pen &&
           !shown->toolPreferences().toggling() && page->surface() &&
           page->surface()->inputs().drawingEnabled && readerReady(d_.window());
  }

  int pageStrokes() const {
    WindowsQuillaryView* page = view();
    if (!page || !page->pageCache() || page->pageCache()->pages().empty()) return 0;
    const auto& scene = page->pageCache()->pages().front().scene;
    return scene ? int(scene->paths().size()) : 0;
  }

  void fill() {
    const int count = qEnvironmentVariableIntValue("TALVO_INK_DRAWINGS");
    QElapsedTimer timer;
    timer.start();
    int64_t done = 0;
    QString error;
    talvo::SharedTask<void> filling(fillPage(view(), count, &done, &error));
    talvo::testing::pumpUntil([&] { return filling.isDone(); }, 600000);
    d_.note(QStringLiteral("filled=%1").arg(done));
    d_.note(QStringLiteral("fill_ms=%1").arg(timer.elapsed()));
    if (!error.isEmpty()) d_.note(QStringLiteral("fill_refused=%1").arg(error));
    if (done == count) filled_ = true;
  }

  // One frame of the page: the strokes lifted so far against what it paints of them.
  void frame() {
    const int inScene = pageStrokes() - base_;
    const std::shared_ptr<quillary_vexa::WindowsSurfaceInputOwner>& owner = view()->inputOwner();
    int shown = std::max(inScene, 0);
    if (owner) {
      shown += int(owner->heldScenes(1).size());
      for (const quillary_vexa::WindowsPendingInk& ink : owner->pendingInk(1)) shown += ink.lifted;
      if (owner->shownPreview() && owner->gesture() && !owner->gesture()->accepting()) ++shown;
    }
    ++frames_;
    if (shown < int(lifts_.size())) ++missing_;
    const qint64 now = clock_.nsecsElapsed();
    while (int(painted_.size()) < std::min(inScene, int(lifts_.size()))) {
      painted_.push_back(double(now - lifts_[painted_.size()]) / 1e6);
    }
  }

  void write() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    const xcb_query_extension_reply_t* xtest =
        connection ? xcb_get_extension_data(connection, &xcb_test_id) : nullptr;
    if (!xtest || !xtest->present) {
      d_.note(QStringLiteral("xtest=0"));
      return;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const auto send = [&](uint8_t type, uint8_t detail, QPoint at) {
      xcb_test_fake_input(connection, type, detail, 0, root, int16_t(at.x()), int16_t(at.y()), 0);
      xcb_flush(connection);
    };
    surface_ = view()->surface();
    surface_->installEventFilter(this);
    base_ = pageStrokes();
    clock_.start();
    writing_ = true;
    for (int i = 0; i < kStrokes; ++i) {
      const QPointF from(0.1 + 0.08 * (i % 10), 0.1 + 0.08 * (i / 10));
      const auto global = [&](QPointF fraction) {
        return surface_->mapToGlobal(onPageOne(d_.window(), fraction)).toPoint();
      };
      send(XCB_MOTION_NOTIFY, 0, global(from));
      send(XCB_BUTTON_PRESS, 1, {});
      for (int step = 1; step <= kMoves; ++step) {
        pump(4);
        send(XCB_MOTION_NOTIFY, 0, global(from + QPointF(0.05 * step / kMoves, 0.02 * (step % 2))));
      }
      pump(4);
      send(XCB_BUTTON_RELEASE, 1, {});
      pump(kGapMs);
    }
    talvo::testing::pumpUntil([&] { return int(painted_.size()) >= kStrokes; }, 120000);
    writing_ = false;
    surface_->removeEventFilter(this);
    d_.note(QStringLiteral("base=%1").arg(base_));
    d_.note(QStringLiteral("lifted=%1").arg(lifts_.size()));
    d_.note(QStringLiteral("painted=%1").arg(painted_.size()));
    d_.note(QStringLiteral("frames=%1").arg(frames_));
    d_.note(QStringLiteral("missing_frames=%1").arg(missing_));
    d_.note(QStringLiteral("lift_to_paint_p50_ms=%1").arg(percentile(painted_, 0.5)));
    d_.note(QStringLiteral("lift_to_paint_p99_ms=%1").arg(percentile(painted_, 0.99)));
    d_.note(QStringLiteral("lift_to_paint_max_ms=%1").arg(percentile(painted_, 1.0)));
    d_.shot(QStringLiteral("ink_bench_written"));
  }

  RoadDriver& d_;
  bool filled_ = false;
  bool writing_ = false;
  QWidget* surface_ = nullptr;
  int base_ = 0;
  QElapsedTimer clock_;
  std::vector<qint64> lifts_;
  std::vector<double> painted_;
  int frames_ = 0;
  int missing_ = 0;
};

const StartupTestRoad kInkBench{"ink_bench", roadSteps<InkBench>};

}  // namespace
}  // namespace talvo::testing::ink_road
