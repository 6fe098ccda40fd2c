#pragma once

#include "controller/native_command.h"
#include "utils/clock.h"
#include "utils/shared_task.h"
#include "windows/page_cache.h"
#include "windows/scene.h"

#include <QCoro/QCoroTask>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillary_vexa {

class WindowsScene;

// One pointer gesture living in the engine: begin, the first preview, batches of points and
// straightening in the order they were issued, then exactly one commit or cancel. Points are
// fractions of the unrotated page (select mode lets them leave it).
class WindowsStrokeGesture : public std::enable_shared_from_this<WindowsStrokeGesture> {
 public:
  static constexpr std::size_t kMaxQueued = 256;
  // What one stroke may hold: the engine's sample cap of a strict book.
  static constexpr std::size_t kMaxWaitingPoints = 8192;
  static constexpr std::size_t kMaxBatch = 64;
  // Screen units the pointer may drift from the hold anchor without restarting the hold.
  static constexpr double kHoldSlop = 3;

  using PreviewCallback = std::function<void(std::shared_ptr<WindowsScene>)>;
  using ErrorCallback = std::function<void(std::exception_ptr)>;

  struct Options {
    bool selectMode = false;
    QuillaryNativeCommand native;
    // Resolves the faces of the text boxes a preview shows (a selection or an eraser preview
    // redraws the page's notes), so they draw in the face the page cache draws them in.
    WindowsScene::PrepareFonts prepareFonts;
    QSizeF pageSize;
    std::chrono::milliseconds holdDuration{0};
    PreviewCallback preview;
    double screenScale = 1;
    ErrorCallback error;
    int page = 1;
    int64_t expectedRevision = 0;
    QPointF firstPoint;
    talvo::TimerFactory* timers = nullptr;  // the system timers when null
  };

  // Sends "beginStroke" at once. Throws talvo::ArgumentError for a bad first point or target.
  static std::shared_ptr<WindowsStrokeGesture> start(Options options);
  ~WindowsStrokeGesture();
  WindowsStrokeGesture(const WindowsStrokeGesture&) = delete;
  WindowsStrokeGesture& operator=(const WindowsStrokeGesture&) = delete;

  // Throws talvo::ArgumentError for a bad point; ignored once the gesture stopped accepting.
  void append(QPointF point);
  // The points a press kept while it waited for the page, sent whole (see kMaxWaitingPoints).
  void appendWaited(const std::vector<QPointF>& points);
  // Whether the engine committed the gesture; the first failure is raised. Later calls share
  // the first one's result.
  talvo::SharedTask<bool> finish();
  talvo::SharedTask<void> cancel();
  // Ends the gesture here without telling the engine (the engine editor is gone).
  void invalidate();

  bool held() const { return held_; }
  bool accepting() const { return accepting_; }
  bool closed() const { return closed_; }
  bool holdTimerRunning() const;
  std::exception_ptr failure() const { return failure_; }
  // How many of the gesture's points the last preview it delivered shows (the first point and
  // every batch the engine answered).
  std::size_t shownPoints() const { return shownPoints_; }

 private:
  explicit WindowsStrokeGesture(Options options);

  void armHold(QPointF point, double scale);
  // The engine stopped the stroke at its sample cap and keeps what it took.
  void capped(const std::string& reason);
  void holdFired();
  void startDrain();
  void record(std::exception_ptr error);
  void deliver(std::shared_ptr<WindowsScene> scene);
  static QCoro::Task<void> runBegin(std::shared_ptr<WindowsStrokeGesture> self,
                                    talvo::Completer<int64_t> done, vexa::EncodableValue argument);
  static QCoro::Task<void> runInitialPreview(std::shared_ptr<WindowsStrokeGesture> self,
                                             talvo::Completer<void> done);
  static QCoro::Task<void> runDrain(std::shared_ptr<WindowsStrokeGesture> self,
                                    talvo::Completer<void> done,
                                    std::optional<talvo::SharedTask<void>> straightening);
  static QCoro::Task<void> runStraighten(std::shared_ptr<WindowsStrokeGesture> self,
                                         talvo::Completer<void> done,
                                         std::optional<talvo::SharedTask<void>> drain,
                                         int pointCount);
  static QCoro::Task<void> runFinish(std::shared_ptr<WindowsStrokeGesture> self,
                                     talvo::Completer<bool> done,
                                     std::optional<talvo::SharedTask<void>> drain,
                                     std::optional<talvo::SharedTask<void>> straightening);
  static QCoro::Task<void> runCancel(std::shared_ptr<WindowsStrokeGesture> self,
                                     talvo::Completer<void> done,
                                     std::optional<talvo::SharedTask<void>> drain,
                                     std::optional<talvo::SharedTask<void>> straightening);
  // The gesture id, once begin and the first preview are through.
  static QCoro::Task<int64_t> ready(std::shared_ptr<WindowsStrokeGesture> self);
  vexa::EncodableValue gestureArgument(int64_t id) const;

