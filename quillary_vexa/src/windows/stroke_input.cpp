/*
 * Carries pointer strokes to the engine and keeps their ink on screen until the page shows it. A
 * gesture is one stroke: it begins, sends queued points in batches, may be straightened after a
 * hold, and ends by commit or cancel, with coroutines that wait for one another. The owner runs
 * one gesture at a time, queues strokes pressed meanwhile, and holds committed previews until a
 * published scene catches up. Generation and epoch counters let it ignore results of strokes it
 * has dropped.
 */
#include "windows/stroke_input.h"

#include "utils/exceptions.h"
#include "windows/scene.h"
#include "windows/scene_values.h"

#include <algorithm>
#include <cmath>

namespace quillary_vexa {

using vexa::EncodableList;
using vexa::EncodableMap;
using vexa::EncodableValue;

namespace {

const char* kInvalidPoint = "Invalid normalized desktop drawing point";

// A stroke the input could not take leaves the book as it was, as an edit the engine refuses
// does: the view shows the reason, under the engine's failure code, and the page stays usable.
std::exception_ptr inputRefusal(const QString& reason) {
  return std::make_exception_ptr(
      talvo::PlatformException(QStringLiteral("quillary_error"), reason));
}

const QString kInputOverflow = QStringLiteral("Desktop drawing input capacity exceeded");
const QString kStrokeLimit = QStringLiteral("Stroke limit reached \u2014 use shorter strokes");

// Drawing points must lie on the page, 0 to 1 with both ends included; select mode also allows
// points up to 1000 page sizes away. Callers check before they change any state, so a throw leaves
// the stroke as it was.
void checkPoint(QPointF point, bool selectMode) {
  const double x = point.x(), y = point.y();
  bool valid = std::isfinite(x) && std::isfinite(y);
  if (valid && selectMode) valid = std::abs(x) <= 1000 && std::abs(y) <= 1000;
  if (valid && !selectMode) valid = x >= 0 && x <= 1 && y >= 0 && y <= 1;
  if (!valid) throw talvo::ArgumentError(kInvalidPoint);
}

EncodableValue pointValue(QPointF point) { return EncodableValue(EncodableList{EncodableValue(point.x()), EncodableValue(point.y())}); }

talvo::TimerFactory& timersOf(talvo::TimerFactory* timers) {
  return timers ? *timers : talvo::systemTimerFactory();
}

// Waits for a step that records its own failures; only its completion matters here.
QCoro::Task<void> settled(std::optional<talvo::SharedTask<void>> step) {
  if (!step) co_return;
  try {
    co_await *step;
  } catch (...) {
  }
}

}  // namespace

// ----- the gesture -----

WindowsStrokeGesture::WindowsStrokeGesture(Options options) : options_(std::move(options)) {}

WindowsStrokeGesture::~WindowsStrokeGesture() = default;

// Bad points and targets throw before a gesture exists. What goes wrong later, in the engine
// calls, is recorded in the gesture and reported through its error callback.
std::shared_ptr<WindowsStrokeGesture> WindowsStrokeGesture::start(Options options) {
  checkPoint(options.firstPoint, options.selectMode);
  const double scale = options.screenScale;
  if (options.page < 1 || options.page > 10000 || options.expectedRevision < 0 ||
      !std::isfinite(scale) || scale < 1e-15 || scale > 1e15) {
    throw talvo::ArgumentError("Invalid desktop gesture target");
  }
  std::shared_ptr<WindowsStrokeGesture> gesture(new WindowsStrokeGesture(std::move(options)));
  // `options` has been moved from, so everything below reads the gesture's own copy.
  const Options& o = gesture->options_;
  EncodableValue argument(EncodableMap{{EncodableValue("page"), EncodableValue(int64_t(o.page))},
                                       {EncodableValue("expectedRevision"), EncodableValue(o.expectedRevision)},
                                       {EncodableValue("point"), pointValue(o.firstPoint)},
                                       {EncodableValue("screenScale"), EncodableValue(o.screenScale)}});
  // Every slot exists before the step behind it runs, so a step that ends at once (or cancels
  // the gesture) finds the others in place.
  talvo::Completer<int64_t> started;
  talvo::Completer<void> previewed;
  gesture->started_ = started.future();
  gesture->initialPreview_ = previewed.future();
  // The returned task is dropped; the coroutine's `self` keeps the gesture alive until the step
  // ends.
  runBegin(gesture, started, std::move(argument));
  runInitialPreview(gesture, previewed);
  gesture->armHold(o.firstPoint, o.screenScale);
  return gesture;
}

EncodableValue WindowsStrokeGesture::gestureArgument(int64_t id) const {
  return EncodableValue(EncodableMap{{EncodableValue("gestureId"), EncodableValue(id)}});
}

// Asks the engine for a gesture id, which the later calls need. A failure is recorded before
// `done` completes, so whoever waits on it finds `failure_` already set.
QCoro::Task<void> WindowsStrokeGesture::runBegin(std::shared_ptr<WindowsStrokeGesture> self,
                                                 talvo::Completer<int64_t> done,
                                                 EncodableValue argument) {
  try {
    // The command and its arguments are locals of the coroutine, so they live until the reply is
    // there.
    QuillaryNativeCommand native = self->options_.native;
    std::string method = "beginStroke";
    const EncodableValue reply = co_await native(std::move(method), std::move(argument));
    const auto* map = std::get_if<EncodableMap>(&reply);
    const std::optional<int64_t> id =
        map ? scene_values::integerOf(scene_values::field(*map, "gestureId")) : std::nullopt;
    if (!id || *id <= 0) throw talvo::StateError("Missing desktop gesture token");
    done.complete(*id);
  } catch (...) {
    self->record(std::current_exception());
    done.completeError(std::current_exception());
  }
}

QCoro::Task<void> WindowsStrokeGesture::runInitialPreview(std::shared_ptr<WindowsStrokeGesture> self,
                                                          talvo::Completer<void> done) {
  try {
    talvo::SharedTask<int64_t> started = self->started_;
    const int64_t id = co_await started;
    // The stroke may have been cancelled while the engine was still beginning it; then no preview
    // is asked for.
    if (!self->cancelled_ && !self->closed_) {
      QuillaryNativeCommand native = self->options_.native;
      std::string method = "strokePreview";
      EncodableValue argument = self->gestureArgument(id);
      EncodableValue reply = co_await native(std::move(method), std::move(argument));
      WindowsScene::PrepareFonts fonts = self->options_.prepareFonts;
      std::shared_ptr<WindowsScene> scene =
          co_await WindowsScene::load(std::move(reply), native, std::move(fonts));
      // The first preview shows the point of the press. The count is raised before deliver,
      // because the owner reads it while taking the scene.
      self->shownPoints_ = std::max<std::size_t>(self->shownPoints_, 1);
      self->deliver(std::move(scene));
    }
  } catch (...) {
    self->record(std::current_exception());
    // Started but not awaited: the cancel run itself waits for this preview step, so waiting for
    // it here would block both.
    self->cancel();
  }
  // Completes after a failure too, or the steps waiting in ready would hang.
  done.complete();
}

// Common first wait of the drain, straighten, finish and cancel runs. It throws when the stroke
// could not begin; a failed preview does not throw here, it shows in `failure_` and `cancelled_`.
QCoro::Task<int64_t> WindowsStrokeGesture::ready(std::shared_ptr<WindowsStrokeGesture> self) {
  talvo::SharedTask<int64_t> started = self->started_;
  const int64_t id = co_await started;
  talvo::SharedTask<void> previewed = self->initialPreview_;
  co_await previewed;
  co_return id;
}

bool WindowsStrokeGesture::holdTimerRunning() const { return holdTimer_ && holdTimer_->isActive(); }

// Points that arrive after the stroke stopped accepting are dropped without an error. A full queue
// means the engine is not keeping up, and the whole stroke is given up rather than drawn with
// gaps.
void WindowsStrokeGesture::append(QPointF point) {
  if (!accepting_ || cancelled_ || closed_) return;
  checkPoint(point, options_.selectMode);
  lastPoint_ = point;
  ++pointCount_;
  armHold(point, scale_);
  if (queue_.size() < kMaxQueued) {
    queue_.push_back(point);
    if (!draining_) startDrain();
    return;
  }
  // Recorded before the cancel, because record reports an error just while the gesture is not yet
  // cancelled. The catch blocks of the other steps keep the same order.
  record(inputRefusal(kInputOverflow));
  cancel();
}

void WindowsStrokeGesture::appendWaited(const std::vector<QPointF>& points) {
  if (!accepting_ || cancelled_ || closed_ || points.empty()) return;
  // The points are checked before the first one is queued, so a bad one leaves the gesture
  // unchanged.
  for (QPointF point : points) checkPoint(point, options_.selectMode);
  // Kept while the page could not take them, so they go out whole: the drain sends them in
  // batches as fast as the engine answers.
  queue_.insert(queue_.end(), points.begin(), points.end());
  pointCount_ += int(points.size());
  lastPoint_ = points.back();
  armHold(points.back(), scale_);
  if (!draining_) startDrain();
}

void WindowsStrokeGesture::startDrain() {
  talvo::Completer<void> done;
  // Set before the run starts: a run that ends at once clears `draining_` itself, and a later
  // assignment would leave a finished drain in place and stop further points from going out.
  draining_ = done.future();
  runDrain(shared_from_this(), done, straightening_);
}

// Sends queued points until none are left. One drain runs at a time, and points added while it
// waits for a reply are taken up by its next round.
QCoro::Task<void> WindowsStrokeGesture::runDrain(std::shared_ptr<WindowsStrokeGesture> self,
                                                 talvo::Completer<void> done,
                                                 std::optional<talvo::SharedTask<void>> straightening) {
  try {
    const int64_t id = co_await ready(self);
    // A straightening already under way finishes first, so the new points extend the stroke it
    // leaves behind.
    co_await settled(std::move(straightening));
    while (!self->cancelled_ && !self->closed_ && !self->queue_.empty()) {
      const std::size_t take = std::min(self->queue_.size(), kMaxBatch);
      EncodableList points;
      points.reserve(take);
      // Points leave the queue before the call, since a cancel or failure during the wait clears
      // what is left in it.
      for (std::size_t i = 0; i < take; ++i) {
        points.push_back(pointValue(self->queue_.front()));
        self->queue_.pop_front();
      }
      EncodableValue argument(EncodableMap{{EncodableValue("gestureId"), EncodableValue(id)},
                                           {EncodableValue("points"), EncodableValue(std::move(points))}});
      QuillaryNativeCommand native = self->options_.native;
      std::string method = "extendStroke";
      EncodableValue reply = co_await native(std::move(method), std::move(argument));
      const auto* map = std::get_if<EncodableMap>(&reply);
      const auto* refused = map ? scene_values::fieldAs<std::string>(*map, "refused") : nullptr;
      // A refusal still comes with a scene. capped empties the queue, so the loop ends after this
      // preview is shown.
      if (refused) self->capped(*refused);
      WindowsScene::PrepareFonts fonts = self->options_.prepareFonts;
      std::shared_ptr<WindowsScene> scene =
          co_await WindowsScene::load(std::move(reply), native, std::move(fonts));
      // Counted before deliver: the owner compares this number with the points it draws itself to
      // decide when the engine's preview can take over.
      self->shownPoints_ += take;
      self->deliver(std::move(scene));
    }
  } catch (...) {
    self->record(std::current_exception());
    self->cancel();
  }
  // Nothing suspends between the last look at the queue and this line, so no point is left behind.
  // It is cleared before completing, so a waiter that appends starts a new drain.
  self->draining_.reset();
  done.complete();
}

void WindowsStrokeGesture::capped(const std::string& reason) {
  // The engine keeps the stroke as far as it took it; the rest of the pointer's path is
  // dropped, and the stroke still commits when the pen lifts.
  holdTimer_.reset();
  accepting_ = false;
  queue_.clear();
  if (cancelled_ || closed_ || !options_.error) return;
  // Reported directly and not through record, which would set `failure_` and make finish fail
  // instead of commit.
  options_.error(inputRefusal(QString::fromStdString(reason)));
}

// Starts or restarts the timer that detects a resting pen. Small movements around the anchor let
// the running timer go on; a larger one moves the anchor and starts the wait anew.
void WindowsStrokeGesture::armHold(QPointF point, double scale) {
  scale_ = scale;
  if (options_.holdDuration <= std::chrono::milliseconds(0) || held_ || !accepting_) return;
  if (holdTimerRunning() && holdAnchor_) {
    // Page fractions become screen distances: 0.005 on a page 600 wide at scale 2 counts as 6.
    const double dx = (point.x() - holdAnchor_->x()) * options_.pageSize.width() * scale;
    const double dy = (point.y() - holdAnchor_->y()) * options_.pageSize.height() * scale;
    if (std::hypot(dx, dy) < kHoldSlop) return;
  }
  holdTimer_.reset();
  holdAnchor_ = point;
  // The timer holds the gesture weakly, so a pending hold does not keep a dropped stroke alive.
  std::weak_ptr<WindowsStrokeGesture> weak = weak_from_this();
  holdTimer_ = timersOf(options_.timers).singleShot(options_.holdDuration, [weak] {
    if (auto self = weak.lock()) self->holdFired();
  });
}

void WindowsStrokeGesture::holdFired() {
  if (!accepting_ || cancelled_ || closed_) return;
  // Blocks armHold until the reply says whether a line is held.
  held_ = true;
  talvo::Completer<void> done;
  // Straightening waits for the drain running now, and a drain started later waits for the
  // straightening. The running drain was given the earlier straightening, so the two do not wait
  // for each other.
  std::optional<talvo::SharedTask<void>> drain = draining_;
  straightening_ = done.future();
  runStraighten(shared_from_this(), done, std::move(drain), pointCount_);
}

QCoro::Task<void> WindowsStrokeGesture::runStraighten(std::shared_ptr<WindowsStrokeGesture> self,
                                                      talvo::Completer<void> done,
                                                      std::optional<talvo::SharedTask<void>> drain,
                                                      int pointCount) {
  try {
    const int64_t id = co_await ready(self);
    co_await settled(std::move(drain));
    // If the pen lifted or the stroke was capped during the wait, it is left as drawn.
    if (self->accepting_ && !self->cancelled_ && !self->closed_) {
      QuillaryNativeCommand native = self->options_.native;
      std::string method = "straightenStroke";
      EncodableValue argument = self->gestureArgument(id);
      EncodableValue reply = co_await native(std::move(method), std::move(argument));
      const auto* map = std::get_if<EncodableMap>(&reply);
      const auto* lineHeld = map ? scene_values::fieldAs<bool>(*map, "lineHeld") : nullptr;
      self->held_ = lineHeld && *lineHeld;
      // No line was held, but points came in after the timer fired and could not arm it then, so
      // it is armed from the last of them. Without new points it stays off, or a resting pen would
      // ask again and again.
      if (!self->held_ && self->pointCount_ > pointCount && self->lastPoint_ && !self->cancelled_ &&
          !self->closed_) {
        self->armHold(*self->lastPoint_, self->scale_);
      }
      WindowsScene::PrepareFonts fonts = self->options_.prepareFonts;
      std::shared_ptr<WindowsScene> scene =
          co_await WindowsScene::load(std::move(reply), native, std::move(fonts));
      self->deliver(std::move(scene));
    }
  } catch (...) {
    self->record(std::current_exception());
    self->cancel();
  }
  done.complete();
}

void WindowsStrokeGesture::deliver(std::shared_ptr<WindowsScene> scene) {
  // The engine may answer after the stroke has ended; that scene has no taker and is disposed
  // here.
  if (cancelled_ || closed_) {
    scene->dispose();
    return;
  }
  if (options_.preview) options_.preview(std::move(scene));
}

// Gives true once committed, false if the stroke was cancelled first, and an error if a step
// failed. Repeated calls share one run.
talvo::SharedTask<bool> WindowsStrokeGesture::finish() {
  if (finishing_) return *finishing_;
  holdTimer_.reset();
  // Stops new points but keeps the queue, which the drain still sends before the commit.
  accepting_ = false;
  talvo::Completer<bool> done;
  finishing_ = done.future();
  runFinish(shared_from_this(), done, draining_, straightening_);
  return *finishing_;
}

QCoro::Task<void> WindowsStrokeGesture::runFinish(std::shared_ptr<WindowsStrokeGesture> self,
                                                  talvo::Completer<bool> done,
                                                  std::optional<talvo::SharedTask<void>> drain,
                                                  std::optional<talvo::SharedTask<void>> straightening) {
  std::exception_ptr raised;
  try {
    const int64_t id = co_await ready(self);
    co_await settled(std::move(drain));
    co_await settled(std::move(straightening));
    // The waits above swallow errors, so a failed drain or straightening comes to light here and
    // prevents the commit.
    if (self->failure_) std::rethrow_exception(self->failure_);
    if (self->cancelled_ || self->closed_) {
      done.complete(false);
      co_return;
    }
    QuillaryNativeCommand native = self->options_.native;
    std::string method = "commitStroke";
    EncodableValue argument = self->gestureArgument(id);
    const EncodableValue committed = co_await native(std::move(method), std::move(argument));
    // From here a late preview is disposed and a cancel sends nothing to the engine.
    self->closed_ = true;
    done.complete(true);
    co_return;
  } catch (...) {
    // Kept for later because co_await is not allowed inside a catch block.
    raised = std::current_exception();
  }
  self->record(raised);
  talvo::SharedTask<void> cancelled = self->cancel();
  // The caller hears of the failure after the engine has been told to drop the stroke and has
  // answered.
  co_await cancelled;
  done.completeError(raised);
}

// Input stops at once; the engine is told in the background. Later calls return the same task,
// which completes without an error; a failed cancel is found in `failure_`.
talvo::SharedTask<void> WindowsStrokeGesture::cancel() {
  holdTimer_.reset();
  cancelled_ = true;
  accepting_ = false;
  queue_.clear();
  if (cancelling_) return *cancelling_;
  talvo::Completer<void> done;
  cancelling_ = done.future();
  runCancel(shared_from_this(), done, draining_, straightening_);
  return *cancelling_;
}

QCoro::Task<void> WindowsStrokeGesture::runCancel(std::shared_ptr<WindowsStrokeGesture> self,
                                                  talvo::Completer<void> done,
                                                  std::optional<talvo::SharedTask<void>> drain,
                                                  std::optional<talvo::SharedTask<void>> straightening) {
  std::optional<int64_t> id;
  try {
    // Even a stroke cancelled right away waits for its id, because the engine can end it by that
    // id alone.
    id = co_await ready(self);
  } catch (...) {
    // Already recorded by the step that failed; without a gesture id there is nothing to end.
  }
  // Calls already under way come to their end first, so cancelStroke is the last one for this
  // gesture.
  co_await settled(std::move(drain));
  co_await settled(std::move(straightening));
  // `closed_` is set by a commit or by invalidate, and in both cases nothing remains to be
  // cancelled.
  if (id && !self->closed_) {
    try {
      QuillaryNativeCommand native = self->options_.native;
      std::string method = "cancelStroke";
      EncodableValue argument = self->gestureArgument(*id);
      const EncodableValue cancelled = co_await native(std::move(method), std::move(argument));
    } catch (...) {
      const std::exception_ptr error = std::current_exception();
      if (!self->failure_) self->failure_ = error;
      // Passed on directly, since record keeps quiet once `cancelled_` is set. The first failure
      // stays the recorded one.
      if (self->options_.error) self->options_.error(error);
    }
  }
  self->closed_ = true;
  done.complete();
}

// Ends the stroke locally without telling the engine. Steps still waiting see the flags and drop
// their results.
void WindowsStrokeGesture::invalidate() {
  holdTimer_.reset();
  cancelled_ = true;
  closed_ = true;
  accepting_ = false;
  queue_.clear();
}

// Keeps the first failure, the one finish raises and the owner examines after a cancel. Later ones
// just stop the input again.
void WindowsStrokeGesture::record(std::exception_ptr error) {
  accepting_ = false;
  queue_.clear();
  if (failure_) return;
  failure_ = error;
  if (!cancelled_ && !closed_ && options_.error) options_.error(error);
}

// ----- the owner -----

WindowsSurfaceInputOwner::WindowsSurfaceInputOwner(Callbacks callbacks)
    : callbacks_(std::move(callbacks)) {}

std::shared_ptr<WindowsSurfaceInputOwner> WindowsSurfaceInputOwner::create(Callbacks callbacks) {
  return std::shared_ptr<WindowsSurfaceInputOwner>(new WindowsSurfaceInputOwner(std::move(callbacks)));
}

WindowsSurfaceInputOwner::~WindowsSurfaceInputOwner() {
  dropHeld();
  // Whoever still waits in settle is released, or it would hang after the owner is gone.
  for (talvo::Completer<void>& waiter : settling_) waiter.complete();
}

talvo::SharedTask<void> WindowsSurfaceInputOwner::settle() {
  if (idle()) return talvo::SharedTask<void>::completed();
  settling_.emplace_back();
  return settling_.back().future();
}

// The list is moved out first, because a waiter may resume at once and call settle again.
void WindowsSurfaceInputOwner::releaseSettled() {
  if (!idle() || settling_.empty()) return;
  std::vector<talvo::Completer<void>> waiters = std::move(settling_);
  settling_.clear();
  for (talvo::Completer<void>& waiter : waiters) waiter.complete();
}

// Whether a press on this page has to queue. `page` counts from 1 and must have been checked
// against `pages`, since it is used as an index here.
bool WindowsSurfaceInputOwner::mustWait(int page, const std::vector<WindowsSurfacePage>& pages) const {
  if (finishing_ || gesture_ || awaitedRevision_ || pendingCancel_) return true;
  const WindowsSurfacePage& target = pages[std::size_t(page) - 1];
  // A page whose scene is stale takes no strokes, unless all it lacks is ink still held on it.
  if (!target.scene) return true;
  if (target.scene->revision() == callbacks_.stateRevision()) return false;
  return !laggingOnlyByHeld(page, target);
}

// Follows the held strokes as a chain of revisions: a scene at 5 with strokes 5 to 6 and 6 to 7
// reaches state 7. With 5 to 6 and 7 to 8 something else changed in between, and the page has to
// wait. This relies on `held_` staying in commit order.
bool WindowsSurfaceInputOwner::laggingOnlyByHeld(int page, const WindowsSurfacePage& target) const {
  int64_t reached = target.scene->revision();
  for (const HeldPreview& held : held_) {
    if (held.page != page || held.pageId != target.id || held.to <= reached) continue;
    if (held.from != reached) return false;
    reached = held.to;
  }
  return reached == callbacks_.stateRevision();
}

std::vector<std::shared_ptr<WindowsScene>> WindowsSurfaceInputOwner::heldScenes(int page) const {
  std::vector<std::shared_ptr<WindowsScene>> scenes;
  for (const HeldPreview& held : held_) {
    // A held stroke that has ink is drawn from its points through pendingInk, so its scene is left
    // out here to avoid drawing it twice.
    if (held.page == page && !held.ink && held.scene) scenes.push_back(held.scene);
  }
  return scenes;
}

std::vector<int> WindowsSurfaceInputOwner::heldPages() const {
  std::vector<int> pages;
  for (const HeldPreview& held : held_) {
    if (std::find(pages.begin(), pages.end(), held.page) == pages.end()) pages.push_back(held.page);
  }
  return pages;
}

// While the bridge draws the live stroke from its points, the engine's preview stays hidden.
std::shared_ptr<WindowsScene> WindowsSurfaceInputOwner::shownPreview() const {
  return bridge_ ? nullptr : preview_;
}

// Collects ink in the order it was drawn: committed strokes, the live one, then the waiting ones.
// Waiting strokes need a paint learned from an earlier preview and are left out until there is
// one.
std::vector<WindowsPendingInk> WindowsSurfaceInputOwner::pendingInk(int page) const {
  std::vector<WindowsPendingInk> inks;
  for (const HeldPreview& held : held_) {
    if (held.page == page && held.ink) inks.push_back(*held.ink);
  }
  if (bridge_ && previewPage_ == page)
    inks.push_back({bridge_->points, bridge_->paint, finishing_});
  if (!inkPaint_) return inks;
  for (const WaitingStroke& stroke : waiting_) {
    if (stroke.page != page || !stroke.ink) continue;
    WindowsPendingInk ink{{stroke.first}, *inkPaint_, stroke.lifted};
    ink.points.insert(ink.points.end(), stroke.points.begin(), stroke.points.end());
    inks.push_back(std::move(ink));
  }
  return inks;
}

// Uses the same conditions as pendingInk; a change to one belongs in the other, or a page with ink
// would not be listed.
std::vector<int> WindowsSurfaceInputOwner::pendingInkPages() const {
  std::vector<int> pages;
  const auto add = [&pages](int page) {
    if (std::find(pages.begin(), pages.end(), page) == pages.end()) pages.push_back(page);
  };
  for (const HeldPreview& held : held_) {
    if (held.ink) add(held.page);
  }
  if (bridge_ && previewPage_) add(*previewPage_);
  if (inkPaint_) {
    for (const WaitingStroke& stroke : waiting_) {
      if (stroke.ink) add(stroke.page);
    }
  }
  return pages;
}

void WindowsSurfaceInputOwner::retireHeld(const std::vector<WindowsSurfacePage>& pages) {
  // Held ink has done its work when its page is gone, has been replaced by another, or shows a
  // scene at or past the stroke's revision.
  const auto shown = [&pages](const HeldPreview& held) {
    if (held.page < 1 || std::size_t(held.page) > pages.size()) return true;
    const WindowsSurfacePage& page = pages[std::size_t(held.page) - 1];
    return page.id != held.pageId || (page.scene && page.scene->revision() >= held.to);
  };
  // Partitioned and not removed, because the scenes at the tail must still be intact to be
  // retired. The stable form keeps the commit order laggingOnlyByHeld depends on.
  const auto end = std::stable_partition(held_.begin(), held_.end(),
                                         [&](const HeldPreview& held) { return !shown(held); });
  for (auto it = end; it != held_.end(); ++it) retireWindowsScene(std::move(it->scene));
  held_.erase(end, held_.end());
}

void WindowsSurfaceInputOwner::dropHeld() {
  for (HeldPreview& held : held_) retireWindowsScene(std::move(held.scene));
  held_.clear();
}

// Handles a press: it starts a gesture if the page is free and queues the stroke otherwise. After
// a failed cancel presses are ignored until invalidate clears the failure.
void WindowsSurfaceInputOwner::begin(int page, QPointF point, double screenScale) {
  if (!callbacks_.canDraw() || cancelFailure_) return;
  const std::vector<WindowsSurfacePage> pages = callbacks_.pages();
  if (page < 1 || std::size_t(page) > pages.size()) return;
  if (callbacks_.textBoxTool && callbacks_.textBoxTool()) {
    // A text box is not queued; a press on a busy page is dropped.
    if (mustWait(page, pages)) return;
    runTextBox(weak_from_this(), callbacks_.startTextBox(page, point));
    return;
  }
  const bool selectMode = callbacks_.selectTool && callbacks_.selectTool();
  checkPoint(point, selectMode);
  // A second press while a stroke is under the pointer is no stroke of its own.
  if (gesture_ && !finishing_) return;
  if (!waiting_.empty() && !waiting_.back().lifted) return;
  // A stroke already waiting goes first even if this page is free, so strokes reach the engine in
  // the order they were drawn.
  if (waiting_.empty() && !mustWait(page, pages)) {
    startGesture(page, point, screenScale, selectMode, pages[std::size_t(page) - 1]);
    return;
  }
  // Quick handwriting (the dot of an i) lands while the last stroke still commits: keep it.
  WaitingStroke stroke;
  stroke.page = page;
  stroke.first = point;
  stroke.screenScale = screenScale;
  stroke.selectMode = selectMode;
  stroke.ink = !selectMode && callbacks_.pointerInk && callbacks_.pointerInk();
  // Worked out before `stroke` is moved into the queue.
  const bool shown = stroke.ink && inkPaint_;
  waiting_.push_back(std::move(stroke));
  // Its ink shows at once, not only once the page takes it.
  if (shown && callbacks_.refresh) callbacks_.refresh();
}

void WindowsSurfaceInputOwner::startGesture(int page, QPointF point, double screenScale, bool selectMode,
                                            const WindowsSurfacePage& target) {
  const int64_t revision = callbacks_.stateRevision();
  // Callbacks of this gesture carry the number, so those of an earlier or dropped gesture can be
  // told apart and ignored.
  const int64_t generation = ++generation_;
  // The gesture's callbacks hold the owner weakly, since the owner holds the gesture and strong
  // references would form a cycle.
  std::weak_ptr<WindowsSurfaceInputOwner> weak = weak_from_this();
  const QSizeF pageSize = target.size;
  const int quarterTurns = target.quarterTurns;
  WindowsStrokeGesture::Options options;
  options.selectMode = selectMode;
  options.native = callbacks_.native;
  options.prepareFonts = callbacks_.prepareFonts;
  options.pageSize = pageSize;
  options.holdDuration = callbacks_.holdDuration ? callbacks_.holdDuration() : std::chrono::milliseconds(0);
  options.preview = [weak, generation, revision, pageSize, quarterTurns](std::shared_ptr<WindowsScene> scene) {
    if (auto owner = weak.lock()) {
      owner->accept(generation, revision, pageSize, quarterTurns, std::move(scene));
    } else {
      scene->dispose();
    }
  };
  options.screenScale = screenScale;
  options.error = [weak, generation](std::exception_ptr error) {
    auto owner = weak.lock();
    if (owner && owner->generation_ == generation && owner->callbacks_.error) owner->callbacks_.error(error);
  };
  options.page = page;
  options.expectedRevision = revision;
  options.firstPoint = point;
  options.timers = callbacks_.timers;
  gesture_ = WindowsStrokeGesture::start(std::move(options));
  previewPage_ = page;
  previewPageId_ = target.id;
  gestureRevision_ = revision;
  bridge_.reset();
  // Until its first preview comes back the stroke shows as the pointer drew it.
  if (!selectMode && inkPaint_ && callbacks_.pointerInk && callbacks_.pointerInk()) {
    // The bridge lasts until one point is shown, that is, until the first preview. Points added by
    // extend do not raise that number.
    bridge_ = Bridge{{point}, 1, *inkPaint_};
  }
}

bool WindowsSurfaceInputOwner::canFinish() const {
  return callbacks_.canFinish ? callbacks_.canFinish() : callbacks_.canDraw();
}

// Starts queued strokes from the oldest on and stops at the first whose page is not ready. It is
// called again after a finish, a cancel and a published page cache.
void WindowsSurfaceInputOwner::beginWaiting() {
  while (!waiting_.empty()) {
    // A lifted stroke is finished ink: a command waiting behind it (which keeps new strokes
    // from beginning) does not throw it away.
    const bool allowed = waiting_.front().lifted ? canFinish() : callbacks_.canDraw();
    if (!allowed || cancelFailure_) {
      dropWaiting();
      return;
    }
    const std::vector<WindowsSurfacePage> pages = callbacks_.pages();
    const int page = waiting_.front().page;
    if (page < 1 || std::size_t(page) > pages.size()) {
      // The page went away (removed meanwhile): its stroke has nowhere to go.
      waiting_.front().finished.complete();
      waiting_.pop_front();
      continue;
    }
    if (mustWait(page, pages)) return;
    WaitingStroke stroke = std::move(waiting_.front());
    // Taken out before the gesture starts, because extend and finish turn to the live gesture only
    // when nothing is waiting.
    waiting_.pop_front();
    try {
      startGesture(page, stroke.first, stroke.screenScale, stroke.selectMode, pages[std::size_t(page) - 1]);
      gesture_->appendWaited(stroke.points);
      if (bridge_) {
        // Drawn from its points until the engine's preview shows every one it waited with.
        bridge_->points.insert(bridge_->points.end(), stroke.points.begin(), stroke.points.end());
        // A press with four waiting points gives 5, so the first preview, which shows one point,
        // does not end the bridge.
        bridge_->until = bridge_->points.size();
      }
    } catch (...) {
      if (callbacks_.error) callbacks_.error(std::current_exception());
      stroke.finished.complete();
      continue;
    }
    if (!stroke.lifted) {
      // Still under the pointer: the gesture takes the points from here on.
      stroke.finished.complete();
      return;
    }
    // finishGesture marks the owner as finishing, so the next round finds that it must wait and
    // leaves the loop.
    relayFinish(finishGesture(), std::move(stroke.finished));
  }
}

QCoro::Task<void> WindowsSurfaceInputOwner::relayFinish(talvo::SharedTask<void> finishing,
                                                        talvo::Completer<void> done) {
  // The error was reported by the finish run; whoever waits here learns just that the stroke has
  // ended.
  co_await settled(std::move(finishing));
  done.complete();
}

void WindowsSurfaceInputOwner::dropWaiting() {
  // Moved out first, because completing a stroke may resume a caller that queues a new one.
  std::deque<WaitingStroke> dropped = std::move(waiting_);
  waiting_.clear();
  for (WaitingStroke& stroke : dropped) stroke.finished.complete();
}

QCoro::Task<void> WindowsSurfaceInputOwner::runTextBox(std::weak_ptr<WindowsSurfaceInputOwner> owner,
                                                       QCoro::Task<void> start) {
  try {
    co_await start;
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    auto self = owner.lock();
    // An error that arrives after drawing has been switched off, or after the owner is gone, is
    // not shown.
    if (self && self->callbacks_.canDraw() && self->callbacks_.error) self->callbacks_.error(error);
  }
}

void WindowsSurfaceInputOwner::accept(int64_t generation, int64_t revision, QSizeF pageSize,
                                      int quarterTurns, std::shared_ptr<WindowsScene> scene) {
  // The preview belongs to a dropped stroke or to a state the book has left, which is an ordinary
  // race and no error.
  if (generation != generation_ || !canFinish() || callbacks_.stateRevision() != revision) {
    scene->dispose();
    return;
  }
  // The stroke is current but its preview does not fit the page it was started on, so it cannot be
  // drawn there and the input is cancelled.
  if (scene->size() != pageSize || scene->quarterTurns() != quarterTurns || scene->revision() != revision) {
    scene->dispose();
    if (callbacks_.error) {
      callbacks_.error(std::make_exception_ptr(talvo::FormatException("Desktop preview target mismatch")));
    }
    cancelAll();
    return;
  }
  rememberInkPaint(*scene);
  // With 5 points to cover, a preview showing 1 leaves the bridge in place and one showing 5 ends
  // it.
  if (bridge_ && gesture_ && gesture_->shownPoints() >= bridge_->until) bridge_.reset();
  retireWindowsScene(std::move(preview_));
  preview_ = std::move(scene);
  if (callbacks_.refresh) callbacks_.refresh();
}

// Learns the paint with which later strokes are drawn before the engine answers. A preview that
// replaces annotations clears it; another shape of preview leaves the last known paint in place.
void WindowsSurfaceInputOwner::rememberInkPaint(const WindowsScene& scene) {
  if (!callbacks_.pointerInk || !callbacks_.pointerInk() || scene.replaceAnnotations()) {
    inkPaint_.reset();
    return;
  }
  // A pen's preview is its one stroked path; anything else is not drawn from points.
  const auto& paths = scene.paths();
  if (paths.size() == 1 && scene.images().empty() && scene.texts().empty() &&
      paths.front().paint.style == WindowsPaintStyle::stroke && !paths.front().clip &&
      !paths.front().transform) {
    inkPaint_ = paths.front().paint;
  }
}

// Sends a pointer move to the newest waiting stroke, or to the live gesture when nothing waits.
void WindowsSurfaceInputOwner::extend(QPointF point) {
  if (waiting_.empty()) {
    if (!gesture_) return;
    gesture_->append(point);
    // Tested after the append, which may have ended the stroke; a point the gesture did not take
    // is not drawn.
    if (bridge_ && !finishing_ && gesture_->accepting()) {
      bridge_->points.push_back(point);
      if (callbacks_.refresh) callbacks_.refresh();
    }
    return;
  }
  WaitingStroke& stroke = waiting_.back();
  if (stroke.lifted || stroke.capped) return;
  checkPoint(point, stroke.selectMode);
  // The press's own point counts as the stroke's first sample.
  if (stroke.points.size() + 1 < WindowsStrokeGesture::kMaxWaitingPoints) {
    stroke.points.push_back(point);
    if (stroke.ink && inkPaint_ && callbacks_.refresh) callbacks_.refresh();
    return;
  }
  // As the engine does with a stroke past its cap: what was drawn stays, the rest is refused.
  stroke.capped = true;
  if (callbacks_.error) callbacks_.error(inputRefusal(kStrokeLimit));
}

// Handles the lift of the pointer. A waiting stroke is only marked; its task completes once it has
// been committed later, or dropped.
talvo::SharedTask<void> WindowsSurfaceInputOwner::finish() {
  if (!waiting_.empty()) {
    WaitingStroke& stroke = waiting_.back();
    stroke.lifted = true;
    return stroke.finished.future();
  }
  return finishGesture();
}

talvo::SharedTask<void> WindowsSurfaceInputOwner::finishGesture() {
  if (!gesture_ || finishing_) {
    // With no stroke to finish, the caller gets the run still under way, or a completed task.
    return finishRun_ && !finishRun_->isDone() ? *finishRun_ : talvo::SharedTask<void>::completed();
  }
  // Set before the run starts, because the run clears it at its end and may get there without
  // suspending.
  finishing_ = true;
  finishRun_ = talvo::SharedTask<void>(runFinish(weak_from_this(), gesture_, generation_));
  return *finishRun_;
}

QCoro::Task<void> WindowsSurfaceInputOwner::runFinish(std::weak_ptr<WindowsSurfaceInputOwner> owner,
                                                      std::shared_ptr<WindowsStrokeGesture> gesture,
                                                      int64_t generation) {
  bool committed = false;
  std::exception_ptr failure;
  try {
    talvo::SharedTask<bool> finished = gesture->finish();
    committed = co_await finished;
  } catch (...) {
    failure = std::current_exception();
  }
  auto self = owner.lock();
  if (!self) co_return;
  // False after cancelAll or invalidate. The preview state may then belong to another stroke and
  // is left alone.
  const bool current = self->generation_ == generation;
  if (failure && current && self->callbacks_.error) self->callbacks_.error(failure);
  if (current) {
    self->gesture_.reset();
    // A preview that stands in for the page's annotations stays up as the preview, and new strokes
    // wait until the page has reached this revision.
    if (committed && self->preview_ && self->preview_->replaceAnnotations()) {
      self->awaitedRevision_ = self->callbacks_.stateRevision();
      // The page may have been published during the commit, so this is checked at once.
      self->awaitPublication(self->callbacks_.pages());
    } else if (committed && (self->preview_ || self->bridge_) && self->previewPage_ &&
               self->previewPageId_) {
      // The ink stays on screen, with no frame without it, until the page paints it itself.
      HeldPreview held;
      held.page = *self->previewPage_;
      held.pageId = *self->previewPageId_;
      // The stroke leads from the revision it began on to the one after the commit;
      // laggingOnlyByHeld links strokes by these two numbers.
      held.from = self->gestureRevision_;
      held.to = self->callbacks_.stateRevision();
      held.scene = std::move(self->preview_);
      if (self->bridge_) {
        held.ink = WindowsPendingInk{self->bridge_->points, self->bridge_->paint, true};
      }
      self->preview_.reset();
      self->held_.push_back(std::move(held));
      self->dropPreview();
      self->retireHeld(self->callbacks_.pages());
    } else {
      self->dropPreview();
    }
  }
  // Cleared before beginWaiting, since mustWait would otherwise refuse the next stroke. Waiters in
  // settle are looked at last, after that stroke has had its chance to start.
  self->finishing_ = false;
  self->beginWaiting();
  self->releaseSettled();
  if (self->callbacks_.refresh) self->callbacks_.refresh();
}

// Also forgets the awaited revision, so strokes no longer wait for it.
void WindowsSurfaceInputOwner::dropPreview() {
  retireWindowsScene(std::move(preview_));
  preview_.reset();
  bridge_.reset();
  previewPage_.reset();
  awaitedRevision_.reset();
  previewPageId_.reset();
}

// Called with newly published pages. Finished previews are cleared before beginWaiting, because
// they are among the reasons a stroke has to wait.
void WindowsSurfaceInputOwner::cachePublished(const std::vector<WindowsSurfacePage>& pages) {
  awaitPublication(pages);
  retireHeld(pages);
  beginWaiting();
  releaseSettled();
}

void WindowsSurfaceInputOwner::awaitPublication(const std::vector<WindowsSurfacePage>& pages) {
  if (!awaitedRevision_ || !previewPage_) return;
  const int page = *previewPage_;
  if (page >= 1 && std::size_t(page) <= pages.size()) {
    const WindowsSurfacePage& shown = pages[std::size_t(page) - 1];
    const int64_t revision = shown.scene ? shown.scene->revision() : -1;
    // When revision 7 is awaited, a scene at 6 or no scene at all keeps the preview. A page that
    // is gone or replaced drops it, as nothing would ever catch up.
    if (shown.id == previewPageId_ && revision < *awaitedRevision_) return;
  }
  dropPreview();
}

void WindowsSurfaceInputOwner::cancel() {
  // Only the stroke under the pointer ends; lifted strokes are finished ink.
  if (!waiting_.empty()) {
    if (waiting_.back().lifted) return;
    waiting_.back().finished.complete();
    waiting_.pop_back();
    releaseSettled();
    return;
  }
  // A gesture already finishing has been lifted and goes on to its commit.
  if (gesture_ && !finishing_) cancelAll();
}

// Drops the waiting strokes and the live one. The new generation makes late previews and errors of
// the old gesture go unheard.
void WindowsSurfaceInputOwner::cancelAll() {
  dropWaiting();
  std::shared_ptr<WindowsStrokeGesture> gesture = std::move(gesture_);
  gesture_.reset();
  dropPreview();
  ++generation_;
  if (gesture) {
    talvo::SharedTask<void> cancelled = gesture->cancel();
    // Stored before the watcher starts, as the watcher clears it. Until then mustWait holds back
    // new strokes.
    pendingCancel_ = cancelled;
    watchCancel(weak_from_this(), gesture, cancelled, invalidationEpoch_);
  }
  releaseSettled();
  if (callbacks_.refresh) callbacks_.refresh();
}

QCoro::Task<void> WindowsSurfaceInputOwner::watchCancel(std::weak_ptr<WindowsSurfaceInputOwner> owner,
                                                        std::shared_ptr<WindowsStrokeGesture> gesture,
                                                        talvo::SharedTask<void> cancelled, int64_t epoch) {
  co_await settled(cancelled);
  auto self = owner.lock();
  if (!self) co_return;
  // A later cancel may have taken the slot; it is cleared just if it still holds this one.
  if (self->pendingCancel_ && self->pendingCancel_->sameAs(cancelled)) self->pendingCancel_.reset();
  // After an invalidate the failure belongs to a state that has been given up. Otherwise it blocks
  // further strokes, and the beginWaiting below drops those still queued.
  if (epoch == self->invalidationEpoch_ && gesture->failure()) {
    self->cancelFailure_ = gesture->failure();
    if (self->callbacks_.error) self->callbacks_.error(self->cancelFailure_);
  }
  self->beginWaiting();
  self->releaseSettled();
}

// Ends the stroke under the pointer and waits until the input is idle, then raises a failure if
// there was one.
QCoro::Task<void> WindowsSurfaceInputOwner::quiesce() {
  // Taken before cancel, which empties `gesture_`, so the stroke's failure can be read afterwards.
  std::shared_ptr<WindowsStrokeGesture> live = gesture_ && !finishing_ ? gesture_ : nullptr;
  cancel();
  return runQuiesce(weak_from_this(), std::move(live), settle());
}

QCoro::Task<void> WindowsSurfaceInputOwner::runQuiesce(
    std::weak_ptr<WindowsSurfaceInputOwner> owner, std::shared_ptr<WindowsStrokeGesture> gesture,
    talvo::SharedTask<void> settling) {
  co_await settled(std::move(settling));
  auto self = owner.lock();
  // A failed cancel comes first. The gesture's own failure is raised even if the owner has gone in
  // the meantime.
  if (self && self->cancelFailure_) std::rethrow_exception(self->cancelFailure_);
  if (gesture && gesture->failure()) std::rethrow_exception(gesture->failure());
}

// Drops strokes, previews and held ink without calling the engine, and lifts the block left by a
// failed cancel. Finish and cancel runs still under way see the changed generation or epoch and
// clear just their own marks.
void WindowsSurfaceInputOwner::invalidate() {
  dropWaiting();
  ++invalidationEpoch_;
  cancelFailure_ = nullptr;
  ++generation_;
  if (gesture_) gesture_->invalidate();
  gesture_.reset();
  dropPreview();
  dropHeld();
  releaseSettled();
}

}  // namespace quillary_vexa