  Options options_;
  std::unique_ptr<talvo::Timer> holdTimer_;
  std::optional<QPointF> holdAnchor_;
  double scale_ = 1;
  bool held_ = false;
  std::optional<QPointF> lastPoint_;
  int pointCount_ = 0;
  std::optional<talvo::SharedTask<void>> straightening_;
  talvo::SharedTask<int64_t> started_;
  talvo::SharedTask<void> initialPreview_;
  std::deque<QPointF> queue_;
  std::optional<talvo::SharedTask<void>> draining_;
  std::optional<talvo::SharedTask<bool>> finishing_;
  std::optional<talvo::SharedTask<void>> cancelling_;
  bool accepting_ = true;
  bool cancelled_ = false;
  bool closed_ = false;
  std::size_t shownPoints_ = 0;
  std::exception_ptr failure_;
};

// The reader view's owner of pointer gestures: whether one may begin, the gesture itself, and
// its live preview scene, kept after a commit that replaces the page's annotations until the
// page cache shows the page at the revision that commit made. A press that comes while the
// page cannot take a stroke yet (the last stroke still committing, its page not yet shown at
// the new revision) is kept with its points and begins, in order, as soon as the page can.
class WindowsSurfaceInputOwner : public std::enable_shared_from_this<WindowsSurfaceInputOwner> {
 public:
  struct Callbacks {
    // The controller state's revision.
    std::function<int64_t()> stateRevision;
    QuillaryNativeCommand native;
    WindowsScene::PrepareFonts prepareFonts;
    std::function<std::vector<WindowsSurfacePage>()> pages;
    std::function<bool()> canDraw;
    // Whether lifted strokes may still commit while no new one may begin (a command waits
    // for them); canDraw when unset.
    std::function<bool()> canFinish;
    std::function<void()> refresh;
    std::function<void(std::exception_ptr)> error;
    std::function<bool()> selectTool;
    // Whether the current tool's ink follows the pointer's path (pen, marker), so that a stroke
    // no preview shows yet can be drawn from its own points.
    std::function<bool()> pointerInk;
    // Zero for tools that never straighten.
    std::function<std::chrono::milliseconds()> holdDuration;
    std::function<bool()> textBoxTool;
    std::function<QCoro::Task<void>(int page, QPointF point)> startTextBox;
    talvo::TimerFactory* timers = nullptr;  // the system timers when null
  };

  static std::shared_ptr<WindowsSurfaceInputOwner> create(Callbacks callbacks);
  ~WindowsSurfaceInputOwner();

  // Throws talvo::ArgumentError for a bad point or target; a press the page cannot take yet
  // waits (see above); anything else that stops a gesture from beginning ignores the call.
  void begin(int page, QPointF point, double screenScale);
  void extend(QPointF point);
  // Completes once the lifted gesture is committed, cancelled or failed.
  talvo::SharedTask<void> finish();
  // Ends the stroke under the pointer: a waiting one is forgotten, a live one cancelled.
  // Lifted strokes are kept.
  void cancel();
  // Ends the stroke under the pointer, waits until the lifted strokes before it are committed
  // (or ended), and raises what the cancel left behind.
  QCoro::Task<void> quiesce();
  // Completes once no stroke is under way: the one under the pointer lifted and, with every
  // waiting one, committed or ended. For a change that must not move the page under the pen
  // but has no reason to lose what it writes.
  talvo::SharedTask<void> settle();
  void invalidate();
  void cachePublished(const std::vector<WindowsSurfacePage>& pages);

  const std::shared_ptr<WindowsStrokeGesture>& gesture() const { return gesture_; }
  const std::shared_ptr<WindowsScene>& previewScene() const { return preview_; }
  // Previews of committed strokes drawn over `page` (1-based) until the page shows their ink,
  // oldest first.
  std::vector<std::shared_ptr<WindowsScene>> heldScenes(int page) const;
  // The pages holding such previews, each once.
  std::vector<int> heldPages() const;
  // The preview to draw over the page: none while the pointer's own ink covers more of the
  // stroke than the preview does.
  std::shared_ptr<WindowsScene> shownPreview() const;
  // Ink for `page` (1-based) drawn from the pointer's points: strokes waiting for the page, the
  // live stroke until its preview catches up, and committed strokes no preview covered.
  std::vector<WindowsPendingInk> pendingInk(int page) const;
  // Pages with such ink, each once.
  std::vector<int> pendingInkPages() const;
  // The pen's paint is no longer known (the tool or its style changed).
  void forgetInkPaint() { inkPaint_.reset(); }
  std::optional<int> previewPage() const { return previewPage_; }
  std::optional<int64_t> awaitedRevision() const { return awaitedRevision_; }
  int64_t generation() const { return generation_; }
  bool blockedByCancelFailure() const { return bool(cancelFailure_); }
  // Presses kept until the page can take them.
  std::size_t waitingStrokes() const { return waiting_.size(); }
  std::size_t heldStrokes() const { return held_.size(); }

 private:
  // A press kept until the page can take it, with the points that followed it.
  struct WaitingStroke {
    int page = 1;
    QPointF first;
    double screenScale = 1;
    bool selectMode = false;
    std::vector<QPointF> points;
    bool lifted = false;
    // Past kMaxWaitingPoints: the stroke keeps what it has and takes no more.
    bool capped = false;
    // Drawn from its points until it begins.
    bool ink = false;
    talvo::Completer<void> finished;
  };

  // The live stroke drawn from its points until its preview shows `until` of them.
  struct Bridge {
    std::vector<QPointF> points;
    std::size_t until = 1;
    WindowsScenePaint paint;
  };

  // A committed stroke's preview, kept on screen until its page is shown at the revision the
  // commit made (or the page goes away).
  struct HeldPreview {
    int page = 1;
    QString pageId;
    int64_t from = 0;  // the revision the stroke was drawn over
    int64_t to = 0;    // the revision its commit made
    std::shared_ptr<WindowsScene> scene;
    // Set when no preview covered the stroke at its commit: drawn in place of the scene.
    std::optional<WindowsPendingInk> ink;
  };

  explicit WindowsSurfaceInputOwner(Callbacks callbacks);
  // Whether the page's scene lags behind the state only by strokes held on screen, so that
  // the next stroke may be drawn over them.
  bool laggingOnlyByHeld(int page, const WindowsSurfacePage& target) const;
  void retireHeld(const std::vector<WindowsSurfacePage>& pages);
  void dropHeld();

  // Whether a stroke on `page` must wait: another is live or committing, or the page's scene
  // lags behind the state.
  bool mustWait(int page, const std::vector<WindowsSurfacePage>& pages) const;
  void startGesture(int page, QPointF point, double screenScale, bool selectMode,
                    const WindowsSurfacePage& target);
  // Begins the waiting strokes the page can take now, oldest first.
  void beginWaiting();
  void dropWaiting();
  bool canFinish() const;
  bool idle() const { return !gesture_ && !finishing_ && waiting_.empty() && !pendingCancel_; }
  // Completes what waits in settle() once the input is idle.
  void releaseSettled();
  talvo::SharedTask<void> finishGesture();
  void cancelAll();
  // Retires a replacing preview once the page shows the revision its commit made.
  void awaitPublication(const std::vector<WindowsSurfacePage>& pages);
  static QCoro::Task<void> relayFinish(talvo::SharedTask<void> finishing, talvo::Completer<void> done);
  void accept(int64_t generation, int64_t revision, QSizeF pageSize, int quarterTurns,
              std::shared_ptr<WindowsScene> scene);
  void dropPreview();
  void rememberInkPaint(const WindowsScene& scene);
  static QCoro::Task<void> runTextBox(std::weak_ptr<WindowsSurfaceInputOwner> owner,
                                      QCoro::Task<void> start);
  static QCoro::Task<void> runFinish(std::weak_ptr<WindowsSurfaceInputOwner> owner,
                                     std::shared_ptr<WindowsStrokeGesture> gesture,
                                     int64_t generation);
  static QCoro::Task<void> watchCancel(std::weak_ptr<WindowsSurfaceInputOwner> owner,
                                       std::shared_ptr<WindowsStrokeGesture> gesture,
                                       talvo::SharedTask<void> cancelled, int64_t epoch);
  static QCoro::Task<void> runQuiesce(std::weak_ptr<WindowsSurfaceInputOwner> owner,
                                      std::shared_ptr<WindowsStrokeGesture> gesture,
                                      talvo::SharedTask<void> settling);

  Callbacks callbacks_;
  std::shared_ptr<WindowsStrokeGesture> gesture_;
  std::shared_ptr<WindowsScene> preview_;
  std::optional<int> previewPage_;
  int64_t generation_ = 0;
  bool finishing_ = false;
  std::optional<talvo::SharedTask<void>> finishRun_;
  std::optional<talvo::SharedTask<void>> pendingCancel_;
  std::exception_ptr cancelFailure_;
  int64_t invalidationEpoch_ = 0;
  std::optional<int64_t> awaitedRevision_;
  std::optional<QString> previewPageId_;
  std::deque<WaitingStroke> waiting_;
  std::vector<HeldPreview> held_;
  std::optional<WindowsScenePaint> inkPaint_;
  std::optional<Bridge> bridge_;
  int64_t gestureRevision_ = 0;
  std::vector<talvo::Completer<void>> settling_;
};

}  // namespace quillary_vexa
